// The reservation screen: books one seat.
#include "console.h"
#include "draw.h"
#include "fileio.h"
#include "keys.h"
#include "reserve.h"

#include <algorithm>
#include <cstring>

namespace {

// Every pass of a field: the hint on row 25, then a cleared input place.
void field_start(const char* hint, int row) {
    con::gotoxy(5, 25);
    con::clreol();
    con::print(hint);
    con::gotoxy(15, row);
    con::clreol();
}

void field_refused(const char* message) {
    con::gotoxy(5, 25);
    con::clreol();
    con::print(message);
    con::getch();
}

// A line field of 1 to `max` characters (at most 35) into `out` (max + 1
// bytes).  The line is read into storage one character larger, so that a
// longer line reaches the length rule, while its echo stays on the field's
// own row and never runs over the labels below.  False when the line asks to
// leave.
bool text_field(const char* hint, int row, std::size_t max, const char* message, char* out) {
    char line[37];
    for (;;) {
        field_start(hint, row);
        con::gets(line, std::min(max + 2, sizeof line));
        if (line[0] == '0')
            return false;
        std::size_t len = std::strlen(line);
        if (len >= 1 && len <= max) {
            std::memcpy(out, line, len + 1);
            return true;
        }
        field_refused(message);
    }
}

} // namespace

void RESERVE::RESERVATION() {
    PASSANGER p;
    char t1[5];
    char pfltno[10];
    char pclass;
    char pname[26];
    char paddress[36];
    char psex;
    std::int16_t page;
    std::int16_t sno = 0;
    int valid;

    // A read of the files that goes wrong ends a scan early, as if the file
    // ended there: a ticket number or a seat count from such a scan may be
    // wrong, so no ticket is stored on it.
    const unsigned long read_failures = fio::read_failures();
    con::clrscr();
    ENQUIRY();
    const std::int16_t last = p.LAST_TICKETNO();
    do {
        valid = 1;
        con::gotoxy(3, 23);
        con::print("\t\t\t");
        con::gotoxy(3, 23);
        con::print("PRESS <ENTER> TO EXIT");
        con::gotoxy(3, 20);
        con::print("\t\t\t");
        con::gotoxy(3, 20);
        con::print("ENTER Sno. of the FLIGHT : ");
        con::gets(t1, sizeof t1);
        long t2 = con::atoi(t1);
        if (t1[0] == '\0')
            return;
        // A Sno must name a flight of the flight file: reading it into the
        // flight part is the check.
        if (t2 < 1 || t2 > 12 || !FLIGHT(static_cast<std::int16_t>(t2))) {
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
    std::memcpy(pfltno, fltno, sizeof pfltno - 1);
    pfltno[sizeof pfltno - 1] = '\0';

    // Ticket numbers never wrap round onto numbers already issued.
    if (last == 32767) {
        con::gotoxy(5, 21);
        con::print("\aSorry! No ticket numbers are left.");
        con::getch();
        return;
    }
    const std::int16_t tno = static_cast<std::int16_t>(last + 1);

    if (p.SEATS(sno) >= 250) {
        con::gotoxy(5, 21);
        con::print("\aSorry! Seats are not available.");
        con::getch();
        return;
    }

    con::gotoxy(3, 23);
    con::print("\t\t\t\t\t\t");
    con::gotoxy(3, 23);
    con::print("E=ECONOMIC, X=EXECUTIVE or PRESS <ENTER> TO EXIT");
    do {
        con::gotoxy(3, 21);
        con::print("\t\t\t\t");
        con::gotoxy(3, 21);
        con::print("By which Class you want to travel : ");
        pclass = upper(con::getche());
        if (pclass == con::KEY_ENTER)
            return;
    } while (pclass != 'E' && pclass != 'X');

    con::clrscr();
    con::gotoxy(72, 3);
    con::print("<0>=EXIT");
    con::gotoxy(34, 2);
    con::print("RESERVATION");
    con::gotoxy(5, 5);
    con::print("NAME\t:");
    con::gotoxy(5, 6);
    con::print("ADDRESS :");
    con::gotoxy(5, 7);
    con::print("SEX M/F :");
    con::gotoxy(5, 8);
    con::print("AGE\t:");

    if (!text_field("ENTER NAME OFTHE PASSENGER", 5, 25, "\aEnter Correctly (Range: 1..25)", pname))
        return;
    if (!text_field("ENTER ADDRESS OF THE PASSENGER", 6, 35, "\aEnter Correctly (Range: 1..35)",
                    paddress))
        return;
    do {
        field_start("ENTER SEX OF THE PASSENGER", 7);
        psex = upper(con::getche());
        if (psex == '0')
            return;
    } while (psex != 'M' && psex != 'F');
    for (;;) {
        field_start("ENTER AGE OF THE PASSENGER", 8);
        con::gets(t1, sizeof t1);
        if (t1[0] == '0')
            return;
        long t2 = con::atoi(t1);
        if (t2 >= 1 && t2 <= 150) {
            page = static_cast<std::int16_t>(t2);
            break;
        }
        field_refused("\aENTER CORRECTLY");
    }

    con::clrscr();
    TICKET_BOX(tno, from, to, ecofair, exefair, pfltno, pname, paddress, psex, page, pclass,
               "Age : ");
    if (fio::read_failures() != read_failures ||
        !p.ADD_RECORD(tno, sno, pname, paddress, page, psex, pclass)) {
        con::gotoxy(10, 23);
        con::print("\aTicket not saved. Press any key to continue...");
    }
    con::getch();
}
