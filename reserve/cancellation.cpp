// The cancellation screen: shows a ticket by its number and removes it once
// the operator confirms.
#include "console/console.h"
#include "reserve/keys.h"
#include "reserve/reserve.h"
#include "store/store.h"

void RESERVE::CANCELLATION() {
    std::int16_t tno = 0;
    // What the operator is asked to confirm: the record as it was shown.
    PASSANGER shown;
    if (!pick_ticket("Enter Ticket no. of the Passanger to cancel the Ticket", tno, shown))
        return;
    char ch;
    do {
        con::gotoxy(10, 23);
        con::clreol();
        con::print("Cancel this ticket (y/n) : ");
        ch = upper(con::getche());
    } while (ch != 'Y' && ch != 'N');
    if (ch == 'N')
        return;
    // Another counter may have cancelled the ticket meanwhile, and a new
    // booking may carry its number again: only the record shown is removed.
    const std::int16_t result = DELETE_SHOWN(tno, shown);
    con::print_at(10, 25,
                  result == 0 ? "\aTicket Cancelled"
                  : result == 1
                      ? "\aThis ticket was changed at another counter. Nothing was changed."
                  : store::current().failure() == store::Failure::UNKNOWN
                      ? "\aThe ticket may be cancelled: see the list."
                      : "\aCancellation failed. Nothing was changed.");
    con::getch();
}
