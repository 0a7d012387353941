/*
 * Plays queued keys to the console so that screens can run without a terminal. Construction
 * installs it as the backend and resets the shared model; destruction reinstalls the previous
 * backend, so nested instances must end in reverse order.
 */
#include "console/headless.h"

#include <utility>

namespace con {

Headless::Headless() : previous_(set_backend(this)) { model().reset(); }

Headless::~Headless() { set_backend(previous_); }

Headless& Headless::key(int code) {
    keys_.push_back(code);
    return *this;
}

Headless& Headless::type(const std::string& s) {
    for (char c : s)
        keys_.push_back(static_cast<unsigned char>(c));
    return *this;
}

Headless& Headless::line(const std::string& s) { return type(s).key(KEY_ENTER); }

Headless& Headless::on_key(std::size_t n, std::function<void()> act) {
    // A second act for the same n replaces the first.
    acts_[n] = std::move(act);
    return *this;
}

int Headless::read_key(const Model& m) {
    auto act = acts_.find(consumed_ + 1);
    if (act != acts_.end()) {
        // Taken out first: it runs once, and may add keys or acts of its own.
        std::function<void()> f = std::move(act->second);
        acts_.erase(act);
        f();
    }
    // Tested after the act has run, so an act can supply the very key this read needs.
    if (keys_.empty())
        throw OutOfKeys("headless console: ran out of scripted keys after " +
                        std::to_string(consumed_) + " keys; the screen waited for another at (" +
                        std::to_string(m.x) + ", " + std::to_string(m.y) + ")");
    int k = keys_.front();
    keys_.pop_front();
    ++consumed_;
    return k;
}

} // namespace con
