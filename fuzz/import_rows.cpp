// The rows of an import over arbitrary bytes, the input as
// fuzz/import_input.h has it.
//
// The bytes are decoded into UTF-8 as the import decodes them; the reader
// gives the same rows of that text whatever the pieces, each on a line of the
// input, in order, never more than MAX_ROW bytes of fields, a row that is
// longer only as the last, broken.  The checks then make of every row
// either a record that the store would take as a booking (a flight of the
// file with a seat left, a class, a name and an address of 1 to 25 and 1 to
// 35 characters that read back as the row's texts, a sex, an age from 1 to
// 150, a ticket number no record has) or a refusal: reasons, none empty,
// each one UTF-8 without a control character, for a line of the input.
// What the import holds while it reads is import_memory's to check.
#include "fuzz/fuzz_support.h"
#include "fuzz/import_input.h"
#include "records/csv.h"
#include "records/csv_writer.h"
#include "records/encoding.h"
#include "records/rows.h"
#include "records/text.h"

#include <algorithm>
#include <bitset>
#include <string>
#include <vector>

namespace {

using fuzz::Data;
using fuzz::Pieces;
using Seen = rec::CsvRow; // a row as the reader gave it

FUZZ_CHECKER bool same(const Seen& a, const Seen& b) {
    return a.line == b.line && a.fields == b.fields && a.broken == b.broken;
}

// The line ends of the text: its LFs and CRs.
FUZZ_CHECKER std::size_t line_ends_of(const std::string& csv) {
    std::size_t n = 0;
    for (const char c : csv)
        n += c == '\n' || c == '\r';
    return n;
}

// The rows of the text fed whole, and the separator found.
std::vector<Seen> rows_of(const std::string& csv, char* sep) {
    std::vector<Seen> rows;
    rec::CsvReader reader([&](const rec::CsvRow& r) { rows.push_back(r); });
    reader.feed(csv.data(), csv.size());
    reader.end();
    *sep = reader.separator();
    return rows;
}

// The text fed in pieces gives the same rows, one by one as they come, and
// the same separator.
FUZZ_CHECKER void check_pieces(const std::string& csv, Pieces& pieces,
                               const std::vector<Seen>& rows, char sep) {
    std::size_t k = 0;
    rec::CsvReader reader([&](const rec::CsvRow& r) {
        FUZZ_CHECK(k < rows.size() && same(r, rows[k]));
        ++k;
    });
    for (std::size_t at = 0; at < csv.size();) {
        const std::size_t n = pieces.next(csv.size() - at);
        reader.feed(csv.data() + at, n);
        at += n;
    }
    reader.end();
    FUZZ_CHECK(k == rows.size());
    FUZZ_CHECK(reader.separator() == sep);
}

// The input as the import decodes it, fed in pieces.
std::string decoded(const std::string& bytes, const std::string& encoding, Pieces& pieces) {
    rec::Decoder decoder(encoding, [](unsigned long, int) {});
    std::string text;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = pieces.next(bytes.size() - at);
        decoder.feed(bytes.data() + at, n, text);
        at += n;
    }
    decoder.end(text);
    return text;
}

FUZZ_CHECKER std::string trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

FUZZ_CHECKER std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// UTF-8 with no control character at all: fit for a message.
FUZZ_CHECKER bool plain(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        char32_t u;
        if (!con::next_utf8(p, end, u) || u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            return false;
    }
    return true;
}

// What a record of the file is, for the counts of the checks.
struct Counts {
    std::vector<unsigned long> seats;
    std::bitset<1 << 16> numbers; // by the number's 16 bits
    FUZZ_CHECKER explicit Counts(const Data& d) : seats(FLIGHTS + 1, 0) {
        for (const PASSANGER& p : d.file) {
            if (p.slno >= 1 && p.slno <= FLIGHTS)
                ++seats[static_cast<std::size_t>(p.slno)];
            numbers.set(static_cast<std::uint16_t>(p.ticketno));
        }
    }
    // Takes a number: false if a record has it already.
    FUZZ_CHECKER bool take(std::int16_t n) {
        const auto at = static_cast<std::uint16_t>(n);
        if (numbers.test(at))
            return false;
        numbers.set(at);
        return true;
    }
};

// The header's columns as the row checks must find them: -1 when absent.
struct Columns {
    int at[rec::COLUMNS];
    FUZZ_CHECKER explicit Columns(const Seen& header) {
        static const char* const names[rec::COLUMNS] = {"sno",     "class", "name",
                                                        "address", "sex",   "age"};
        std::fill(at, at + rec::COLUMNS, -1);
        for (std::size_t c = 0; c < header.fields.size(); ++c)
            for (int k = 0; k < rec::COLUMNS; ++k)
                if (lower(trimmed(header.fields[c])) == names[k])
                    at[k] = static_cast<int>(c);
    }
};

// A whole number as the row's text gives it, else -1.
FUZZ_CHECKER long number_of(const std::string& field) {
    std::string t = trimmed(field);
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    if (t.empty() || t.size() > 7 || t.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stol(t);
}

// A text of the record: its bytes up to the terminator (at least one),
// zeros after it, and its glyphs the row's text, the formula mark aside.
FUZZ_CHECKER void check_text(const char* field, std::size_t size, std::size_t most,
                             std::string text) {
    const std::size_t n = rec::field_length(field, size);
    FUZZ_CHECK(n >= 1 && n <= most);
    for (std::size_t i = n; i < size; ++i)
        FUZZ_CHECK(field[i] == 0);
    rec::formula_unmark(text);
    FUZZ_CHECK(rec::utf8_text(field, most) == text);
}

// A record the row checks made: one the store takes as a booking, and the
// row's own.
FUZZ_CHECKER void check_record(const PASSANGER& p, const Seen& row, const Columns& col,
                               const Data& d, Counts& counts) {
    const auto& f = row.fields;
    FUZZ_CHECK(p.slno >= 1 && static_cast<std::size_t>(p.slno) <= d.flights);
    FUZZ_CHECK(number_of(f[static_cast<std::size_t>(col.at[rec::SNO])]) == p.slno);
    FUZZ_CHECK(++counts.seats[static_cast<std::size_t>(p.slno)] <=
               static_cast<unsigned long>(rules::SEATS_PER_FLIGHT));
    FUZZ_CHECK(p.Class == 'E' || p.Class == 'X');
    FUZZ_CHECK(lower(trimmed(f[static_cast<std::size_t>(col.at[rec::CLASS])])) ==
               std::string(1, static_cast<char>(p.Class - 'A' + 'a')));
    FUZZ_CHECK(p.sex == 'M' || p.sex == 'F');
    FUZZ_CHECK(lower(trimmed(f[static_cast<std::size_t>(col.at[rec::SEX])])) ==
               std::string(1, static_cast<char>(p.sex - 'A' + 'a')));
    FUZZ_CHECK(p.age >= 1 && p.age <= 150);
    FUZZ_CHECK(number_of(f[static_cast<std::size_t>(col.at[rec::AGE])]) == p.age);
    check_text(p.name, sizeof p.name, 25, f[static_cast<std::size_t>(col.at[rec::NAME])]);
    check_text(p.address, sizeof p.address, 35, f[static_cast<std::size_t>(col.at[rec::ADDRESS])]);
    FUZZ_CHECK(p.ticketno >= 1 && p.ticketno <= rules::LAST_TICKET);
    FUZZ_CHECK(counts.take(p.ticketno));
}

FUZZ_CHECKER void check_reasons(const std::vector<std::string>& reasons) {
    FUZZ_CHECK(!reasons.empty());
    for (const std::string& r : reasons)
        FUZZ_CHECK(!r.empty() && plain(r));
}

// The rows through the checks, as the import takes them: the header, then
// each row, a record or a refusal.
FUZZ_CHECKER void check_rows(const std::vector<Seen>& rows, const Data& d) {
    if (rows.empty())
        return;
    rec::RowCheck check(d.flights);
    rec::Places places(d.flights);
    for (const PASSANGER& p : d.file)
        places.count(p);
    Counts counts(d);
    std::vector<std::string> reasons;
    const Columns col(rows[0]);
    if (!check.header(rows[0], reasons)) {
        check_reasons(reasons);
        return;
    }
    FUZZ_CHECK(reasons.empty() && rows[0].broken.empty());
    for (int k = 0; k < rec::COLUMNS; ++k)
        FUZZ_CHECK(col.at[k] >= 0);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        reasons.clear();
        PASSANGER p = filled<PASSANGER>(0xA5);
        check.row(rows[i], p, places, reasons);
        if (reasons.empty()) {
            FUZZ_CHECK(rows[i].broken.empty() && rows[i].fields.size() == rows[0].fields.size());
            check_record(p, rows[i], col, d, counts);
        } else {
            check_reasons(reasons);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t pattern = data[0], setup = data[1];
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    fuzz::load_converters();
    const Data& d = fuzz::data_of(setup);
    Pieces pieces(pattern);
    const std::string csv = decoded(bytes, fuzz::encoding_of(pattern), pieces);

    char sep = 0;
    const std::vector<Seen> rows = rows_of(csv, &sep);
    check_pieces(csv, pieces, rows, sep);
    FUZZ_CHECK(sep == ',' || sep == ';' || sep == '\t');

    // Lines: in order, each one the input has.
    const std::size_t line_ends = line_ends_of(csv);
    unsigned long last = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Seen& r = rows[i];
        FUZZ_CHECK(r.line > last && r.line <= line_ends + 1);
        last = r.line;
        std::size_t held = 0;
        for (const std::string& f : r.fields)
            held += f.size();
        FUZZ_CHECK(held <= rec::MAX_ROW);
        if (r.broken.find("longer than") != std::string::npos)
            FUZZ_CHECK(i + 1 == rows.size());
        if (!r.broken.empty())
            FUZZ_CHECK(plain(r.broken));
    }

    check_rows(rows, d);
    return 0;
}
