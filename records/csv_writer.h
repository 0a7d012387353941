// Writes CSV fields as export writes them, and marks the texts that a
// spreadsheet would take for a formula.
#pragma once

#include "records/output.h"

#include <cstddef>
#include <string>

namespace rec {

// Marks a CSV field that a spreadsheet would take for a formula with a
// leading "'" as export writes it (needs_formula_mark tells which), and takes
// the mark off again on import (formula_unmark), so that every text reads
// back as the same bytes.  A field is marked when it begins with '=', '+',
// '-', '@', a tab or a carriage return, after any number of "'" (so that a
// text that itself begins with "'=" reads back as it was).
bool needs_formula_mark(const char* s, std::size_t n);
void formula_unmark(std::string& field);

// Writes a text field (a name, an address, a flight number, a city) as
// put_csv writes it, with the formula mark before a field that a spreadsheet
// would take for a formula.
void put_csv_text(Output& out, const char* s, std::size_t width);

} // namespace rec
