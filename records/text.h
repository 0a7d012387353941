// Text of the record files as UTF-8: every byte of a field, up to its
// terminator and never past the field, as its code page 437 glyph.  Control
// bytes come out as their glyphs too (byte 7 as U+2022, 27 as U+2190), so no
// output ever carries a control character from a file.
#pragma once

#include "output.h"

#include <cstddef>
#include <string>

namespace rec {

// The length of a text field: up to its terminator, at most `width` bytes.
inline std::size_t field_length(const char* s, std::size_t width) {
    const void* nul = std::memchr(s, 0, width);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - s) : width;
}

// A field as plain UTF-8.
void put_text(Output& out, const char* s, std::size_t width);
std::string utf8_text(const char* s, std::size_t width);
// A field as one CSV field (RFC 4180): quoted when it holds a comma or a
// double quote, a double quote doubled inside.
void put_csv(Output& out, const char* s, std::size_t width);
// A field as a JSON string, quotes included.
void put_json(Output& out, const char* s, std::size_t width);

// A text of the program's own (already UTF-8) as a CSV field / JSON string.
void put_csv(Output& out, const std::string& s);
void put_json(Output& out, const std::string& s);

// A text of the program's own, padded with blanks to `width` characters
// (counted as Unicode characters, each taken to fill one column).
std::string pad(const std::string& s, std::size_t width);
std::string pad_left(const std::string& s, std::size_t width);

// One character of UTF-8 text at p (before end): its code in u and p moved
// past it; false, with p where it was, for bytes that are no UTF-8 (a stray
// or cut-short sequence, an overlong form, a surrogate, past U+10FFFF).
bool next_utf8(const unsigned char*& p, const unsigned char* end, char32_t& u);

// A text from the command line or an input file, fit for a message: control
// bytes as \xNN.
std::string shown(const std::string& s);

} // namespace rec
