#include "sno_prompt.h"

#include "ticket.h"

#include <algorithm>

std::int16_t ask_sno(const SnoPrompt& p, TICKET* flight) {
    char t1[16];
    for (;;) {
        con::put(p.hint);
        con::put(p.prompt);
        // The room is blanked first: after a refusal nothing typed before
        // may stay in view behind the prompt.
        const bool whole = con::read_line(t1, std::min(p.room + 1, sizeof t1));
        if (t1[0] == '\0')
            return 0;
        const long sno = con::atoi(t1);
        if (whole && sno >= 1 && sno <= FLIGHTS &&
            (!flight || flight->FLIGHT(static_cast<std::int16_t>(sno))))
            return static_cast<std::int16_t>(sno);
        con::put(p.refused);
        con::getch();
    }
}
