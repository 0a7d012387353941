// The real terminal, through ncursesw.  It mirrors the cell model: before
// every key wait the whole model is put into curses' screen (curses sends only
// what changed) and the terminal's cursor is placed at the model's cursor.
#pragma once

#include <string>

namespace con {

// Opens the terminal and installs it as the backend.  On failure (an unknown
// TERM, no terminal) returns false and sets `error` to a one-line reason.
bool terminal_open(std::string& error);
// Puts the terminal back as it was, through curses: the screen cleared, the
// cursor shown, the modes the program found.  Safe to call more than once;
// not from a signal handler.  The signal handlers put the terminal back
// without curses, by the bytes and modes that terminal_open saved for them
// (os/signals.h): a signal during a curses call cannot deadlock or tear
// the screen.
void terminal_close();

} // namespace con
