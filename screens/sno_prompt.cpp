/*
 * Repeats a screen's prompt until the typed line passes every check or is empty.
 */
#include "screens/sno_prompt.h"

#include "passanger/rules.h"
#include "ticket/ticket.h"

std::int16_t ask_sno(const con::Prompt& p, TICKET* flight) {
    char t1[con::PROMPT_LINE];
    for (;;) {
        const bool whole = con::ask(p, t1);
        if (t1[0] == '\0')
            return 0;
        long sno = 0;
        // The range is checked before the cast, so 65537 is refused instead of wrapping to flight
        // 1.
        if (whole && con::number_line(t1, sno) && rules::valid_sno(sno) &&
            (!flight || flight->FLIGHT(static_cast<std::int16_t>(sno))))
            return static_cast<std::int16_t>(sno);
        con::refuse(p);
    }
}
