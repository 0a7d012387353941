/*
 * Repeats a screen's prompt until a typed number is found among the stored records or the operator
 * leaves, with a detour to the list.
 */
#include "screens/ticket_prompt.h"

#include "passanger/passanger.h"
#include "screens/lists.h"

bool ask_ticketno(PASSANGER& part, const con::Prompt& p, std::int16_t& tno) {
    char t1[con::PROMPT_LINE];
    for (;;) {
        const bool whole = con::ask(p, t1);
        // Leaving looks at the first character only, whatever follows it.
        if (t1[0] == '0')
            return false;
        if (t1[0] == '\0') {
            LIST(part);
            con::clrscr();
            continue;
        }
        long n = 0;
        // The size is checked before the cast, so 65537 is refused rather than looked up as ticket
        // 1.
        if (whole && con::number_line(t1, n) && con::fits16(n) &&
            part.FOUND(static_cast<std::int16_t>(n)) == store::Store::Found::FOUND) {
            tno = static_cast<std::int16_t>(n);
            return true;
        }
        con::refuse(p);
    }
}
