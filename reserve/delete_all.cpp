// Deletes every passenger record of one flight.
#include "console.h"
#include "reserve.h"

void RESERVE::DELETE_ALL() {
    char t1[5];
    std::int16_t sno;

    con::clrscr();
    ENQUIRY();
    for (;;) {
        // Row 23 may still hold the refusal from the pass before, so both lines are wiped before
        // the question is put again.
        con::print_at(3, 23, "\t\t\t\t");
        con::print_at(3, 20, "\t\t\t\t\t\t");
        con::print_at(3, 20,
                      "Enter Sno. of the FLIGHT for which all passanger records to be deleted : ");
        con::gets(t1, sizeof t1);
        long n = con::atoi(t1);
        if (t1[0] == '\0')
            return;
        // The range is tested on the long, so narrowing to 16 bits below cannot turn a larger
        // number into some other flight's Sno.
        if (n >= 1 && n <= FLIGHTS) {
            sno = static_cast<std::int16_t>(n);
            break;
        }
        con::print_at(3, 23, "\t\t\t");
        con::print_at(3, 23, "\aENTER CORRECTLY");
        con::getch();
    }
    con::gotoxy(3, 23);
    // No confirmation is asked: a valid Sno goes straight to the deletion. The sign of the result
    // then picks the message.
    const std::int16_t result = DELETE_FLIGHT(sno);
    con::gotoxy(3, 23);
    if (result < 0)
        con::print("\aRecords not deleted. Press any key to continue...");
    else if (result == 0)
        con::print("\aRecords not found. Press any key to continue...");
    else
        con::print("\aRecords deleted. Press any key to continue...");
    con::getch();
}
