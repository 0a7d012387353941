// The cancellation screen: shows a ticket by its number and removes it once
// the operator confirms.
#include "console/console.h"
#include "screens/keys.h"
#include "screens/reserve.h"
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
    const char* told = "";
    store::set_command("cancel");
    switch (DELETE_SHOWN(tno, shown)) {
    case store::Store::Cancel::REMOVED:
        told = "\aTicket Cancelled";
        break;
    case store::Store::Cancel::CHANGED:
        told = "\aThis ticket was changed at another counter. Nothing was changed.";
        break;
    case store::Store::Cancel::FAILED:
        // A database whose answer was lost may have removed it.
        told = store::current().failure() == store::Failure::UNKNOWN
                   ? "\aThe ticket may be cancelled: see the list."
                   : "\aCancellation failed. Nothing was changed.";
        break;
    }
    con::print_at(10, 25, told);
    con::getch();
}
