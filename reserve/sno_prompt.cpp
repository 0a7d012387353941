/*
 * Asks for a flight's Sno until one is accepted, and returns 0 for an empty line, which the
 * calling screens take as leaving.
 */
#include "reserve/sno_prompt.h"

#include "passanger/rules.h"
#include "ticket/ticket.h"

std::int16_t ask_sno(const con::Prompt& p, TICKET* flight) {
    char t1[con::PROMPT_LINE];
    for (;;) {
        const bool whole = con::ask(p, t1);
        if (t1[0] == '\0')
            return 0;
        const long sno = con::atoi(t1);
        // The order matters: the range is tested before the cast, and only then does FLIGHT read
        // the record into `flight`.
        if (whole && rules::valid_sno(sno) &&
            (!flight || flight->FLIGHT(static_cast<std::int16_t>(sno))))
            return static_cast<std::int16_t>(sno);
        con::refuse(p);
    }
}
