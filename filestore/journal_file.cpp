/*
 * Keeps the journal of the passenger file's changes and uses it after a kill to tell whether the
 * last change reached the data. DataSum sums the passenger file as it is walked; JournalFile
 * compares that sum with the states its last entry recorded before and after the change. An
 * operation opens the journal, settles it against the sum, fills an entry with begin and appends
 * it with write before the data changes; take_back removes it if the change then fails. What is
 * known of the journal's end lives in a JournalCache that outlasts the operation, so a later open
 * reads only what was appended since. The tip_ fields are the entry the next one follows, which
 * after settle may be an earlier one than the cache's last.
 */
#include "filestore/journal_file.h"

#include "filestore/file_store.h"
#include "os/crc32c.h"
#include "os/fileio.h"
#include "os/lock.h"
#include "passanger/passanger.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace filestore {

// ---- the sums of a walk ----------------------------------------------------------

void DataSum::whole(const char* bytes, std::size_t n) {
    // The sum at the mark has to be caught in passing, as a CRC cannot be wound back. With size_
    // 100, mark_ 150 and n 80, the first 50 bytes are summed and that sum is kept, then the other
    // 30 go on top of it. Once marked_ is set the block is not entered again, so mark_ - size_ is
    // not taken past the mark.
    if (!marked_ && mark_ != NO_MARK && size_ + n >= mark_) {
        const std::size_t k = static_cast<std::size_t>(mark_ - size_);
        crc_ = fio::crc32c_more(crc_, bytes, k);
        mark_crc_ = crc_;
        marked_ = true;
        bytes += k;
        size_ += k;
        n -= k;
    }
    crc_ = fio::crc32c_more(crc_, bytes, n);
    size_ += n;
}

// To be called when the walk is over, since the trailing piece is what the file's length has
// beyond the whole records summed. crc_ stays the sum of the whole records alone, and piece_crc_
// carries on from it; without a piece the two are equal.
void DataSum::finish(const fio::RecordReader& file) {
    piece_size_ = 0;
    piece_crc_ = crc_;
    info_ = {};
    if (!file.opened())
        return;
    info_ = file.info();
    const std::uint64_t length = static_cast<std::uint64_t>(info_.st_size);
    // A remainder of a whole record or more is no trailing piece: the walk did not get to the end.
    // Going on would also overrun the buffer below, which holds one record.
    if (length <= size_ || length - size_ >= PASSENGER_SIZE)
        return;
    // The piece lies over the first bytes of what a walk leaves.
    char left[PASSENGER_SIZE];
    file.leave_last(left);
    piece_size_ = length - size_;
    piece_crc_ = fio::crc32c_more(crc_, left, static_cast<std::size_t>(piece_size_));
}

// The second case serves a mark that no call of whole passed, such as mark 0 in an empty file. On
// false, crc is left untouched.
bool DataSum::at_mark(std::uint32_t& crc) const {
    if (marked_)
        crc = mark_crc_;
    else if (mark_ == size_)
        crc = crc_;
    else
        return false;
    return true;
}

// Takes on a state known from an entry, so that the data need not be walked again after its torn
// end is cut or is to be ignored.
void DataSum::cut_to(const DataState& s) {
    size_ = s.size;
    crc_ = s.crc;
    piece_size_ = 0;
    piece_crc_ = s.crc;
}

mode_t journal_mode(const struct stat& info) {
    // A link count of 0 stands for no passenger file, which is why callers zero the struct when
    // the lookup finds none. Only read and write bits are carried over.
    return info.st_nlink != 0 ? (info.st_mode & 0666) : 0666;
}

// ---- the journal of one operation ---------------------------------------------

namespace {

// The two states an entry ties together, each a length and a sum. The data equal to the second
// means the change was made, equal to the first that it was not.
DataState before_of(const store::JournalEntry& e) { return {e.before_size, e.before_crc}; }
DataState after_of(const store::JournalEntry& e) { return {e.data_size, e.data_crc}; }

std::int64_t now_us() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Whole microseconds, the rest cut off: 5 s and 1999 ns give 5000001. The wall clock can be
    // set back, so the order of entries rests on seq and not on this time.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Reads `n` bytes at `at`; false when they are not all there.
bool read_at(int fd, off_t at, char* buf, std::size_t n) {
    if (fio::sys().lseek(fd, at, SEEK_SET) != at)
        return false;
    while (n > 0) {
        const ssize_t got = fio::sys().read(fd, buf, n);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 is the end of the file before n bytes came, and it leaves errno as it was.
        if (got <= 0)
            return false;
        buf += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Everything from `at` to the end.
bool read_rest(int fd, off_t at, std::string& out) {
    out.clear();
    if (fio::sys().lseek(fd, at, SEEK_SET) != at)
        return false;
    char buf[16384];
    for (;;) {
        const ssize_t got = fio::sys().read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        out.append(buf, static_cast<std::size_t>(got));
    }
}

// The frames of a read, each with where it begins.
std::vector<off_t> offsets_of(const fio::Frames& f, off_t from) {
    // Each frame takes FRAME_HEAD bytes and its payload. From 100, with payloads of 10 and 20
    // bytes, the frames begin at 100 and at 110 + FRAME_HEAD.
    std::vector<off_t> at;
    at.reserve(f.payloads.size());
    for (const std::string& p : f.payloads) {
        at.push_back(from);
        from += static_cast<off_t>(fio::FRAME_HEAD + p.size());
    }
    return at;
}

} // namespace

JournalFile::JournalFile(JournalCache& cache, const fio::DataLock& lock)
    : cache_(cache), lock_(lock) {
    folder_ = fio::folder_of(lock.target());
    // The path is looked up relative to lock_.dir(), beside the passenger file the lock resolved,
    // so the journal follows the data and not the working folder.
    path_ = folder_ == "." ? std::string(JOURNAL_FILE) : folder_ + "/" + JOURNAL_FILE;
}

JournalFile::~JournalFile() {
    if (fd_ >= 0)
        fio::sys().close(fd_);
    struct stat now {};
    // A journal made by this object that got no entry, or whose entry was taken back, is removed
    // again. The device, inode and size are compared first, so a file that has since taken the
    // name, or one that holds anything, stays.
    if (created_ && appended_at_ < 0 &&
        fio::sys().fstatat(lock_.dir(), path_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == made_.st_dev && now.st_ino == made_.st_ino && now.st_size == 0)
        fio::sys().unlinkat(lock_.dir(), path_.c_str());
}

// Returns false in every case, so that a caller can record the failure and return in one
// statement. An err of 0 is for messages that already carry their whole reason.
bool JournalFile::fail(std::string what, int err) {
    error_ = std::move(what);
    if (err != 0)
        error_ += ": " + fio::reason(err);
    errnum_ = err;
    return false;
}

JournalFile::Open JournalFile::open(bool for_change) {
    const int dir = lock_.dir();
    // A symbolic link under the journal's name is refused, and O_NONBLOCK keeps the open from
    // waiting on a pipe; what is no regular file is turned away after the fstat below.
    const int flags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    fd_ = fio::sys().openat(dir, path_.c_str(), O_RDWR | flags, 0);
    writable_ = fd_ >= 0;
    if (fd_ < 0 && errno == ENOENT) {
        if (!for_change)
            return Open::MISSING;
        // Made with the mode of the passenger file: it holds the same names.
        struct stat data {};
        if (fio::sys().fstatat(dir, lock_.target().c_str(), &data, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                fail(std::string("cannot create ") + JOURNAL_FILE, errno);
                return Open::FAILED;
            }
            // A failed lookup promises nothing about the struct, and the zero st_nlink is what the
            // code below reads as no passenger file.
            data = {};
        }
        const mode_t mode = journal_mode(data);
        // O_EXCL makes the open fail if the name has appeared since the first try, so created_ can
        // only be set for a file this object made.
        fd_ = fio::sys().openat(dir, path_.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, mode);
        if (fd_ < 0) {
            fail(std::string("cannot create ") + JOURNAL_FILE, errno);
            return Open::FAILED;
        }
        writable_ = true;
        created_ = fio::sys().fstat(fd_, &made_) == 0;
        // The group of the passenger file too, where this user may give it
        // (one it belongs to), so that every counter that may write that
        // file may write its journal.
        if (data.st_nlink != 0 && created_ && made_.st_gid != data.st_gid)
            (void)fio::sys().fchown(fd_, static_cast<uid_t>(-1), data.st_gid);
        // The umask may have taken bits from the mode given to openat, so it is set again here.
        // The folder is synced so that the new name outlasts a crash before any change relies on
        // it. If either fails, the destructor removes the empty file.
        if ((data.st_nlink != 0 && fio::sys().fchmod(fd_, mode) != 0) ||
            !fio::sync_folder(dir, folder_.c_str())) {
            fail(std::string("cannot create ") + JOURNAL_FILE, errno);
            return Open::FAILED;
        }
    } else if (fd_ < 0 && !for_change && (errno == EACCES || errno == EROFS)) {
        // Reading needs no more than this. writable_ stays false, and settle then hides an entry
        // that never took effect instead of cutting it off.
        fd_ = fio::sys().openat(dir, path_.c_str(), O_RDONLY | flags, 0);
    }
    if (fd_ < 0) {
        // Opening a socket gives ENXIO; it is told with the same reason as other things that are
        // no regular file.
        fail(std::string("cannot open ") + JOURNAL_FILE, errno == ENXIO ? EINVAL : errno);
        return Open::FAILED;
    }
    struct stat st {};
    if (fio::sys().fstat(fd_, &st) != 0) {
        fail(std::string("cannot read ") + JOURNAL_FILE, errno);
        return Open::FAILED;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(std::string("cannot read ") + JOURNAL_FILE, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return Open::FAILED;
    }
    if (!refresh()) {
        fail(std::string("cannot read ") + JOURNAL_FILE, errno);
        return Open::FAILED;
    }
    // A reader may go on with a damaged journal and get the entries before the damage, but a
    // change must not append behind entries it cannot read.
    if (for_change && !damage().empty()) {
        fail(damage(), 0);
        return Open::FAILED;
    }
    set_tip_from_cache();
    return Open::OPEN;
}

void JournalFile::set_tip_from_cache() {
    // Sequence number 0 means that there is no entry, so the first one written gets number 1.
    tip_seq_ = cache_.has_last ? cache_.last.seq : 0;
    tip_has_data_ = cache_.has_last && cache_.last.has_data;
    tip_after_ = tip_has_data_ ? after_of(cache_.last) : DataState{};
}

// Builds the cache anew from the whole file, decoding just the last two entries. An entry that
// does not decode sets bad_entry and still returns true; false is for a file that could not be
// read.
bool JournalFile::rescan() {
    cache_ = JournalCache{};
    struct stat st {};
    fio::Frames f;
    if (fio::sys().fstat(fd_, &st) != 0 || !fio::read_frames(fd_, f))
        return false;
    cache_.dev = st.st_dev;
    cache_.ino = st.st_ino;
    cache_.end = static_cast<off_t>(f.whole);
    cache_.tail = f.tail;
    const std::vector<off_t> at = offsets_of(f, 0);
    const std::size_t n = f.payloads.size();
    if (n >= 1) {
        const std::string& p = f.payloads[n - 1];
        cache_.has_last = true;
        cache_.last_at = at[n - 1];
        // Framing the payload again gives the head as it stands in the file. refresh compares
        // these bytes to see whether the last frame is still the one cached.
        cache_.last_head = fio::frame(p.data(), p.size()).substr(0, fio::FRAME_HEAD);
        cache_.bad_entry = !store::decode(p.data(), p.size(), cache_.last);
    }
    // The entry before the last is kept because settle may drop the last one, and then needs the
    // number and state behind it.
    if (n >= 2) {
        store::JournalEntry prev;
        const std::string& p = f.payloads[n - 2];
        if (!store::decode(p.data(), p.size(), prev)) {
            cache_.bad_entry = true;
        } else {
            cache_.has_prev = true;
            cache_.prev_seq = prev.seq;
            cache_.prev_has_data = prev.has_data;
            cache_.prev_after = after_of(prev);
        }
    }
    cache_.valid = true;
    return true;
}

bool JournalFile::refresh() {
    struct stat st {};
    if (fio::sys().fstat(fd_, &st) != 0)
        return false;
    // The same file, not shorter, its last frame still where it was: only
    // what came after it is new.
    bool same = cache_.valid && cache_.dev == st.st_dev && cache_.ino == st.st_ino &&
                st.st_size >= cache_.end && cache_.tail == fio::Frames::Tail::NONE &&
                !cache_.bad_entry;
    // Device, inode and length do not show a file that was cut and then grew again with other
    // entries; the head of the last frame does.
    if (same && cache_.has_last) {
        char head[fio::FRAME_HEAD];
        same = read_at(fd_, cache_.last_at, head, sizeof head) &&
               std::memcmp(head, cache_.last_head.data(), sizeof head) == 0;
    }
    if (!same)
        return rescan();
    if (st.st_size == cache_.end)
        return true;
    // With end at 500 and a file of 620 bytes, only the last 120 are read, and the offsets of the
    // new frames count from 500.
    std::string rest;
    if (!read_rest(fd_, cache_.end, rest))
        return false;
    const fio::Frames f = fio::scan_frames(rest.data(), rest.size());
    // Anything but whole frames to the end is looked at from the start.
    if (f.tail != fio::Frames::Tail::NONE)
        return rescan();
    const std::vector<off_t> at = offsets_of(f, cache_.end);
    for (std::size_t i = 0; i < f.payloads.size(); ++i) {
        const std::string& p = f.payloads[i];
        store::JournalEntry e;
        // The cache may be half moved on by now, which does no harm because rescan resets it
        // first.
        if (!store::decode(p.data(), p.size(), e))
            return rescan();
        // The last entry moves to prev before it is overwritten, so the order of these lines
        // matters. With no last entry yet, has_prev becomes false and the other prev fields mean
        // nothing.
        cache_.has_prev = cache_.has_last;
        cache_.prev_seq = cache_.last.seq;
        cache_.prev_has_data = cache_.has_last && cache_.last.has_data;
        cache_.prev_after = after_of(cache_.last);
        cache_.has_last = true;
        cache_.last = std::move(e);
        cache_.last_at = at[i];
        cache_.last_head = fio::frame(p.data(), p.size()).substr(0, fio::FRAME_HEAD);
    }
    cache_.end += static_cast<off_t>(f.whole);
    return true;
}

std::string JournalFile::damage() const {
    // A torn tail is not counted as damage: settle or the next write cuts it off. An empty string
    // means that changes may go on.
    if (cache_.tail != fio::Frames::Tail::CORRUPT && !cache_.bad_entry)
        return {};
    std::string where;
    if (cache_.bad_entry)
        where = "its last entries cannot be read";
    else
        where = "it is damaged at byte " + std::to_string(cache_.end) +
                (cache_.has_last ? ", after entry " + std::to_string(cache_.last.seq)
                                 : ", before its first entry");
    return std::string(JOURNAL_FILE) + ": " + where +
           "; no change is made until it is repaired or moved away";
}

// The length of the passenger file before the last booking, at which a DataSum must note its sum
// for settle to recognize a half-written record. With ten records before the booking it is 10 *
// PASSENGER_SIZE. Other operations have no mark, nor does a booking that found a trailing piece.
std::uint64_t JournalFile::mark() const {
    if (!cache_.has_last || cache_.last.operation != store::Operation::BOOK ||
        !cache_.last.has_data || cache_.last.before_size % PASSENGER_SIZE != 0)
        return NO_MARK;
    return cache_.last.before_size;
}

bool JournalFile::cut_to(off_t at) {
    if (fio::sys().ftruncate(fd_, at) != 0 || fio::sys().fsync(fd_) != 0)
        return fail(std::string("cannot write ") + JOURNAL_FILE, errno);
    // The entry now last is known only by its number and state: the next
    // operation reads the file again.
    cache_.valid = false;
    // Although the cache is no longer valid, write still appends at end within this operation, so
    // end has to follow the cut.
    cache_.end = at;
    cache_.tail = fio::Frames::Tail::NONE;
    return true;
}

// Decides the fate of the last entry from the data in `found`, which must have been summed with
// mark() as its mark. Data in the state after the change keeps the entry; data in the state before
// it, or with a booking half written, drops it; any other state is left for begin to note. False
// means a failure was recorded, not that an entry was dropped.
bool JournalFile::settle(DataSum& found, bool may_write) {
    set_tip_from_cache();
    // A damaged journal is not settled: the entries behind the damage are
    // not known, and a cut would lose them.
    if (!damage().empty())
        return true;
    // A torn end is an append that a kill cut short: nothing stands on it.
    if (cache_.tail == fio::Frames::Tail::TORN && may_write && writable_ && !cut_to(cache_.end))
        return false;
    if (!cache_.has_last || !cache_.last.has_data)
        return true;
    const store::JournalEntry& last = cache_.last;
    const DataState d = found.state();
    const bool unchanged = before_of(last) == after_of(last);
    // An entry whose two states are equal did not alter the passenger file, so the sum cannot tell
    // whether it took effect. If it added flights, flights_made is asked; without that function
    // the entry counts as done.
    if (d == after_of(last) &&
        (!unchanged || last.flights_added.empty() || !flights_made || flights_made(last)))
        return true;
    bool torn = false;
    std::uint32_t crc = 0;
    // Take a booking that found 10 records and would leave 11. A file of ten and a half, whose sum
    // over the first 10 is the entry's before_crc, is that booking cut short. The same length with
    // another sum is somebody else's change and is not touched.
    if (d != before_of(last)) {
        // A booking's record cut short by a kill: the file as the entry found
        // it and a piece of the record.
        torn = mark() != NO_MARK && d.size > last.before_size && d.size < last.data_size &&
               found.at_mark(crc) && crc == last.before_crc;
        if (!torn)
            return true; // another program's change, which the next entry tells
    }
    // The change never reached the data: the entry goes (and, with a copy,
    // the entries it brought along).
    off_t cut = cache_.last_at;
    std::uint64_t tip = cache_.prev_seq;
    bool tip_has = cache_.has_prev, tip_data = cache_.prev_has_data;
    DataState tip_after = cache_.prev_after;
    // A copy was appended together with the entries from number `refers` on, so they go with it.
    // If entry 5 is a copy that refers to 3, the cut is at the start of 3 and the tip becomes 2.
    // If that entry is not found, only the copy goes.
    if (last.operation == store::Operation::COPY && last.refers != 0 && cache_.has_prev) {
        fio::Frames f;
        if (!fio::read_frames(fd_, f))
            return fail(std::string("cannot read ") + JOURNAL_FILE, errno);
        const std::vector<off_t> at = offsets_of(f, 0);
        for (std::size_t i = f.payloads.size(); i-- > 0;) {
            store::JournalEntry e;
            if (!store::decode(f.payloads[i].data(), f.payloads[i].size(), e))
                break;
            if (e.seq == last.refers) {
                cut = at[i];
                tip_has = false;
                if (i > 0 && store::decode(f.payloads[i - 1].data(), f.payloads[i - 1].size(), e)) {
                    tip_has = true;
                    tip = e.seq;
                    tip_data = e.has_data;
                    tip_after = after_of(e);
                }
                break;
            }
        }
    }
    if (!may_write || !writable_) {
        // Seen as the next change will leave it.
        hidden_from_ = cut;
        if (torn)
            found.cut_to(before_of(last));
    } else {
        if (torn) {
            // Back to the file as the booking found it, before its entry goes.
            const int fd =
                fio::sys().openat(lock_.dir(), lock_.target().c_str(),
                                  O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
            struct stat st {};
            // The name is opened afresh, so the file must be the very one that was summed before
            // it is shortened. The cut is synced before the journal is touched, because the entry
            // alone tells where to cut; a kill in between leaves data in the entry's before state,
            // which the next settle handles.
            bool ok = fd >= 0 && fio::sys().fstat(fd, &st) == 0 &&
                      st.st_dev == found.info().st_dev && st.st_ino == found.info().st_ino &&
                      fio::sys().ftruncate(fd, static_cast<off_t>(last.before_size)) == 0 &&
                      fio::sys().fsync(fd) == 0;
            // Kept at once, as close may change errno.
            const int why = errno;
            if (fd >= 0)
                fio::sys().close(fd);
            if (!ok)
                return fail(std::string("cannot write ") + PASSENGER_FILE, why);
            found.cut_to(before_of(last));
        }
        if (!cut_to(cut))
            return false;
    }
    // Set from the copies made above: the cache's last entry is still the one just dropped or
    // hidden, and the next number must not count from it.
    tip_seq_ = tip_has ? tip : 0;
    tip_has_data_ = tip_has && tip_data;
    tip_after_ = tip_after;
    return true;
}

bool JournalFile::matches(const DataState& found) const {
    // Without a recorded state there is nothing to compare, and that counts as a match.
    return !tip_has_data_ || found == tip_after_;
}

// Needs settle first, since it numbers from the tip. The operation and the state after the change
// are not set here.
void JournalFile::begin(store::JournalEntry& e, const DataState& found) const {
    const store::Origin& o = store::origin();
    e.seq = tip_seq_ + 1;
    e.time_us = now_us();
    e.who = o.who;
    e.who.role.clear();
    e.who.client.clear();
    e.program = o.program;
    e.command = o.command;
    e.has_data = true;
    e.before_size = found.size;
    e.before_crc = found.crc;
    // Tells that the data changed outside the journal since the tip. If entry 7 left one state and
    // another is found now, entry 8 carries the flag; a first entry has nothing to compare with.
    e.found_changed = tip_seq_ != 0 && tip_has_data_ && found != tip_after_;
}

bool JournalFile::write(const std::vector<store::JournalEntry>& entries) {
    // All frames are built in memory first, so an entry too large for a frame fails before the
    // file is touched, and one write and one sync serve them all.
    std::string bytes;
    off_t last_at = cache_.end;
    std::string last_head;
    for (const store::JournalEntry& e : entries) {
        const std::string payload = store::encode(e);
        if (payload.size() > fio::MAX_FRAME)
            return fail(std::string("cannot write ") + JOURNAL_FILE, EFBIG);
        // With end at 500 and a first frame of 40 bytes, the second begins at 540.
        last_at = cache_.end + static_cast<off_t>(bytes.size());
        std::string f = fio::frame(payload.data(), payload.size());
        last_head = f.substr(0, fio::FRAME_HEAD);
        if (bytes.empty())
            bytes = std::move(f);
        else
            bytes += f;
    }
    if (entries.empty())
        return true;
    const off_t end = cache_.end;
    struct stat st {};
    // Anything behind the last whole frame, such as a torn tail, is cut off first; the new frames
    // would otherwise stand behind bytes that no scan gets past.
    bool ok = fio::sys().fstat(fd_, &st) == 0 &&
              (st.st_size == end || fio::sys().ftruncate(fd_, end) == 0) &&
              fio::sys().lseek(fd_, end, SEEK_SET) == end;
    if (ok) {
        errno = 0;
        ok = fio::write_all(fd_, bytes.data(), bytes.size()) && fio::sys().fsync(fd_) == 0;
        // Part of the frames may be in the file, so it is cut back to its old end. errno is put
        // back afterwards because the cut may change it.
        if (!ok) {
            // A write that wrote nothing and said no more is told as EIO.
            const int err = errno != 0 ? errno : EIO;
            (void)fio::sys().ftruncate(fd_, end);
            errno = err;
        }
    }
    if (!ok)
        return fail(std::string("cannot write ") + JOURNAL_FILE, errno);
    // From here on take_back can undo the append, and the destructor no longer removes a journal
    // made by this object.
    appended_at_ = end;
    // What the file now ends in is known whole.
    const store::JournalEntry* before_last =
        entries.size() >= 2 ? &entries[entries.size() - 2] : nullptr;
    cache_.valid = true;
    cache_.dev = st.st_dev;
    cache_.ino = st.st_ino;
    cache_.end = end + static_cast<off_t>(bytes.size());
    cache_.tail = fio::Frames::Tail::NONE;
    cache_.bad_entry = false;
    // For a single entry the one before it is the tip and not the cache's old last, which settle
    // may have dropped.
    cache_.has_prev = before_last != nullptr || tip_seq_ != 0;
    cache_.prev_seq = before_last ? before_last->seq : tip_seq_;
    cache_.prev_has_data = before_last ? before_last->has_data : tip_has_data_;
    cache_.prev_after = before_last ? after_of(*before_last) : tip_after_;
    cache_.has_last = true;
    cache_.last = entries.back();
    cache_.last_at = last_at;
    cache_.last_head = last_head;
    return true;
}

// For a change that failed after its entry was written. With appended_at_ back at -1, a journal
// that this object created and that is empty again is removed by the destructor.
void JournalFile::take_back() {
    if (appended_at_ < 0)
        return;
    // Should the cut fail, the entry stays, and the next operation finds the
    // data as it found it and cuts it off.
    if (fio::sys().ftruncate(fd_, appended_at_) == 0)
        fio::sys().fsync(fd_);
    cache_.valid = false;
    appended_at_ = -1;
}

// Writes a whole new file and puts it in the journal's place, so that a kill leaves either the old
// entries or the new. fd_ stays open on the replaced file, so nothing may be appended through this
// object afterwards.
bool JournalFile::replace(const std::vector<store::JournalEntry>& entries) {
    struct stat was {};
    if (fio::sys().fstat(fd_, &was) != 0)
        return fail(std::string("cannot read ") + JOURNAL_FILE, errno);
    const std::string cannot = std::string("cannot write ") + JOURNAL_FILE;
    fio::Scratch fresh;
    if (!fresh.make(folder_, path_, was.st_mode & 0666, AT_FDCWD, lock_.dir()))
        return fail(cannot, errno);
    bool ok = fio::sys().fchmod(fresh.fd(), was.st_mode & 0666) == 0;
    for (std::size_t i = 0; ok && i < entries.size(); ++i) {
        const std::string payload = store::encode(entries[i]);
        // The size check sets no errno itself, so the reason is put there beforehand; EIO below
        // does the same for a write that gives none.
        errno = EFBIG;
        ok = payload.size() <= fio::MAX_FRAME;
        if (ok) {
            const std::string f = fio::frame(payload.data(), payload.size());
            errno = EIO;
            ok = fio::write_all(fresh.fd(), f.data(), f.size());
        }
    }
    // The content is synced before the file takes the journal's name; otherwise a crash could
    // leave the name on a file with entries lacking.
    ok = ok && fio::sys().fsync(fresh.fd()) == 0 && fresh.name_it() && fresh.close();
    if (!ok)
        return fail(cannot, errno);
    // The reason told if place refuses without setting errno.
    errno = ESTALE;
    if (!fresh.place(path_, &was))
        return fail(cannot, errno);
    fio::sync_folder(lock_.dir(), folder_.c_str());
    cache_.valid = false;
    return true;
}

// On failure `out` holds the entries read up to that point. A torn tail is left out without a
// failure, as it was never a whole entry.
bool JournalFile::read_all(std::vector<store::JournalEntry>& out) {
    out.clear();
    fio::Frames f;
    if (!fio::read_frames(fd_, f))
        return fail(std::string("cannot read ") + JOURNAL_FILE, errno);
    const std::vector<off_t> at = offsets_of(f, 0);
    for (std::size_t i = 0; i < f.payloads.size(); ++i) {
        // Entries that settle found without effect but could not cut are not shown, so settle has
        // to run before this for them to be left out.
        if (hidden_from_ >= 0 && at[i] >= hidden_from_)
            return true;
        store::JournalEntry e;
        if (!store::decode(f.payloads[i].data(), f.payloads[i].size(), e))
            return fail(std::string(JOURNAL_FILE) + ": the entry at byte " + std::to_string(at[i]) +
                            " cannot be read",
                        0);
        out.push_back(std::move(e));
    }
    if (f.tail == fio::Frames::Tail::CORRUPT)
        return fail(std::string(JOURNAL_FILE) + ": it is damaged at byte " +
                        std::to_string(f.whole) +
                        (out.empty() ? ", before its first entry"
                                     : ", after entry " + std::to_string(out.back().seq)),
                    0);
    return true;
}

} // namespace filestore
