// import: a group of bookings from a CSV file, checked row by row as the
// reservation checks a booking, stored all together or not at all.
#include "console/console.h"
#include "passanger/rules.h"
#include "records/data.h"
#include "records/records.h"
#include "records/text.h"
#include "store/store.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rec {
namespace {

struct Row {
    unsigned long line = 0; // where the row begins
    std::vector<std::string> fields;
    std::string broken; // why the row could not be read as CSV
};

// RFC 4180 rows: fields split by commas, rows by CRLF, LF or CR; a field in
// double quotes may hold commas, line ends and doubled quotes.  Empty lines
// are no rows.
std::vector<Row> parse_csv(const std::string& s) {
    std::vector<Row> rows;
    std::size_t i = 0;
    unsigned long line = 1;
    const std::size_t n = s.size();
    auto line_end = [&](std::size_t at) -> std::size_t { // length of a line end at `at`
        if (at >= n)
            return 0;
        if (s[at] == '\r')
            return at + 1 < n && s[at + 1] == '\n' ? 2 : 1;
        return s[at] == '\n' ? 1 : 0;
    };
    while (i < n) {
        Row row;
        row.line = line;
        std::string field;
        bool any = false; // the row holds something (a quote or a character)
        for (;;) {
            if (i < n && s[i] == '"') {
                any = true;
                ++i;
                for (;;) {
                    if (i >= n) {
                        row.broken = "a quoted field is not closed";
                        break;
                    }
                    if (s[i] == '"') {
                        if (i + 1 < n && s[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (std::size_t e = line_end(i)) {
                        field.append(s, i, e);
                        i += e;
                        ++line;
                        continue;
                    }
                    field += s[i++];
                }
                if (row.broken.empty() && i < n && s[i] != ',' && !line_end(i))
                    row.broken = "a quoted field goes on after its closing quote";
            }
            while (i < n && s[i] != ',' && !line_end(i)) {
                any = true;
                field += s[i++];
            }
            row.fields.push_back(field);
            field.clear();
            if (i < n && s[i] == ',') {
                any = true;
                ++i;
                continue;
            }
            break;
        }
        if (std::size_t e = line_end(i)) {
            i += e;
            ++line;
        }
        if (any)
            rows.push_back(std::move(row));
    }
    return rows;
}

std::string trimmed(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A whole number of at most six digits, blanks around it allowed.
bool whole_number(const std::string& field, long& value) {
    const std::string t = trimmed(field);
    std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i == t.size() || t.size() - i > 6)
        return false;
    for (std::size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9')
            return false;
    value = std::stol(t);
    return true;
}

// A field of one letter, blanks around it allowed, as an upper-case letter;
// 0 for anything else.
char letter(const std::string& field) {
    const std::string t = trimmed(field);
    if (t.size() != 1)
        return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
}

std::string code(char32_t u) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(u));
    return buf;
}

// UTF-8 text to code page 437 bytes as the screens take typed text; the
// reason in `why` when a character cannot be stored.
bool to_cp437(const std::string& s, std::string& out, std::string& why) {
    out.clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* end = p + s.size();
    while (p < end) {
        char32_t u;
        if (!next_utf8(p, end, u)) {
            why = "is not UTF-8 text";
            return false;
        }
        const int b = con::byte_of(u);
        if (b < 0) {
            why = "holds " + code(u) + ", not a character of code page 437 text";
            return false;
        }
        out += static_cast<char>(b);
    }
    return true;
}

constexpr std::size_t kLargestInput = std::size_t(64) << 20;

// Reads all of a file, or of standard input for "-".
bool read_all(Io& io, const std::string& file, std::string& data, std::string& error) {
    const bool stdin_ = file == "-";
    int fd = stdin_ ? io.in_fd : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + shown(file) + ": " + std::strerror(errno);
        return false;
    }
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            error = "cannot read " + shown(file) + ": " + std::strerror(errno);
            if (!stdin_)
                ::close(fd);
            return false;
        }
        if (r == 0)
            break;
        data.append(buf, static_cast<std::size_t>(r));
        // A group is a few thousand rows at most: far less than this.
        if (data.size() > kLargestInput) {
            error = "cannot read " + shown(file) + ": larger than " +
                    std::to_string(kLargestInput >> 20) + " MB";
            if (!stdin_)
                ::close(fd);
            return false;
        }
    }
    if (!stdin_)
        ::close(fd);
    return true;
}

const char* const kNeeded[] = {"sno", "class", "name", "address", "sex", "age"};
enum { SNO, CLASS, NAME, ADDRESS, SEX, AGE, NEEDED };

} // namespace

int import(Io& io, const std::string& file) {
    const std::string where = shown(file);
    std::string data, error;
    if (!read_all(io, file, data, error))
        return fail(io, error);
    if (data.compare(0, 3, "\xEF\xBB\xBF") == 0)
        data.erase(0, 3); // the byte order mark some spreadsheets write
    std::vector<Row> rows = parse_csv(data);

    unsigned long failures = 0;
    auto refuse = [&](unsigned long line, const std::string& reason) {
        ++failures;
        io.err.put(where + ":" + std::to_string(line) + ": " + reason + "\n");
    };
    auto refused = [&](const std::string& why) {
        io.err.put("airticket-records: import refused: " + why + "; nothing was stored\n");
        return finish(io, PROBLEMS);
    };

    if (rows.empty()) {
        refuse(1, "no header row");
        return refused("no header row");
    }
    // The header: the six columns needed, each once, in any order.
    const Row& header = rows.front();
    int column[NEEDED];
    std::fill(column, column + NEEDED, -1);
    if (!header.broken.empty())
        refuse(header.line, header.broken);
    for (std::size_t c = 0; c < header.fields.size(); ++c) {
        const std::string name = lower(trimmed(header.fields[c]));
        for (int k = 0; k < NEEDED; ++k)
            if (name == kNeeded[k]) {
                if (column[k] >= 0)
                    refuse(header.line, "the header names the column " + name + " twice");
                column[k] = static_cast<int>(c);
            }
    }
    std::string absent;
    for (int k = 0; k < NEEDED; ++k)
        if (column[k] < 0)
            absent += (absent.empty() ? "" : ", ") + std::string(kNeeded[k]);
    if (!absent.empty())
        refuse(header.line, "the header names no column " + absent);
    if (failures > 0)
        return refused("the header row is not usable");
    if (rows.size() == 1) {
        io.err.put("airticket-records: " + where + " has no rows; nothing was stored\n");
        return finish(io, OK);
    }

    Flights flights;
    if (!load_flights(flights, error))
        return fail(io, error);

    // The rows are checked against the data as it is now, as the
    // reservation checks a booking against what its screen read; the store
    // counts the seats and numbers the tickets again, under its lock, when
    // it stores them.
    std::vector<unsigned long long> taken(flights.list.size(), 0);
    rules::Numbers numbers;
    auto count = [&](const PASSANGER& p, unsigned long long) {
        if (const TICKET* t = flights.of(p.slno))
            ++taken[static_cast<std::size_t>(t - flights.list.data())];
        numbers.add(p.ticketno);
    };
    // Passengers that cannot be read now are told by the store, which reads
    // them again under its lock and says why it cannot (data out of reach,
    // a lock held by another program).
    const bool counted = scan_passengers(count, error);
    // Numbers as the reservation gives them, each row's taken in turn.
    auto number = [&]() -> int {
        const int n = numbers.next();
        if (n <= LAST_TICKET)
            numbers.add(static_cast<std::int16_t>(n));
        return n;
    };

    std::vector<PASSANGER> records;
    std::vector<unsigned long> lines;
    unsigned long failed_rows = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const Row& row = rows[r];
        const unsigned long before = failures;
        if (!row.broken.empty()) {
            refuse(row.line, row.broken);
        } else if (row.fields.size() != header.fields.size()) {
            refuse(row.line, "the row has " + std::to_string(row.fields.size()) +
                                 (row.fields.size() == 1 ? " field" : " fields") + ", the header " +
                                 std::to_string(header.fields.size()));
        } else {
            PASSANGER p; // every byte zero, the bytes after the texts too
            // The field of a needed column.
            auto f = [&](int k) -> const std::string& {
                return row.fields[static_cast<std::size_t>(column[k])];
            };
            long sno = 0;
            const std::string sno_text = trimmed(f(SNO));
            if (!whole_number(sno_text, sno) || !rules::valid_sno(sno))
                refuse(row.line, "Sno '" + shown(sno_text) + "' is not a flight from 1 to " +
                                     std::to_string(FLIGHTS));
            else if (!flights.of(sno))
                refuse(row.line, "Sno " + std::to_string(sno) + " has no flight record");
            else if (taken[static_cast<std::size_t>(sno - 1)]++ >= SEATS)
                refuse(row.line, "flight " + std::to_string(sno) + " has no seat left (" +
                                     std::to_string(SEATS) + " taken)");
            p.slno = static_cast<std::int16_t>(sno);

            const char c = letter(f(CLASS));
            if (!rules::valid_class(c))
                refuse(row.line, "class '" + shown(trimmed(f(CLASS))) + "' is not E or X");
            p.Class = c == 'E' ? 'E' : 'X';

            struct Text {
                int col;
                const char* what;
                char* into;
                std::size_t max;
            };
            for (const Text& t : {Text{NAME, "name", p.name, rules::NAME_MAX},
                                  Text{ADDRESS, "address", p.address, rules::ADDRESS_MAX}}) {
                std::string bytes, why;
                if (!to_cp437(f(t.col), bytes, why))
                    refuse(row.line, std::string("the ") + t.what + " " + why);
                else if (bytes.empty())
                    refuse(row.line, std::string("the ") + t.what + " is empty");
                else if (bytes.size() > t.max)
                    refuse(row.line, std::string("the ") + t.what + " has " +
                                         std::to_string(bytes.size()) + " characters, more than " +
                                         std::to_string(t.max));
                else
                    std::memcpy(t.into, bytes.data(), bytes.size());
            }

            const char sex = letter(f(SEX));
            if (!rules::valid_sex(sex))
                refuse(row.line, "sex '" + shown(trimmed(f(SEX))) + "' is not M or F");
            p.sex = sex == 'M' ? 'M' : 'F';

            long age = 0;
            const std::string age_text = trimmed(f(AGE));
            if (!whole_number(age_text, age) || !rules::valid_age(age))
                refuse(row.line, "age '" + shown(age_text) + "' is not from " +
                                     std::to_string(rules::AGE_MIN) + " to " +
                                     std::to_string(rules::AGE_MAX));
            p.age = static_cast<std::int16_t>(age);

            const int tno = number();
            if (tno > LAST_TICKET)
                refuse(row.line, "no ticket number is left (the last is " +
                                     std::to_string(LAST_TICKET) + ")");
            p.ticketno = static_cast<std::int16_t>(tno);
            records.push_back(p);
            lines.push_back(row.line);
        }
        if (failures > before)
            ++failed_rows;
    }
    if (failures > 0)
        return refused(std::to_string(failed_rows) + " of " + std::to_string(rows.size() - 1) +
                       (rows.size() == 2 ? " row" : " rows") + " failed");

    store::Store& stored = store::current();
    std::vector<store::Passenger> group(records.size());
    std::memcpy(static_cast<void*>(group.data()), records.data(), records.size() * PASSENGER_SIZE);
    std::int16_t full = 0;
    switch (stored.store_group(group, &full)) {
    case store::Store::Group::STORED:
        break;
    case store::Store::Group::FLIGHT_FULL:
        // Another program took the seats meanwhile.
        return refused("flight " + std::to_string(full) + " has no seat left (" +
                       std::to_string(SEATS) + " taken)");
    case store::Store::Group::NO_NUMBERS:
        return refused("no ticket number is left (the last is " + std::to_string(LAST_TICKET) +
                       ")");
    case store::Store::Group::FAILED:
        if (stored.failure() == store::Failure::BUSY) {
            io.err.put("airticket-records: the data is locked by another program; nothing was "
                       "stored\n");
            return finish(io, PROBLEMS);
        }
        // The passengers that could not be read before could not be read
        // under the lock either: told as a read.
        if (!counted && stored.error() == error)
            return fail(io, error);
        return fail(io, stored.error() + "; nothing was stored");
    }
    std::memcpy(static_cast<void*>(records.data()), group.data(), records.size() * PASSENGER_SIZE);
    for (std::size_t k = 0; k < records.size(); ++k)
        io.out.put(where + ":" + std::to_string(lines[k]) + ": ticket " +
                   std::to_string(records[k].ticketno) + "\n");
    return finish(io, OK);
}

} // namespace rec
