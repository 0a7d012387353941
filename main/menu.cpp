#include "main/menu.h"

#include "console/console.h"
#include "draw/draw.h"
#include "screens/lists.h"
#include "screens/reserve.h"

namespace {

// The framed light-grey area both menus are drawn on.  It leaves the colours
// set for the menu texts: text 0 on background 15.
void menu_panel(DRAW& d) {
    con::clrscr();
    d.BOX(19, 6, 62, 20, BOX_TOP_LEFT);
    con::textcolor(con::BLACK);
    con::textbackground(con::WHITE);
    for (int row = 7; row <= 19; ++row)
        for (int column = 20; column <= 61; ++column) {
            con::gotoxy(column, row);
            con::cprintf(" ");
        }
}

void say(int column, int row, const char* text) {
    con::gotoxy(column, row);
    con::cprintf(text);
}

// Reads the choice with echo, then leaves a screen cleared in light grey on
// black for whatever follows.
char choice() {
    char ch = static_cast<char>(con::getche());
    con::textcolor(con::LIGHTGRAY);
    con::textbackground(con::BLACK);
    con::clrscr();
    return ch;
}

void submenu(RESERVE& r, DRAW& d) {
    for (;;) {
        menu_panel(d);
        say(29, 10, "EDIT PASSANGER RECORD");
        say(29, 11, "~~~~~~~~~~~~~~~~~~~~~");
        say(33, 12, "1 : PASSANGER INFORMATION");
        say(33, 13, "2 : DELETE");
        say(33, 14, "0 : EXIT");
        say(31, 16, "ENTER YOUR CHOICE");
        char ch = choice();
        if (ch == con::KEY_ESC || ch == '0')
            return;
        if (ch == '1')
            r.DISPLAY_TICKET();
        else if (ch == '2')
            r.DELETE_ALL();
    }
}

} // namespace

void MAIN_MENU() {
    RESERVE r;
    TICKET ticket;
    PASSANGER p;
    DRAW d;
    char ch;

    ticket.ADDITION();
    for (;;) {
        menu_panel(d);
        say(29, 9, "AIR TICKET RESERVATION");
        say(29, 10, "~~~~~~~~~~~~~~~~~~~~~~");
        say(30, 11, "1 : RESERVATION");
        say(30, 12, "2 : CANCELLATION");
        say(30, 13, "3 : PASSANGER RECORDS ->");
        say(30, 14, "4 : ENQUIRY");
        say(30, 15, "5 : LIST OF PASSANGERS");
        say(30, 16, "6 : QUIT");
        say(30, 18, "ENTER YOUR CHOICE ");
        ch = choice();
        switch (ch) {
        case con::KEY_ESC:
        case '6':
            return;
        case '1':
            r.RESERVATION();
            break;
        case '2':
            r.CANCELLATION();
            break;
        case '3':
            submenu(r, d);
            break;
        case '4':
            ENQUIRY(ticket);
            con::print_at(2, 23, "Press any key to continue...");
            con::getch();
            break;
        case '5':
            LIST(p);
            break;
        default:
            break;
        }
    }
}
