// ticket: one ticket as the passenger information screen shows it, drawn
// by the screens' own ticket box on the console's model and taken down as
// UTF-8 text.
#include "console/console.h"
#include "console/picture.h"
#include "records/data.h"
#include "records/records.h"
#include "records/text.h"
#include "screens/show_ticket.h"

namespace rec {

int ticket(Io& io, std::int16_t tno) {
    // The files must be readable: a ticket that cannot be looked for is not
    // a ticket that is not there.
    std::string error;
    bool found = false;
    if (!scan_passengers(
            [&](const PASSANGER& p, unsigned long long) { found |= p.ticketno == tno; }, error))
        return store_fail(io, error);
    Flights flights;
    if (!load_flights(flights, error))
        return store_fail(io, error);
    if (!found) {
        io.err.put("airticket-records: no ticket " + std::to_string(tno) + "\n");
        return PROBLEMS;
    }
    // The passenger information screen's ticket, drawn by the screens'
    // own code.
    PASSANGER passenger;
    TICKET flight;
    con::model().reset();
    con::clrscr();
    show_ticket(tno, flight, passenger);
    io.out.put(con::picture(con::model(), 5, 21));
    return finish(io, OK);
}

} // namespace rec
