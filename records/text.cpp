/*
 * Carries text between the code page 437 bytes of the records and the UTF-8 of the outside.
 * Fixed-width fields are converted through a table made once, straight into the room an Output
 * gives, and quoted for CSV or JSON on the way; strings that are UTF-8 already are only quoted.
 * The way back, to_cp437, refuses what the code page lacks. The helpers at the end measure, cut
 * and pad by characters rather than bytes, and read whole numbers.
 */
#include "records/text.h"

#include "console/console.h"
#include "console/picture.h"

#include <cstdio>

namespace rec {
namespace {

// The UTF-8 bytes of every code page 437 byte, made once from the console's
// own table.
struct Glyphs {
    // Four bytes hold any UTF-8 character; len tells how many of them count.
    char bytes[256][4];
    unsigned char len[256];
    Glyphs() {
        for (int b = 0; b < 256; ++b) {
            std::string s = con::utf8(con::glyph(static_cast<unsigned char>(b)));
            len[b] = static_cast<unsigned char>(s.size());
            std::memcpy(bytes[b], s.data(), s.size());
        }
    }
};

// Made before main: con::glyph reads a table that is constant from the start.
const Glyphs g_glyphs;

const Glyphs& glyphs() { return g_glyphs; }

// The glyphs of n bytes at s, with `quote` (when not 0) doubled or escaped.
// Writes at most 3 * n bytes, or 4 * n with quotes doubled or escaped.
inline char* convert(char* p, const unsigned char* s, std::size_t n, const Glyphs& g, char quote,
                     char escape) {
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char b = s[i];
        if (b >= 32 && b < 127) {
            // With an escape, as for JSON, a quote or backslash gets a backslash before it;
            // without one, as for CSV, the quote is doubled. Plain text passes 0 for both, which
            // no byte from 32 on can equal.
            if (b == static_cast<unsigned char>(quote) || (escape && b == '\\'))
                *p++ = escape ? escape : quote;
            *p++ = static_cast<char>(b);
        } else {
            // Copies four bytes whatever the length and then steps by the real one. The next glyph
            // writes over the surplus, but after the last one it stays, so callers need room for
            // four bytes per character.
            std::memcpy(p, g.bytes[b], 4);
            p += g.len[b];
        }
    }
    return p;
}

} // namespace

void put_text(Output& out, const char* s, std::size_t width) {
    const std::size_t n = field_length(s, width);
    // Room for the worst case is asked for, and only what was written is committed. As room()
    // takes at most BLOCK, n may be 262144 at most.
    char* p = out.room(4 * n);
    char* end = convert(p, reinterpret_cast<const unsigned char*>(s), n, glyphs(), 0, 0);
    out.commit(static_cast<std::size_t>(end - p));
}

// Straight into the string: an Output would take a buffer from the heap
// for each field and copy the text again.
std::string utf8_text(const char* s, std::size_t width) {
    const std::size_t n = field_length(s, width);
    std::string text(4 * n, '\0');
    char* p = &text[0];
    char* end = convert(p, reinterpret_cast<const unsigned char*>(s), n, glyphs(), 0, 0);
    // Cuts the string from its worst-case size to the bytes converted.
    text.resize(static_cast<std::size_t>(end - p));
    return text;
}

void put_csv(Output& out, const char* s, std::size_t width) {
    // One pass that notes a comma or a quote; the rare field that holds one
    // is written again, quoted.
    const Glyphs& g = glyphs();
    // Sized by the width, as the length is not known until the pass ends. The 2 is for the quotes
    // around the field.
    char* p = out.room(4 * width + 2);
    char* e = p;
    bool quote = false;
    for (std::size_t i = 0; i < width && s[i]; ++i) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b >= 32 && b < 127) {
            // Line breaks need no test here: bytes below 32 go out as their glyphs.
            quote |= b == ',' || b == '"';
            *e++ = static_cast<char>(b);
        } else {
            std::memcpy(e, g.bytes[b], 4);
            e += g.len[b];
        }
    }
    // Nothing is committed yet, so the second pass can start again at p over the first. Doubled
    // quotes take two bytes each, within the four allowed.
    if (quote) {
        const std::size_t n = field_length(s, width);
        e = p;
        *e++ = '"';
        e = convert(e, reinterpret_cast<const unsigned char*>(s), n, g, '"', 0);
        *e++ = '"';
    }
    out.commit(static_cast<std::size_t>(e - p));
}

void put_json(Output& out, const char* s, std::size_t width) {
    const std::size_t n = field_length(s, width);
    char* p = out.room(4 * n + 2);
    char* e = p;
    *e++ = '"';
    e = convert(e, reinterpret_cast<const unsigned char*>(s), n, glyphs(), '"', '\\');
    *e++ = '"';
    out.commit(static_cast<std::size_t>(e - p));
}

void put_csv(Output& out, const std::string& s) {
    // Unlike a record's field, this string can carry real line breaks, which would end the row if
    // not quoted.
    if (s.find_first_of(",\"\r\n") == std::string::npos) {
        out.put(s);
        return;
    }
    out.put('"');
    for (char c : s) {
        if (c == '"')
            out.put('"');
        out.put(c);
    }
    out.put('"');
}

void put_json(Output& out, const std::string& s) {
    out.put('"');
    for (char c : s) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.put('\\');
            // JSON allows no raw control characters in a string; a line feed, 10, becomes a
            // backslash and u000a. Bytes from 128 on pass as they are, being parts of UTF-8
            // characters.
            out.put(c);
        } else if (b < 32) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", b);
            out.put(esc);
        } else {
            out.put(c);
        }
    }
    out.put('"');
}

namespace {
// At least four hex digits, more when needed: 0xE9 gives U+00E9 and 0x1F600 gives U+1F600.
std::string code(char32_t u) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(u));
    return buf;
}
} // namespace

// Stops at the first character it cannot convert. `out` then holds the part before it, so it is of
// use only when the result is true; `why` is set only when it is false.
bool to_cp437(const std::string& s, std::string& out, std::string& why) {
    out.clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* end = p + s.size();
    while (p < end) {
        char32_t u;
        if (!next_utf8(p, end, u)) {
            why = "is not UTF-8 text";
            return false;
        }
        const int b = con::byte_of(u);
        if (b < 0) {
            why = "holds " + code(u) + ", not a character of code page 437 text";
            return false;
        }
        out += static_cast<char>(b);
    }
    return true;
}

namespace {

// Each byte's letter in the other case, by the glyphs: the ASCII letters and
// the pairs code page 437 holds both letters of.
struct Fold {
    unsigned char to[256];
    Fold() {
        static const char32_t kPairs[][2] = {
            {0xC7, 0xE7}, {0xDC, 0xFC}, {0xC9, 0xE9}, {0xC4, 0xE4},   {0xC5, 0xE5},
            {0xC6, 0xE6}, {0xD6, 0xF6}, {0xD1, 0xF1}, {0x3A3, 0x3C3}, {0x3A6, 0x3C6},
        };
        // A byte starts as itself and only upper-case letters are changed, so both cases of a
        // letter end at the lower one: 65 becomes 97, and 97 stays. Two texts compare without
        // regard to case once both are folded.
        for (int b = 0; b < 256; ++b) {
            to[b] = static_cast<unsigned char>(b);
            const char32_t u = con::glyph(static_cast<unsigned char>(b));
            if (u >= 'A' && u <= 'Z')
                to[b] = static_cast<unsigned char>(b + 32);
            for (const auto& pair : kPairs)
                if (u == pair[0])
                    to[b] = static_cast<unsigned char>(con::byte_of(pair[1]));
        }
    }
};

const Fold g_fold;

} // namespace

unsigned char fold_case(unsigned char b) { return g_fold.to[b]; }

int byte_of_glyph(char32_t u) {
    // Space is answered first and the search starts at 1, so byte 0 is never the result. Of bytes
    // with the same glyph the lowest is given.
    if (u == ' ')
        return ' ';
    for (int b = 1; b < 256; ++b)
        if (con::glyph(static_cast<unsigned char>(b)) == u)
            return b;
    return -1;
}

namespace {
// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), so a two-byte letter
// counts once.
std::size_t characters(const std::string& s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}
} // namespace

// Padding by bytes would leave columns with accented letters too narrow. A text of `width`
// characters or more comes back uncut.
std::string pad(const std::string& s, std::size_t width) {
    const std::size_t n = characters(s);
    return n >= width ? s : s + std::string(width - n, ' ');
}

std::string pad_left(const std::string& s, std::size_t width) {
    const std::size_t n = characters(s);
    return n >= width ? s : std::string(width - n, ' ') + s;
}

std::string shown_short(const std::string& s, std::size_t chars) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* const end = p + s.size();
    // Steps by whole characters, so the cut cannot fall inside one. A byte that is not UTF-8
    // counts as one character and is stepped over.
    for (std::size_t n = 0; p < end && n < chars; ++n) {
        char32_t u;
        if (!next_utf8(p, end, u))
            ++p;
    }
    // A text of exactly `chars` characters ends here too and gets no dots.
    if (p == end)
        return shown(s);
    return shown(s.substr(
               0, static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(s.data())))) +
           "...";
}

bool whole_number_of(const std::string& s, std::size_t digits, long& value) {
    // The sign is not one of the digits: with `digits` 2, "-12" passes and "123" does not. An
    // empty text or a lone sign is refused.
    const std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    if (i == s.size() || s.size() - i > digits)
        return false;
    for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9')
            return false;
    // stol throws for a number too big for long, so `digits` must be small enough to rule that
    // out; nine digits fit even 32 bits.
    value = std::stol(s);
    return true;
}

} // namespace rec
