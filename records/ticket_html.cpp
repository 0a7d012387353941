// ticket --format html: printed tickets, one to a page, from the records as
// the ticket screen reads them.
#include "passanger/rules.h"
#include "records/data.h"
#include "records/html.h"
#include "records/records.h"

#include <cstring>

namespace rec {
namespace {

TicketPage page_of(const PASSANGER& p, const Flights& flights) {
    TicketPage t;
    t.ticketno = p.ticketno;
    std::memcpy(t.name, p.name, sizeof t.name);
    std::memcpy(t.address, p.address, sizeof t.address);
    t.sex = p.sex;
    t.age = p.age;
    t.cls = p.Class;
    if (const TICKET* f = flights.of(p.slno)) {
        t.has_flight = true;
        t.flight = *f;
        t.fare = rules::fare(*f, p.Class);
    }
    return t;
}

// The pages of the records `wanted` picks (only the first when `first`);
// false with the failure told when the files cannot be read.
template <class Wanted>
bool collect(Io& io, Wanted wanted, bool first, std::vector<TicketPage>& pages, int& status) {
    std::string error;
    std::vector<PASSANGER> found;
    if (!scan_passengers(
            [&](const PASSANGER& p, unsigned long long) {
                if ((!first || found.empty()) && wanted(p))
                    found.push_back(p);
            },
            error)) {
        status = store_fail(io, error);
        return false;
    }
    Flights flights;
    if (!load_flights(flights, error)) {
        status = store_fail(io, error);
        return false;
    }
    for (const PASSANGER& p : found)
        pages.push_back(page_of(p, flights));
    return true;
}

// The pages of the records `wanted` picks, or `none` told when there is
// none.
template <class Wanted> int tickets(Io& io, Wanted wanted, bool first, const std::string& none) {
    std::vector<TicketPage> pages;
    int status = OK;
    if (!collect(io, wanted, first, pages, status))
        return status;
    if (pages.empty()) {
        io.err.put("airticket-records: " + none + "\n");
        return finish(io, PROBLEMS);
    }
    put_ticket_html(io.out, pages);
    return finish(io, OK);
}

} // namespace

int ticket_html(Io& io, std::int16_t tno) {
    return tickets(
        io, [tno](const PASSANGER& p) { return p.ticketno == tno; }, true,
        "no ticket " + std::to_string(tno));
}

int flight_tickets_html(Io& io, std::int16_t sno) {
    return tickets(
        io, [sno](const PASSANGER& p) { return p.slno == sno; }, false,
        "no ticket on flight " + std::to_string(sno));
}

} // namespace rec
