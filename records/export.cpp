// export and flights: the records as CSV or JSON.
#include "passanger/rules.h"
#include "records/csv_writer.h"
#include "records/data.h"
#include "records/records.h"
#include "records/text.h"

#include <algorithm>
#include <functional>

#include <cstddef>
#include <cstring>

namespace rec {
namespace {

// Tells how a column's value is taken from a record and written.
enum class Kind {
    NUMBER, // a 16-bit number of the passenger record
    LETTER, // a one-byte field of the passenger record, written as it is
    TEXT,   // a text of the passenger record, marked in CSV if it looks like a formula
    FLIGHT, // a text of the flight record of the passenger's Sno (empty or null without one)
    FARE,   // the fare of the passenger's class on that flight (empty or null without one)
};

// Describes a column of export and find: its name (the header's and the JSON
// key), how its value is written, and where the value lies in its record.
struct Column {
    const char* name;
    Kind kind;
    std::size_t offset; // in the passenger record, or the flight record for FLIGHT
    std::size_t width;  // bytes of a text (LETTER, TEXT, FLIGHT)
    bool searched;      // find looks for its text in it
};

// Lists the columns of a passenger row in their order.
const Column kColumns[] = {
    {"ticket", Kind::NUMBER, offsetof(PASSANGER, ticketno), 0, false},
    {"sno", Kind::NUMBER, offsetof(PASSANGER, slno), 0, false},
    {"flight", Kind::FLIGHT, offsetof(TICKET, fltno), sizeof TICKET::fltno - 1, false},
    {"from", Kind::FLIGHT, offsetof(TICKET, from), sizeof TICKET::from - 1, false},
    {"to", Kind::FLIGHT, offsetof(TICKET, to), sizeof TICKET::to - 1, false},
    {"class", Kind::LETTER, offsetof(PASSANGER, Class), 1, false},
    {"name", Kind::TEXT, offsetof(PASSANGER, name), rules::NAME_MAX, true},
    {"address", Kind::TEXT, offsetof(PASSANGER, address), rules::ADDRESS_MAX, true},
    {"sex", Kind::LETTER, offsetof(PASSANGER, sex), 1, false},
    {"age", Kind::NUMBER, offsetof(PASSANGER, age), 0, false},
    {"fare", Kind::FARE, 0, 0, false},
};
constexpr std::size_t COLUMNS = sizeof kColumns / sizeof kColumns[0];

// Reads the 16-bit number at `offset` of a record.
std::int16_t number_at(const char* rec, std::size_t offset) {
    std::int16_t n;
    std::memcpy(&n, rec + offset, sizeof n);
    return n;
}

// Holds what comes before each column's value in a row: in CSV a comma (none
// before the first), in JSON its key.
struct Lead {
    std::string csv[COLUMNS], json[COLUMNS];
    Lead() {
        for (std::size_t c = 0; c < COLUMNS; ++c) {
            csv[c] = c == 0 ? "" : ",";
            json[c] = std::string(c == 0 ? "\"" : ", \"") + kColumns[c].name + "\": ";
        }
    }
};
const Lead& lead() {
    static const Lead l;
    return l;
}

// Holds what every row of one flight writes for the flight's columns, lead
// included, converted once.
struct FlightText {
    std::string csv[COLUMNS], json[COLUMNS];
    const TICKET* flight = nullptr; // its fares; none without a flight
};

// Converts the flight columns of every flight, and of a Sno without one.
std::vector<FlightText> flight_texts(const Flights& f, FlightText& none) {
    const Lead& l = lead();
    for (std::size_t c = 0; c < COLUMNS; ++c)
        if (kColumns[c].kind == Kind::FLIGHT) {
            none.csv[c] = l.csv[c];
            none.json[c] = l.json[c] + "null";
        }
    std::vector<FlightText> v(f.list.size());
    for (std::size_t i = 0; i < f.list.size(); ++i) {
        const TICKET& t = f.list[i];
        const char* rec = reinterpret_cast<const char*>(&t);
        v[i].flight = &t;
        for (std::size_t c = 0; c < COLUMNS; ++c) {
            const Column& col = kColumns[c];
            if (col.kind != Kind::FLIGHT)
                continue;
            Output csv;
            csv.put(l.csv[c]);
            put_csv_text(csv, rec + col.offset, col.width);
            csv.flush();
            Output json;
            json.put(l.json[c]);
            put_json(json, rec + col.offset, col.width);
            json.flush();
            v[i].csv[c] = csv.text();
            v[i].json[c] = json.text();
        }
    }
    return v;
}

// Writes a passenger's row as CSV (with its line end) or as a JSON object
// (from its opening brace to its closing one).
void put_row(Output& out, const PASSANGER& p, const FlightText& f, bool csv) {
    const Lead& l = lead();
    const char* rec = reinterpret_cast<const char*>(&p);
    if (!csv)
        out.put('{');
    for (std::size_t c = 0; c < COLUMNS; ++c) {
        const Column& col = kColumns[c];
        if (col.kind == Kind::FLIGHT) {
            out.put(csv ? f.csv[c] : f.json[c]);
            continue;
        }
        out.put(csv ? l.csv[c] : l.json[c]);
        switch (col.kind) {
        case Kind::NUMBER: {
            char* b = out.room(20);
            out.commit(static_cast<std::size_t>(format_int(b, number_at(rec, col.offset)) - b));
            break;
        }
        case Kind::LETTER:
        case Kind::TEXT:
            if (!csv)
                put_json(out, rec + col.offset, col.width);
            else if (col.kind == Kind::TEXT)
                put_csv_text(out, rec + col.offset, col.width);
            else
                put_csv(out, rec + col.offset, col.width);
            break;
        case Kind::FARE:
            // The fare as the ticket shows it.
            if (f.flight) {
                char* b = out.room(20);
                out.commit(
                    static_cast<std::size_t>(format_int(b, rules::fare(*f.flight, p.Class)) - b));
            } else if (!csv) {
                out.put("null", 4);
            }
            break;
        case Kind::FLIGHT:
            break;
        }
    }
    if (csv)
        out.put("\r\n", 2);
    else
        out.put('}');
}

// Every record that `keep` keeps, in file order, as export writes them
// (after a byte-order mark with `bom`); `kept` counts them.  The output is
// left unflushed.
int write_passengers(Io& io, const Flights& flights, Format format, bool bom,
                     const std::function<bool(const PASSANGER&)>& keep, unsigned long long* kept) {
    std::string error;
    FlightText none;
    const std::vector<FlightText> texts = flight_texts(flights, none);
    Output& out = io.out;
    const bool csv = format == Format::csv;
    bool first = true;
    if (csv && bom)
        put_bom(out);
    if (csv)
        out.put(passenger_columns() + "\r\n");
    else
        out.put('[');

    auto row = [&](const PASSANGER& p, unsigned long long) {
        if (!keep(p))
            return;
        ++*kept;
        const FlightText& f = p.slno >= 1 && static_cast<std::size_t>(p.slno) <= texts.size()
                                  ? texts[static_cast<std::size_t>(p.slno) - 1]
                                  : none;
        if (!csv) {
            out.put(first ? "\n  " : ",\n  ");
            first = false;
        }
        put_row(out, p, f, csv);
    };
    if (!scan_passengers(row, error)) {
        // Nothing of a scan that failed, where it still can be held back
        // (a scan that has not yet filled the output's buffer).
        out.discard();
        return store_fail(io, error);
    }
    if (!csv)
        out.put(first ? "]\n" : "\n]\n");
    return OK;
}

} // namespace

std::string passenger_columns() {
    std::string names;
    for (const Column& c : kColumns)
        names.append(names.empty() ? "" : ",").append(c.name);
    return names;
}

int export_passengers(Io& io, bool one_flight, std::int16_t sno, Format format, bool bom) {
    std::string error;
    Flights flights;
    if (!load_flights(flights, error))
        return store_fail(io, error);
    unsigned long long kept = 0;
    const int status = write_passengers(
        io, flights, format, bom, [&](const PASSANGER& p) { return !one_flight || p.slno == sno; },
        &kept);
    return status == OK ? finish(io, OK) : status;
}

int find(Io& io, const std::string& text, Format format, bool bom) {
    std::string error;
    Flights flights;
    if (!load_flights(flights, error))
        return store_fail(io, error);
    // The text as the bytes of a record: every glyph export writes stands
    // for its byte.  A character that no byte shows is in no record.
    std::string wanted;
    bool possible = true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        char32_t u = 0;
        next_utf8(p, end, u);
        const int b = byte_of_glyph(u);
        if (b < 0)
            possible = false;
        else
            wanted += static_cast<char>(fold_case(static_cast<unsigned char>(b)));
    }
    auto holds = [&](const char* field, std::size_t width) {
        const std::size_t n = field_length(field, width);
        for (std::size_t at = 0; at + wanted.size() <= n; ++at) {
            std::size_t k = 0;
            while (k < wanted.size() && fold_case(static_cast<unsigned char>(field[at + k])) ==
                                            static_cast<unsigned char>(wanted[k]))
                ++k;
            if (k == wanted.size())
                return true;
        }
        return false;
    };
    unsigned long long kept = 0;
    const int status = write_passengers(
        io, flights, format, bom,
        [&](const PASSANGER& r) {
            if (!possible)
                return false;
            const char* rec = reinterpret_cast<const char*>(&r);
            for (const Column& c : kColumns)
                if (c.searched && holds(rec + c.offset, c.width))
                    return true;
            return false;
        },
        &kept);
    if (status != OK)
        return status;
    if (kept == 0) {
        const int done = finish(io, PROBLEMS);
        // Cut where no field could hold it any more.
        io.err.put("airticket-records: no name or address holds '" +
                   shown_short(text, rules::ADDRESS_MAX) + "'\n");
        io.err.flush();
        return done;
    }
    return finish(io, OK);
}

int export_flights(Io& io, Format format) {
    std::string error;
    Flights flights;
    if (!load_flights(flights, error))
        return store_fail(io, error);
    Output& out = io.out;
    if (format == Format::csv) {
        out.put("sno,flight,from,to,economy_fare,executive_fare\r\n");
        for (std::size_t i = 0; i < flights.list.size(); ++i) {
            const TICKET& t = flights.list[i];
            put_flight_row_csv(out, static_cast<long long>(i) + 1, t);
            out.put(',');
            out.put_int(t.ecofair);
            out.put(',');
            out.put_int(t.exefair);
            out.put("\r\n");
        }
    } else {
        out.put('[');
        for (std::size_t i = 0; i < flights.list.size(); ++i) {
            const TICKET& t = flights.list[i];
            put_flight_row_json(out, i == 0 ? "\n  {\"sno\": " : ",\n  {\"sno\": ",
                                static_cast<long long>(i) + 1, t);
            out.put(", \"economy_fare\": ");
            out.put_int(t.ecofair);
            out.put(", \"executive_fare\": ");
            out.put_int(t.exefair);
            out.put('}');
        }
        out.put(flights.list.empty() ? "]\n" : "\n]\n");
    }
    return finish(io, OK);
}

} // namespace rec
