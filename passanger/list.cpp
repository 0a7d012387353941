// The passenger list screen: the passengers of one flight, fifteen a page.
#include "console.h"
#include "draw.h"
#include "fileio.h"
#include "passanger.h"
#include "ticket.h"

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
        con::gotoxy(3, 23);
        con::print("\t\t\t\t");
        con::gotoxy(3, 23);
        con::print("PRESS <ENTER> TO EXIT");
        con::gotoxy(3, 20);
        con::print("\t\t\t\t\t\t");
        con::gotoxy(3, 20);
        con::print("Enter Sno. of the FLIGHT for which you want to see list of passanger");
        con::gets(t1, sizeof t1);
        long t2 = con::atoi(t1);
        if (t1[0] == '\0')
            return;
        if (t2 < 1 || t2 > 12) {
            valid = 0;
            con::gotoxy(3, 23);
            con::print("\t\t\t");
            con::gotoxy(3, 23);
            con::print("\aENTER CORRECTLY");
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
    con::gotoxy(3, 3);
    con::print("Flight no. ");
    con::print_field(ticket.FLIGHTNO(sno), sizeof ticket.fltno);
    con::gotoxy(32, 3);
    con::print("LIST OF PASSANGER");
    con::textcolor(0);
    con::textbackground(15);
    con::gotoxy(2, 5);
    con::cprintf(" TICKET NO.   NAME\t\t\t\tCLASS\t\t\t");
    con::textcolor(7);
    con::textbackground(0);

    fio::RecordReader file(PASSENGER_FILE, PASSENGER_SIZE);
    while (file.next(this)) {
        if (slno != sno)
            continue;
        flag = 0;
        found = 1;
        con::gotoxy(5, row);
        con::print_int(ticketno);
        con::gotoxy(17, row);
        con::print_field(name, sizeof name);
        con::gotoxy(49, row);
        con::print(Class == 'X' ? "Executive" : "Economic");
        if (row == 21) {
            flag = 1;
            row = 7;
            con::gotoxy(5, 23);
            con::print("Press any key to continue or Press <ESC> to exit");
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
        con::gotoxy(5, 10);
        con::print("\aRecords not found");
    }
    if (!flag) {
        con::gotoxy(5, 23);
        con::print("Press any key to continue...");
        con::getch();
    }
}
