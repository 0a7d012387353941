// report: per flight its passengers, seats left and takings, then totals.
#include "passanger/rules.h"
#include "records/data.h"
#include "records/html.h"
#include "records/records.h"
#include "records/text.h"

#include <algorithm>
#include <cstdio>

namespace rec {
namespace {

// Passenger counts of one flight by fare class: the takings need the two apart, while seats and
// the bar need just their sum.
struct Load {
    unsigned long long eco = 0, exe = 0;
    unsigned long long passengers() const { return eco + exe; }
};

// A flight at or over its seats has 0 left, not a negative number. The comparison is signed, like
// the result, so the count is widened first.
long long seats_left(const Load& l) {
    const long long n = static_cast<long long>(l.passengers());
    return n >= rules::SEATS_PER_FLIGHT ? 0 : rules::SEATS_PER_FLIGHT - n;
}

// The counts are made long long before the product, so that it is worked out in that width. With 3
// economic and 2 executive passengers this is three times the 'E' fare plus twice the 'X' fare.
long long takings(const TICKET& t, const Load& l) {
    // The fares as the tickets show them: 'E' economic, every other class
    // executive.
    return static_cast<long long>(l.eco) * rules::fare(t, 'E') +
           static_cast<long long>(l.exe) * rules::fare(t, 'X');
}

// How full a flight is: ten cells of 25 seats each, then the share.
std::string bar(const Load& l) {
    // The products come before the divisions, since n / seats alone would be 0 until the flight is
    // full. With 250 seats, 130 passengers give 1300 / 250 = 5 cells and 13000 / 250 = 52%.
    const unsigned long long n = l.passengers();
    const auto seats = static_cast<unsigned long long>(rules::SEATS_PER_FLIGHT);
    // The cap at ten keeps 10 - cells from wrapping below zero for an overfull flight. The share
    // has no cap: 275 passengers on 250 seats show ten cells and 110%.
    const std::size_t cells =
        static_cast<std::size_t>(std::min<unsigned long long>(10, n * 10 / seats));
    char pct[32];
    std::snprintf(pct, sizeof pct, " %3llu%%", n * 100 / seats);
    return std::string(cells, '#') + std::string(10 - cells, '.') + pct;
}

// Right-aligned in `width` columns. A longer number is written whole and moves the rest of its
// line to the right, so no digit is lost.
std::string number(long long n, std::size_t width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*lld", static_cast<int>(width), n);
    return buf;
}

} // namespace

int report(Io& io, Format format) {
    std::string error;
    Flights flights;
    // The flights come before the passengers, because the table of counts has one place for each
    // flight and `count` checks a passenger's Sno against its size.
    if (!load_flights(flights, error))
        return store_fail(io, error);
    std::vector<Load> load(flights.list.size());
    unsigned long long other = 0, all = 0;
    auto count = [&](const PASSANGER& p, unsigned long long) {
        ++all;
        // Sno 1 is place 0. A Sno below 1 or past the last flight counts in `other` and still in
        // `all`, so the passengers of the flights and `other` add up to the total.
        if (p.slno < 1 || static_cast<std::size_t>(p.slno) > load.size()) {
            ++other;
            return;
        }
        Load& l = load[static_cast<std::size_t>(p.slno) - 1];
        // Must split the classes as takings() does: whatever is not 'E' pays the executive fare.
        if (p.Class == 'E')
            ++l.eco;
        else
            ++l.exe;
    };
    // The scan ends before any of the report is put, so a store that fails midway leaves no half
    // report in the output.
    if (!scan_passengers(count, error))
        return store_fail(io, error);

    // Passengers on no flight have no fare to look up, so they add nothing to the takings though
    // they are in the passenger total.
    long long total = 0;
    for (std::size_t i = 0; i < load.size(); ++i)
        total += takings(flights.list[i], load[i]);

    if (format == Format::html) {
        std::vector<ReportRow> rows(load.size());
        for (std::size_t i = 0; i < load.size(); ++i)
            rows[i] = ReportRow{static_cast<long long>(i) + 1,
                                flights.list[i],
                                load[i].eco,
                                load[i].exe,
                                seats_left(load[i]),
                                takings(flights.list[i], load[i])};
        put_report_html(io.out, rows, ReportTotals{other, all, total},
                        static_cast<unsigned long long>(rules::SEATS_PER_FLIGHT));
        return finish(io, OK);
    }
    Output& out = io.out;
    if (format == Format::text) {
        out.put("Sno Flight    Route                 Eco  Exe Left  Takings  Full\n");
        for (std::size_t i = 0; i < load.size(); ++i) {
            const TICKET& t = flights.list[i];
            const Load& l = load[i];
            // Two full names make 14 + 4 + 14 = 32 characters, more than the 20 the column pads
            // to. pad() does not cut, so such a route moves the rest of its line.
            const std::string route = utf8_text(t.from, 14) + " to " + utf8_text(t.to, 14);
            out.put(number(static_cast<long long>(i) + 1, 3) + " " + pad(utf8_text(t.fltno, 9), 9) +
                    " " + pad(route, 20) + " " + number(static_cast<long long>(l.eco), 4) + " " +
                    number(static_cast<long long>(l.exe), 4) + " " + number(seats_left(l), 4) +
                    " " + number(takings(t, l), 8) + "  " + bar(l) + "\n");
        }
        out.put("\nPassengers on no flight: " + std::to_string(other) + "\n");
        out.put("Total: " + std::to_string(all) + " passengers, takings " + std::to_string(total) +
                "\n");
    } else if (format == Format::csv) {
        out.put(
            "sno,flight,from,to,economy_passengers,executive_passengers,seats_left,takings\r\n");
        for (std::size_t i = 0; i < load.size(); ++i) {
            const TICKET& t = flights.list[i];
            const Load& l = load[i];
            put_flight_row_csv(out, static_cast<long long>(i) + 1, t);
            // Goes on in the row begun by the flight's own columns, hence the leading comma. The
            // order must match the header above.
            out.put("," + std::to_string(l.eco) + "," + std::to_string(l.exe) + "," +
                    std::to_string(seats_left(l)) + "," + std::to_string(takings(t, l)) + "\r\n");
        }
    } else {
        out.put("{\n  \"flights\": [");
        for (std::size_t i = 0; i < load.size(); ++i) {
            const TICKET& t = flights.list[i];
            const Load& l = load[i];
            // The separator goes before each object, with no comma ahead of the first, so the last
            // one needs no special case.
            put_flight_row_json(out, i == 0 ? "\n    {\"sno\": " : ",\n    {\"sno\": ",
                                static_cast<long long>(i) + 1, t);
            out.put(", \"economy_passengers\": " + std::to_string(l.eco) +
                    ", \"executive_passengers\": " + std::to_string(l.exe) +
                    ", \"seats_left\": " + std::to_string(seats_left(l)) +
                    ", \"takings\": " + std::to_string(takings(t, l)) + "}");
        }
        // Without flights the array closes on the line it opened on, as an empty pair of brackets.
        out.put(load.empty() ? "],\n" : "\n  ],\n");
        out.put("  \"other\": {\"passengers\": " + std::to_string(other) + "},\n");
        out.put("  \"total\": {\"passengers\": " + std::to_string(all) +
                ", \"takings\": " + std::to_string(total) + "}\n}\n");
    }
    return finish(io, OK);
}

} // namespace rec
