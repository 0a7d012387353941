// The two list screens, on the store the program works on.
#pragma once

#include "passanger/passanger.h"
#include "ticket/ticket.h"

// The flight list screen: clears the screen and shows every flight with its
// Sno and both fares in the page frame; it returns at once, without a key
// wait, so that a screen can ask for a Sno under it.  `flight` holds the
// last flight read.
void ENQUIRY(TICKET& flight);
// The passenger list screen: asks for a flight's Sno under the flight list,
// then shows that flight's passengers fifteen to a page.  `part` is the
// record buffer of its reads.
void LIST(PASSANGER& part);
