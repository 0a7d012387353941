// The Sno prompt: the one way every screen that picks a flight asks for it.
// Each screen passes its own texts and places.
#pragma once

#include "console.h"

#include <cstddef>
#include <cstdint>

class TICKET;

struct SnoPrompt {
    con::ScreenText hint;    // the message line as the prompt is asked
    con::ScreenText prompt;  // the typed line follows its text
    con::ScreenText refused; // a line that names no flight; a key follows
    std::size_t room;        // how many characters the line holds (at most 15)
};

// Asks until a Sno from 1 to FLIGHTS is typed and returns it, or returns 0
// for an empty line, which leaves.  The line is read as a number (con::atoi);
// one that did not fit its room is refused as a whole, whatever its first
// part reads as.  With `flight` given, the Sno must also name a flight of the
// flight file, which is read into it.
std::int16_t ask_sno(const SnoPrompt& p, TICKET* flight = nullptr);
