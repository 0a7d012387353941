// The reservation screen: books one seat.
#include "console/console.h"
#include "draw/draw.h"
#include "passanger/rules.h"
#include "screens/keys.h"
#include "screens/reserve.h"
#include "screens/show_ticket.h"
#include "screens/sno_prompt.h"
#include "store/store.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

const con::Prompt kSnoPrompt = {{3, 23, "\t\t\t", "PRESS <ENTER> TO EXIT"},
                                {3, 20, "\t\t\t", "ENTER Sno. of the FLIGHT : "},
                                {3, 23, "\t\t\t", "\aENTER CORRECTLY"},
                                4};
const char* const kNoSeats = "\aSorry! Seats are not available.";
const char* const kNoNumbers = "\aSorry! No ticket numbers are left.";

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

// A line field of 1 to `max` characters (at most 35, the rules' limit)
// into `out` (max + 1 bytes); a line refused is told with the range.  The line is read into storage
// one character larger, so that a longer line reaches the length rule, while its echo stays on the
// field's own row and never runs over the labels below.  False when the line asks to leave.
bool text_field(const char* hint, int row, std::size_t max, char* out) {
    const std::string message = "\aEnter Correctly (Range: 1.." + std::to_string(max) + ")";
    char line[rules::ADDRESS_MAX + 2];
    for (;;) {
        field_start(hint, row);
        const bool whole = con::gets(line, std::min(max + 2, sizeof line));
        if (line[0] == '0')
            return false;
        std::size_t len = std::strlen(line);
        // A line that did not fit even the larger storage is too long too.
        if (whole && rules::valid_text(len, max)) {
            std::memcpy(out, line, len + 1);
            return true;
        }
        field_refused(message.c_str());
    }
}

} // namespace

void RESERVE::RESERVATION() {
    PASSANGER p;
    char t1[5];
    char pclass;
    char pname[26];
    char paddress[36];
    char psex;
    std::int16_t page;

    // A read that goes wrong ends a walk early, as if the data ended there:
    // a ticket number or a seat count from such a walk may be wrong, so no
    // ticket is stored on it.
    const unsigned long read_failures = store::current().read_failures();
    con::clrscr();
    ENQUIRY();
    // The number the ticket is drawn with.  The booking numbers it again
    // when it stores, under the data lock, and the ticket then shows the
    // number stored.
    const int next = p.NEXT_TICKETNO();
    // The Sno must name a flight of the flight file: reading it into the
    // flight part is the check.
    const std::int16_t sno = ask_sno(kSnoPrompt, this);
    if (sno == 0)
        return;

    // Ticket numbers never wrap round onto numbers already issued, and a
    // full flight takes no booking; the seats are counted only when a number
    // is left.
    const rules::Admission admitted = rules::admit(next, [&p, sno] { return p.SEATS(sno); });
    if (admitted != rules::Admission::ADMITTED) {
        con::print_at(5, 21, admitted == rules::Admission::NO_NUMBERS ? kNoNumbers : kNoSeats);
        con::getch();
        return;
    }
    const std::int16_t tno = static_cast<std::int16_t>(next);

    con::print_at(3, 23, "\t\t\t\t\t\t");
    con::print_at(3, 23, "E=ECONOMIC, X=EXECUTIVE or PRESS <ENTER> TO EXIT");
    do {
        con::print_at(3, 21, "\t\t\t\t");
        con::print_at(3, 21, "By which Class you want to travel : ");
        // The tabs stop short of the echo of the key before: blank it.
        con::blank_input(1);
        pclass = upper(con::getche());
        if (pclass == con::KEY_ENTER)
            return;
    } while (!rules::valid_class(pclass));

    con::clrscr();
    con::print_at(72, 3, "<0>=EXIT");
    con::print_at(34, 2, "RESERVATION");
    con::print_at(5, 5, "NAME\t:");
    con::print_at(5, 6, "ADDRESS :");
    con::print_at(5, 7, "SEX M/F :");
    con::print_at(5, 8, "AGE\t:");

    if (!text_field("ENTER NAME OFTHE PASSENGER", 5, rules::NAME_MAX, pname))
        return;
    if (!text_field("ENTER ADDRESS OF THE PASSENGER", 6, rules::ADDRESS_MAX, paddress))
        return;
    do {
        field_start("ENTER SEX OF THE PASSENGER", 7);
        psex = upper(con::getche());
        if (psex == '0')
            return;
    } while (!rules::valid_sex(psex));
    for (;;) {
        field_start("ENTER AGE OF THE PASSENGER", 8);
        const bool whole = con::gets(t1, sizeof t1);
        if (t1[0] == '0')
            return;
        long t2 = 0;
        // An age that did not fit the line is not cut to what fitted, nor
        // one with anything but blanks around its digits to its first part.
        if (whole && con::number_line(t1, t2) && rules::valid_age(t2)) {
            page = static_cast<std::int16_t>(t2);
            break;
        }
        field_refused("\aENTER CORRECTLY");
    }

    con::clrscr();
    PASSANGER booking;
    booking.fill(tno, sno, pname, paddress, page, psex, pclass);
    draw_ticket(tno, *this, booking, "Age : ");
    std::int16_t stored = tno;
    store::set_command("reserve");
    const store::Store::Booking booked =
        store::current().read_failures() != read_failures
            ? store::Store::Booking::NOT_SAVED
            : p.BOOK(stored, sno, pname, paddress, page, psex, pclass);
    switch (booked) {
    case store::Store::Booking::BOOKED:
        // Another counter took the number meanwhile: the ticket carries the
        // one stored.
        if (stored != tno)
            TICKET_BOX_NUMBER(tno, stored);
        break;
    case store::Store::Booking::NOT_SAVED:
        // A database whose answer was lost may have stored it: booking
        // again would book twice.
        con::print_at(10, 23,
                      store::current().failure() == store::Failure::UNKNOWN
                          ? "\aTicket may be saved: see the list. Press any key to continue..."
                          : "\aTicket not saved. Press any key to continue...");
        break;
    case store::Store::Booking::FLIGHT_FULL:
    case store::Store::Booking::NO_NUMBERS:
        // Other counters took the last seat or the last number meanwhile.
        con::clrscr();
        con::print_at(5, 21, booked == store::Store::Booking::FLIGHT_FULL ? kNoSeats : kNoNumbers);
        break;
    }
    con::getch();
}
