// The passenger information screen: shows one passenger's ticket.
#include "console.h"
#include "reserve.h"

void RESERVE::DISPLAY_TICKET() {
    char t1[10];
    std::int16_t tno = 0;
    int valid;

    con::clrscr();
    do {
        valid = 1;
        con::gotoxy(3, 23);
        con::clreol();
        con::print("PRESS <ENTER> TO SEE LIST or 0 TO EXIT");
        con::gotoxy(3, 20);
        con::clreol();
        con::print("Enter Ticket no. of the Passanger ");
        con::gets(t1, sizeof t1);
        long n = con::atoi(t1);
        if (t1[0] == '0')
            return;
        if (t1[0] == '\0') {
            valid = 0;
            LIST();
            con::clrscr();
        }
        // A number that does not fit a ticket number matches no ticket.
        const bool fits = con::fits16(n);
        tno = fits ? static_cast<std::int16_t>(n) : 0;
        if ((!fits || !FOUND(tno)) && valid) {
            valid = 0;
            con::gotoxy(3, 23);
            con::clreol();
            con::print("\aRecord not found");
            con::getch();
        }
    } while (!valid);

    show_ticket(tno);
    con::print_at(10, 25, "Press any Key to continue...");
    con::getch();
}
