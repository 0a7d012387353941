// import: a group of bookings from a CSV file, checked row by row as the
// reservation checks a booking, stored all together or not at all.
#include "console.h"
#include "data.h"
#include "encoding.h"
#include "fileio.h"
#include "lock.h"
#include "records.h"
#include "text.h"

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

// Reads all of a file, or of standard input for "-", through the decoder:
// `data` is its text in UTF-8.
bool read_all(Io& io, const std::string& file, Decoder& decoder, std::string& data,
              std::string& error) {
    const bool stdin_ = file == "-";
    int fd = stdin_ ? io.in_fd : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + shown(file) + ": " + std::strerror(errno);
        return false;
    }
    char buf[65536];
    std::size_t total = 0;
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
        total += static_cast<std::size_t>(r);
        // A group is a few thousand rows at most: far less than this.
        if (total > kLargestInput) {
            error = "cannot read " + shown(file) + ": larger than " +
                    std::to_string(kLargestInput >> 20) + " MB";
            if (!stdin_)
                ::close(fd);
            return false;
        }
        decoder.feed(buf, static_cast<std::size_t>(r), data);
    }
    decoder.end(data);
    if (!stdin_)
        ::close(fd);
    return true;
}

// What to do with a file that is no UTF-8 text, read without --encoding.
const char kEncodingHint[] = "save it as \"CSV UTF-8\", or give --encoding windows-1252 when a "
                             "spreadsheet saved it in its own 8-bit encoding";

const char* const kNeeded[] = {"sno", "class", "name", "address", "sex", "age"};
enum { SNO, CLASS, NAME, ADDRESS, SEX, AGE, NEEDED };

} // namespace

int import(Io& io, const std::string& file, const std::string& encoding) {
    const std::string where = shown(file);
    std::string data, error;

    unsigned long failures = 0;
    auto refuse = [&](unsigned long line, const std::string& reason) {
        ++failures;
        io.err.put(where + ":" + std::to_string(line) + ": " + reason + "\n");
    };
    auto refused = [&](const std::string& why) {
        io.err.put("airticket-records: import refused: " + why + "; nothing was stored\n");
        return finish(io, PROBLEMS);
    };

    const Decoder* reading = nullptr;
    Decoder decoder(encoding, [&](unsigned long line, unsigned char byte) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", byte);
        refuse(line, std::string("byte ") + hex + " is not " + shown(reading->name()) + " text");
    });
    reading = &decoder;
    if (!read_all(io, file, decoder, data, error))
        return fail(io, error);
    if (const unsigned long bad = decoder.bad_lines())
        return refused(where + " is not " + shown(decoder.name()) + " text (" +
                       std::to_string(bad) + (bad == 1 ? " line)" : " lines)") +
                       (decoder.by_default() ? std::string("; ") + kEncodingHint : ""));
    std::vector<Row> rows = parse_csv(data);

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

    // From here until the records are stored the data is the import's own:
    // the seats and the numbers it counts cannot change under it.
    fio::DataLock lock(PASSENGER_FILE);
    if (!lock.held()) {
        io.err.put("airticket-records: the data is locked by another program; nothing was "
                   "stored\n");
        return finish(io, PROBLEMS);
    }
    std::vector<unsigned long long> taken(flights.list.size(), 0);
    std::vector<bool> used(65536, false);
    bool any = false;
    std::int16_t last = 0;
    int highest = -32769;
    auto count = [&](const PASSANGER& p, unsigned long long) {
        if (const TICKET* t = flights.of(p.slno))
            ++taken[static_cast<std::size_t>(t - flights.list.data())];
        used[static_cast<std::size_t>(p.ticketno + 32768)] = true;
        highest = std::max<int>(highest, p.ticketno);
        last = p.ticketno;
        any = true;
    };
    if (!scan_passengers(count, error))
        return fail(io, error);

    // Numbers as the reservation gives them: one above the last record's;
    // when that one is taken already (a file made elsewhere), one above the
    // highest; none after the last ticket number (a number above it).
    int next_last = any ? last : 0;
    auto number = [&]() -> int {
        int n = next_last + 1;
        if (n <= LAST_TICKET && used[static_cast<std::size_t>(n + 32768)])
            n = highest + 1;
        if (n > LAST_TICKET)
            return n;
        used[static_cast<std::size_t>(n + 32768)] = true;
        highest = std::max(highest, n);
        next_last = n;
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
            const auto& f = row.fields;
            long sno = 0;
            const std::string sno_text = trimmed(f[column[SNO]]);
            if (!whole_number(sno_text, sno) || sno < 1 || sno > FLIGHTS)
                refuse(row.line, "Sno '" + shown(sno_text) + "' is not a flight from 1 to " +
                                     std::to_string(FLIGHTS));
            else if (!flights.of(sno))
                refuse(row.line, "Sno " + std::to_string(sno) + " has no flight record");
            else if (taken[static_cast<std::size_t>(sno - 1)]++ >= SEATS)
                refuse(row.line, "flight " + std::to_string(sno) + " has no seat left (" +
                                     std::to_string(SEATS) + " taken)");
            p.slno = static_cast<std::int16_t>(sno);

            const std::string cls = lower(trimmed(f[column[CLASS]]));
            if (cls != "e" && cls != "x")
                refuse(row.line, "class '" + shown(trimmed(f[column[CLASS]])) + "' is not E or X");
            p.Class = cls == "e" ? 'E' : 'X';

            struct Text {
                int col;
                const char* what;
                char* into;
                std::size_t max;
            };
            for (const Text& t : {Text{column[NAME], "name", p.name, 25},
                                  Text{column[ADDRESS], "address", p.address, 35}}) {
                std::string bytes, why;
                if (!to_cp437(f[t.col], bytes, why))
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

            const std::string sex = lower(trimmed(f[column[SEX]]));
            if (sex != "m" && sex != "f")
                refuse(row.line, "sex '" + shown(trimmed(f[column[SEX]])) + "' is not M or F");
            p.sex = sex == "m" ? 'M' : 'F';

            long age = 0;
            const std::string age_text = trimmed(f[column[AGE]]);
            if (!whole_number(age_text, age) || age < 1 || age > 150)
                refuse(row.line, "age '" + shown(age_text) + "' is not from 1 to 150");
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

    if (!fio::append_records(PASSENGER_FILE, records.data(), records.size(), PASSENGER_SIZE))
        return fail(io, std::string("cannot store the records in ") + PASSENGER_FILE +
                            "; nothing was stored");
    for (std::size_t k = 0; k < records.size(); ++k)
        io.out.put(where + ":" + std::to_string(lines[k]) + ": ticket " +
                   std::to_string(records[k].ticketno) + "\n");
    return finish(io, OK);
}

} // namespace rec
