/*
 * Repeats one prompt until the line names a stored ticket or asks to leave, showing the passenger
 * list in between on an empty line.
 */
#include "ticket_prompt.h"

#include "passanger.h"

#include <algorithm>

bool ask_ticketno(PASSANGER& part, const TicketPrompt& p, std::int16_t& tno) {
    char t1[16];
    for (;;) {
        con::put(p.hint);
        con::put(p.prompt);
        // One byte beyond the room is for the terminator: a room of 9 asks for 10 bytes, and t1
        // caps it at 16.
        const bool whole = con::read_line(t1, std::min(p.room + 1, sizeof t1));
        // Leaving looks at the first character only, whatever follows it.
        if (t1[0] == '0')
            return false;
        if (t1[0] == '\0') {
            part.LIST();
            con::clrscr();
            continue;
        }
        const long n = con::atoi(t1);
        // fits16 must come before the cast: 65537 would otherwise narrow to 1 and find another
        // passenger's ticket.
        if (whole && con::fits16(n) && part.FOUND(static_cast<std::int16_t>(n))) {
            tno = static_cast<std::int16_t>(n);
            return true;
        }
        con::put(p.not_found);
        con::getch();
    }
}
