#include "reserve.h"

#include "console.h"
#include "draw.h"
#include "ticket_prompt.h"

#include <cstring>

static_assert(sizeof(RESERVE) == FLIGHT_SIZE + PASSENGER_SIZE,
              "a RESERVE is a flight record followed by a passenger record");

bool RESERVE::pick_ticket(const char* question, std::int16_t& tno, PASSANGER& shown) {
    const con::Prompt prompt = {{3, 23, nullptr, "PRESS <ENTER> TO SEE LIST or 0 TO EXIT"},
                                {3, 20, nullptr, question},
                                {3, 23, nullptr, "\aRecord not found"},
                                9};
    con::clrscr();
    // Only a ticket that exists is shown.
    if (!ask_ticketno(*this, prompt, tno))
        return false;
    // The record that carries `tno` goes into the passenger part, its flight
    // into the flight part.
    PASSANGER p;
    con::clrscr();
    FOUND(tno);
    // A Sno that names no flight shows empty flight fields and no fare.
    const bool known = TICKET_FLIGHT(slno);
    // The name comes from a second scan of the file, on an object of its own
    // (NAME), as the ticket has always been drawn.  It finds the same first
    // record unless another counter changed the file in between, so the
    // record as shown is the passenger part with that name: a cancellation
    // then finds it changed and removes nothing.
    const char* name = p.NAME(tno);
    TICKET_BOX(tno, from, to, ecofair, exefair, fltno, name, address, sex, age, Class,
               "Age :", known);
    shown = *static_cast<PASSANGER*>(this);
    std::memcpy(shown.name, p.name, sizeof shown.name);
    return true;
}
