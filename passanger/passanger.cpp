#include "passanger.h"

#include "fileio.h"
#include "lock.h"
#include "signals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <type_traits>
#include <vector>

static_assert(std::is_standard_layout<PASSANGER>::value, "PASSANGER must be a plain record");
static_assert(std::is_trivially_copyable<PASSANGER>::value, "PASSANGER must be a plain record");
static_assert(sizeof(PASSANGER) == PASSENGER_SIZE, "a passenger record is 70 bytes");
static_assert(offsetof(PASSANGER, Class) == 0 && offsetof(PASSANGER, name) == 1 &&
                  offsetof(PASSANGER, address) == 27 && offsetof(PASSANGER, sex) == 63 &&
                  offsetof(PASSANGER, slno) == 64 && offsetof(PASSANGER, age) == 66 &&
                  offsetof(PASSANGER, ticketno) == 68,
              "passenger record layout");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records hold little-endian integers");

namespace {

// Copies a text with its terminator, cut to fit the field; the bytes behind
// the terminator become zeros, so that no earlier passenger's bytes are
// stored with a new one.
void put_text(char* field, std::size_t size, const char* s) {
    std::size_t n = strnlen(s, size - 1);
    std::memmove(field, s, n);
    std::memset(field + n, 0, size - n);
}

// Zeros behind a field's terminator; a field without one is kept as it is.
void clear_spare(char* field, std::size_t size) {
    void* end = std::memchr(field, '\0', size);
    if (end) {
        char* e = static_cast<char*>(end);
        std::memset(e, 0, size - static_cast<std::size_t>(e - field));
    }
}

} // namespace

namespace {

void set_fields(PASSANGER& p, std::int16_t tno, std::int16_t sno, const char* pname,
                const char* paddress, std::int16_t page, char psex, char pclass) {
    p.ticketno = tno;
    p.slno = sno;
    put_text(p.name, sizeof p.name, pname);
    put_text(p.address, sizeof p.address, paddress);
    p.age = page;
    p.sex = psex;
    p.Class = pclass;
}

} // namespace

bool PASSANGER::ADD_RECORD(std::int16_t tno, std::int16_t sno, const char* pname,
                           const char* paddress, std::int16_t page, char psex, char pclass) {
    set_fields(*this, tno, sno, pname, paddress, page, psex, pclass);
    return fio::append_record(PASSENGER_FILE, this, PASSENGER_SIZE);
}

// The scans look at the records where the reader holds them and copy over
// the object only the record it keeps: the one found, or, at the end, the
// last one with a trailing piece over its first bytes, as if each record had
// been read over it in turn.

namespace {

// A 16-bit field of a record in place, at its offset in PASSANGER.
std::int16_t field_at(const char* rec, std::size_t offset) {
    std::int16_t v;
    std::memcpy(&v, rec + offset, sizeof v);
    return v;
}

const std::size_t TICKETNO_AT = offsetof(PASSANGER, ticketno);
const std::size_t SLNO_AT = offsetof(PASSANGER, slno);

// Every whole record of the file, where the reader holds it, to `look`,
// which returns true to stop there; that record is returned.  At the end
// (nullptr) the object is left as if every record had been read over it.
template <class Look> const char* scan(fio::RecordReader& file, void* obj, Look look) {
    std::size_t n;
    while (const char* rec = file.records(n))
        for (const char* end = rec + n * PASSENGER_SIZE; rec != end; rec += PASSENGER_SIZE)
            if (look(rec))
                return rec;
    file.leave_last(obj);
    return nullptr;
}

} // namespace

std::int16_t PASSANGER::LAST_TICKETNO() {
    std::int16_t count = 0;
    fio::RecordReader file(PASSENGER_FILE, PASSENGER_SIZE);
    std::size_t n;
    while (const char* recs = file.records(n))
        count = field_at(recs + (n - 1) * PASSENGER_SIZE, TICKETNO_AT);
    file.leave_last(this);
    return count;
}

std::int16_t PASSANGER::SEATS(std::int16_t sno) {
    unsigned long count = 0;
    fio::RecordReader file(PASSENGER_FILE, PASSENGER_SIZE);
    scan(file, this, [&](const char* rec) {
        count += field_at(rec, SLNO_AT) == sno;
        return false;
    });
    // The count stops at the highest a 16-bit number holds.
    return static_cast<std::int16_t>(std::min<unsigned long>(count, INT16_MAX));
}

std::int16_t PASSANGER::FOUND(std::int16_t tno) {
    fio::RecordReader file(PASSENGER_FILE, PASSENGER_SIZE);
    const char* found =
        scan(file, this, [tno](const char* rec) { return field_at(rec, TICKETNO_AT) == tno; });
    if (!found)
        return 0;
    std::memcpy(static_cast<void*>(this), found, PASSENGER_SIZE);
    return 1;
}

char* PASSANGER::NAME(std::int16_t tno) {
    FOUND(tno);
    return name;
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
template <class Drop> std::int16_t PASSANGER::rewrite(Drop drop, const struct stat* seen) {
    fio::FileGuard guard;
    // Both passes and the rename under one lock: no other copy appends or
    // rewrites between the read of a record and its replacement.
    fio::DataLock lock(PASSENGER_FILE);
    if (!lock.held())
        return -1;
    const std::string& target = lock.target();
    // The scratch file's name must not be the passenger file's own or one of
    // the links that lead to it (PASS.DAT -> temp.dat): the scratch would
    // take the data's place.  A file
    // that may not be replaced (another hard link, one this user may not
    // write, not a regular file) is refused before anything is written.
    if (fio::is_data_name(SCRATCH_FILE, lock.names()) ||
        !fio::drop_scratch_name(SCRATCH_FILE, target.c_str()) || !fio::may_replace(target.c_str()))
        return -1;
    std::int16_t found = 0;
    unsigned long kept = 0;
    fio::Scratch temp;
    struct stat was {}; // the passenger file read (st_nlink 0: none)
    {
        fio::RecordReader file(target.c_str(), PASSENGER_SIZE, O_NOFOLLOW);
        // A missing file is an empty one; a file that is there but cannot be
        // read must not be replaced by an empty one.
        if (!file.opened() && !file.missing())
            return -1;
        if (file.opened()) {
            was = file.info();
            if (was.st_nlink == 0)
                return -1;
        }
        // The caller's own read of the file was of this same file.
        if (seen &&
            ((seen->st_nlink != 0) != (was.st_nlink != 0) ||
             (was.st_nlink != 0 && (seen->st_dev != was.st_dev || seen->st_ino != was.st_ino))))
            return -1;
        // The copy is no more open to others than the passenger file.
        const mode_t mode = file.opened() ? (file.info().st_mode & 0666) : 0666;
        if (!temp.make(".", SCRATCH_FILE, mode, AT_FDCWD))
            return -1;
        bool ok = true;
        {
            auto w = std::make_unique<fio::Writer>(temp.fd());
            while (ok && file.next(this)) {
                if (drop(*this)) {
                    found = 1;
                } else {
                    clear_spare(name, sizeof name);
                    clear_spare(address, sizeof address);
                    ok = w->put(this, PASSENGER_SIZE);
                    ++kept;
                }
            }
            ok = ok && !file.failed() && w->flush();
        }
        ok = ok && fio::sys().fsync(temp.fd()) == 0;
        // temp.dat now names the copy, whatever was under the name before (a
        // link is replaced, never followed).  The old one goes first: a
        // rename over a file makes some file systems write the new one out
        // at once, which this copy has no need of.
        ok = ok && (fio::sys().unlink(SCRATCH_FILE) == 0 || errno == ENOENT);
        if (!ok || !temp.place(SCRATCH_FILE))
            return -1;
    }
    bool ok = fio::replace_file(lock, was, [this, kept, &temp](fio::Writer& w) {
        // Read back through the scratch file's own descriptor: whatever is
        // done to the name meanwhile, this is the copy pass one made.
        fio::RecordReader copy(temp.fd(), PASSENGER_SIZE);
        unsigned long copied = 0;
        while (copy.next(this)) {
            if (!w.put(this, PASSENGER_SIZE))
                return false;
            ++copied;
        }
        // Exactly what pass one kept, or nothing at all.
        return !copy.failed() && copied == kept;
    });
    // The copy was only read: once the passenger file is replaced, how its
    // close goes changes nothing.
    temp.close();
    return ok ? found : -1;
}

std::int16_t PASSANGER::DELETE_TICKET(std::int16_t tno) {
    return rewrite([tno](const PASSANGER& p) { return p.ticketno == tno; }) < 0 ? -1 : 0;
}

std::int16_t PASSANGER::DELETE_FLIGHT(std::int16_t sno) {
    return rewrite([sno](const PASSANGER& p) { return p.slno == sno; });
}

namespace {

// The ticket numbers of a scan, and from them the number the next ticket
// gets: one above the last record's, or, when that one is already taken or
// below 1 (a file made elsewhere), one above the highest, and never below 1.
class Numbers {
  public:
    Numbers() : seen_(65536 / 8, 0) {}
    void add(std::int16_t tno) {
        any_ = true;
        last_ = tno;
        highest_ = std::max<int>(highest_, tno);
        const unsigned bit = static_cast<std::uint16_t>(tno);
        seen_[bit / 8] = static_cast<unsigned char>(seen_[bit / 8] | (1u << (bit % 8)));
    }
    int next() const {
        if (!any_)
            return 1;
        const int next = last_ + 1;
        if (next > LAST_TICKET)
            return next;
        const unsigned bit = static_cast<std::uint16_t>(next);
        if (next < 1 || (seen_[bit / 8] & (1u << (bit % 8))))
            return std::max(highest_ + 1, 1);
        return next;
    }

  private:
    // Which numbers the file holds, one bit each.
    std::vector<unsigned char> seen_;
    bool any_ = false;
    std::int16_t last_ = 0;
    int highest_ = INT16_MIN;
};

// A scan that may have missed records: the file is there but could not be
// opened, or a read went wrong before its end.
bool incomplete(const fio::RecordReader& file) {
    return (!file.opened() && !file.missing()) || file.failed();
}

} // namespace

int PASSANGER::NEXT_TICKETNO() {
    static_assert(sizeof(std::int16_t) == 2, "ticket numbers are 16 bits");
    Numbers numbers;
    fio::RecordReader file(PASSENGER_FILE, PASSENGER_SIZE);
    scan(file, this, [&numbers](const char* rec) {
        numbers.add(field_at(rec, TICKETNO_AT));
        return false;
    });
    return numbers.next();
}

PASSANGER::BOOKING PASSANGER::BOOK(std::int16_t& tno, std::int16_t sno, const char* pname,
                                   const char* paddress, std::int16_t page, char psex,
                                   char pclass) {
    fio::FileGuard guard;
    fio::DataLock lock(PASSENGER_FILE);
    if (!lock.held())
        return NOT_SAVED;
    // One scan under the lock for both the number and the seats, of the
    // file the lock resolved; the record goes into that same file.
    Numbers numbers;
    int seats = 0;
    struct stat was {};
    {
        fio::RecordReader file(lock.target().c_str(), PASSENGER_SIZE, O_NOFOLLOW);
        if (file.opened())
            was = file.info();
        scan(file, this, [&](const char* rec) {
            numbers.add(field_at(rec, TICKETNO_AT));
            seats += field_at(rec, SLNO_AT) == sno;
            return false;
        });
        if (incomplete(file))
            return NOT_SAVED;
    }
    const int next = numbers.next();
    if (next > LAST_TICKET)
        return NO_NUMBERS;
    if (seats >= SEATS_PER_FLIGHT)
        return FLIGHT_FULL;
    const std::int16_t number = static_cast<std::int16_t>(next);
    set_fields(*this, number, sno, pname, paddress, page, psex, pclass);
    if (!fio::append_records(lock, was, this, 1, PASSENGER_SIZE))
        return NOT_SAVED;
    tno = number;
    return BOOKED;
}

std::int16_t PASSANGER::DELETE_SHOWN(std::int16_t tno, const PASSANGER& shown) {
    fio::FileGuard guard;
    fio::DataLock lock(PASSENGER_FILE);
    if (!lock.held())
        return -1;
    // The file looked at is the one the lock resolved, and the deletion
    // replaces that same file or nothing.
    PASSANGER now;
    struct stat seen {};
    int there;
    {
        fio::RecordReader file(lock.target().c_str(), PASSENGER_SIZE, O_NOFOLLOW);
        if (file.opened())
            seen = file.info();
        there = 0;
        while (file.next_whole(&now))
            if (now.ticketno == tno) {
                there = 1;
                break;
            }
        if (there == 0 && incomplete(file))
            there = -1;
    }
    if (there < 0)
        return -1;
    if (there == 0 || std::memcmp(&now, &shown, PASSENGER_SIZE) != 0)
        return 1;
    return rewrite([tno](const PASSANGER& p) { return p.ticketno == tno; }, &seen) < 0 ? -1 : 0;
}
