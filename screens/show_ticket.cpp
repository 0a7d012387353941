/*
 * Draws the ticket box from a flight and a passenger. A stored ticket is read first, the passenger
 * before the flight because its Sno picks the flight.
 */
#include "screens/show_ticket.h"

#include "draw/draw.h"
#include "passanger/rules.h"

#include <cstring>

void draw_ticket(std::int16_t tno, const TICKET& flight, const PASSANGER& p, const char* age_label,
                 bool has_fare) {
    TICKET_BOX(tno, flight.from, flight.to, rules::fare(flight, p.Class), flight.fltno, p.name,
               p.address, p.sex, p.age, age_label, has_fare);
}

PASSANGER show_ticket(std::int16_t tno, TICKET& flight, PASSANGER& part) {
    part.FOUND(tno);
    // A Sno that names no flight shows empty flight fields and no fare.
    const bool known = flight.TICKET_FLIGHT(part.slno);
    PASSANGER other;
    // The second walk's name goes into a copy, so `part` keeps the record as FOUND left it.
    PASSANGER shown = part;
    std::memcpy(shown.name, other.NAME(tno), sizeof shown.name);
    draw_ticket(tno, flight, shown, "Age :", known);
    return shown;
}
