// Export, then import, over arbitrary records.  Input: a byte for how many
// flights there are (0 to 12), the flight records (44 bytes each, as many
// as that says and the input holds), then passenger records (70 bytes
// each, a piece at the end left out).  The records tool's own export reads
// them from the files, in a scratch folder on a RAM disk; the import's
// reader and checks take its output in process.
//
// The CSV that export writes reads back through the import's reader and
// checks row by row: a record that the store takes as a booking (a Sno of
// a flight, class E or X, a name of 1 to 25 and an address of 1 to 35 bytes
// that can be typed, no control code among them, sex M or F, an age from 1
// to 150) comes back with the same Sno, class,
// name, address, sex and age; any other record is refused, but for a class
// or a sex in lower case, which comes back in upper case.  The JSON that
// export writes is JSON, strictly: an array of an object per record with
// every key once, whose values read back as the record's fields; the
// flights and the report as JSON are strict JSON too.
#include "fuzz/fuzz_support.h"
#include "fuzz/json_check.h"
#include "records/csv.h"
#include "records/data.h"
#include "records/records.h"
#include "records/rows.h"
#include "records/text.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What a command of the records tool writes, from the files.
std::string exported(const char* format, const char* command = "export") {
    rec::Output out, err;
    rec::Io io{out, err};
    const char* argv[] = {"airticket-records", command, "--format", format, nullptr};
    const int status = rec::run(4, const_cast<char**>(argv), io);
    out.flush();
    err.flush();
    if (status != rec::OK)
        std::fprintf(stderr, "fuzz: export failed: %s\n", err.text().c_str());
    FUZZ_CHECK(status == rec::OK && err.text().empty());
    return out.text();
}

FUZZ_CHECKER std::string text_of(const char* s, std::size_t width) {
    return std::string(s, rec::field_length(s, width));
}

FUZZ_CHECKER bool one_of(char c, const char* set) {
    return c != 0 && std::strchr(set, c) != nullptr;
}

// A text that can be typed on the screens: 1 to `width` bytes of printable
// ASCII and the upper half, no control code.
FUZZ_CHECKER bool typed(const char* s, std::size_t width) {
    const std::size_t n = rec::field_length(s, width);
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 32 || b == 127)
            return false;
    }
    return n >= 1;
}

// What the store takes as a booking, the letters as the screens fold them.
FUZZ_CHECKER bool bookable(const PASSANGER& p, std::size_t flights) {
    return p.slno >= 1 && static_cast<std::size_t>(p.slno) <= flights && one_of(p.Class, "EXex") &&
           one_of(p.sex, "MFmf") && p.age >= 1 && p.age <= 150 && typed(p.name, 25) &&
           typed(p.address, 35);
}

FUZZ_CHECKER char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

FUZZ_CHECKER void check_csv(const std::string& csv, const rec::Flights& flights,
                            const std::vector<PASSANGER>& ps) {
    std::vector<rec::CsvRow> rows;
    rec::CsvReader reader([&](const rec::CsvRow& r) { rows.push_back(r); });
    reader.feed(csv.data(), csv.size());
    reader.end();
    FUZZ_CHECK(reader.separator() == ',');
    FUZZ_CHECK(rows.size() == ps.size() + 1);
    rec::RowCheck check(flights.list.size());
    std::vector<std::string> reasons;
    FUZZ_CHECK(check.header(rows[0], reasons));
    rec::Places places(flights.list.size());
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const PASSANGER& want = ps[i];
        FUZZ_CHECK(rows[i + 1].broken.empty() && rows[i + 1].fields.size() == 11);
        FUZZ_CHECK(rows[i + 1].line == i + 2);
        reasons.clear();
        PASSANGER got;
        check.row(rows[i + 1], got, places, reasons);
        if (!bookable(want, flights.list.size())) {
            FUZZ_CHECK(!reasons.empty());
            continue;
        }
        for (const std::string& r : reasons)
            std::fprintf(stderr, "fuzz: row %zu of the export refused: %s\n", i + 2, r.c_str());
        FUZZ_CHECK(reasons.empty());
        FUZZ_CHECK(got.slno == want.slno && got.age == want.age);
        FUZZ_CHECK(got.Class == upper(want.Class) && got.sex == upper(want.sex));
        FUZZ_CHECK(text_of(got.name, 26) == text_of(want.name, 25));
        FUZZ_CHECK(text_of(got.address, 36) == text_of(want.address, 35));
    }
}

// A JSON value that is the string of a text field.
FUZZ_CHECKER void check_string(const fuzz::Json* v, const char* s, std::size_t width) {
    FUZZ_CHECK(v && v->kind == fuzz::Json::STRING && v->text == rec::utf8_text(s, width));
}

FUZZ_CHECKER void check_number(const fuzz::Json* v, long n) {
    FUZZ_CHECK(v && v->kind == fuzz::Json::NUMBER && v->text == std::to_string(n));
}

FUZZ_CHECKER void check_json(const std::string& json, const rec::Flights& flights,
                             const std::vector<PASSANGER>& ps) {
    fuzz::Json doc;
    FUZZ_CHECK(fuzz::JsonReader::parse(json, doc));
    FUZZ_CHECK(doc.kind == fuzz::Json::ARRAY && doc.items.size() == ps.size());
    static const char* const keys[] = {"ticket", "sno",     "flight", "from", "to",  "class",
                                       "name",   "address", "sex",    "age",  "fare"};
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const fuzz::Json& o = doc.items[i];
        const PASSANGER& p = ps[i];
        FUZZ_CHECK(o.kind == fuzz::Json::OBJECT && o.members.size() == 11);
        for (std::size_t k = 0; k < 11; ++k)
            FUZZ_CHECK(o.members[k].first == keys[k]);
        check_number(o.get("ticket"), p.ticketno);
        check_number(o.get("sno"), p.slno);
        check_string(o.get("class"), &p.Class, 1);
        check_string(o.get("name"), p.name, 25);
        check_string(o.get("address"), p.address, 35);
        check_string(o.get("sex"), &p.sex, 1);
        check_number(o.get("age"), p.age);
        if (const TICKET* f = flights.of(p.slno)) {
            check_string(o.get("flight"), f->fltno, 9);
            check_string(o.get("from"), f->from, 14);
            check_string(o.get("to"), f->to, 14);
            check_number(o.get("fare"), p.Class == 'E' ? f->ecofair : f->exefair);
        } else {
            for (const char* k : {"flight", "from", "to", "fare"})
                FUZZ_CHECK(o.get(k)->kind == fuzz::Json::NUL);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    fuzz::enter_scratch_folder();
    rec::Flights flights;
    std::size_t at = 1;
    for (int n = data[0] % (FLIGHTS + 1); n > 0 && at + FLIGHT_SIZE <= size; --n) {
        TICKET t;
        std::memcpy(static_cast<void*>(&t), data + at, FLIGHT_SIZE);
        flights.list.push_back(t);
        at += FLIGHT_SIZE;
    }
    std::vector<PASSANGER> ps;
    for (; at + PASSENGER_SIZE <= size; at += PASSENGER_SIZE) {
        PASSANGER p;
        std::memcpy(static_cast<void*>(&p), data + at, PASSENGER_SIZE);
        ps.push_back(p);
    }
    // The flight file as it is (none without flights), and the passengers.
    const char* start = reinterpret_cast<const char*>(data) + 1;
    if (flights.list.empty())
        unlink(FLIGHT_FILE);
    else
        write_file(FLIGHT_FILE, std::string(start, flights.list.size() * FLIGHT_SIZE));
    write_file(PASSENGER_FILE, records(ps));
    check_csv(exported("csv"), flights, ps);
    check_json(exported("json"), flights, ps);
    // The flights and the report as JSON, one input in two.
    if (data[0] & 0x80) {
        fuzz::Json doc;
        FUZZ_CHECK(fuzz::JsonReader::parse(exported("json", "flights"), doc));
        FUZZ_CHECK(doc.kind == fuzz::Json::ARRAY && doc.items.size() == flights.list.size());
        FUZZ_CHECK(fuzz::JsonReader::parse(exported("json", "report"), doc));
        FUZZ_CHECK(doc.kind == fuzz::Json::OBJECT && doc.get("flights") &&
                   doc.get("flights")->items.size() == flights.list.size());
    }
    return 0;
}
