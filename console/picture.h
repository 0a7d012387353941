// The console model as text a person can read: each cell's code page 437
// byte as its glyph in UTF-8, one line per row, the blanks at the end of each
// row cut.  Colours are not shown.
#pragma once

#include "console.h"

#include <string>

namespace con {

// One character in UTF-8.
std::string utf8(char32_t u);
// Rows first_row to last_row of the model, each ending in a newline.
std::string picture(const Model& m, int first_row = 1, int last_row = HEIGHT);

} // namespace con
