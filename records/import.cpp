// Imports a group of bookings from a CSV file, checked row by row as the
// reservation checks a booking, and stores them all together or not at all.
//
// The input is read as a stream and every row is checked before the data
// lock is taken, against the files as they are then; only the records that
// will be stored are held (at most a seat each).  The store then counts the
// seats and numbers again under its lock and stores the group all or
// nothing (the file store by a new file of the old records and the new ones,
// renamed into place: a kill at any moment leaves the old file or the old
// file with every row).
#include "records/csv.h"
#include "records/data.h"
#include "records/encoding.h"
#include "records/records.h"
#include "records/rows.h"
#include "records/text.h"
#include "store/store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rec {
namespace {

// Names a separator as the report of an import tells it.
const char* separator_name(char sep) {
    return sep == ';' ? "semicolons" : sep == '\t' ? "tabs" : "commas";
}

// Bounds the failing rows: after this many the rest of the input is not read.
constexpr unsigned long MAX_FAILED_ROWS = 100;

// Counts rows in words ("1 row", "2 rows").
std::string rows(unsigned long n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

// What to do with a file that is no UTF-8 text, read without --encoding.
const char kEncodingHint[] = "save it as \"CSV UTF-8\", or give --encoding windows-1252 when a "
                             "spreadsheet saved it in its own 8-bit encoding";

// Runs one import, a step at a time: look at the data as it is, read and
// check the rows, then store the group and report it.  Each step returns
// false when the import ends there, with the status it ends with kept.
class Import {
  public:
    Import(Io& io, const std::string& file, const std::string& encoding)
        : io_(io), file_(file), where_(shown(file)),
          reader_([this](const CsvRow& row) { take_row(row); }),
          decoder_(encoding, [this](unsigned long line, int byte) { bad_byte(line, byte); }) {}

    // Runs the steps in order; returns the import's exit status.
    int run() {
        if (look() && read() && rows_pass() && make_flights() && store())
            report();
        return status_;
    }

  private:
    // Ends the import with `status`; returns false, for a step to return.
    bool end(int status) {
        status_ = status;
        return false;
    }
    // Ends the import as failed, with `what` told.
    bool failed(const std::string& what) { return end(fail(io_, what)); }
    // Ends the import as failed by the store, with `what` told.
    bool store_failed(const std::string& what) { return end(store_fail(io_, what)); }
    // Ends the import refused for `why`: nothing was stored.
    bool refused(const std::string& why) {
        io_.err.put("airticket-records: import refused: " + why + utf16_hint_ +
                    "; nothing was stored\n");
        return end(finish(io_, PROBLEMS));
    }

    bool look();
    bool read();
    bool rows_pass();
    bool make_flights();
    bool store();
    void report();

    void take_row(const CsvRow& row);
    void bad_byte(unsigned long line, int byte);
    void tell(unsigned long line, const std::vector<std::string>& why);
    void give();
    void decoded();

    Io& io_;
    const std::string& file_;
    const std::string where_;
    int status_ = OK;

    Flights flights_;
    bool flights_missing_ = false; // the flights are made when the group is stored
    bool made_flights_ = false;    // this import made them
    Places places_{0};
    RowCheck check_{0};

    CsvReader reader_;
    bool header_seen_ = false, header_ok_ = false;
    unsigned long failures_ = 0, failed_rows_ = 0, data_rows_ = 0;
    std::vector<PASSANGER> records_; // while no row has failed
    std::vector<unsigned long> lines_;
    std::vector<std::string> reasons_;

    Decoder decoder_;
    std::string text_;      // the text of the block being decoded
    std::size_t given_ = 0; // of it, what the reader has had
    bool undecodable_ = false, too_many_ = false, rest_unread_ = false;
    unsigned long bad_lines_ = 0;
    std::string utf16_;      // the UTF-16 that a file without its mark looks like
    std::string utf16_hint_; // what a refusal then says to give
};

// Looks at the flights and the passengers as they are now; a folder without
// a flight file gets the flights of the program's first start, made only
// when the group is stored.
bool Import::look() {
    std::string error;
    if (!load_flights(flights_, error))
        return store_failed(error + "; nothing was stored");
    flights_missing_ = flights_.missing;
    const std::size_t flights = flights_missing_ ? FLIGHTS : flights_.list.size();
    places_ = Places(flights);
    if (!scan_passengers([&](const PASSANGER& p, unsigned long long) { places_.count(p); }, error))
        return store_failed(error + "; nothing was stored");
    check_ = RowCheck(flights);
    return true;
}

// Writes each reason of the row on `line`, and counts them.
void Import::tell(unsigned long line, const std::vector<std::string>& why) {
    for (const std::string& r : why) {
        std::string said = where_;
        said.append(":").append(std::to_string(line)).append(": ").append(r).append("\n");
        io_.err.put(said);
    }
    failures_ += why.size();
}

// Checks a row the reader gives: the header first, then each row, kept while
// no row has failed.
void Import::take_row(const CsvRow& row) {
    reasons_.clear();
    if (!header_seen_) {
        header_seen_ = true;
        header_ok_ = check_.header(row, reasons_);
        tell(row.line, reasons_);
        return;
    }
    if (!header_ok_)
        return;
    ++data_rows_;
    PASSANGER p;
    check_.row(row, p, places_, reasons_);
    if (!reasons_.empty()) {
        tell(row.line, reasons_);
        records_ = std::vector<PASSANGER>();
        lines_ = std::vector<unsigned long>();
        // No group can be stored now: the rest of a long input is not
        // read, an endless one would be read without end.
        if (++failed_rows_ >= MAX_FAILED_ROWS)
            reader_.stop();
    } else if (failures_ == 0) {
        records_.push_back(p);
        lines_.push_back(row.line);
    }
}

// Gives the reader the text decoded since it was last given some, unless
// a byte that is no text has been met.
void Import::give() {
    if (!undecodable_ && text_.size() > given_)
        reader_.feed(text_.data() + given_, text_.size() - given_);
    given_ = text_.size();
}

// Tells a line with a byte that is no text of the encoding; from it on, no
// row is read (it would be refused for that byte again): the rest is only
// decoded, to tell each line with such a byte, up to a hundred of them.
void Import::bad_byte(unsigned long line, int byte) {
    give(); // the rows before this line first, in order
    undecodable_ = true;
    if (++bad_lines_ > MAX_FAILED_ROWS) {
        too_many_ = true;
        return;
    }
    if (byte == Decoder::CUT) {
        tell(line, {"the file ends inside a character or a shift of " + shown(decoder_.name())});
        return;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(byte) & 0xFFu);
    tell(line, {std::string("byte ") + hex + " is not " + shown(decoder_.name()) + " text"});
}

// Gives the reader the rest of a decoded block and starts the next.
void Import::decoded() {
    give();
    text_.clear();
    given_ = 0;
}

// Reads the input, turned into UTF-8 before the reader sees it, and checks
// its rows as they end.
bool Import::read() {
    const bool stdin_ = file_ == "-";
    const int fd =
        stdin_ ? io_.in_fd : ::openat(io_.folder_fd, file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failed("cannot read " + where_ + ": " + std::strerror(errno));
    std::string error;
    bool read_ok = true;
    static char buf[65536];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            error = "cannot read " + where_ + ": " + std::strerror(errno);
            read_ok = false;
            break;
        }
        if (r == 0)
            break;
        decoder_.feed(buf, static_cast<std::size_t>(r), text_);
        decoded();
        // Nothing after an unusable header is read, nor after an overlong
        // row or a hundred failing rows or lines that are no text.
        if ((header_seen_ && !header_ok_) || reader_.stopped() || too_many_) {
            rest_unread_ = true;
            break;
        }
    }
    if (!stdin_)
        ::close(fd);
    if (!read_ok)
        return failed(error);
    if (!rest_unread_) {
        decoder_.end(text_);
        decoded();
    }
    return true;
}

// Refuses the import unless the input was text, had a usable header and
// rows, and every row passed.
bool Import::rows_pass() {
    // A file read as UTF-8 for want of a name that looks like UTF-16 without
    // its mark (its every other byte a NUL) is told what to give.
    utf16_ = decoder_.by_default() ? decoder_.looks_like_utf16() : "";
    if (!utf16_.empty())
        utf16_hint_ = "; " + where_ +
                      " looks like UTF-16 without its byte-order mark: give --encoding " + utf16_;
    if (undecodable_)
        return refused(
            where_ + " is not " + shown(decoder_.name()) + " text (" +
            (too_many_ ? "more than " + std::to_string(MAX_FAILED_ROWS) +
                             " lines, the rest of the input was not read"
                       : std::to_string(bad_lines_) + (bad_lines_ == 1 ? " line" : " lines")) +
            ")" +
            (decoder_.by_default() && utf16_.empty() ? std::string("; ") + kEncodingHint : ""));
    reader_.end();
    if (!header_seen_) {
        tell(1, {"no header row"});
        return refused("no header row");
    }
    if (!header_ok_)
        return refused("the header row is not usable");
    if (data_rows_ == 0) {
        io_.err.put("airticket-records: " + where_ + " has no rows; nothing was stored\n");
        return end(finish(io_, PROBLEMS));
    }
    if (failures_ > 0)
        return refused(std::to_string(failed_rows_) + " of " + rows(data_rows_) + " failed" +
                       (rest_unread_ ? ", the rest of the input was not read" : ""));
    return true;
}

// Makes the flights if they are still missing.
bool Import::make_flights() {
    if (!flights_missing_)
        return true;
    store::Store& data = store::current();
    // Told only by the import that made them: several may start at once.
    const store::Store::Create made = data.create_flights();
    if (made == store::Store::Create::FAILED)
        return store_failed(data.error() + "; nothing was stored");
    std::string error;
    if (!load_flights(flights_, error))
        return store_failed(error + "; nothing was stored");
    made_flights_ = made == store::Store::Create::CREATED;
    if (flights_.missing)
        return failed("cannot make " + data.named(store::Store::Part::FLIGHTS) +
                      "; nothing was stored");
    return true;
}

// Stores the group: the store takes the data lock, counts the seats and
// numbers again under it and stores the group all or nothing.
bool Import::store() {
    store::Store& data = store::current();
    std::vector<store::Passenger> group(records_.size());
    std::memcpy(static_cast<void*>(group.data()), records_.data(),
                records_.size() * PASSENGER_SIZE);
    std::size_t at = 0;
    const store::Store::Group result = data.store_group(group, &at);
    switch (result) {
    case store::Store::Group::STORED:
        break;
    case store::Store::Group::FLIGHT_FULL:
    case store::Store::Group::NO_NUMBERS: {
        // Other counters booked meanwhile: the first row that no longer fits.
        const bool full = result == store::Store::Group::FLIGHT_FULL;
        io_.err.put(where_ + ":" + std::to_string(lines_[at]) + ": " +
                    (full ? no_seat_left(records_[at].slno) : no_number_left()) + "\n");
        return refused("the data changed while it was checked (another counter booked)");
    }
    case store::Store::Group::FAILED:
        if (data.failure() == store::Failure::BUSY) {
            io_.err.put("airticket-records: " + data.error() + "; nothing was stored\n");
            return end(finish(io_, status_of(data.failure())));
        }
        // The answer to a database's commit lost: importing again could
        // book everyone twice.
        if (data.failure() == store::Failure::UNKNOWN)
            return store_failed(data.error() +
                                "; the rows may have been stored: look (export, find) "
                                "before importing them again");
        return store_failed(data.error() + "; nothing was stored");
    }
    std::memcpy(static_cast<void*>(records_.data()), group.data(),
                records_.size() * PASSENGER_SIZE);
    return true;
}

// Tells what was stored: from here on the status says stored, whatever
// becomes of the output.
void Import::report() {
    if (made_flights_)
        io_.err.put("airticket-records: " + store::current().named(store::Store::Part::FLIGHTS) +
                    " was missing: made it with the twelve flights of a first start\n");
    for (std::size_t k = 0; k < records_.size(); ++k)
        io_.out.put(where_ + ":" + std::to_string(lines_[k]) + ": ticket " +
                    std::to_string(records_[k].ticketno) + "\n");
    io_.err.put("airticket-records: " + rows(records_.size()) + " of " + where_ +
                " stored (fields separated by " + separator_name(reader_.separator()) + ")\n");
    if (!io_.out.flush()) {
        io_.err.put(std::string("airticket-records: cannot write the output: ") +
                    std::strerror(io_.out.error()) + "; the rows were stored\n");
        io_.err.flush();
        status_ = STORED_UNTOLD;
        return;
    }
    io_.err.flush();
    status_ = OK;
}

} // namespace

int import(Io& io, const std::string& file, const std::string& encoding) {
    return Import(io, file, encoding).run();
}

} // namespace rec
