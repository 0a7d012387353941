// The ticket-number prompt: the one way every screen that picks a ticket by
// its number asks for it, with the texts and places of that screen.
#pragma once

#include "console/console.h"

#include <cstdint>

class PASSANGER;

// Asks until a ticket number that a stored record carries is typed, and
// gives it in `tno`; false when a line beginning with '0' asks to leave
// (nothing is read then).  An empty line shows the passenger list (LIST of
// `part`) and, on a cleared screen, asks again.  A line that is no number line
// (con::number_line), a number that does not fit a ticket number or that no
// record carries, or a line that did not fit its room is refused; a line of
// blanks reads as 0.  FOUND runs on `part`, so it holds the last record read.
bool ask_ticketno(PASSANGER& part, const con::Prompt& p, std::int16_t& tno);
