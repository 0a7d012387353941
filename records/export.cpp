// Writes the records as CSV or JSON: export, find and flights.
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
constexpr Column kColumns[] = {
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

// Holds what comes before a column's value in a row: in CSV a comma (none
// before the first), in JSON its key (after the row's opening brace for the
// first).  Copied whole, it is written in one move.
struct Lead {
    char bytes[16] = {};
    std::size_t size = 0;
};

// Makes the lead of column `c` in CSV or in JSON.
constexpr Lead make_lead(bool csv, std::size_t c) {
    Lead l;
    const char* parts[] = {csv ? (c == 0 ? "" : ",") : (c == 0 ? "{\"" : ", \""),
                           csv ? "" : kColumns[c].name, csv ? "" : "\": "};
    for (const char* s : parts)
        for (; *s; ++s) {
            if (l.size == sizeof l.bytes)
                throw "a column's lead does not fit";
            l.bytes[l.size++] = *s;
        }
    return l;
}

// Holds what every row of one flight writes for the flight's columns, lead
// included, converted once: at the first column of each run of flight
// columns, the whole run.
struct FlightText {
    std::string csv[COLUMNS], json[COLUMNS];
    const TICKET* flight = nullptr; // its fares; none without a flight
};

// Tells whether column `c` begins a run of flight columns.
constexpr bool begins_flight_run(std::size_t c) {
    return kColumns[c].kind == Kind::FLIGHT && (c == 0 || kColumns[c - 1].kind != Kind::FLIGHT);
}

// Converts the flight columns of every flight, and of a Sno without one.
std::vector<FlightText> flight_texts(const Flights& f, FlightText& none) {
    std::vector<FlightText> v(f.list.size());
    Output csv, json; // each run's text taken at the run's end
    for (std::size_t i = 0; i <= f.list.size(); ++i) {
        FlightText& text = i < f.list.size() ? v[i] : none;
        const TICKET* t = i < f.list.size() ? &f.list[i] : nullptr;
        text.flight = t;
        std::size_t run = 0;
        for (std::size_t c = 0; c < COLUMNS; ++c) {
            const Column& col = kColumns[c];
            if (col.kind != Kind::FLIGHT)
                continue;
            if (begins_flight_run(c))
                run = c;
            const Lead csv_lead = make_lead(true, c), json_lead = make_lead(false, c);
            csv.put(csv_lead.bytes, csv_lead.size);
            json.put(json_lead.bytes, json_lead.size);
            if (t) {
                const char* rec = reinterpret_cast<const char*>(t);
                put_csv_text(csv, rec + col.offset, col.width);
                put_json(json, rec + col.offset, col.width);
            } else {
                json.put("null");
            }
            if (c + 1 == COLUMNS || kColumns[c + 1].kind != Kind::FLIGHT) {
                text.csv[run] = csv.take();
                text.json[run] = json.take();
            }
        }
    }
    return v;
}

// Writes the columns from `C` on of a passenger's row, as CSV or as JSON:
// the table unrolled at compile time, so a row costs what code written out
// by hand for these columns would.
template <bool CSV, std::size_t C = 0>
void put_columns(Output& out, const PASSANGER& p, const FlightText& f) {
    if constexpr (C < COLUMNS) {
        constexpr Column col = kColumns[C];
        constexpr Lead lead = make_lead(CSV, C);
        const char* rec = reinterpret_cast<const char*>(&p);
        if constexpr (col.kind == Kind::FLIGHT) {
            if constexpr (begins_flight_run(C))
                out.put(CSV ? f.csv[C] : f.json[C]);
        } else if constexpr (col.kind == Kind::NUMBER || col.kind == Kind::FARE) {
            char* b = out.room(sizeof lead.bytes + 20);
            std::memcpy(b, lead.bytes, sizeof lead.bytes);
            char* e = b + lead.size;
            if constexpr (col.kind == Kind::NUMBER)
                e = format_int(e, number_at(rec, col.offset));
            else if (f.flight) // the fare as the ticket shows it
                e = format_int(e, rules::fare(*f.flight, p.Class));
            else if (!CSV)
                e = std::copy_n("null", 4, e);
            out.commit(static_cast<std::size_t>(e - b));
        } else {
            char* b = out.room(sizeof lead.bytes);
            std::memcpy(b, lead.bytes, sizeof lead.bytes);
            out.commit(lead.size);
            if constexpr (!CSV)
                put_json(out, rec + col.offset, col.width);
            else if constexpr (col.kind == Kind::TEXT)
                put_csv_text(out, rec + col.offset, col.width);
            else
                put_csv(out, rec + col.offset, col.width);
        }
        put_columns<CSV, C + 1>(out, p, f);
    }
}

// Writes a passenger's row as CSV (with its line end) or as a JSON object
// (from its opening brace to its closing one).
template <bool CSV> void put_row(Output& out, const PASSANGER& p, const FlightText& f) {
    put_columns<CSV>(out, p, f);
    if constexpr (CSV)
        out.put("\r\n", 2);
    else
        out.put('}');
}

// Tells whether `holds` finds its text in a column of `rec` that find
// searches, from column `C` on (the table unrolled at compile time).
template <std::size_t C = 0, class Holds> bool searched_holds(const char* rec, const Holds& holds) {
    if constexpr (C == COLUMNS) {
        return false;
    } else {
        if constexpr (kColumns[C].searched)
            if (holds(rec + kColumns[C].offset, kColumns[C].width))
                return true;
        return searched_holds<C + 1>(rec, holds);
    }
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
        if (csv)
            put_row<true>(out, p, f);
        else
            put_row<false>(out, p, f);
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

int find_passengers(Io& io, const std::string& text, Format format, bool bom) {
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
            return searched_holds(reinterpret_cast<const char*>(&r), holds);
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
