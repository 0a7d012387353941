// The passenger information screen: shows one passenger's ticket.
#include "console.h"
#include "reserve.h"
#include "ticket_prompt.h"

namespace {

const TicketPrompt kTicketPrompt = {{3, 23, nullptr, "PRESS <ENTER> TO SEE LIST or 0 TO EXIT"},
                                    {3, 20, nullptr, "Enter Ticket no. of the Passanger "},
                                    {3, 23, nullptr, "\aRecord not found"},
                                    9};

} // namespace

void RESERVE::DISPLAY_TICKET() {
    std::int16_t tno = 0;

    con::clrscr();
    if (!ask_ticketno(*this, kTicketPrompt, tno))
        return;

    PASSANGER shown;
    show_ticket(tno, shown);
    con::print_at(10, 25, "Press any Key to continue...");
    con::getch();
}
