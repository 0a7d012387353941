// The real terminal, through ncursesw.  It mirrors the cell model: before
// every key wait the whole model is put into curses' screen (curses sends only
// what changed) and the terminal's cursor is placed at the model's cursor.
#pragma once

#include <string>

namespace con {

// Opens the terminal and installs it as the backend.  On failure (an unknown
// TERM, no terminal) returns false and sets `error` to a one-line reason.
bool terminal_open(std::string& error);
// Puts the terminal back as it was.  Safe to call more than once, and from
// the signal handlers.
void terminal_close();

} // namespace con
