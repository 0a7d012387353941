// import: a group of bookings from a CSV file, checked row by row as the
// reservation checks a booking, stored all together or not at all.
//
// The input is read as a stream and every row is checked before the data
// lock is taken, against the files as they are then; only the records that
// will be stored are held (at most a seat each).  The store then counts the
// seats and numbers again under its lock and stores the group all or
// nothing (the file store by a new file of the old records and the new ones,
// renamed into place: a kill at any moment leaves the old file or the old
// file with every row).
#include "records/csv.h"
#include "records/rows.h"
#include "records/data.h"
#include "records/encoding.h"
#include "records/records.h"
#include "records/text.h"
#include "store/store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rec {
namespace {

const char* separator_name(char sep) {
    return sep == ';' ? "semicolons" : sep == '\t' ? "tabs" : "commas";
}

// After this many failing rows the rest of the input is not read.
constexpr unsigned long MAX_FAILED_ROWS = 100;

std::string rows(unsigned long n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

// What to do with a file that is no UTF-8 text, read without --encoding.
const char kEncodingHint[] = "save it as \"CSV UTF-8\", or give --encoding windows-1252 when a "
                             "spreadsheet saved it in its own 8-bit encoding";

} // namespace

int import(Io& io, const std::string& file, const std::string& encoding) {
    const std::string where = shown(file);
    std::string error;

    // The flights and the passengers as they are now; a folder without a
    // flight file gets the flights of the program's first start, made only
    // when the group is stored.
    Flights flights;
    if (!load_flights(flights, error))
        return store_fail(io, error + "; nothing was stored");
    const bool make_flights = flights.missing;
    Places places(make_flights ? FLIGHTS : flights.list.size());
    if (!scan_passengers([&](const PASSANGER& p, unsigned long long) { places.count(p); }, error))
        return store_fail(io, error + "; nothing was stored");

    const bool stdin_ = file == "-";
    const int fd = stdin_ ? io.in_fd : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(io, "cannot read " + where + ": " + std::strerror(errno));

    unsigned long failures = 0, failed_rows = 0, data_rows = 0;
    bool header_seen = false, header_ok = false;
    RowCheck check(make_flights ? FLIGHTS : flights.list.size());
    std::vector<PASSANGER> records; // while no row has failed
    std::vector<unsigned long> lines;
    std::vector<std::string> reasons;
    auto refuse = [&](unsigned long line, const std::vector<std::string>& why) {
        for (const std::string& r : why) {
            std::string said = where;
            said.append(":").append(std::to_string(line)).append(": ").append(r).append("\n");
            io.err.put(said);
        }
        failures += why.size();
    };
    CsvReader* self = nullptr;
    CsvReader reader([&](const CsvRow& row) {
        reasons.clear();
        if (!header_seen) {
            header_seen = true;
            header_ok = check.header(row, reasons);
            refuse(row.line, reasons);
            return;
        }
        if (!header_ok)
            return;
        ++data_rows;
        PASSANGER p;
        check.row(row, p, places, reasons);
        if (!reasons.empty()) {
            refuse(row.line, reasons);
            records = std::vector<PASSANGER>();
            lines = std::vector<unsigned long>();
            // No group can be stored now: the rest of a long input is not
            // read, an endless one would be read without end.
            if (++failed_rows >= MAX_FAILED_ROWS)
                self->stop();
        } else if (failures == 0) {
            records.push_back(p);
            lines.push_back(row.line);
        }
    });
    self = &reader;

    // The input is turned into UTF-8 before the reader sees it.  From the
    // first byte that is no text of the encoding on, no row is read (it
    // would be refused for that byte again): the rest is only decoded, to
    // tell each line with such a byte, up to a hundred of them.
    std::string text;      // the text of the block being decoded
    std::size_t given = 0; // of it, what the reader has had
    bool undecodable = false, too_many = false;
    unsigned long bad_lines = 0;
    auto give = [&]() {
        if (!undecodable && text.size() > given)
            reader.feed(text.data() + given, text.size() - given);
        given = text.size();
    };
    const Decoder* decoding = nullptr;
    Decoder decoder(encoding, [&](unsigned long line, int byte) {
        give(); // the rows before this line first, in order
        undecodable = true;
        if (++bad_lines > MAX_FAILED_ROWS) {
            too_many = true;
            return;
        }
        if (byte == Decoder::CUT) {
            refuse(line,
                   {"the file ends inside a character or a shift of " + shown(decoding->name())});
            return;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(byte) & 0xFFu);
        refuse(line, {std::string("byte ") + hex + " is not " + shown(decoding->name()) + " text"});
    });
    decoding = &decoder;
    auto decoded = [&]() {
        give();
        text.clear();
        given = 0;
    };

    bool read_ok = true, rest_unread = false;
    static char buf[65536];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            error = "cannot read " + where + ": " + std::strerror(errno);
            read_ok = false;
            break;
        }
        if (r == 0)
            break;
        decoder.feed(buf, static_cast<std::size_t>(r), text);
        decoded();
        // Nothing after an unusable header is read, nor after an overlong
        // row or a hundred failing rows or lines that are no text.
        if ((header_seen && !header_ok) || reader.stopped() || too_many) {
            rest_unread = true;
            break;
        }
    }
    if (!stdin_)
        ::close(fd);
    if (!read_ok)
        return fail(io, error);
    if (!rest_unread) {
        decoder.end(text);
        decoded();
    }

    // A file read as UTF-8 for want of a name that looks like UTF-16 without
    // its mark (its every other byte a NUL) is told what to give.
    const std::string utf16 = decoder.by_default() ? decoder.looks_like_utf16() : "";
    const std::string utf16_hint = utf16.empty() ? ""
                                                 : "; " + where +
                                                       " looks like UTF-16 without its byte-order "
                                                       "mark: give --encoding " +
                                                       utf16;
    auto refused = [&](const std::string& why) {
        io.err.put("airticket-records: import refused: " + why + utf16_hint +
                   "; nothing was stored\n");
        return finish(io, PROBLEMS);
    };
    if (undecodable)
        return refused(
            where + " is not " + shown(decoder.name()) + " text (" +
            (too_many ? "more than " + std::to_string(MAX_FAILED_ROWS) +
                            " lines, the rest of the input was not read"
                      : std::to_string(bad_lines) + (bad_lines == 1 ? " line" : " lines")) +
            ")" + (decoder.by_default() && utf16.empty() ? std::string("; ") + kEncodingHint : ""));
    reader.end();
    if (!header_seen) {
        refuse(1, {"no header row"});
        return refused("no header row");
    }
    if (!header_ok)
        return refused("the header row is not usable");
    if (data_rows == 0) {
        io.err.put("airticket-records: " + where + " has no rows; nothing was stored\n");
        return finish(io, PROBLEMS);
    }
    if (failures > 0)
        return refused(std::to_string(failed_rows) + " of " + rows(data_rows) + " failed" +
                       (rest_unread ? ", the rest of the input was not read" : ""));

    // The flights made if they are still missing; then the store takes the
    // data lock, counts the seats and numbers again under it and stores the
    // group all or nothing.
    store::Store& data = store::current();
    const std::string flight_data = data.named(store::Store::Part::FLIGHTS);
    bool made_flights = false;
    if (make_flights) {
        // Told only by the import that made them: several may start at once.
        const store::Store::Create made = data.create_flights();
        if (made == store::Store::Create::FAILED)
            return store_fail(io, data.error() + "; nothing was stored");
        if (!load_flights(flights, error))
            return store_fail(io, error + "; nothing was stored");
        made_flights = made == store::Store::Create::CREATED;
        if (flights.missing)
            return fail(io, "cannot make " + flight_data + "; nothing was stored");
    }
    std::vector<store::Passenger> group(records.size());
    std::memcpy(static_cast<void*>(group.data()), records.data(), records.size() * PASSENGER_SIZE);
    std::size_t at = 0;
    const store::Store::Group result = data.store_group(group, &at);
    switch (result) {
    case store::Store::Group::STORED:
        break;
    case store::Store::Group::FLIGHT_FULL:
    case store::Store::Group::NO_NUMBERS: {
        // Other counters booked meanwhile: the first row that no longer fits.
        const bool full = result == store::Store::Group::FLIGHT_FULL;
        io.err.put(where + ":" + std::to_string(lines[at]) + ": " +
                   (full ? no_seat_left(records[at].slno) : no_number_left()) + "\n");
        return refused("the data changed while it was checked (another counter booked)");
    }
    case store::Store::Group::FAILED:
        if (data.failure() == store::Failure::BUSY) {
            io.err.put("airticket-records: " + data.error() + "; nothing was stored\n");
            return finish(io, status_of(data.failure()));
        }
        // The answer to a database's commit lost: importing again could
        // book everyone twice.
        if (data.failure() == store::Failure::UNKNOWN)
            return store_fail(io, data.error() +
                                      "; the rows may have been stored: look (export, find) "
                                      "before importing them again");
        return store_fail(io, data.error() + "; nothing was stored");
    }
    std::memcpy(static_cast<void*>(records.data()), group.data(), records.size() * PASSENGER_SIZE);

    // Stored: from here on the status says so, whatever becomes of the
    // output.
    if (made_flights)
        io.err.put("airticket-records: " + flight_data +
                   " was missing: made it with the twelve flights of a first start\n");
    for (std::size_t k = 0; k < records.size(); ++k)
        io.out.put(where + ":" + std::to_string(lines[k]) + ": ticket " +
                   std::to_string(records[k].ticketno) + "\n");
    io.err.put("airticket-records: " + rows(records.size()) + " of " + where +
               " stored (fields separated by " + separator_name(reader.separator()) + ")\n");
    if (!io.out.flush()) {
        io.err.put(std::string("airticket-records: cannot write the output: ") +
                   std::strerror(io.out.error()) + "; the rows were stored\n");
        io.err.flush();
        return STORED_UNTOLD;
    }
    io.err.flush();
    return OK;
}

} // namespace rec
