// The passenger information screen: shows one passenger's ticket.
#include "console.h"
#include "reserve.h"
#include "ticket_prompt.h"

namespace {

// The hint and the not-found text start at the same cell of row 23, so the one is written over the
// other.
const con::Prompt kTicketPrompt = {{3, 23, nullptr, "PRESS <ENTER> TO SEE LIST or 0 TO EXIT"},
                                   {3, 20, nullptr, "Enter Ticket no. of the Passanger "},
                                   {3, 23, nullptr, "\aRecord not found"},
                                   9};

} // namespace

void RESERVE::DISPLAY_TICKET() {
    std::int16_t tno = 0;
    PASSANGER shown;
    // False means the operator left at the prompt. Otherwise the ticket is already drawn, and only
    // the key wait remains.
    if (!pick_ticket(kTicketPrompt, tno, shown))
        return;
    con::print_at(10, 25, "Press any Key to continue...");
    con::getch();
}
