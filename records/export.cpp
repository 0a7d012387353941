// export and flights: the records as CSV or JSON.
#include "passanger/rules.h"
#include "records/csv_writer.h"
#include "records/data.h"
#include "records/records.h"
#include "records/text.h"

#include <algorithm>
#include <functional>

#include <cstddef>

namespace rec {
namespace {

// Copies a literal's characters (not its terminator) to e; returns the end.
template <std::size_t N> char* literal(char* e, const char (&text)[N]) {
    return std::copy_n(text, N - 1, e);
}

// What every row of one flight has in common, converted once.
struct FlightText {
    std::string csv;                // "flight,from,to," or ",,," without a flight
    std::string json;               // its keys and values, or nulls
    const TICKET* flight = nullptr; // its fares; none without a flight
};

std::vector<FlightText> flight_texts(const Flights& f) {
    std::vector<FlightText> v(f.list.size());
    for (std::size_t i = 0; i < f.list.size(); ++i) {
        const TICKET& t = f.list[i];
        Output c;
        put_flight_csv(c, t);
        c.put(',');
        c.flush();
        Output j;
        put_flight_json(j, t);
        j.put(", ");
        j.flush();
        v[i] = FlightText{c.text(), j.text(), &t};
    }
    return v;
}

const char kPassengerHeader[] = "ticket,sno,flight,from,to,class,name,address,sex,age,fare\r\n";

// A passenger's texts in the order of a row, with the JSON key of each: the
// name and the address are the texts a spreadsheet could take for a formula.
struct TextColumn {
    const char* json; // what comes before it in JSON
    std::size_t offset, width;
    bool text;
};
const TextColumn kTexts[] = {
    {"\"class\": ", offsetof(PASSANGER, Class), 1, false},
    {", \"name\": ", offsetof(PASSANGER, name), rules::NAME_MAX, true},
    {", \"address\": ", offsetof(PASSANGER, address), rules::ADDRESS_MAX, true},
    {", \"sex\": ", offsetof(PASSANGER, sex), 1, false},
};

// The texts of `p` as CSV fields (separated by commas) or JSON members.
void put_texts(Output& out, const PASSANGER& p, bool csv) {
    const char* rec = reinterpret_cast<const char*>(&p);
    for (const TextColumn& t : kTexts) {
        if (!csv)
            out.put(t.json);
        else if (&t != kTexts)
            out.put(',');
        if (!csv)
            put_json(out, rec + t.offset, t.width);
        else if (t.text)
            put_csv_text(out, rec + t.offset, t.width);
        else
            put_csv(out, rec + t.offset, t.width);
    }
}

// Every record that `keep` keeps, in file order, as export writes them
// (after a byte-order mark with `bom`); `kept` counts them.  The output is
// left unflushed.
int write_passengers(Io& io, const Flights& flights, Format format, bool bom,
                     const std::function<bool(const PASSANGER&)>& keep, unsigned long long* kept) {
    std::string error;
    const std::vector<FlightText> texts = flight_texts(flights);
    static const FlightText none{",,,", "\"flight\": null, \"from\": null, \"to\": null, ",
                                 nullptr};
    Output& out = io.out;
    const bool csv = format == Format::csv;
    bool first = true;
    if (csv && bom)
        put_bom(out);
    if (csv)
        out.put(kPassengerHeader);
    else
        out.put('[');

    auto row = [&](const PASSANGER& p, unsigned long long) {
        if (!keep(p))
            return;
        ++*kept;
        const FlightText& f = p.slno >= 1 && static_cast<std::size_t>(p.slno) <= texts.size()
                                  ? texts[static_cast<std::size_t>(p.slno) - 1]
                                  : none;
        // The fare as the ticket shows it.
        const long pay = f.flight ? rules::fare(*f.flight, p.Class) : 0;
        if (csv) {
            char* b = out.room(64);
            char* e = format_int(b, p.ticketno);
            *e++ = ',';
            e = format_int(e, p.slno);
            *e++ = ',';
            out.commit(static_cast<std::size_t>(e - b));
            out.put(f.csv);
            put_texts(out, p, true);
            b = out.room(64);
            e = b;
            *e++ = ',';
            e = format_int(e, p.age);
            *e++ = ',';
            if (f.flight)
                e = format_int(e, pay);
            *e++ = '\r';
            *e++ = '\n';
            out.commit(static_cast<std::size_t>(e - b));
        } else {
            out.put(first ? "\n  {\"ticket\": " : ",\n  {\"ticket\": ");
            first = false;
            char* b = out.room(64);
            char* e = format_int(b, p.ticketno);
            e = format_int(literal(e, ", \"sno\": "), p.slno);
            *e++ = ',';
            *e++ = ' ';
            out.commit(static_cast<std::size_t>(e - b));
            out.put(f.json);
            put_texts(out, p, false);
            b = out.room(64);
            e = format_int(literal(b, ", \"age\": "), p.age);
            e = literal(e, ", \"fare\": ");
            if (f.flight) {
                e = format_int(e, pay);
            } else {
                e = literal(e, "null");
            }
            *e++ = '}';
            out.commit(static_cast<std::size_t>(e - b));
        }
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
        [&](const PASSANGER& r) { return possible && (holds(r.name, 25) || holds(r.address, 35)); },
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
