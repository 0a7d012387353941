// The decoder of input files over arbitrary bytes.  Input: an encoding byte
// (which of a few, the default UTF-8 among them), a block-size byte, then
// the file.
//
// Whatever the bytes, the decoder puts out valid UTF-8 only; the same
// whether the file comes in one block or in blocks of any size; each bad
// line is told once, in ascending order, and no line is past the lines of
// the text put out.  UTF-8 without a mark comes out as it went in when no
// byte is bad.
#include "console/picture.h"
#include "records/encoding.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kEncodings[] = {"",       "windows-1252", "iso-8859-1",  "cp437", "UTF-16LE",
                                  "UTF-16", "SHIFT_JIS",    "ISO-2022-JP", "UTF-8", "GB18030"};

struct Run {
    std::string text;
    std::vector<unsigned long> lines;
    unsigned long bad_lines = 0;
};

Run decode(const char* encoding, const char* s, std::size_t n, std::size_t block) {
    Run r;
    rec::Decoder d(encoding, [&](unsigned long line, int) { r.lines.push_back(line); });
    for (std::size_t i = 0; i < n; i += block)
        d.feed(s + i, std::min(block, n - i), r.text);
    d.end(r.text);
    r.bad_lines = d.bad_lines();
    return r;
}

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const char* encoding = kEncodings[data[0] % (sizeof kEncodings / sizeof *kEncodings)];
    const std::size_t block = 1 + data[1] % 16;
    const char* s = reinterpret_cast<const char*>(data + 2);
    const std::size_t n = size - 2;

    const Run whole = decode(encoding, s, n, n + 1);
    const Run cut = decode(encoding, s, n, block);
    check(cut.text == whole.text && cut.lines == whole.lines);
    check(whole.bad_lines == whole.lines.size());

    // Valid UTF-8, and its line ends: no bad line past them.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(whole.text.data());
    const unsigned char* end = p + whole.text.size();
    unsigned long lines = 1;
    while (p < end) {
        char32_t u;
        const unsigned char* at = p;
        check(con::next_utf8(p, end, u));
        if (u == '\r' ||
            (u == '\n' &&
             (at == reinterpret_cast<const unsigned char*>(whole.text.data()) || at[-1] != '\r')))
            ++lines;
    }
    for (std::size_t i = 0; i < whole.lines.size(); ++i) {
        check(whole.lines[i] >= 1 && whole.lines[i] <= lines);
        check(i == 0 || whole.lines[i] > whole.lines[i - 1]);
    }

    const bool mark = n >= 3 && std::string(s, 3) == "\xEF\xBB\xBF";
    const bool utf16 =
        n >= 2 && (std::string(s, 2) == "\xFF\xFE" || std::string(s, 2) == "\xFE\xFF");
    if (encoding[0] == '\0' && whole.lines.empty() && !mark && !utf16)
        check(whole.text == std::string(s, n));
    return 0;
}
