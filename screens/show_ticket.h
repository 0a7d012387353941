// The ticket of a booking as the screens draw it, and the ticket of a
// stored record as the information and cancellation screens show it.
#pragma once

#include "passanger/passanger.h"
#include "ticket/ticket.h"

#include <cstdint>

// Draws the ticket box of booking `p` on `flight` with ticket number `tno`:
// the flight's cities and number, the fare of the passenger's class (the
// rules' fare; none without `has_fare`), the passenger's fields, the age
// under `age_label`.
void draw_ticket(std::int16_t tno, const TICKET& flight, const PASSANGER& p, const char* age_label,
                 bool has_fare = true);

// Shows the ticket of the first record that carries `tno` on the screen as
// it stands: that record is read into `part` (FOUND) and its flight into
// `flight` (TICKET_FLIGHT: a Sno that names no flight shows empty flight
// fields and no fare), and the name comes from a second walk on an object of
// its own (NAME), as the ticket has always been drawn.  It finds the same
// first record unless another counter changed the data in between; the
// record as shown, `part` with that name, is returned.
PASSANGER show_ticket(std::int16_t tno, TICKET& flight, PASSANGER& part);
