// A console backend for tests: keys are scripted in advance and the screen is
// read back from the cell model.  Running out of keys throws OutOfKeys, so a
// test that waits for a key nobody scripted fails at once instead of hanging.
#pragma once

#include "console.h"

#include <deque>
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

    int read_key(const Model& m) override;
    void bell() override {}
    std::size_t pending() const { return keys_.size(); }
    std::size_t consumed() const { return consumed_; }

  private:
    std::deque<int> keys_;
    std::size_t consumed_ = 0;
    Backend* previous_;
};

} // namespace con
