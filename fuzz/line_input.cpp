// Line input and number conversion over arbitrary keys.  Input: a capacity
// byte, then the keys, one byte each (once they run out, Enter).
//
// Line input never writes past the caller's storage (it is exactly `cap`
// bytes on the heap), keeps at most cap - 1 characters and the terminator,
// takes keys up to the first Enter and no further, and edits as a person
// sees it: printable characters are added while there is room (the bell
// refuses the rest), Backspace takes the last one away, other keys are
// ignored.  The conversion agrees with the C library's on every text, the
// line read and the raw keys alike, once both are held to +-1000000000.
#include "fuzz/fuzz_support.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

long reference_atoi(const std::string& s) {
    errno = 0;
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    const long long limit = 1000000000LL;
    if (v > limit)
        v = limit;
    if (v < -limit)
        v = -limit;
    return static_cast<long>(v);
}

bool printable(int k) { return (k >= 32 && k < 127) || (k >= 128 && k <= 255); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t cap = 1 + data[0] % 100;
    const std::uint8_t* keys = data + 1;
    const std::size_t n = size - 1;

    // What the line must be.
    std::string want;
    std::size_t used = 0;
    unsigned long bells = 0;
    for (;;) {
        int k = used < n ? keys[used] : con::KEY_ENTER;
        ++used;
        if (k == con::KEY_ENTER || k == '\n')
            break;
        if (k == con::KEY_BACKSPACE || k == 127) {
            if (!want.empty())
                want.pop_back();
        } else if (printable(k)) {
            if (want.size() + 1 < cap)
                want += static_cast<char>(k);
            else
                ++bells;
        }
    }

    con::model().reset();
    fuzz::InputKeys input(keys, n);
    std::unique_ptr<char[]> buf(new char[cap]);
    con::gets(buf.get(), cap);
    const std::string got(buf.get());
    FUZZ_CHECK(got.size() < cap);
    FUZZ_CHECK(got == want);
    FUZZ_CHECK(input.reads() == used);
    FUZZ_CHECK(con::model().bells == bells);
    const con::Model& m = con::model();
    FUZZ_CHECK(m.x >= 1 && m.x <= con::WIDTH && m.y >= 1 && m.y <= con::HEIGHT);

    FUZZ_CHECK(con::atoi(got.c_str()) == reference_atoi(got));
    const std::string raw(reinterpret_cast<const char*>(keys), n);
    const std::string text = raw.substr(0, raw.find('\0'));
    FUZZ_CHECK(con::atoi(text.c_str()) == reference_atoi(text));
    return 0;
}
