#include "filestore/file_store.h"

#include "filestore/journal_file.h"
#include "os/crc32c.h"
#include "os/fileio.h"
#include "os/frames.h"
#include "os/lock.h"
#include "os/signals.h"
#include "passanger/passanger.h"
#include "passanger/rules.h"
#include "store/journal.h"
#include "ticket/ticket.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace filestore {

namespace {
bool g_journaling = true;
} // namespace

void set_journaling(bool on) { g_journaling = on; }

using store::Flight;
using store::Passenger;
using store::Read;

namespace {

// A 16-bit field of a passenger record in place, at its offset in PASSANGER.
std::int16_t field_at(const char* rec, std::size_t offset) {
    std::int16_t v;
    std::memcpy(&v, rec + offset, sizeof v);
    return v;
}
void set_field(char* rec, std::size_t offset, std::int16_t v) {
    std::memcpy(rec + offset, &v, sizeof v);
}

const std::size_t TICKETNO_AT = offsetof(PASSANGER, ticketno);
const std::size_t SLNO_AT = offsetof(PASSANGER, slno);
const std::size_t NAME_AT = offsetof(PASSANGER, name);
const std::size_t ADDRESS_AT = offsetof(PASSANGER, address);

// A walk that may have missed records: the file is there but could not be
// opened, or a read went wrong before its end.
bool incomplete(const fio::RecordReader& file) {
    return (!file.opened() && !file.missing()) || file.failed();
}

Read how_read(const fio::RecordReader& file) {
    if (incomplete(file))
        return Read::FAILED;
    return file.missing() ? Read::MISSING : Read::READ;
}

std::string read_error(const char* path, int err) {
    return std::string("cannot read ") + path + ": " + fio::reason(err);
}

// What an errno tells as a kind: the data may not be changed (or read)
// here, for what it is or how it may be used (permissions, a read-only file
// system, no regular file, another hard link, links that loop), or it could
// not be read or written whole.
store::Failure kind_of(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EINVAL:
    case EMLINK:
    case ELOOP:
        return store::Failure::REFUSED;
    default:
        return store::Failure::IO;
    }
}

// `what`, with the system's reason where the step that failed left one.
std::string with_reason(std::string what, int err) {
    if (err != 0)
        what += ": " + fio::reason(err);
    return what;
}

// Every whole passenger record, where the reader holds it, to `look`, which
// returns true to stop there; that record is returned.  At the end
// (nullptr) `left`, where given, is left as if every record had been read
// over it: the scans copy only the record they keep.
template <class Look> const char* scan(fio::RecordReader& file, Passenger* left, Look look) {
    std::size_t n;
    while (const char* rec = file.records(n))
        for (const char* end = rec + n * PASSENGER_SIZE; rec != end; rec += PASSENGER_SIZE)
            if (look(rec))
                return rec;
    if (left)
        file.leave_last(left);
    return nullptr;
}

} // namespace

class FileStore::Reader : public fio::RecordReader {
  public:
    Reader(FileStore& store, const char* path, std::size_t recsize, int flags = 0)
        : RecordReader(store.dir_, path, recsize, flags), store_(store) {}
    Reader(FileStore& store, int fd, std::size_t recsize)
        : RecordReader(fd, recsize), store_(store) {}
    ~Reader() {
        if (failed())
            ++store_.read_failures_;
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

  private:
    FileStore& store_;
};

template <class R> R FileStore::read_as(const fio::RecordReader& file, int open_error, R result) {
    if (!incomplete(file))
        return result;
    const int err = file.opened() ? errno : open_error;
    return fail(result, kind_of(err), read_error(PASSENGER_FILE, err));
}

template <class R> R FileStore::locked(const fio::DataLock& lock, R result, std::string what) {
    if (lock.busy())
        return fail(result, store::Failure::BUSY, "the data is locked by another program");
    return fail(result, kind_of(lock.error()), with_reason(std::move(what), lock.error()));
}

template <class R> R FileStore::journal_failed(const JournalFile& j, R result) {
    const int err = j.errnum();
    return fail(result, err != 0 ? kind_of(err) : store::Failure::IO, j.error());
}

bool FileStore::open_journal(const fio::DataLock& lock, std::unique_ptr<JournalFile>& j) {
    j.reset();
    if (!g_journaling)
        return true;
    j = std::make_unique<JournalFile>(*journal_, lock);
    // An entry that leaves the passenger file as it found it made its
    // change to the flights: the first start's are there, a copy's are
    // those the entry holds.
    j->flights_made = [this](const store::JournalEntry& e) {
        Reader file(*this, FLIGHT_FILE, FLIGHT_SIZE);
        if (e.operation == store::Operation::FIRST_FLIGHTS)
            return file.opened();
        std::string now;
        std::size_t n;
        while (const char* recs = file.records(n))
            now.append(recs, n * FLIGHT_SIZE);
        return !file.failed() && now.size() == e.flights_added.size() * FLIGHT_SIZE &&
               std::memcmp(now.data(), e.flights_added.data(), now.size()) == 0;
    };
    if (j->open(true) != JournalFile::Open::OPEN)
        return journal_failed(*j, false);
    return true;
}

bool FileStore::sum_data(const fio::DataLock& lock, DataSum& sum) {
    Reader file(*this, lock.target().c_str(), PASSENGER_SIZE, O_NOFOLLOW);
    const int open_error = errno;
    if (!file.opened() && !file.missing())
        return fail(false, kind_of(open_error), read_error(PASSENGER_FILE, open_error));
    std::size_t n;
    while (const char* recs = file.records(n))
        sum.whole(recs, n * PASSENGER_SIZE);
    if (file.failed())
        return fail(false, kind_of(errno),
                    with_reason(std::string("cannot read ") + PASSENGER_FILE + " whole", errno));
    sum.finish(file);
    return true;
}

std::string FileStore::describe() const { return "the files of the current folder"; }

std::string FileStore::named(Part part, unsigned long long place) const {
    if (part == Part::LEFTOVERS)
        return describe();
    if (part == Part::JOURNAL)
        return place > 0 ? "entry " + std::to_string(place) : JOURNAL_FILE;
    if (place > 0)
        return "record " + std::to_string(place);
    return part == Part::FLIGHTS ? FLIGHT_FILE : PASSENGER_FILE;
}

unsigned long FileStore::read_failures() const { return read_failures_; }

// ---- flights -----------------------------------------------------------------

Read FileStore::flights(std::vector<Flight>& out) {
    const Operation op(*this, store::op::FLIGHTS);
    out.clear();
    Reader file(*this, FLIGHT_FILE, FLIGHT_SIZE);
    return flights_of(file, errno, out);
}

Read FileStore::flights_of(Reader& file, int open_error, std::vector<Flight>& out) {
    if (!file.opened() && !file.missing())
        return fail(Read::FAILED, kind_of(open_error), read_error(FLIGHT_FILE, open_error));
    std::size_t n;
    while (const char* rec = file.records(n)) {
        const Flight* f = reinterpret_cast<const Flight*>(rec);
        out.insert(out.end(), f, f + n);
    }
    if (file.failed())
        return fail(Read::FAILED, kind_of(errno), read_error(FLIGHT_FILE, errno));
    return file.missing() ? Read::MISSING : Read::READ;
}

FileStore::Create FileStore::create_flights() {
    const Operation op(*this, store::op::CREATE_FLIGHTS);
    // Another copy starting at the same moment must not create it twice.
    // The passenger file's lock comes first, as for a load: the journal is
    // written under it.
    fio::DataLock data_lock(dir_, PASSENGER_FILE);
    if (!data_lock.held())
        return locked(data_lock, Create::FAILED, std::string("cannot read ") + PASSENGER_FILE);
    fio::DataLock lock(dir_, FLIGHT_FILE);
    if (!lock.held())
        return locked(lock, Create::FAILED, std::string("cannot read ") + FLIGHT_FILE);
    {
        // The file the lock resolved, looked at once.
        Reader probe(*this, lock.target().c_str(), FLIGHT_SIZE, O_NOFOLLOW);
        // A file that exists, whatever its length, contents or permissions,
        // is left alone.
        if (probe.opened() || !probe.missing())
            return Create::THERE;
    }
    // All twelve flights go into a new file that is renamed into place, so a
    // failure can never leave a short flight file behind; and only while
    // there is still no file there.
    std::vector<Flight> made_flights;
    for (const DefaultFlight& f : DEFAULT_FLIGHTS) {
        TICKET t;
        t.fill(f.fltno, f.from, f.to, f.eco, f.exe);
        Flight made;
        std::memcpy(made.bytes, &t, FLIGHT_SIZE);
        made_flights.push_back(made);
    }
    const std::string cannot = std::string("cannot create ") + FLIGHT_FILE;
    const struct stat none {};
    fio::NewFile fresh;
    errno = 0;
    if (!fresh.make(lock, none, [&made_flights](fio::Writer& w) {
            return w.put(made_flights.data(), made_flights.size() * FLIGHT_SIZE);
        }))
        return fail(Create::FAILED, kind_of(fresh.error()), with_reason(cannot, fresh.error()));
    // The entry, synced, before the flight file is renamed into place; the
    // passenger file is only summed.
    std::unique_ptr<JournalFile> journal;
    if (!open_journal(data_lock, journal))
        return Create::FAILED;
    if (journal) {
        DataSum sum(journal->mark());
        if (!sum_data(data_lock, sum))
            return Create::FAILED;
        if (!journal->settle(sum, true))
            return journal_failed(*journal, Create::FAILED);
        store::JournalEntry e;
        journal->begin(e, sum.state());
        e.operation = store::Operation::FIRST_FLIGHTS;
        e.flights_added = made_flights;
        e.data_size = sum.state().size;
        e.data_crc = sum.state().crc;
        if (!journal->write({e}))
            return journal_failed(*journal, Create::FAILED);
    }
    if (!fresh.place()) {
        const int why = fresh.error();
        if (journal)
            journal->take_back();
        return fail(Create::FAILED, kind_of(why), with_reason(cannot, why));
    }
    return Create::CREATED;
}

bool FileStore::append_one(const char* file, const void* bytes, std::size_t size,
                           const char* what) {
    fio::FileGuard guard;
    const fio::DataLock lock(dir_, file);
    if (!lock.held())
        return locked(lock, false, std::string(what) + file);
    errno = 0;
    if (fio::append_records(lock, bytes, 1, size))
        return true;
    const int why = errno;
    return fail(false, kind_of(why), with_reason(std::string(what) + file, why));
}

bool FileStore::add_flight(const Flight& f) {
    const Operation op(*this, store::op::ADD_FLIGHT);
    return append_one(FLIGHT_FILE, f.bytes, FLIGHT_SIZE, "cannot store a flight in ");
}

// ---- passengers: reads ---------------------------------------------------------

Read FileStore::passengers(const std::function<bool(const Passenger*, std::size_t)>& visit) {
    const Operation op(*this, store::op::PASSENGERS);
    Reader file(*this, PASSENGER_FILE, PASSENGER_SIZE);
    const int open_error = errno;
    if (!file.opened() && !file.missing())
        return fail(Read::FAILED, kind_of(open_error), read_error(PASSENGER_FILE, open_error));
    std::size_t n;
    while (const char* rec = file.records(n))
        if (!visit(reinterpret_cast<const Passenger*>(rec), n))
            return Read::READ;
    if (file.failed())
        return fail(Read::FAILED, kind_of(errno), read_error(PASSENGER_FILE, errno));
    return file.missing() ? Read::MISSING : Read::READ;
}

std::int16_t FileStore::last_ticketno(Passenger* left, Read* how) {
    const Operation op(*this, store::op::LAST_TICKETNO);
    std::int16_t count = 0;
    Reader file(*this, PASSENGER_FILE, PASSENGER_SIZE);
    const int open_error = errno;
    std::size_t n;
    while (const char* recs = file.records(n))
        count = field_at(recs + (n - 1) * PASSENGER_SIZE, TICKETNO_AT);
    if (left)
        file.leave_last(left);
    if (how)
        *how = how_read(file);
    return read_as(file, open_error, count);
}

std::int16_t FileStore::seats(std::int16_t sno, Passenger* left, Read* how) {
    const Operation op(*this, store::op::SEATS);
    unsigned long count = 0;
    Reader file(*this, PASSENGER_FILE, PASSENGER_SIZE);
    const int open_error = errno;
    scan(file, left, [&](const char* rec) {
        count += field_at(rec, SLNO_AT) == sno;
        return false;
    });
    if (how)
        *how = how_read(file);
    // The count stops at the highest a 16-bit number holds.
    return read_as(file, open_error,
                   static_cast<std::int16_t>(std::min<unsigned long>(count, INT16_MAX)));
}

FileStore::Found FileStore::first_of(std::int16_t tno, Passenger& out) {
    const Operation op(*this, store::op::FIRST_OF);
    Reader file(*this, PASSENGER_FILE, PASSENGER_SIZE);
    const int open_error = errno;
    const char* found =
        scan(file, &out, [tno](const char* rec) { return field_at(rec, TICKETNO_AT) == tno; });
    if (found) {
        std::memcpy(out.bytes, found, PASSENGER_SIZE);
        return Found::FOUND;
    }
    return read_as(file, open_error, incomplete(file) ? Found::FAILED : Found::NONE);
}

int FileStore::next_ticketno(Passenger* left, Read* how) {
    const Operation op(*this, store::op::NEXT_TICKETNO);
    rules::Numbers numbers;
    Reader file(*this, PASSENGER_FILE, PASSENGER_SIZE);
    const int open_error = errno;
    scan(file, left, [&numbers](const char* rec) {
        numbers.add(field_at(rec, TICKETNO_AT));
        return false;
    });
    if (how)
        *how = how_read(file);
    return read_as(file, open_error, numbers.next());
}

// ---- passengers: changes -------------------------------------------------------

bool FileStore::add_passenger(const Passenger& p) {
    const Operation op(*this, store::op::ADD_PASSENGER);
    return append_one(PASSENGER_FILE, p.bytes, PASSENGER_SIZE, "cannot store the record in ");
}

FileStore::Booking FileStore::book(Passenger& p, Passenger* left) {
    const Operation op(*this, store::op::BOOK);
    fio::FileGuard guard;
    fio::DataLock lock(dir_, PASSENGER_FILE);
    if (!lock.held())
        return locked(lock, Booking::NOT_SAVED, std::string("cannot read ") + PASSENGER_FILE);
    std::unique_ptr<JournalFile> journal;
    if (!open_journal(lock, journal))
        return Booking::NOT_SAVED;
    // One scan under the lock for both the number and the seats, of the
    // file the lock resolved; the record goes into that same file.  The
    // same scan sums the file for the journal.
    const std::int16_t sno = field_at(p.bytes, SLNO_AT);
    rules::Numbers numbers;
    int seats = 0;
    struct stat was {};
    DataSum sum(journal ? journal->mark() : NO_MARK);
    {
        Reader file(*this, lock.target().c_str(), PASSENGER_SIZE, O_NOFOLLOW);
        if (file.opened())
            was = file.info();
        std::size_t n;
        while (const char* recs = file.records(n)) {
            if (journal)
                sum.whole(recs, n * PASSENGER_SIZE);
            for (const char *rec = recs, *end = recs + n * PASSENGER_SIZE; rec != end;
                 rec += PASSENGER_SIZE) {
                numbers.add(field_at(rec, TICKETNO_AT));
                seats += field_at(rec, SLNO_AT) == sno;
            }
        }
        if (left)
            file.leave_last(left);
        if (incomplete(file))
            return fail(
                Booking::NOT_SAVED, kind_of(errno),
                with_reason(std::string("cannot read ") + PASSENGER_FILE + " whole", errno));
        sum.finish(file);
    }
    const int next = numbers.next();
    switch (rules::admit(next, seats)) {
    case rules::Admission::ADMITTED:
        break;
    case rules::Admission::NO_NUMBERS:
        return Booking::NO_NUMBERS;
    case rules::Admission::FLIGHT_FULL:
        return Booking::FLIGHT_FULL;
    }
    // Settled once the booking is to be stored: a refusal leaves the files
    // as they are (a booking's torn record, which settling cuts off, is no
    // record of the count above).
    if (journal && !journal->settle(sum, true))
        return journal_failed(*journal, Booking::NOT_SAVED);
    Passenger numbered = p;
    set_field(numbered.bytes, TICKETNO_AT, static_cast<std::int16_t>(next));
    if (journal) {
        // The entry first, synced: the append cuts off any trailing piece
        // and adds the record to the whole records.
        store::JournalEntry e;
        journal->begin(e, sum.state());
        e.operation = store::Operation::BOOK;
        e.sno = sno;
        e.tickets = {static_cast<std::int16_t>(next)};
        e.added = {numbered};
        e.data_size = sum.records().size + PASSENGER_SIZE;
        e.data_crc = fio::crc32c_more(sum.records().crc, numbered.bytes, PASSENGER_SIZE);
        if (!journal->write({e}))
            return journal_failed(*journal, Booking::NOT_SAVED);
    }
    errno = 0;
    if (!fio::append_records(lock, was, numbered.bytes, 1, PASSENGER_SIZE)) {
        const int why = errno;
        if (journal)
            journal->take_back();
        return fail(Booking::NOT_SAVED, kind_of(why),
                    with_reason(std::string("cannot store the record in ") + PASSENGER_FILE, why));
    }
    p = numbered;
    return Booking::BOOKED;
}

// Both deletions: pass one copies the records to keep into the scratch file
// and syncs it; pass two copies them from there into a new passenger file,
// which replaces the old one only once it is whole and synced.  Should any
// step fail, PASS.DAT keeps every record it had.  Every record copied has
// zeros behind its name's and address's terminators.
//
// The passenger file is the one the lock resolved, read once; the scratch
// file is made without a name and read back through its own descriptor, and
// becomes temp.dat only once it is whole.  The new file replaces the file
// read, and only while the name still holds it.
template <class Drop>
FileStore::Removed FileStore::rewrite(Drop drop, Passenger* left, const struct stat* seen,
                                      store::JournalEntry* entry) {
    const auto failed = [this](store::Failure why) {
        const int err = errno;
        return fail(Removed::FAILED, why == store::Failure::IO ? kind_of(err) : why,
                    with_reason(std::string("cannot rewrite ") + PASSENGER_FILE, err));
    };
    errno = 0;
    fio::FileGuard guard;
    // Both passes and the rename under one lock: no other copy appends or
    // rewrites between the read of a record and its replacement.
    fio::DataLock lock(dir_, PASSENGER_FILE);
    if (!lock.held())
        return locked(lock, Removed::FAILED, std::string("cannot read ") + PASSENGER_FILE);
    const std::string& target = lock.target();
    // The scratch file's name must not be the passenger file's own or one of
    // the links that lead to it (PASS.DAT -> temp.dat): the scratch would
    // take the data's place.  A file that may not be replaced (another hard
    // link, one this user may not write, not a regular file) is refused
    // before anything is written.
    if (fio::is_data_name(dir_, SCRATCH_FILE, lock.names()) ||
        !fio::drop_scratch_name(dir_, SCRATCH_FILE, target.c_str()) ||
        !fio::may_replace(dir_, target.c_str()))
        return failed(store::Failure::REFUSED);
    std::unique_ptr<JournalFile> journal;
    if (entry && !open_journal(lock, journal))
        return Removed::FAILED;
    bool found = false;
    unsigned long kept = 0;
    Passenger last; // the last record kept
    fio::Scratch temp;
    struct stat was {}; // the passenger file read (st_nlink 0: none)
    // The file as pass one finds it, and as the records kept leave it.
    DataSum sum(journal ? journal->mark() : NO_MARK);
    std::uint32_t kept_crc = 0;
    std::vector<Passenger> removed;
    {
        Reader file(*this, target.c_str(), PASSENGER_SIZE, O_NOFOLLOW);
        // A missing file is an empty one; a file that is there but cannot be
        // read must not be replaced by an empty one.
        if (!file.opened() && !file.missing())
            return failed(store::Failure::IO);
        if (file.opened()) {
            was = file.info();
            if (was.st_nlink == 0)
                return failed(store::Failure::IO);
        }
        // The caller's own read of the file was of this same file.
        if (seen &&
            ((seen->st_nlink != 0) != (was.st_nlink != 0) ||
             (was.st_nlink != 0 && (seen->st_dev != was.st_dev || seen->st_ino != was.st_ino))))
            return failed(store::Failure::IO);
        // The copy is no more open to others than the passenger file.
        const mode_t mode = file.opened() ? (file.info().st_mode & 0666) : 0666;
        if (!temp.make(".", SCRATCH_FILE, mode, AT_FDCWD, dir_))
            return failed(store::Failure::IO);
        bool ok = true;
        {
            auto w = std::make_unique<fio::Writer>(temp.fd());
            std::size_t n;
            const char* rec = nullptr;
            while (ok && (rec = file.records(n)) != nullptr) {
                if (journal)
                    sum.whole(rec, n * PASSENGER_SIZE);
                for (const char* end = rec + n * PASSENGER_SIZE; ok && rec != end;
                     rec += PASSENGER_SIZE) {
                    if (drop(rec)) {
                        found = true;
                        if (journal)
                            removed.push_back(*reinterpret_cast<const Passenger*>(rec));
                        continue;
                    }
                    std::memcpy(last.bytes, rec, PASSENGER_SIZE);
                    rules::clear_spare(last.bytes + NAME_AT, sizeof PASSANGER::name);
                    rules::clear_spare(last.bytes + ADDRESS_AT, sizeof PASSANGER::address);
                    ok = w->put(last.bytes, PASSENGER_SIZE);
                    if (journal)
                        kept_crc = fio::crc32c_more(kept_crc, last.bytes, PASSENGER_SIZE);
                    ++kept;
                }
            }
            // With nothing kept the object is left as the walk leaves it.
            if (ok && left && kept == 0)
                file.leave_last(left);
            ok = ok && !file.failed() && w->flush();
            if (ok)
                sum.finish(file);
        }
        ok = ok && fio::sys().fsync(temp.fd()) == 0;
        // temp.dat now names the copy, whatever was under the name before (a
        // link is replaced, never followed).  The old one goes first: a
        // rename over a file makes some file systems write the new one out
        // at once, which this copy has no need of.
        ok = ok && (fio::sys().unlinkat(dir_, SCRATCH_FILE) == 0 || errno == ENOENT);
        if (!ok || !temp.place(SCRATCH_FILE))
            return failed(store::Failure::IO);
    }
    if (journal) {
        if (!journal->settle(sum, true))
            return journal_failed(*journal, Removed::FAILED);
        // The entry first, synced, for a rewrite that changes the file: one
        // that removes nothing may still drop a trailing piece or clear the
        // bytes behind the texts.
        const DataState after{static_cast<std::uint64_t>(kept) * PASSENGER_SIZE, kept_crc};
        if (found || after != sum.state()) {
            journal->begin(*entry, sum.state());
            entry->removed = std::move(removed);
            if (entry->sno == 0 && !entry->removed.empty())
                entry->sno = field_at(entry->removed.front().bytes, SLNO_AT);
            if (entry->tickets.empty()) {
                std::set<std::int16_t> seen_tno;
                for (const Passenger& r : entry->removed)
                    if (seen_tno.insert(field_at(r.bytes, TICKETNO_AT)).second)
                        entry->tickets.push_back(field_at(r.bytes, TICKETNO_AT));
            }
            entry->data_size = after.size;
            entry->data_crc = after.crc;
            if (!journal->write({*entry}))
                return journal_failed(*journal, Removed::FAILED);
        }
    }
    const bool ok = fio::replace_file(lock, was, [this, kept, &temp](fio::Writer& w) {
        // Read back through the scratch file's own descriptor: whatever is
        // done to the name meanwhile, this is the copy pass one made.
        Reader copy(*this, temp.fd(), PASSENGER_SIZE);
        unsigned long copied = 0;
        std::size_t n;
        while (const char* recs = copy.records(n)) {
            if (!w.put(recs, n * PASSENGER_SIZE))
                return false;
            copied += n;
        }
        // Exactly what pass one kept, or nothing at all: a trailing piece
        // there is no record of it.
        return !copy.failed() && copied == kept;
    });
    // The copy was only read: once the passenger file is replaced, how its
    // close goes changes nothing.
    temp.close();
    if (!ok) {
        const int why = errno;
        if (journal)
            journal->take_back();
        errno = why;
        return failed(store::Failure::IO);
    }
    if (left && kept > 0)
        *left = last;
    return found ? Removed::REMOVED : Removed::NONE;
}

namespace {
// Copies every whole record of `old` into `w`, summing them into `sum`
// (where given) and counting the numbers they carry and each flight's
// records; false when a write fails.  A read that fails ends the walk, as
// old.failed() tells.
bool copy_counting(fio::RecordReader& old, fio::Writer& w, DataSum* sum, rules::Numbers& numbers,
                   std::vector<long long>& seats) {
    std::size_t n;
    while (const char* recs = old.records(n)) {
        if (sum)
            sum->whole(recs, n * PASSENGER_SIZE);
        for (const char *rec = recs, *end = recs + n * PASSENGER_SIZE; rec != end;
             rec += PASSENGER_SIZE) {
            numbers.add(field_at(rec, TICKETNO_AT));
            ++seats[static_cast<std::uint16_t>(field_at(rec, SLNO_AT))];
        }
        if (!w.put(recs, n * PASSENGER_SIZE))
            return false;
    }
    return true;
}

// The entry of a cancellation of ticket `tno`.
store::JournalEntry cancel_entry(std::int16_t tno) {
    store::JournalEntry e;
    e.operation = store::Operation::CANCEL;
    e.tickets = {tno};
    return e;
}
} // namespace

FileStore::Removed FileStore::remove_ticket(std::int16_t tno, Passenger* left) {
    const Operation op(*this, store::op::REMOVE_TICKET);
    store::JournalEntry e = cancel_entry(tno);
    return rewrite([tno](const char* rec) { return field_at(rec, TICKETNO_AT) == tno; }, left,
                   nullptr, &e);
}

FileStore::Removed FileStore::remove_flight(std::int16_t sno, Passenger* left) {
    const Operation op(*this, store::op::REMOVE_FLIGHT);
    store::JournalEntry e;
    e.operation = store::Operation::DELETE_FLIGHT;
    e.sno = sno;
    return rewrite([sno](const char* rec) { return field_at(rec, SLNO_AT) == sno; }, left, nullptr,
                   &e);
}

FileStore::Found FileStore::first_locked(const fio::DataLock& lock, std::int16_t tno,
                                         Passenger& out, struct stat& seen) {
    Reader file(*this, lock.target().c_str(), PASSENGER_SIZE, O_NOFOLLOW);
    if (file.opened())
        seen = file.info();
    const char* found =
        scan(file, nullptr, [tno](const char* rec) { return field_at(rec, TICKETNO_AT) == tno; });
    if (!found && incomplete(file))
        return fail(Found::FAILED, kind_of(errno),
                    with_reason(std::string("cannot read ") + PASSENGER_FILE + " whole", errno));
    if (!found)
        return Found::NONE;
    std::memcpy(out.bytes, found, PASSENGER_SIZE);
    return Found::FOUND;
}

FileStore::Cancel FileStore::remove_shown(std::int16_t tno, const Passenger& shown,
                                          Passenger* left) {
    const Operation op(*this, store::op::REMOVE_SHOWN);
    fio::FileGuard guard;
    fio::DataLock lock(dir_, PASSENGER_FILE);
    if (!lock.held())
        return locked(lock, Cancel::FAILED, std::string("cannot read ") + PASSENGER_FILE);
    // The file looked at is the one the lock resolved, and the deletion
    // replaces that same file or nothing.
    struct stat seen {};
    Passenger now;
    const Found found = first_locked(lock, tno, now, seen);
    if (found == Found::FAILED)
        return Cancel::FAILED;
    if (found == Found::NONE || std::memcmp(now.bytes, shown.bytes, PASSENGER_SIZE) != 0)
        return Cancel::CHANGED;
    store::JournalEntry e = cancel_entry(tno);
    const Removed removed = rewrite(
        [tno](const char* rec) { return field_at(rec, TICKETNO_AT) == tno; }, left, &seen, &e);
    return removed == Removed::FAILED ? Cancel::FAILED : Cancel::REMOVED;
}

FileStore::Group FileStore::store_group(std::vector<Passenger>& group, std::size_t* refused_at) {
    const Operation op(*this, store::op::STORE_GROUP);
    fio::FileGuard guard;
    // From the count until the records are stored the data is the group's
    // own: the seats and the numbers counted cannot change under it.
    fio::DataLock lock(dir_, PASSENGER_FILE);
    if (!lock.held())
        return locked(lock, Group::FAILED, std::string("cannot read ") + PASSENGER_FILE);
    // The file the lock resolved is the one read and the one replaced, and
    // only while it is still the file read: a new file of the old records
    // and the group's, renamed into place, so that a kill at any moment
    // leaves the old file or the old file with every record of the group.
    std::unique_ptr<JournalFile> journal;
    if (!open_journal(lock, journal))
        return Group::FAILED;
    Reader old(*this, lock.target().c_str(), PASSENGER_SIZE, O_NOFOLLOW);
    if (!old.opened() && !old.missing())
        return fail(Group::FAILED, kind_of(errno), read_error(PASSENGER_FILE, errno));
    struct stat was {};
    if (old.opened())
        was = old.info();
    Group result = Group::STORED;
    bool read_whole = true;
    int read_errno = 0;
    std::vector<Passenger> numbered = group;
    DataSum sum(journal ? journal->mark() : NO_MARK);
    errno = 0;
    // The new file is made whole and synced; the entry is written; only
    // then is the new file renamed into place.
    fio::NewFile fresh;
    const bool made = fresh.make(lock, was, [&](fio::Writer& w) {
        rules::Numbers numbers;
        std::vector<long long> taken(65536, 0);
        if (!copy_counting(old, w, journal ? &sum : nullptr, numbers, taken))
            return false;
        if (old.failed()) {
            read_whole = false;
            read_errno = errno;
            return false;
        }
        sum.finish(old);
        const rules::GroupAdmission admitted = rules::admit_group(
            numbered.size(), numbers,
            [&](std::size_t k) { return field_at(numbered[k].bytes, SLNO_AT); },
            [&](std::int16_t sno) { return taken[static_cast<std::uint16_t>(sno)]; },
            [&](std::size_t k, std::int16_t tno) {
                set_field(numbered[k].bytes, TICKETNO_AT, tno);
            });
        if (admitted.admission != rules::Admission::ADMITTED) {
            result = admitted.admission == rules::Admission::NO_NUMBERS ? Group::NO_NUMBERS
                                                                        : Group::FLIGHT_FULL;
            if (refused_at)
                *refused_at = admitted.at;
            return false;
        }
        return numbered.empty() || w.put(numbered.data(), numbered.size() * PASSENGER_SIZE);
    });
    const int make_error = fresh.error();
    if (result != Group::STORED)
        return result;
    if (!read_whole)
        return fail(Group::FAILED, kind_of(read_errno), read_error(PASSENGER_FILE, read_errno));
    const std::string cannot = std::string("cannot store the records in ") + PASSENGER_FILE;
    if (!made)
        return fail(Group::FAILED, kind_of(make_error), with_reason(cannot, make_error));
    if (journal) {
        if (!journal->settle(sum, true))
            return journal_failed(*journal, Group::FAILED);
        store::JournalEntry e;
        journal->begin(e, sum.state());
        e.operation = store::Operation::IMPORT;
        e.added = numbered;
        std::uint32_t crc = sum.records().crc;
        for (const Passenger& r : numbered) {
            e.tickets.push_back(field_at(r.bytes, TICKETNO_AT));
            crc = fio::crc32c_more(crc, r.bytes, PASSENGER_SIZE);
        }
        e.data_size = sum.records().size + numbered.size() * PASSENGER_SIZE;
        e.data_crc = crc;
        // An empty group that leaves the file as it was is no change.
        if ((!numbered.empty() || DataState{e.data_size, e.data_crc} != sum.state()) &&
            !journal->write({e}))
            return journal_failed(*journal, Group::FAILED);
    }
    if (!fresh.place()) {
        const int why = fresh.error();
        if (journal)
            journal->take_back();
        return fail(Group::FAILED, kind_of(why), with_reason(cannot, why));
    }
    group = std::move(numbered);
    return Group::STORED;
}

FileStore::Load FileStore::load(const std::vector<Flight>* flights,
                                const store::PassengerSource& passengers,
                                const std::vector<store::JournalEntry>& history) {
    const Operation op(*this, store::op::LOAD);
    fio::FileGuard guard;
    fio::DataLock lock(dir_, PASSENGER_FILE);
    fio::DataLock flight_lock(dir_, FLIGHT_FILE);
    if (!lock.held())
        return locked(lock, Load::FAILED, std::string("cannot read ") + PASSENGER_FILE);
    if (!flight_lock.held())
        return locked(flight_lock, Load::FAILED, std::string("cannot read ") + FLIGHT_FILE);
    // The files the locks resolved, each looked at once: what is replaced
    // below is these very files, or nothing.
    struct stat passengers_was {}; // st_nlink 0: no file
    std::unique_ptr<JournalFile> journal;
    DataSum sum; // of a file without a record: at most a trailing piece
    {
        Reader file(*this, lock.target().c_str(), PASSENGER_SIZE, O_NOFOLLOW);
        const int open_error = errno;
        if (!file.opened() && !file.missing())
            return fail(Load::FAILED, kind_of(open_error), read_error(PASSENGER_FILE, open_error));
        if (file.opened())
            passengers_was = file.info();
        std::size_t n;
        if (file.records(n))
            return Load::NOT_EMPTY;
        if (file.failed())
            return fail(Load::FAILED, kind_of(errno), read_error(PASSENGER_FILE, errno));
        sum.finish(file);
    }
    if (!open_journal(lock, journal))
        return Load::FAILED;
    if (journal && !journal->settle(sum, true))
        return journal_failed(*journal, Load::FAILED);
    std::vector<Flight> before;
    struct stat flights_was {};
    {
        Reader file(*this, flight_lock.target().c_str(), FLIGHT_SIZE, O_NOFOLLOW);
        const int open_error = errno;
        if (file.opened())
            flights_was = file.info();
        if (flights_of(file, open_error, before) == Read::FAILED)
            return Load::FAILED;
    }
    const auto cannot = [this](const std::string& what, int err) {
        return fail(Load::FAILED, kind_of(err), with_reason(what, err));
    };
    const std::string cannot_store = std::string("cannot store the records in ") + PASSENGER_FILE;
    const std::string cannot_write = std::string("cannot write ") + FLIGHT_FILE;

    // Both new files are written whole and synced before either is renamed,
    // so a full disk or a kill until then leaves the folder as it was.
    fio::NewFile new_flights, new_passengers;
    if (flights && !new_flights.make(flight_lock, flights_was, [flights](fio::Writer& w) {
            return flights->empty() || w.put(flights->data(), flights->size() * FLIGHT_SIZE);
        }))
        return cannot(cannot_write, new_flights.error());
    // The passengers go straight from their source into the new file, a
    // block at a time, summed as they go: the state the copy leaves is known
    // before its entry is written.  Their numbers, each once in the order
    // first met, are all the entry keeps of them.
    DataState after{0, 0};
    std::vector<std::int16_t> tickets;
    bool source_whole = true;
    const bool made = new_passengers.make(lock, passengers_was, [&](fio::Writer& w) {
        std::vector<bool> seen_tno(65536, false);
        bool written = true;
        const Read given = passengers([&](const Passenger* recs, std::size_t n) {
            const std::size_t bytes = n * PASSENGER_SIZE;
            if (n == 0)
                return true;
            written = w.put(recs, bytes);
            after.crc = fio::crc32c_more(after.crc, recs, bytes);
            after.size += bytes;
            for (std::size_t i = 0; i < n; ++i) {
                const std::int16_t tno = field_at(recs[i].bytes, TICKETNO_AT);
                const auto at = static_cast<std::uint16_t>(tno);
                if (!seen_tno[at]) {
                    seen_tno[at] = true;
                    tickets.push_back(tno);
                }
            }
            return written;
        });
        source_whole = given != Read::FAILED;
        return written && source_whole;
    });
    if (!source_whole)
        return fail(Load::FAILED, store::Failure::IO,
                    "the passengers to store could not be read whole");
    if (!made)
        return cannot(cannot_store, new_passengers.error());
    const bool no_passengers = after.size == 0;

    // The history and the copy's entry, synced, before either file is
    // renamed; taken back should the renames not both be made.
    if (journal) {
        std::vector<store::JournalEntry> entries = history;
        store::JournalEntry e;
        journal->begin(e, sum.state());
        e.seq = store::renumber(entries, journal->last_seq()) + 1;
        e.operation = store::Operation::COPY;
        e.refers = entries.empty() ? 0 : entries.front().seq;
        if (flights)
            e.flights_added = *flights;
        // A copy is never undone: its entry keeps the numbers of the records
        // without the records, whatever their number.
        e.tickets = std::move(tickets);
        // Without passengers the passenger file stays as it is.
        const DataState left = no_passengers ? sum.state() : after;
        e.data_size = left.size;
        e.data_crc = left.crc;
        entries.push_back(std::move(e));
        if (!journal->write(entries))
            return journal_failed(*journal, Load::FAILED);
    }
    const auto taken_back = [&journal](Load result) {
        if (journal)
            journal->take_back();
        return result;
    };

    // The flights go first: a kill between the two renames leaves the new
    // flights and no passenger, a folder as sound as one that never had a
    // booking, which the next copy fills.  Passengers without their flights
    // would be listed under flights they were not booked on.  Without flight
    // data the folder is left without a flight file.
    const std::string& flight_file = flight_lock.target();
    bool still_there = false;
    if (!flights && flights_was.st_nlink != 0) {
        struct stat now {};
        still_there =
            fio::sys().fstatat(dir_, flight_file.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == flights_was.st_dev && now.st_ino == flights_was.st_ino;
        if (!still_there || fio::sys().unlinkat(dir_, flight_file.c_str()) != 0)
            return taken_back(cannot(cannot_write, still_there ? errno : 0));
    }
    if (flights && !new_flights.place())
        return taken_back(cannot(cannot_write, new_flights.error()));
    if (no_passengers || new_passengers.place())
        return Load::LOADED;

    // The flights as they were: all or nothing.
    const int why = new_passengers.error();
    bool restored = true;
    if (flights_was.st_nlink == 0) {
        restored = !flights || fio::sys().unlinkat(dir_, flight_file.c_str()) == 0;
    } else {
        struct stat now {};
        if (fio::sys().fstatat(dir_, flight_file.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
            now = {};
        restored = fio::replace_file(flight_lock, now, [&before](fio::Writer& w) {
            return before.empty() || w.put(before.data(), before.size() * FLIGHT_SIZE);
        });
    }
    return taken_back(
        cannot(cannot_store +
                   (restored ? "" : std::string(" (") + FLIGHT_FILE + " holds the flights copied)"),
               why));
}

// ---- for check -------------------------------------------------------------------

namespace {

// The length of a regular file, or 0.
unsigned long long file_size(int dir, const char* path) {
    struct stat st {};
    if (fio::sys().fstatat(dir, path, &st, 0) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<unsigned long long>(st.st_size);
}

bool exists(int dir, const char* path) {
    struct stat st {};
    return fio::sys().fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::vector<std::string> trailing(int dir, const char* path, std::size_t recsize) {
    const unsigned long long size = file_size(dir, path);
    const unsigned long long piece = size % recsize;
    if (piece == 0)
        return {};
    return {std::string(path) + ": a trailing piece of " + std::to_string(piece) +
            (piece == 1 ? " byte" : " bytes") + " after record " + std::to_string(size / recsize) +
            " is not a record"};
}

} // namespace

std::vector<std::string> FileStore::remnants(Part part) {
    const Operation op(*this, store::op::REMNANTS);
    switch (part) {
    case Part::FLIGHTS:
        return trailing(dir_, FLIGHT_FILE, FLIGHT_SIZE);
    case Part::PASSENGERS:
        return trailing(dir_, PASSENGER_FILE, PASSENGER_SIZE);
    case Part::LEFTOVERS:
        break;
    case Part::JOURNAL:
        return journal_remnants();
    }
    std::vector<std::string> lines;
    for (const char* left : {"PASS.DAT.new", "TICKET.DAT.new"})
        if (exists(dir_, left))
            lines.push_back(std::string(left) + ": left behind by a rewrite that did not finish");
    return lines;
}

std::vector<std::string> FileStore::journal_remnants() {
    fio::FileGuard guard;
    fio::DataLock lock(dir_, PASSENGER_FILE);
    if (!lock.held())
        return locked(lock, std::vector<std::string>{},
                      std::string("cannot read ") + PASSENGER_FILE);
    JournalFile j(*journal_, lock);
    switch (j.open(false)) {
    case JournalFile::Open::OPEN:
        break;
    case JournalFile::Open::MISSING:
        return {};
    case JournalFile::Open::FAILED:
        return journal_failed(j, std::vector<std::string>{j.error()});
    }
    DataSum sum(j.mark());
    if (!sum_data(lock, sum))
        return {};
    // Looked at as the next change would settle it, without writing.
    if (!j.settle(sum, false))
        return journal_failed(j, std::vector<std::string>{});
    std::vector<store::JournalEntry> all;
    const bool whole = j.read_all(all);
    const std::string changed =
        std::string(PASSENGER_FILE) + ": changed by another program (or put back from a backup) ";
    std::vector<std::string> lines;
    for (const store::JournalEntry& e : all)
        if (e.found_changed)
            lines.push_back(changed + "before entry " + std::to_string(e.seq));
    // Past damage the last entry is not known.
    if (!whole)
        lines.push_back(j.error());
    else if (!j.matches(sum.state()))
        lines.push_back(changed + "after entry " + std::to_string(j.last_seq()) + ", the last");
    return lines;
}

FileStore::FileStore() : journal_(std::make_unique<JournalCache>()) {}

FileStore::FileStore(int dir) : dir_(dir), journal_(std::make_unique<JournalCache>()) {}

FileStore::~FileStore() {
    if (dir_ != AT_FDCWD)
        fio::sys().close(dir_);
}

FileStore& files() {
    static FileStore the_files;
    return the_files;
}

void install() { store::install(&files()); }

// ---- the journal -----------------------------------------------------------------

store::Read FileStore::journal(const std::function<bool(const store::JournalEntry&)>& visit) {
    const Operation op(*this, store::op::JOURNAL);
    fio::FileGuard guard;
    // Under the lock, settled first: an entry whose change never reached
    // the data is never shown.
    fio::DataLock lock(dir_, PASSENGER_FILE);
    if (!lock.held())
        return locked(lock, Read::FAILED, std::string("cannot read ") + JOURNAL_FILE);
    JournalFile j(*journal_, lock);
    switch (j.open(false)) {
    case JournalFile::Open::OPEN:
        break;
    case JournalFile::Open::MISSING:
        return Read::MISSING;
    case JournalFile::Open::FAILED:
        return journal_failed(j, Read::FAILED);
    }
    DataSum sum(j.mark());
    if (!sum_data(lock, sum))
        return Read::FAILED;
    if (!j.settle(sum, true))
        return journal_failed(j, Read::FAILED);
    std::vector<store::JournalEntry> all;
    const bool whole = j.read_all(all);
    for (const store::JournalEntry& e : all)
        if (!visit(e))
            return Read::READ;
    if (!whole)
        return journal_failed(j, Read::FAILED);
    return all.empty() ? Read::MISSING : Read::READ;
}

namespace {
const char* kind_name(store::Operation o) {
    switch (o) {
    case store::Operation::BOOK:
        return "a booking";
    case store::Operation::CANCEL:
        return "a cancellation";
    case store::Operation::DELETE_FLIGHT:
        return "a deletion";
    case store::Operation::IMPORT:
        return "an import";
    case store::Operation::COPY:
        return "a copy";
    case store::Operation::FIRST_FLIGHTS:
        return "the first start's flights";
    case store::Operation::UNDO:
        return "an undo";
    case store::Operation::PRUNE:
        return "a prune";
    }
    return "an entry";
}
} // namespace

FileStore::Undo FileStore::undo(std::uint64_t seq, std::string& why) {
    const Operation op(*this, store::op::UNDO);
    why.clear();
    fio::FileGuard guard;
    fio::DataLock lock(dir_, PASSENGER_FILE);
    if (!lock.held())
        return locked(lock, Undo::FAILED, std::string("cannot read ") + PASSENGER_FILE);
    std::unique_ptr<JournalFile> journal;
    if (!open_journal(lock, journal))
        return Undo::FAILED;
    const std::string entry_name = "entry " + std::to_string(seq);
    if (!journal) {
        why = "there is no " + entry_name;
        return Undo::NO_ENTRY;
    }
    DataSum found(journal->mark());
    if (!sum_data(lock, found))
        return Undo::FAILED;
    if (!journal->settle(found, true))
        return journal_failed(*journal, Undo::FAILED);
    std::vector<store::JournalEntry> all;
    if (!journal->read_all(all))
        return journal_failed(*journal, Undo::FAILED);
    const auto target = std::find_if(all.begin(), all.end(),
                                     [seq](const store::JournalEntry& e) { return e.seq == seq; });
    if (target == all.end()) {
        why = "there is no " + entry_name;
        return Undo::NO_ENTRY;
    }
    for (const store::JournalEntry& e : all)
        if (e.operation == store::Operation::UNDO && e.refers == seq) {
            why = entry_name + " was undone by entry " + std::to_string(e.seq);
            return Undo::ALREADY;
        }
    store::JournalEntry u;
    u.operation = store::Operation::UNDO;
    u.refers = seq;
    u.sno = target->sno;
    u.tickets = target->tickets;
    const bool returns = target->operation == store::Operation::CANCEL ||
                         target->operation == store::Operation::DELETE_FLIGHT;
    if (target->operation == store::Operation::BOOK && target->added.size() == 1) {
        // The booking's ticket is cancelled while its first record is the
        // one booked.
        const Passenger booked = target->added.front();
        const std::int16_t tno = field_at(booked.bytes, TICKETNO_AT);
        const std::string ticket = "ticket " + std::to_string(tno);
        struct stat seen {};
        Passenger first;
        const Found now = first_locked(lock, tno, first, seen);
        if (now == Found::FAILED)
            return Undo::FAILED;
        if (now == Found::NONE) {
            why = ticket + " has no record now";
            return Undo::CHANGED;
        }
        if (std::memcmp(first.bytes, booked.bytes, PASSENGER_SIZE) != 0) {
            why = ticket + "'s record is no longer the one booked";
            return Undo::CHANGED;
        }
        u.tickets = {tno};
        journal.reset();
        const Removed r =
            rewrite([tno](const char* rec) { return field_at(rec, TICKETNO_AT) == tno; }, nullptr,
                    &seen, &u);
        return r == Removed::FAILED ? Undo::FAILED : Undo::UNDONE;
    }
    if (!returns || target->removed.empty()) {
        why = entry_name + " is " + kind_name(target->operation) +
              (returns ? " that removed no record" : "") +
              ": only a booking, a cancellation or a deletion is undone";
        return Undo::NOT_UNDOABLE;
    }
    // The records go back after the records there now, in a new file renamed
    // into place, once the rule of records put back admits them.
    const std::vector<Passenger>& back = target->removed;
    Reader old(*this, lock.target().c_str(), PASSENGER_SIZE, O_NOFOLLOW);
    if (!old.opened() && !old.missing())
        return fail(Undo::FAILED, kind_of(errno), read_error(PASSENGER_FILE, errno));
    struct stat was {};
    if (old.opened())
        was = old.info();
    DataSum sum;
    Undo result = Undo::UNDONE;
    bool read_whole = true;
    int read_errno = 0;
    fio::NewFile fresh;
    const bool made = fresh.make(lock, was, [&](fio::Writer& w) {
        rules::Numbers numbers;
        std::vector<long long> taken(65536, 0);
        if (!copy_counting(old, w, &sum, numbers, taken))
            return false;
        if (old.failed()) {
            read_whole = false;
            read_errno = errno;
            return false;
        }
        sum.finish(old);
        const rules::Return r = rules::admit_return(
            back.size(), [&](std::size_t k) { return field_at(back[k].bytes, TICKETNO_AT); },
            [&](std::size_t k) { return field_at(back[k].bytes, SLNO_AT); },
            [&](std::int16_t tno) { return numbers.taken(tno); },
            [&](std::int16_t sno) { return taken[static_cast<std::uint16_t>(sno)]; });
        if (r.refusal == rules::Return::Refusal::TAKEN) {
            result = Undo::TAKEN;
            why = "ticket " + std::to_string(field_at(back[r.at].bytes, TICKETNO_AT)) +
                  " is carried by another record now";
            return false;
        }
        if (r.refusal == rules::Return::Refusal::FLIGHT_FULL) {
            result = Undo::FLIGHT_FULL;
            why = "flight " + std::to_string(field_at(back[r.at].bytes, SLNO_AT)) +
                  " has no seat left";
            return false;
        }
        return w.put(back.data(), back.size() * PASSENGER_SIZE);
    });
    const int make_error = fresh.error();
    if (result != Undo::UNDONE)
        return result;
    if (!read_whole)
        return fail(Undo::FAILED, kind_of(read_errno), read_error(PASSENGER_FILE, read_errno));
    const std::string cannot = std::string("cannot store the records in ") + PASSENGER_FILE;
    if (!made)
        return fail(Undo::FAILED, kind_of(make_error), with_reason(cannot, make_error));
    journal->begin(u, sum.state());
    u.added = back;
    std::uint32_t crc = sum.records().crc;
    for (const Passenger& r : back)
        crc = fio::crc32c_more(crc, r.bytes, PASSENGER_SIZE);
    u.data_size = sum.records().size + back.size() * PASSENGER_SIZE;
    u.data_crc = crc;
    if (!journal->write({u}))
        return journal_failed(*journal, Undo::FAILED);
    if (!fresh.place()) {
        const int e = fresh.error();
        journal->take_back();
        return fail(Undo::FAILED, kind_of(e), with_reason(cannot, e));
    }
    return Undo::UNDONE;
}

FileStore::Prune FileStore::prune_before(std::int64_t time_us, std::uint64_t& removed) {
    const Operation op(*this, store::op::PRUNE);
    removed = 0;
    fio::FileGuard guard;
    fio::DataLock lock(dir_, PASSENGER_FILE);
    if (!lock.held())
        return locked(lock, Prune::FAILED, std::string("cannot read ") + PASSENGER_FILE);
    std::unique_ptr<JournalFile> journal;
    if (!open_journal(lock, journal))
        return Prune::FAILED;
    if (!journal)
        return Prune::PRUNED;
    DataSum sum(journal->mark());
    if (!sum_data(lock, sum))
        return Prune::FAILED;
    if (!journal->settle(sum, true))
        return journal_failed(*journal, Prune::FAILED);
    std::vector<store::JournalEntry> all;
    if (!journal->read_all(all))
        return journal_failed(*journal, Prune::FAILED);
    std::vector<store::JournalEntry> kept;
    for (store::JournalEntry& e : all)
        if (e.time_us >= time_us)
            kept.push_back(std::move(e));
    store::JournalEntry p;
    journal->begin(p, sum.state());
    p.operation = store::Operation::PRUNE;
    p.refers = kept.empty() ? 0 : kept.front().seq;
    p.data_size = sum.state().size;
    p.data_crc = sum.state().crc;
    const std::uint64_t gone = all.size() - kept.size();
    kept.push_back(std::move(p));
    // A new file of the entries kept and the prune's own, renamed into place.
    if (!journal->replace(kept))
        return journal_failed(*journal, Prune::FAILED);
    removed = gone;
    return Prune::PRUNED;
}

} // namespace filestore
