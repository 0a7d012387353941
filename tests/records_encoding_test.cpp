// The decoder of input files: bytes of a named encoding to UTF-8, a block at
// a time, the byte-order mark, and the lines of the bytes that are no text.
#include "records/encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Decoded {
    std::string text;
    std::string bad; // "LINE:XX " for each line told
    unsigned long bad_lines = 0;
    std::string name;
};

// The bytes fed in blocks of `block` bytes (0: all at once).
Decoded decode(const std::string& encoding, const std::string& bytes, std::size_t block) {
    // Declared before the decoder because the callback writes into it by reference for as long as
    // the decoder lives.
    Decoded d;
    rec::Decoder decoder(encoding, [&](unsigned long line, int byte) {
        // Large enough for any line number: 20 digits of a 64-bit long, ":cut " and the ending
        // zero take 26 bytes.
        char b[32];
        // CUT stands in place of a byte when the input ends inside a character or shift and no
        // single byte can be named, so it must be sorted out before the hex format.
        if (byte == rec::Decoder::CUT)
            std::snprintf(b, sizeof b, "%lu:cut ", line);
        else
            std::snprintf(b, sizeof b, "%lu:%02X ", line, static_cast<unsigned>(byte));
        d.bad += b;
    });
    // One more than the size makes a single block of everything and keeps the step above 0. For
    // empty input the loop does not run, and only end() is called.
    const std::size_t step = block == 0 ? bytes.size() + 1 : block;
    for (std::size_t i = 0; i < bytes.size(); i += step)
        decoder.feed(bytes.data() + i, std::min(step, bytes.size() - i), d.text);
    // Only the end shows that a character was cut short, so this call can still add text and tell
    // a line. The count and the name are read after it; the name may differ from the one asked
    // for, as a UTF-8 mark overrides windows-1252.
    decoder.end(d.text);
    d.bad_lines = decoder.bad_lines();
    d.name = decoder.name();
    return d;
}

struct Case {
    const char* what;
    const char* encoding;
    // A std::string and not a char pointer, because UTF-16 input holds zero bytes; those cases
    // give the length explicitly.
    std::string bytes;
    std::string text;
    const char* bad;
    const char* name;
};

const std::string R = "\xEF\xBF\xBD"; // U+FFFD

const std::vector<Case> kCases = {
    {"UTF-8 as it is", "", "sno,name\r\n3,JOSÉ NÚÑEZ\r\n", "sno,name\r\n3,JOSÉ NÚÑEZ\r\n", "",
     "UTF-8"},
    {"a UTF-8 byte-order mark is no text", "", "\xEF\xBB\xBFsno\n", "sno\n", "", "UTF-8"},
    {"the spreadsheet's 8-bit bytes are no UTF-8, told once a line", "",
     "sno,name\n3,JOS\xC9\r\n4,N\xDA\xD1"
     "EZ\r5,ok\n",
     "sno,name\n3,JOS" + R + "\r\n4,N" + R + R + "EZ\r5,ok\n", "2:C9 3:DA ", "UTF-8"},
    {"a character cut short at the end", "", "ok\nJOS\xC3", "ok\nJOS" + R, "2:C3 ", "UTF-8"},
    {"surrogates and overlong forms are no UTF-8", "", "a\xED\xA0\x80\n\xC0\xAF",
     "a" + R + R + R + "\n" + R + R, "1:ED 2:C0 ", "UTF-8"},
    {"windows-1252", "windows-1252",
     "3,JOS\xC9 N\xDA\xD1"
     "EZ,\x80\x93x\x94\n",
     "3,JOSÉ NÚÑEZ,€“x”\n", "", "windows-1252"},
    {"windows-1252 has no byte 0x81", "WINDOWS-1252", "a\r\nb\x81\x81", "a\r\nb" + R + R, "2:81 ",
     "WINDOWS-1252"},
    {"iso-8859-1 takes every byte", "iso-8859-1", "\xE9\x80", "é\xC2\x80", "", "iso-8859-1"},
    {"cp437", "cp437",
     "JOS\x90 NU\xA5"
     "EZ\x01",
     "JOSÉ NUÑEZ\x01", "", "cp437"},
    {"a UTF-8 byte-order mark says UTF-8 whatever is named", "windows-1252", "\xEF\xBB\xBFJOSÉ",
     "JOSÉ", "", "UTF-8"},
    {"a UTF-16 byte-order mark says UTF-16 when nothing is named", "",
     std::string("\xFF\xFEs\0n\0\n\0\xE9\0", 10), "sn\né", "", "UTF-16LE"},
    {"big-endian too", "", std::string("\xFE\xFF\0a", 4), "a", "", "UTF-16BE"},
    {"UTF-16 named reads its own mark", "UTF-16",
     std::string("\xFF\xFE"
                 "a\0",
                 4),
     "a", "", "UTF-16"},
    {"UTF-16LE named: its mark is no text either", "UTF-16LE",
     std::string("\xFF\xFE"
                 "a\0",
                 4),
     "a", "", "UTF-16LE"},
    {"half a UTF-16 character at the end", "UTF-16LE", std::string("a\0\n\0b", 5), "a\n" + R,
     "2:62 ", "UTF-16LE"},
    {"utf8 spelled otherwise is UTF-8", "utf8", "x\xFF", "x" + R, "1:FF ", "UTF-8"},
    {"nothing at all", "", "", "", "", "UTF-8"},
    {"two bytes only", "windows-1252", "\xE9\n", "é\n", "", "windows-1252"},
    // Stateful encodings: a character or a shift still open at the end is
    // no text, and neither is a shift sequence cut short.
    {"UTF-7 whole", "UTF-7", "age\n30+AGE-\n", "age\n30a\n", "", "UTF-7"},
    {"UTF-7 ending in its base64 run", "UTF-7", "age\n30+AGE", "age\n30a", "", "UTF-7"},
    {"UTF-7 ending inside a character", "UTF-7", "age\n30+AD", "age\n30" + R, "2:cut ", "UTF-7"},
    {"UTF-7 ending at its shift", "UTF-7", "30+", "30" + R, "1:2B ", "UTF-7"},
    {"ISO-2022-JP back in ASCII", "ISO-2022-JP", "a\x1B$B$\"\x1B(B\n", "aあ\n", "", "ISO-2022-JP"},
    {"ISO-2022-JP ending in its double-byte shift", "ISO-2022-JP", "a\n\x1B$B$\"\n", "a\nあ\n" + R,
     "3:cut ", "ISO-2022-JP"},
    {"ISO-2022-JP ending inside a double-byte character", "ISO-2022-JP", "a\x1B$B$", "a" + R,
     "1:24 ", "ISO-2022-JP"},
    {"ISO-2022-JP ending inside a shift sequence", "ISO-2022-JP", "a\x1B$", "a" + R + "$", "1:1B ",
     "ISO-2022-JP"},
};

TEST(Decoder, TurnsEachEncodingIntoUtf8InBlocksOfAnySize) {
    // The block size must not show in any result. Blocks of one byte split every multi-byte
    // character, byte-order mark and shift sequence, so the decoder has to carry the unfinished
    // part over to the next call.
    for (const Case& c : kCases)
        for (std::size_t block : {0u, 1u, 2u, 3u, 5u, 7u}) {
            SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
            const Decoded d = decode(c.encoding, c.bytes, block);
            EXPECT_EQ(d.text, c.text);
            EXPECT_EQ(d.bad, c.bad);
            EXPECT_EQ(d.name, c.name);
            // Each entry ends in one blank, so the blanks give the number of lines told: "2:C9
            // 3:DA " counts 2.
            const std::string told = c.bad;
            EXPECT_EQ(d.bad_lines,
                      static_cast<unsigned long>(std::count(told.begin(), told.end(), ' ')));
        }
}

TEST(Decoder, KnowsTheNamesIconvKnows) {
    for (const char* name : {"windows-1252", "CP1252", "iso-8859-1", "latin1", "cp437", "IBM850",
                             "UTF-8", "utf8", "UTF-16"})
        EXPECT_TRUE(rec::Decoder::known(name)) << name;
    // The empty name is not known here, although a decoder made with it works and reads UTF-8.
    for (const char* name : {"", "no-such-encoding", "windows-9999"})
        EXPECT_FALSE(rec::Decoder::known(name)) << name;
}

TEST(Decoder, ALargeFileIsDecodedWhole) {
    // 3 MB of windows-1252 in blocks of 64 kB: every line, nothing lost.
    std::string bytes, want;
    // A line is 12 bytes, which does not divide 65536, so blocks end in the middle of lines.
    for (int i = 0; i < 200000; ++i) {
        bytes += "JOS\xC9 N\xDA\xD1"
                 "EZ\r\n";
        want += "JOSÉ NÚÑEZ\r\n";
    }
    bytes += "\x81";
    const Decoded d = decode("windows-1252", bytes, 65536);
    EXPECT_EQ(d.text, want + R);
    EXPECT_EQ(d.bad, "200001:81 ");
}

} // namespace
