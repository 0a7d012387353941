#include "files/fileio.h"

#include "files/lock.h"
#include "files/signals.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace fio {

int Sys::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t Sys::read(int fd, void* buf, std::size_t n) { return ::read(fd, buf, n); }
ssize_t Sys::write(int fd, const void* buf, std::size_t n) { return ::write(fd, buf, n); }
off_t Sys::lseek(int fd, off_t off, int whence) { return ::lseek(fd, off, whence); }
int Sys::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int Sys::stat(const char* path, struct stat* st) { return ::stat(path, st); }
int Sys::lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int Sys::flock(int fd, int op) { return ::flock(fd, op); }
int Sys::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int Sys::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int Sys::access(const char* path, int mode) {
    return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS);
}
ssize_t Sys::readlink(const char* path, char* buf, std::size_t n) {
    return ::readlink(path, buf, n);
}
int Sys::fsync(int fd) { return ::fsync(fd); }
int Sys::ftruncate(int fd, off_t len) { return ::ftruncate(fd, len); }
int Sys::rename(const char* from, const char* to) { return ::rename(from, to); }
int Sys::unlink(const char* path) { return ::unlink(path); }
int Sys::close(int fd) { return ::close(fd); }

namespace {
Sys g_default;
Sys* g_sys = &g_default;
unsigned long g_read_failures = 0;
} // namespace

Sys& sys() { return *g_sys; }

unsigned long read_failures() { return g_read_failures; }

Sys* set_sys(Sys* s) {
    Sys* old = g_sys;
    g_sys = s ? s : &g_default;
    return old;
}

// ---- reading ---------------------------------------------------------------

RecordReader::RecordReader(const char* path, std::size_t recsize, int flags) : recsize_(recsize) {
    // Without waiting: a pipe in the file's place reads as empty instead of
    // holding the program up.  A terminal never becomes the controlling one.
    fd_ = sys().open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0);
    if (fd_ < 0) {
        missing_ = (errno == ENOENT);
        return;
    }
    int why;
    if (sys().fstat(fd_, &info_) != 0) {
        // What it is cannot be told: a read that went wrong.
        why = errno;
        failed_ = true;
        ++g_read_failures;
    } else if (S_ISREG(info_.st_mode)) {
        // Bounded by the length it has now: a file that grows while it is
        // read never keeps a scan going.
        left_ = info_.st_size;
        return;
    } else {
        // A device, a socket, a pipe or a folder holds no records: /dev/zero
        // would never end.
        why = S_ISDIR(info_.st_mode) ? EISDIR : EINVAL;
    }
    sys().close(fd_);
    fd_ = -1;
    errno = why; // for the caller, as after a failed open
}

RecordReader::~RecordReader() {
    if (fd_ >= 0)
        sys().close(fd_);
}

bool RecordReader::fill(std::size_t keep_from) {
    // Keep what is left of the block from keep_from on and read on behind it.
    std::memmove(buf_, buf_ + keep_from, have_ - keep_from);
    have_ -= keep_from;
    pos_ -= keep_from;
    if (last_ != NONE)
        last_ -= keep_from;
    while (!eof_ && have_ - pos_ < recsize_) {
        if (left_ <= 0) {
            eof_ = true;
            break;
        }
        const std::size_t room = READ_BLOCK - have_;
        const std::size_t want =
            left_ < static_cast<off_t>(room) ? static_cast<std::size_t>(left_) : room;
        ssize_t n = sys().read(fd_, buf_ + have_, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failed_ = true;
            ++g_read_failures;
            eof_ = true;
        } else if (n == 0) {
            eof_ = true;
        } else {
            have_ += static_cast<std::size_t>(n);
            left_ -= n;
        }
    }
    return have_ - pos_ >= recsize_;
}

bool RecordReader::next(void* obj) { return take(obj, true); }

bool RecordReader::next_whole(void* obj) { return take(obj, false); }

bool RecordReader::take(void* obj, bool overlay_tail) {
    if (fd_ < 0)
        return false;
    last_ = NONE;
    if (have_ - pos_ < recsize_ && !fill(pos_)) {
        // A trailing piece shorter than a record is not a record.
        if (overlay_tail)
            std::memcpy(obj, buf_ + pos_, have_ - pos_);
        pos_ = have_;
        return false;
    }
    std::memcpy(obj, buf_ + pos_, recsize_);
    pos_ += recsize_;
    return true;
}

const char* RecordReader::records(std::size_t& count) {
    // The last record given stays in the block: leave_last copies it.
    if (fd_ < 0 || (have_ - pos_ < recsize_ && !fill(last_ != NONE ? last_ : pos_)))
        return nullptr;
    const char* first = buf_ + pos_;
    count = (have_ - pos_) / recsize_;
    pos_ += count * recsize_;
    last_ = pos_ - recsize_;
    return first;
}

void RecordReader::leave_last(void* obj) const {
    if (fd_ < 0)
        return;
    if (last_ != NONE)
        std::memcpy(obj, buf_ + last_, recsize_);
    // The trailing piece, as next() leaves it at the end.
    std::memcpy(obj, buf_ + pos_, have_ - pos_);
}

// ---- writing ---------------------------------------------------------------

bool write_all(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = sys().write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool Writer::put(const void* data, std::size_t n) {
    if (used_ + n > BLOCK && !flush())
        return false;
    if (n > BLOCK)
        return write_all(fd_, data, n);
    std::memcpy(buf_ + used_, data, n);
    used_ += n;
    return true;
}

bool Writer::flush() {
    bool ok = write_all(fd_, buf_, used_);
    used_ = 0;
    return ok;
}

bool sync_folder(const char* folder) {
    int fd = sys().open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = sys().fsync(fd) == 0;
    return sys().close(fd) == 0 && ok;
}

int create_afresh(const char* path, mode_t mode) {
    if (sys().unlink(path) != 0 && errno != ENOENT)
        return -1;
    // Should anything come back under the name meanwhile, this fails rather
    // than write through it.
    return sys().open(
        path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, mode);
}

bool drop_scratch_name(const char* scratch, const char* target) {
    struct stat a {};
    if (sys().lstat(scratch, &a) != 0)
        return errno == ENOENT;
    if (!S_ISREG(a.st_mode) || a.st_nlink < 2)
        return true;
    struct stat b {};
    if (sys().lstat(target, &b) != 0)
        return errno == ENOENT;
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino)
        return true;
    return sys().unlink(scratch) == 0 || errno == ENOENT;
}

bool append_record(const char* path, const void* rec, std::size_t recsize) {
    return append_records(path, rec, 1, recsize);
}

bool append_records(const char* path, const void* recs, std::size_t count, std::size_t recsize) {
    FileGuard guard;
    DataLock lock(path);
    if (!lock.held())
        return false;
    // A symbolic link is followed to the file it names; that file is opened
    // without following anything more.
    const char* target = lock.target().c_str();
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    bool created = false;
    int fd = sys().open(target, flags, 0);
    if (fd < 0 && errno == ENOENT) {
        fd = sys().open(target, flags | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
    }
    if (fd < 0)
        return false;
    struct stat st {};
    // Records go into a regular file only, never into a pipe or a device.
    if (sys().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        sys().close(fd);
        return false;
    }
    // Append mode puts the records at the end of the file as it is at the
    // write; under the lock no copy of this program moves that end meanwhile.
    const off_t whole = st.st_size - st.st_size % static_cast<off_t>(recsize);
    bool ok = (whole == st.st_size || sys().ftruncate(fd, whole) == 0) &&
              write_all(fd, recs, count * recsize) && sys().fsync(fd) == 0 &&
              (!created || sync_folder(folder_of(lock.target()).c_str()));
    if (!ok) {
        // No torn record is left behind: back to the length before the append.
        if (sys().ftruncate(fd, whole) == 0)
            sys().fsync(fd);
    }
    if (sys().close(fd) != 0 && ok) {
        ok = false;
        int again =
            sys().open(target, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
        if (again >= 0) {
            if (sys().ftruncate(again, whole) == 0)
                sys().fsync(again);
            sys().close(again);
        }
    }
    return ok;
}

namespace {

// What is at `target` (a path no link is left on): false when it may not be
// replaced.  `had` tells whether a file is there; `old` is then that file.
bool check_replaceable(const char* target, bool& had, struct stat& old) {
    had = sys().lstat(target, &old) == 0;
    if (!had)
        return errno == ENOENT;
    // Only a regular file, and only one that no other name shares: a rename
    // would leave the other names on the old file and split the data.
    if (!S_ISREG(old.st_mode) || old.st_nlink != 1)
        return false;
    // A rename needs only the folder's permission; a file this user may not
    // write is not this user's to replace.
    return sys().access(target, W_OK) == 0;
}

// The new file of a rewrite takes the old one's owner and group where the
// system allows it (root; a group this user belongs to), and its mode.
bool keep_owner_and_mode(int fd, const struct stat& old) {
    struct stat now {};
    if (sys().fstat(fd, &now) != 0)
        return false;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (sys().fchown(fd, old.st_uid, old.st_gid) != 0)
            sys().fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    // After the owner: a change of owner may clear the set-id bits.
    return sys().fchmod(fd, old.st_mode & 07777) == 0;
}

} // namespace

bool may_replace(const char* path) {
    std::string target;
    if (!target_path(path, target) || !drop_scratch_name((target + ".new").c_str(), target.c_str()))
        return false;
    bool had;
    struct stat old {};
    return check_replaceable(target.c_str(), had, old);
}

bool replace_file(const char* path, const std::function<bool(Writer&)>& produce) {
    FileGuard guard;
    DataLock lock(path);
    if (!lock.held())
        return false;
    // A link stays a link: its target is replaced, in the target's folder.
    const std::string& target = lock.target();
    const std::string fresh = target + ".new";
    bool had_old;
    struct stat old {};
    if (!drop_scratch_name(fresh.c_str(), target.c_str()) ||
        !check_replaceable(target.c_str(), had_old, old))
        return false;
    // Nobody else may open the new file before it has the old one's mode.
    int fd = create_afresh(fresh.c_str(), had_old ? 0600 : 0666);
    if (fd < 0)
        return false;
    bool ok = !had_old || keep_owner_and_mode(fd, old);
    {
        auto w = std::make_unique<Writer>(fd);
        ok = ok && produce(*w) && w->flush();
    }
    ok = ok && sys().fsync(fd) == 0;
    ok = (sys().close(fd) == 0) && ok;
    ok = ok && sys().rename(fresh.c_str(), target.c_str()) == 0;
    if (!ok) {
        sys().unlink(fresh.c_str());
        return false;
    }
    // The rename has happened: the new file is in place, whole, and that is
    // what the caller is told.  Syncing the folder makes the rename last; if
    // that sync fails, a crash may still bring back the old file, whole.
    sync_folder(folder_of(target).c_str());
    return true;
}

} // namespace fio
