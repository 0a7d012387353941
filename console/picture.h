// Text a person can read, in UTF-8: the console model (each cell's code page
// 437 byte as its glyph, one line per row, the blanks at the end of each row
// cut; colours are not shown), and text from outside made safe to show.
#pragma once

#include "console/console.h"

#include <string>

namespace con {

// One character in UTF-8.
std::string utf8(char32_t u);
// Rows first_row to last_row of the model, each ending in a newline.
std::string picture(const Model& m, int first_row = 1, int last_row = HEIGHT);

// One character of UTF-8 text at p (before end): its code in u and p moved
// past it; false, with p where it was, for bytes that are no UTF-8 (a stray
// or cut-short sequence, an overlong form, a surrogate, past U+10FFFF).
bool next_utf8(const unsigned char*& p, const unsigned char* end, char32_t& u);

// A text from the command line or an input file, fit for a message on a
// terminal: every UTF-8 character kept but control codes (C0, DEL, C1), which
// are written as \xNN, as are bytes that are no UTF-8.
std::string shown(const std::string& s);

} // namespace con
