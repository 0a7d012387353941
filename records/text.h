// Text of the record files as UTF-8: every byte of a field, up to its
// terminator and never past the field, as its code page 437 glyph.  Control
// bytes come out as their glyphs too (byte 7 as U+2022, 27 as U+2190), so no
// output ever carries a control character from a file.
#pragma once

#include "console/picture.h"
#include "records/output.h"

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

// UTF-8 text as code page 437 bytes, as the screens take typed text; the
// reason in `why` ("is not UTF-8 text", "holds U+...") when a character
// cannot be stored.
bool to_cp437(const std::string& s, std::string& out, std::string& why);

// Code page 437 bytes with their letters in one case (A and a, Ä and ä...).
unsigned char fold_case(unsigned char b);
// The code page 437 byte whose glyph is u (the control bytes' glyphs too,
// and 32 for a blank); -1 when none is.
int byte_of_glyph(char32_t u);

// Text from outside (the command line, an input file) as the console layer
// reads it.
using con::next_utf8;
using con::shown;
// The same, cut after `chars` characters (a byte that is no UTF-8 counts as
// one) and then ending in "...": a long text from outside echoed in a
// message.
std::string shown_short(const std::string& s, std::size_t chars);

// Reads `s` as a whole number of at most `digits` digits, a sign allowed,
// nothing else.
bool whole_number_of(const std::string& s, std::size_t digits, long& value);

} // namespace rec
