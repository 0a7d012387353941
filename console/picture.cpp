/*
 * Turns character codes into UTF-8 and back. For picture, each cell's byte passes through glyph
 * and utf8 into a line; shown steps through outside text with next_utf8, copying what decodes as
 * printable and escaping the rest.
 */
#include "console/picture.h"

#include <cstdio>

namespace con {

// The lead byte carries the top bits and each later byte six more: U+2500 becomes E2 94 80.
std::string utf8(char32_t u) {
    std::string s;
    if (u < 0x80) {
        s += static_cast<char>(u);
    } else if (u < 0x800) {
        s += static_cast<char>(0xC0 | (u >> 6));
        s += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        s += static_cast<char>(0xE0 | (u >> 12));
        s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (u >> 18));
        s += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    }
    return s;
}

std::string picture(const Model& m, int first_row, int last_row) {
    std::string out;
    for (int row = first_row < 1 ? 1 : first_row; row <= last_row && row <= HEIGHT; ++row) {
        std::string line;
        for (int column = 1; column <= WIDTH; ++column)
            line += utf8(glyph(m.at(column, row).ch));
        // On an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is
        // erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

// The caller ensures p < end, since *p is read before any length check.
bool next_utf8(const unsigned char*& p, const unsigned char* end, char32_t& u) {
    const int more = *p < 0x80             ? 0
                     : (*p & 0xE0) == 0xC0 ? 1
                     : (*p & 0xF0) == 0xE0 ? 2
                     : (*p & 0xF8) == 0xF0 ? 3
                                           : -1;
    if (more < 0 || end - p <= more)
        return false;
    // The mask drops the lead byte's length bits: with two bytes to follow, 0x3F >> 2 is 0x0F.
    char32_t c = more == 0 ? *p : static_cast<char32_t>(*p & (0x3F >> more));
    for (int k = 1; k <= more; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (p[k] & 0x3F);
    }
    static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the 0x80 a two-byte form must reach, so it is refused.
    if (c < least[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    u = c;
    p += more + 1;
    return true;
}

std::string shown(const std::string& s) {
    std::string r;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* end = p + s.size();
    while (p < end) {
        // A whole UTF-8 character that is no control code is kept; control
        // codes (C0, DEL and C1) and bytes that are no UTF-8 are written as
        // \xNN.
        const unsigned char* after = p;
        char32_t u = 0;
        if (next_utf8(after, end, u) && ((u >= 32 && u < 127) || u >= 0xA0)) {
            r.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(after - p));
            p = after;
        } else {
            char esc[5];
            // Only one byte is consumed, so decoding resumes at the next: C2 85 (U+0085) comes out
            // as \xC2\x85.
            std::snprintf(esc, sizeof esc, "\\x%02X", *p++);
            r += esc;
        }
    }
    return r;
}

} // namespace con
