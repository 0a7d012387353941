// The passenger list screen: the passengers of one flight, fifteen a page.
#include "console.h"
#include "draw.h"
#include "fileio.h"
#include "passanger.h"
#include "ticket.h"

// Asks for a Sno until it is in range or left empty, then scans the passenger file once and shows
// the matching records page by page. Each record is read over this object itself, so its former
// fields are lost and the wanted Sno is kept in the local `sno`.
void PASSANGER::LIST() {
    TICKET ticket;
    DRAW d;
    char t1[10];
    std::int16_t sno = 0;
    int valid;

    con::clrscr();
    ticket.ENQUIRY();
    do {
        valid = 1;
        con::print_at(3, 23, "\t\t\t\t");
        con::print_at(3, 23, "PRESS <ENTER> TO EXIT");
        con::print_at(3, 20, "\t\t\t\t\t\t");
        con::print_at(3, 20,
                      "Enter Sno. of the FLIGHT for which you want to see list of passanger");
        con::gets(t1, sizeof t1);
        long t2 = con::atoi(t1);
        if (t1[0] == '\0')
            return;
        // The range is checked on the long, before the cast to 16 bits: 65537 would otherwise
        // narrow to 1 and pass as a flight.
        if (t2 < 1 || t2 > FLIGHTS) {
            valid = 0;
            con::print_at(3, 23, "\t\t\t");
            con::print_at(3, 23, "\aENTER CORRECTLY");
            con::getch();
        } else {
            sno = static_cast<std::int16_t>(t2);
        }
    } while (!valid);

    con::clrscr();
    std::int16_t row = 7;
    int found = 0;
    int flag = 0;
    PAGE_FRAME(d);
    con::print_at(3, 3, "Flight no. ");
    con::print_field(ticket.FLIGHTNO(sno), sizeof ticket.fltno);
    con::print_at(32, 3, "LIST OF PASSANGER");
    con::textcolor(con::BLACK);
    con::textbackground(con::WHITE);
    con::gotoxy(2, 5);
    con::cprintf(" TICKET NO.   NAME\t\t\t\tCLASS\t\t\t");
    con::textcolor(con::LIGHTGRAY);
    con::textbackground(con::BLACK);

    fio::RecordReader file(PASSENGER_FILE, PASSENGER_SIZE);
    while (file.next(this)) {
        if (slno != sno)
            continue;
        // Cleared for every match, so `flag` is still 1 at the end only when no match followed a
        // page prompt; the closing prompt is then skipped.
        flag = 0;
        found = 1;
        con::gotoxy(5, row);
        con::print_int(ticketno);
        con::gotoxy(17, row);
        con::print_field(name, sizeof name);
        con::print_at(49, row, Class == 'X' ? "Executive" : "Economic");
        // Rows 7 to 21 hold fifteen records; the fifteenth is drawn before the pause, and the next
        // starts again at row 7.
        if (row == 21) {
            flag = 1;
            row = 7;
            con::print_at(5, 23, "Press any key to continue or Press <ESC> to exit");
            int ch = con::getch();
            if (ch == con::KEY_ESC)
                break;
            con::clrscr();
            PAGE_FRAME(d);
            con::gotoxy(2, 5);
            con::cprintf(" TICKET NO.\tNAME\t\tFLIGHT NO.\t\tCLASS\t\t");
            con::textcolor(7);
            con::textbackground(0);
        } else {
            ++row;
        }
    }
    if (!found) {
        con::print_at(5, 10, "\aRecords not found");
    }
    if (!flag) {
        con::print_at(5, 23, "Press any key to continue...");
        con::getch();
    }
}
