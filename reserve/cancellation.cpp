// The cancellation screen: shows a ticket by its number and removes it once
// the operator confirms.
#include "console.h"
#include "keys.h"
#include "reserve.h"

void RESERVE::CANCELLATION() {
    char t1[10];
    std::int16_t tno = 0;

    con::clrscr();
    for (;;) {
        con::gotoxy(3, 23);
        con::clreol();
        con::print("PRESS <ENTER> TO SEE LIST or 0 TO EXIT");
        con::gotoxy(3, 20);
        con::clreol();
        con::print("Enter Ticket no. of the Passanger to cancel the Ticket");
        con::gets(t1, sizeof t1);
        long n = con::atoi(t1);
        if (t1[0] == '0')
            return;
        if (t1[0] == '\0') {
            LIST();
            con::clrscr();
            continue;
        }
        // Only a ticket that exists is shown and cancelled.
        if (con::fits16(n) && FOUND(static_cast<std::int16_t>(n))) {
            tno = static_cast<std::int16_t>(n);
            break;
        }
        con::gotoxy(3, 23);
        con::clreol();
        con::print("\aRecord not found");
        con::getch();
    }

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
