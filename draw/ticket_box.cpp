/*
 * Prints a ticket at fixed screen positions, frame first and texts inside it; title is shared, so
 * that a later renumbering lands exactly where the first number stood.
 */
#include "draw/draw.h"

#include "console/console.h"

#include <cstdio>

namespace {

// The ticket's title line, row 6 from column 33.
void title(std::int16_t tno) {
    con::print_at(33, 6, "Ticket no. ");
    con::print_int(tno);
}

// With no buffer, snprintf only returns the length needed, a minus sign included: -5 gives 2.
int width(std::int16_t n) { return std::snprintf(nullptr, 0, "%d", static_cast<int>(n)); }

} // namespace

void TICKET_BOX(std::int16_t tno, const char* from, const char* to, std::int16_t fare,
                const char* fltno, const char* name, const char* address, char sex,
                std::int16_t age, const char* age_label, bool has_fare) {
    DRAW d;
    d.BOX(15, 5, 66, 21, TICKET_STAR);
    d.LINE_HOR(16, 65, 7, TICKET_STAR);
    title(tno);
    con::gotoxy(17, 9);
    con::print_field(from, 14);
    con::print(" to ");
    con::print_field(to, 14);
    con::print_at(45, 9, "Flight no. ");
    con::print_field(fltno, 9);
    con::print_at(20, 11, "Passanger Name : ");
    con::print_field(name, 25);
    con::print_at(20, 13, "Address : ");
    con::print_field(address, 35);
    con::print_at(20, 15, "Sex : ");
    // No terminator follows sex, so the width stays at 1.
    con::print_field(&sex, 1);
    con::print_at(20, 17, age_label);
    con::print_int(age);
    con::print_at(45, 19, "Total Fair: ");
    if (has_fare)
        con::print_int(fare);
}

void TICKET_BOX_NUMBER(std::int16_t shown, std::int16_t tno) {
    // Saved before title moves the cursor, and put back at the end.
    const int x = con::model().x, y = con::model().y;
    title(tno);
    // Going from 100 to 7 prints two blanks; a longer new number needs none.
    for (int i = width(tno); i < width(shown); ++i)
        con::print(" ");
    con::gotoxy(x, y);
}
