// The Sno prompt: the one way every screen that picks a flight asks for it,
// with the texts and places of that screen.
#pragma once

#include "console/console.h"

#include <cstdint>

class TICKET;

// Asks until a Sno from 1 to FLIGHTS is typed and returns it, or returns 0
// for an empty line, which leaves.  Only a number line (con::number_line) is
// read as a number; any other line, and one that did not fit its room, is
// refused as a whole, whatever its first part reads as.  With `flight` given,
// the Sno must also name a flight of the flight file, which is read into it.
std::int16_t ask_sno(const con::Prompt& p, TICKET* flight = nullptr);
