#include "headless.h"

namespace con {

Headless::Headless() : previous_(set_backend(this)) { model().reset(); }

Headless::~Headless() { set_backend(previous_); }

Headless& Headless::key(int code) {
    keys_.push_back(code);
    return *this;
}

Headless& Headless::type(const std::string& s) {
    for (unsigned char c : s)
        keys_.push_back(c);
    return *this;
}

Headless& Headless::line(const std::string& s) { return type(s).key(KEY_ENTER); }

int Headless::read_key(const Model& m) {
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
