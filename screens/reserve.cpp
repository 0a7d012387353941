#include "screens/reserve.h"

#include "console/console.h"
#include "screens/lists.h"
#include "screens/show_ticket.h"
#include "screens/ticket_prompt.h"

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
    // into the flight part.  A cancellation of a record changed in between
    // finds it changed and removes nothing.
    con::clrscr();
    shown = show_ticket(tno, *this, *this);
    return true;
}

void RESERVE::ENQUIRY() { ::ENQUIRY(*this); }

void RESERVE::LIST() { ::LIST(*this); }
