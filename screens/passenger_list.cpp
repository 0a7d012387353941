// The passenger list screen: the passengers of one flight, fifteen a page.
#include "console/console.h"
#include "draw/draw.h"
#include "screens/lists.h"
#include "screens/sno_prompt.h"
#include "store/store.h"

#include <cstring>

namespace {

const con::Prompt kSnoPrompt = {
    {3, 23, "\t\t\t\t", "PRESS <ENTER> TO EXIT"},
    {3, 20, "\t\t\t\t\t\t", "Enter Sno. of the FLIGHT for which you want to see list of passanger"},
    {3, 23, "\t\t\t", "\aENTER CORRECTLY"},
    9};

} // namespace

void LIST(PASSANGER& part) {
    TICKET ticket;
    DRAW d;

    con::clrscr();
    ENQUIRY(ticket);
    const std::int16_t sno = ask_sno(kSnoPrompt);
    if (sno == 0)
        return;

    con::clrscr();
    std::int16_t row = 7;
    int found = 0;
    int flag = 0;
    PAGE_FRAME(d);
    con::print_at(3, 3, "Flight no. ");
    con::print_field(ticket.FLIGHTNO(sno), sizeof ticket.fltno);
    con::print_at(32, 3, "LIST OF PASSANGER");
    // Black on light grey over the cells the header's text covers only, no
    // bar across the row as on the flight list; colour output shows its
    // tabs as characters, not as blanks.
    con::textcolor(con::BLACK);
    con::textbackground(con::WHITE);
    con::gotoxy(2, 5);
    con::cprintf(" TICKET NO.   NAME\t\t\t\tCLASS\t\t\t");
    con::textcolor(con::LIGHTGRAY);
    con::textbackground(con::BLACK);

    // Each record is read over `part` in turn; the walk stops at <ESC>.
    store::current().passengers([&](const store::Passenger* recs, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            std::memcpy(static_cast<void*>(&part), recs[k].bytes, PASSENGER_SIZE);
            if (part.slno != sno)
                continue;
            flag = 0;
            found = 1;
            con::gotoxy(5, row);
            con::print_int(part.ticketno);
            con::gotoxy(17, row);
            con::print_field(part.name, sizeof part.name);
            con::print_at(49, row, part.Class == 'X' ? "Executive" : "Economic");
            if (row == 21) {
                flag = 1;
                row = 7;
                con::print_at(5, 23, "Press any key to continue or Press <ESC> to exit");
                int ch = con::getch();
                if (ch == con::KEY_ESC)
                    return false;
                // The later pages have a header of their own, on purpose as
                // it always was: it names a flight number column that the
                // lines never fill, and it is written in the colours then
                // current, light grey on black, so that it shows no bar; its
                // tabs are colour output and so are shown as characters, not
                // blanks.
                con::clrscr();
                PAGE_FRAME(d);
                con::gotoxy(2, 5);
                con::cprintf(" TICKET NO.\tNAME\t\tFLIGHT NO.\t\tCLASS\t\t");
                con::textcolor(con::LIGHTGRAY);
                con::textbackground(con::BLACK);
            } else {
                ++row;
            }
        }
        return true;
    });
    if (!found) {
        con::print_at(5, 10, "\aRecords not found");
    }
    if (!flag) {
        con::print_at(5, 23, "Press any key to continue...");
        con::getch();
    }
}
