// A console backend for tests: keys are scripted in advance and the screen is
// read back from the cell model.  Running out of keys throws OutOfKeys, so a
// test that waits for a key nobody scripted fails at once instead of hanging.
#pragma once

#include "console/console.h"

#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace con {

struct OutOfKeys : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Headless : public Backend {
  public:
    // Installs itself and starts from a fresh model; the destructor puts the
    // previous backend back.
    Headless();
    ~Headless() override;
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    Headless& key(int code);              // one key
    Headless& type(const std::string& s); // every byte one key ("\r" is Enter)
    Headless& line(const std::string& s); // the text, then Enter
    // Runs `act` when key number `n` is read (counting from 1 over the life
    // of this console), just before that key is handed out: a test stands in
    // there for what happens while the operator types, such as another
    // counter changing the files.
    Headless& on_key(std::size_t n, std::function<void()> act);

    int read_key(const Model& m) override;
    void bell() override {}
    std::size_t pending() const { return keys_.size(); }
    std::size_t consumed() const { return consumed_; }

  private:
    std::deque<int> keys_;
    std::map<std::size_t, std::function<void()>> acts_;
    std::size_t consumed_ = 0;
    Backend* previous_;
};

} // namespace con
