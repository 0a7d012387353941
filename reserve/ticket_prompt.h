// The ticket-number prompt: the one way every screen that picks a ticket by
// its number asks for it.  Each screen passes its own texts and places.
#pragma once

#include "console.h"

#include <cstddef>
#include <cstdint>

class PASSANGER;

struct TicketPrompt {
    con::ScreenText hint;      // the message line as the prompt is asked
    con::ScreenText prompt;    // the typed line follows its text
    con::ScreenText not_found; // a line that names no ticket; a key follows
    std::size_t room;          // how many characters the line holds (at most 15)
};

// Asks until a ticket number that a record of PASS.DAT carries is typed, and
// gives it in `tno`; false when a line beginning with '0' asks to leave
// (nothing is read then).  An empty line shows the passenger list (LIST on
// `part`) and, on a cleared screen, asks again.  A number that does not fit a
// ticket number, that no record carries, or a line that did not fit its room
// gets the not-found message.  FOUND runs on `part`, so it holds the last
// record read.
bool ask_ticketno(PASSANGER& part, const TicketPrompt& p, std::int16_t& tno);
