// The cancellation screen: shows a ticket by its number and removes it once
// the operator confirms.
#include "console.h"
#include "keys.h"
#include "reserve.h"
#include "ticket_prompt.h"

namespace {

const TicketPrompt kTicketPrompt = {
    {3, 23, nullptr, "PRESS <ENTER> TO SEE LIST or 0 TO EXIT"},
    {3, 20, nullptr, "Enter Ticket no. of the Passanger to cancel the Ticket"},
    {3, 23, nullptr, "\aRecord not found"},
    9};

} // namespace

void RESERVE::CANCELLATION() {
    std::int16_t tno = 0;

    con::clrscr();
    // Only a ticket that exists is shown and cancelled.
    if (!ask_ticketno(*this, kTicketPrompt, tno))
        return;

    show_ticket(tno);
    char ch;
    do {
        con::gotoxy(10, 23);
        con::clreol();
        con::print("Cancel this ticket (y/n) : ");
        ch = upper(con::getche());
    } while (ch != 'Y' && ch != 'N');
    if (ch == 'N')
        return;
    const bool done = DELETE_TICKET(tno) == 0;
    con::print_at(10, 25,
                  done ? "\aTicket Cancelled" : "\aCancellation failed. Nothing was changed.");
    con::getch();
}
