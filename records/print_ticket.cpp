// ticket: one ticket as the passenger information screen shows it, drawn
// by the screens' own ticket box on the console's model and taken down as
// UTF-8 text.
#include "console.h"
#include "data.h"
#include "draw.h"
#include "picture.h"
#include "records.h"
#include "text.h"

namespace rec {

int ticket(Io& io, std::int16_t tno) {
    // The files must be readable: a ticket that cannot be looked for is not
    // a ticket that is not there.
    std::string error;
    bool found = false;
    if (!scan_passengers(
            [&](const PASSANGER& p, unsigned long long) { found |= p.ticketno == tno; }, error))
        return fail(io, error);
    Flights flights;
    if (!load_flights(flights, error))
        return fail(io, error);
    if (!found) {
        io.err.put("airticket-records: no ticket " + std::to_string(tno) + "\n");
        return PROBLEMS;
    }
    // The passenger information screen: the first record that carries the
    // number, its flight by the walk of the flight file, the name as NAME
    // gives it, the age label without a blank.
    PASSANGER passenger;
    TICKET flight;
    PASSANGER p;
    con::model().reset();
    con::clrscr();
    passenger.FOUND(tno);
    // A Sno that names no flight shows empty flight fields and no fare.
    const bool known = flight.TICKET_FLIGHT(passenger.slno);
    TICKET_BOX(tno, flight.from, flight.to, flight.ecofair, flight.exefair, flight.fltno,
               p.NAME(tno), passenger.address, passenger.sex, passenger.age, passenger.Class,
               "Age :", known);
    io.out.put(con::picture(con::model(), 5, 21));
    return finish(io, OK);
}

} // namespace rec
