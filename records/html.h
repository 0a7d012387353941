// The HTML pages of the record tools: printed tickets and the report with
// its chart.  Each page stands alone (its style inline, no script, nothing
// fetched from elsewhere, a policy that forbids loading anything) and
// declares UTF-8.  Every text from a record goes through escape(): its code
// page 437 glyphs, with the characters that could make markup written as
// character references, so a record can add no element, attribute or link.
//
// The writers take what they show as plain values and write to an Output,
// so that they run the same on any store and in any test or fuzz driver.
#pragma once

#include "records/output.h"
#include "ticket/ticket.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rec {

// UTF-8 text with & < > " ' written as character references: fit for an
// element's content and for a quoted attribute value alike.
std::string escape(const std::string& utf8);
// A record's text field (up to its terminator, at most `width` bytes) as
// its code page 437 glyphs, escaped as above.
std::string html_text(const char* s, std::size_t width);

// One printed ticket: a passenger record and the flight its Sno names, if
// any (without one the flight fields and the fare are left empty).
struct TicketPage {
    std::int16_t ticketno = 0;
    char name[26] = {};
    char address[36] = {};
    char sex = 0;
    std::int16_t age = 0;
    char cls = 0;
    bool has_flight = false;
    TICKET flight;
    long fare = 0; // the fare of `cls` on `flight`, when has_flight
};

// A page of tickets, each on a printed page of its own.
void put_ticket_html(Output& out, const std::vector<TicketPage>& tickets);

// One line of the report: a flight and what its passengers take and pay.
struct ReportRow {
    long long sno = 0;
    TICKET flight;
    unsigned long long eco = 0, exe = 0;
    long long seats_left = 0, takings = 0;
};

struct ReportTotals {
    unsigned long long other = 0;      // passengers whose Sno names no flight
    unsigned long long passengers = 0; // every passenger record
    long long takings = 0;
};

// The report page: the table with the totals at its foot, and a bar chart
// of each flight's seats taken (economic and executive apart) against its
// `seats`, and of its takings.
void put_report_html(Output& out, const std::vector<ReportRow>& rows, const ReportTotals& totals,
                     unsigned long long seats);

} // namespace rec
