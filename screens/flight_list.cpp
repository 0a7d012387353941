// The flight list screen.
#include "screens/lists.h"

#include "console/console.h"
#include "draw/draw.h"
#include "store/store.h"

#include <cstring>
#include <vector>

void ENQUIRY(TICKET& flight) {
    con::clrscr();
    std::vector<store::Flight> flights;
    store::current().flights(flights);
    DRAW d;
    PAGE_FRAME(d);
    con::textcolor(con::GREEN | con::BLINK);
    con::gotoxy(30, 3);
    con::cprintf("LIST OF THE FLIGHTS");
    con::textcolor(con::GREEN);
    con::textbackground(con::WHITE);
    // Paints columns 2 to 79 as a bar in the header's colours; the header text is then written
    // over it.
    for (int i = 2; i <= 79; ++i) {
        con::gotoxy(i, 5);
        con::cprintf(" ");
    }
    con::gotoxy(2, 5);
    con::cprintf(" Sno. FLIGHT NO.   FROM         TO          ECONOMIC FAIR     EXECUTIVE FAIR");
    con::textcolor(con::LIGHTGRAY);
    con::textbackground(con::BLACK);
    std::int16_t row = 7;
    // The Sno shown is the flight's place in the list, counted from 1, and not a value from its
    // record: row 7 shows Sno 1 and row 21 shows Sno 15.
    std::int16_t sno = 1;
    for (const store::Flight& f : flights) {
        // The copy stands outside the row test, so `flight` ends up with the last flight even when
        // that one is not drawn. An empty list leaves it untouched.
        std::memcpy(static_cast<void*>(&flight), f.bytes, FLIGHT_SIZE);
        // Rows inside the frame only: more flights (never what this program
        // made) shows its first fifteen flights.
        if (row <= 21) {
            con::gotoxy(4, row);
            con::print_int(sno);
            con::gotoxy(9, row);
            con::print_field(flight.fltno, sizeof flight.fltno);
            con::gotoxy(20, row);
            con::print_field(flight.from, sizeof flight.from);
            con::gotoxy(34, row);
            con::print_field(flight.to, sizeof flight.to);
            con::gotoxy(52, row);
            con::print_int(flight.ecofair);
            con::gotoxy(67, row);
            con::print_int(flight.exefair);
        }
        // Both counters stop at INT16_MAX. A row that wrapped round to -32768 would pass the `row
        // <= 21` test again, and flights would be drawn at negative rows.
        if (row < INT16_MAX)
            ++row;
        if (sno < INT16_MAX)
            ++sno;
    }
}
