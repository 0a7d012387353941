// The rows of an import over arbitrary bytes.  Input: a pattern byte for
// the pieces the bytes are fed in and the encoding they are read in (UTF-8
// by default, or as --encoding names one), a byte for the data the rows
// meet (how many flights the flight file has, a flight nearly full, ticket
// numbers nearly used up, the input read again and again), then the bytes.
//
// The bytes are decoded into UTF-8 as the import decodes them; the reader
// gives the same rows of that text whatever the pieces, each on a line of the
// input, in order, never more than MAX_ROW bytes of fields, a row that is
// longer only as the last, broken.  The checks then make of every row
// either a record that the store would take as a booking (a flight of the
// file with a seat left, a class, a name and an address of 1 to 25 and 1 to
// 35 characters that read back as the row's texts, a sex, an age from 1 to
// 150, a ticket number no record has) or a refusal: reasons, none empty,
// each one UTF-8 without a control character, for a line of the input.  An
// import never holds more than a bounded amount besides the records it
// will store, however long its input.
#include "fuzz/fuzz_support.h"
#include "records/csv.h"
#include "records/csv_writer.h"
#include "records/encoding.h"
#include "records/rows.h"
#include "records/text.h"

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// One row as the reader gave it.
struct Seen {
    unsigned long line;
    std::vector<std::string> fields;
    std::string broken;
    bool operator==(const Seen& o) const {
        return line == o.line && fields == o.fields && broken == o.broken;
    }
};

// Pieces of 1 to 2^k bytes, k from the pattern's low bits.
class Pieces {
  public:
    explicit Pieces(std::uint8_t pattern) : pattern_(pattern) {}
    std::size_t next(std::size_t left) {
        step_ = step_ * 1103515245u + 12345u + pattern_;
        const std::size_t most = std::size_t(1) << (pattern_ & 7);
        const std::size_t n = 1 + (step_ >> 16) % most;
        return std::min(n, left);
    }

  private:
    std::uint8_t pattern_;
    std::uint32_t step_ = 1;
};

std::vector<Seen> rows_of(const std::string& csv, Pieces* pieces, char* sep) {
    std::vector<Seen> rows;
    rec::CsvReader reader([&](const rec::CsvRow& r) {
        rows.push_back({r.line, r.fields, r.broken});
    });
    for (std::size_t at = 0; at < csv.size();) {
        const std::size_t n = pieces ? pieces->next(csv.size() - at) : csv.size() - at;
        reader.feed(csv.data() + at, n);
        at += n;
    }
    reader.end();
    *sep = reader.separator();
    return rows;
}

// The encoding of the input, from the pattern byte: mostly the default.
std::string encoding_of(std::uint8_t pattern) {
    static const char* const names[8] = {"",           "",      "",        "", "windows-1252",
                                         "iso-8859-1", "cp437", "UTF-16LE"};
    return names[(pattern >> 3) & 7];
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

std::string trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// UTF-8 with no control character at all: fit for a message.
bool plain(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        char32_t u;
        if (!con::next_utf8(p, end, u) || u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            return false;
    }
    return true;
}

// The data the rows meet: flights, and the records already in the file.
struct Data {
    std::size_t flights;
    std::vector<PASSANGER> file;
};

Data data_of(std::uint8_t setup) {
    Data d;
    d.flights = setup % (FLIGHTS + 1);
    PASSANGER p;
    p.Class = 'E';
    p.name[0] = p.address[0] = 'A';
    p.sex = 'M';
    p.age = 30;
    if (setup & 0x10) { // flight 1 with one seat left
        for (int i = 1; i < rules::SEATS_PER_FLIGHT; ++i) {
            p.slno = 1;
            p.ticketno = static_cast<std::int16_t>(i);
            d.file.push_back(p);
        }
    }
    if (setup & 0x20) { // numbers up to 32765 taken, the last record's 32765
        p.slno = 2;
        p.ticketno = rules::LAST_TICKET - 2;
        d.file.push_back(p);
    }
    return d;
}

// What a record of the file is, for the counts of the checks.
struct Counts {
    std::vector<unsigned long> seats;
    std::set<int> numbers;
    explicit Counts(const Data& d) : seats(FLIGHTS + 1, 0) {
        for (const PASSANGER& p : d.file) {
            if (p.slno >= 1 && p.slno <= FLIGHTS)
                ++seats[static_cast<std::size_t>(p.slno)];
            numbers.insert(p.ticketno);
        }
    }
};

// The header's columns as the row checks must find them: -1 when absent.
struct Columns {
    int at[rec::COLUMNS];
    explicit Columns(const Seen& header) {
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
long number_of(const std::string& field) {
    std::string t = trimmed(field);
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    if (t.empty() || t.size() > 7 || t.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stol(t);
}

// A text of the record: its bytes up to the terminator (at least one),
// zeros after it, and its glyphs the row's text, the formula mark aside.
void check_text(const char* field, std::size_t size, std::size_t most, std::string text) {
    const std::size_t n = rec::field_length(field, size);
    FUZZ_CHECK(n >= 1 && n <= most);
    for (std::size_t i = n; i < size; ++i)
        FUZZ_CHECK(field[i] == 0);
    rec::formula_unmark(text);
    FUZZ_CHECK(rec::utf8_text(field, most) == text);
}

// A record the row checks made: one the store takes as a booking, and the
// row's own.
void check_record(const PASSANGER& p, const Seen& row, const Columns& col, const Data& d,
                  Counts& counts) {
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
    FUZZ_CHECK(counts.numbers.insert(p.ticketno).second);
}

void check_reasons(const std::vector<std::string>& reasons) {
    FUZZ_CHECK(!reasons.empty());
    for (const std::string& r : reasons)
        FUZZ_CHECK(!r.empty() && plain(r));
}

// The rows through the checks, as the import takes them: the header, then
// each row, a record or a refusal.
void check_rows(const std::vector<Seen>& rows, const Data& d) {
    if (rows.empty())
        return;
    rec::RowCheck check(d.flights);
    rec::Places places(d.flights);
    for (const PASSANGER& p : d.file)
        places.count(p);
    Counts counts(d);
    std::vector<std::string> reasons;
    rec::CsvRow row;
    auto as_row = [&](const Seen& s) {
        row.line = s.line;
        row.fields = s.fields;
        row.broken = s.broken;
        return row;
    };
    const Columns col(rows[0]);
    if (!check.header(as_row(rows[0]), reasons)) {
        check_reasons(reasons);
        return;
    }
    FUZZ_CHECK(reasons.empty() && rows[0].broken.empty());
    for (int k = 0; k < rec::COLUMNS; ++k)
        FUZZ_CHECK(col.at[k] >= 0);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        reasons.clear();
        PASSANGER p = filled<PASSANGER>(0xA5);
        check.row(as_row(rows[i]), p, places, reasons);
        if (reasons.empty()) {
            FUZZ_CHECK(rows[i].broken.empty() && rows[i].fields.size() == rows[0].fields.size());
            check_record(p, rows[i], col, d, counts);
        } else {
            check_reasons(reasons);
        }
    }
}

// An import of the input read `times` over: what it holds at most besides
// the records it keeps, while it reads the first half of the times and
// while it reads the rest, with the reading stopped where the import stops.
struct Held {
    std::size_t first = 0, rest = 0;
};

Held held_by_import(const std::string& bytes, const std::string& encoding, std::size_t times,
                    const Data& d, Pieces& pieces) {
    const std::size_t base = __sanitizer_get_current_allocated_bytes();
    Held held;
    std::size_t* most = &held.first;
    {
        rec::Decoder decoder(encoding, [](unsigned long, int) {});
        std::string text;
        rec::RowCheck check(d.flights);
        rec::Places places(d.flights);
        for (const PASSANGER& p : d.file)
            places.count(p);
        std::vector<PASSANGER> records;
        std::vector<unsigned long> lines;
        std::vector<std::string> reasons;
        bool header_seen = false, header_ok = false;
        unsigned long failed = 0;
        auto measure = [&]() {
            const std::size_t now = __sanitizer_get_current_allocated_bytes();
            const std::size_t kept =
                records.capacity() * sizeof(PASSANGER) + lines.capacity() * sizeof(unsigned long);
            if (now > base + kept)
                *most = std::max(*most, now - base - kept);
        };
        rec::CsvReader* self = nullptr;
        rec::CsvReader reader([&](const rec::CsvRow& row) {
            measure();
            reasons.clear();
            if (!header_seen) {
                header_seen = true;
                header_ok = check.header(row, reasons);
                return;
            }
            if (!header_ok)
                return;
            PASSANGER p;
            check.row(row, p, places, reasons);
            if (!reasons.empty()) {
                records = std::vector<PASSANGER>();
                lines = std::vector<unsigned long>();
                if (++failed >= 100)
                    self->stop();
            } else if (failed == 0) {
                records.push_back(p);
                lines.push_back(row.line);
            }
        });
        self = &reader;
        for (std::size_t k = 0; k < times; ++k) {
            if (2 * k >= times)
                most = &held.rest;
            for (std::size_t at = 0; at < bytes.size();) {
                const std::size_t n = pieces.next(bytes.size() - at);
                decoder.feed(bytes.data() + at, n, text);
                reader.feed(text.data(), text.size());
                text.clear();
                at += n;
                measure();
                if ((header_seen && !header_ok) || reader.stopped())
                    break;
            }
            if ((header_seen && !header_ok) || reader.stopped())
                break;
        }
        decoder.end(text);
        reader.feed(text.data(), text.size());
        reader.end();
        most = &held.rest;
        measure();
    }
    return held;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t pattern = data[0], setup = data[1];
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string encoding = encoding_of(pattern);
    // The converters' tables, which the C library loads once and keeps,
    // are loaded before any memory is counted.
    static const bool loaded = [] {
        for (std::uint8_t k = 0; k < 8; ++k)
            rec::Decoder(encoding_of(static_cast<std::uint8_t>(k << 3)), [](unsigned long, int) {});
        return true;
    }();
    (void)loaded;
    const Data d = data_of(setup);
    Pieces pieces(pattern);
    const std::string csv = decoded(bytes, encoding, pieces);

    char sep = 0, sep_in_pieces = 0;
    const std::vector<Seen> rows = rows_of(csv, nullptr, &sep);
    FUZZ_CHECK(rows_of(csv, &pieces, &sep_in_pieces) == rows);
    FUZZ_CHECK(sep_in_pieces == sep);
    FUZZ_CHECK(sep == ',' || sep == ';' || sep == '\t');

    // Lines: in order, each one the input has.
    const std::size_t line_ends = static_cast<std::size_t>(
        std::count(csv.begin(), csv.end(), '\n') + std::count(csv.begin(), csv.end(), '\r'));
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

    // Memory: read once, and (one input in four) read again and again up to
    // some 256 kB, an import holds no more than 128 rows' bytes (a row of a
    // thousand empty fields holds some 32 bytes a field), and reading on
    // holds no more than the first half of the reading held.
    const std::size_t times =
        (setup & 0xC0) == 0xC0 && !bytes.empty() ? 1 + (std::size_t(256) << 10) / bytes.size() : 1;
    const Held held = held_by_import(bytes, encoding, times, d, pieces);
    FUZZ_CHECK(held.first <= 128 * rec::MAX_ROW && held.rest <= 128 * rec::MAX_ROW);
    if (times > 1)
        FUZZ_CHECK(held.rest <= held.first + 4 * rec::MAX_ROW);
    return 0;
}
