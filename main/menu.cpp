#include "main/menu.h"

#include "console/console.h"
#include "draw/draw.h"
#include "screens/lists.h"
#include "screens/reserve.h"
#include "store/journal.h"

#include <cstddef>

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

// A line of a menu: where it stands and what it says.
struct MenuLine {
    int column, row;
    const char* text;
};

// The panel with the menu's lines on it.
template <std::size_t N> void show(DRAW& d, const MenuLine (&lines)[N]) {
    menu_panel(d);
    for (const MenuLine& l : lines) {
        con::gotoxy(l.column, l.row);
        con::cprintf(l.text);
    }
}

const MenuLine kEditMenu[] = {
    {29, 10, "EDIT PASSANGER RECORD"},
    {29, 11, "~~~~~~~~~~~~~~~~~~~~~"},
    {33, 12, "1 : PASSANGER INFORMATION"},
    {33, 13, "2 : DELETE"},
    {33, 14, "0 : EXIT"},
    {31, 16, "ENTER YOUR CHOICE"},
};

const MenuLine kMainMenu[] = {
    {29, 9, "AIR TICKET RESERVATION"},    {29, 10, "~~~~~~~~~~~~~~~~~~~~~~"},
    {30, 11, "1 : RESERVATION"},          {30, 12, "2 : CANCELLATION"},
    {30, 13, "3 : PASSANGER RECORDS ->"}, {30, 14, "4 : ENQUIRY"},
    {30, 15, "5 : LIST OF PASSANGERS"},   {30, 16, "6 : QUIT"},
    {30, 18, "ENTER YOUR CHOICE "},
};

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
        show(d, kEditMenu);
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

    store::set_command("first start");
    ticket.ADDITION();
    for (;;) {
        show(d, kMainMenu);
        ch = choice();
        switch (ch) {
        case con::KEY_ESC:
        case '6':
            return;
        // Each screen names itself for the journal before it changes the
        // data (reserve, cancel, delete flight).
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
