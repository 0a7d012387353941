#include "text.h"

#include "console.h"
#include "picture.h"

#include <cstdio>

namespace rec {
namespace {

// The UTF-8 bytes of every code page 437 byte, made once from the console's
// own table.
struct Glyphs {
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
            if (b == static_cast<unsigned char>(quote) || (escape && b == '\\'))
                *p++ = escape ? escape : quote;
            *p++ = static_cast<char>(b);
        } else {
            std::memcpy(p, g.bytes[b], 4);
            p += g.len[b];
        }
    }
    return p;
}

} // namespace

void put_text(Output& out, const char* s, std::size_t width) {
    const std::size_t n = field_length(s, width);
    char* p = out.room(4 * n);
    char* end = convert(p, reinterpret_cast<const unsigned char*>(s), n, glyphs(), 0, 0);
    out.commit(static_cast<std::size_t>(end - p));
}

// Straight into the string: an Output would take a block of BLOCK bytes
// from the heap for each field.
std::string utf8_text(const char* s, std::size_t width) {
    const std::size_t n = field_length(s, width);
    std::string text(4 * n, '\0');
    char* p = &text[0];
    char* end = convert(p, reinterpret_cast<const unsigned char*>(s), n, glyphs(), 0, 0);
    text.resize(static_cast<std::size_t>(end - p));
    return text;
}

void put_csv(Output& out, const char* s, std::size_t width) {
    // One pass that notes a comma or a quote; the rare field that holds one
    // is written again, quoted.
    const Glyphs& g = glyphs();
    char* p = out.room(4 * width + 2);
    char* e = p;
    bool quote = false;
    for (std::size_t i = 0; i < width && s[i]; ++i) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b >= 32 && b < 127) {
            quote |= b == ',' || b == '"';
            *e++ = static_cast<char>(b);
        } else {
            std::memcpy(e, g.bytes[b], 4);
            e += g.len[b];
        }
    }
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
std::size_t characters(const std::string& s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}
} // namespace

std::string pad(const std::string& s, std::size_t width) {
    const std::size_t n = characters(s);
    return n >= width ? s : s + std::string(width - n, ' ');
}

std::string pad_left(const std::string& s, std::size_t width) {
    const std::size_t n = characters(s);
    return n >= width ? s : std::string(width - n, ' ') + s;
}

} // namespace rec
