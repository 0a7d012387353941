#include "reserve.h"

#include "console.h"
#include "draw.h"

static_assert(sizeof(RESERVE) == FLIGHT_SIZE + PASSENGER_SIZE,
              "a RESERVE is a flight record followed by a passenger record");

// The ticket of the passenger record that carries `tno`: finds that record
// (into the passenger part) and its flight (into the flight part) and draws
// the ticket box on a cleared screen.
void RESERVE::show_ticket(std::int16_t tno) {
    PASSANGER p;
    con::clrscr();
    FOUND(tno);
    FLIGHT(slno);
    TICKET_BOX(tno, from, to, ecofair, exefair, fltno, p.NAME(tno), address, sex, age, Class,
               "Age :");
}
