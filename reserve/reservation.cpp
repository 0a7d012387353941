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
        con::print_at(3, 23, "\t\t\t");
        con::print_at(3, 23, "PRESS <ENTER> TO EXIT");
        con::print_at(3, 20, "\t\t\t");
        con::print_at(3, 20, "ENTER Sno. of the FLIGHT : ");
        con::gets(t1, sizeof t1);
        long t2 = con::atoi(t1);
        if (t1[0] == '\0')
            return;
        // A Sno must name a flight of the flight file: reading it into the
        // flight part is the check.
        if (t2 < 1 || t2 > FLIGHTS || !FLIGHT(static_cast<std::int16_t>(t2))) {
            valid = 0;
            con::print_at(3, 23, "\t\t\t");
            con::print_at(3, 23, "\aENTER CORRECTLY");
            con::getch();
        } else {
            sno = static_cast<std::int16_t>(t2);
        }
    } while (!valid);
    std::memcpy(pfltno, fltno, sizeof pfltno - 1);
    pfltno[sizeof pfltno - 1] = '\0';

    // Ticket numbers never wrap round onto numbers already issued.
    if (last == LAST_TICKET) {
        con::print_at(5, 21, "\aSorry! No ticket numbers are left.");
        con::getch();
        return;
    }
    const std::int16_t tno = static_cast<std::int16_t>(last + 1);

    if (p.SEATS(sno) >= SEATS_PER_FLIGHT) {
        con::print_at(5, 21, "\aSorry! Seats are not available.");
        con::getch();
        return;
    }

    con::print_at(3, 23, "\t\t\t\t\t\t");
    con::print_at(3, 23, "E=ECONOMIC, X=EXECUTIVE or PRESS <ENTER> TO EXIT");
    do {
        con::print_at(3, 21, "\t\t\t\t");
        con::print_at(3, 21, "By which Class you want to travel : ");
        pclass = upper(con::getche());
        if (pclass == con::KEY_ENTER)
            return;
    } while (pclass != 'E' && pclass != 'X');

    con::clrscr();
    con::print_at(72, 3, "<0>=EXIT");
    con::print_at(34, 2, "RESERVATION");
    con::print_at(5, 5, "NAME\t:");
    con::print_at(5, 6, "ADDRESS :");
    con::print_at(5, 7, "SEX M/F :");
    con::print_at(5, 8, "AGE\t:");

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
        con::print_at(10, 23, "\aTicket not saved. Press any key to continue...");
    }
    con::getch();
}
