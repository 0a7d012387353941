#include "reserve.h"

#include "console.h"
#include "draw.h"

#include <cstring>

static_assert(sizeof(RESERVE) == FLIGHT_SIZE + PASSENGER_SIZE,
              "a RESERVE is a flight record followed by a passenger record");

// Finds the record that carries `tno` (into the passenger part) and its
// flight (into the flight part) and draws the ticket box on a cleared screen.
void RESERVE::show_ticket(std::int16_t tno, PASSANGER& shown) {
    PASSANGER p;
    con::clrscr();
    FOUND(tno);
    FLIGHT(slno);
    // The name comes from a second scan of the file, on an object of its own
    // (NAME), as the ticket has always been drawn.  It finds the same first
    // record unless another counter changed the file in between, so the
    // record as shown is the passenger part with that name: a cancellation
    // then finds it changed and removes nothing.
    const char* name = p.NAME(tno);
    TICKET_BOX(tno, from, to, ecofair, exefair, fltno, name, address, sex, age, Class, "Age :");
    shown = *static_cast<PASSANGER*>(this);
    std::memcpy(shown.name, p.name, sizeof shown.name);
}
