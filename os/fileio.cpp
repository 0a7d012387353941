#include "os/fileio.h"

#include "os/lock.h"
#include "os/signals.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <time.h>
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
int Sys::renameat(int dirfd, const char* from, const char* to) {
    return ::renameat(dirfd, from, dirfd, to);
}
int Sys::openat(int dir, const char* path, int flags, mode_t mode) {
    return dir == AT_FDCWD ? open(path, flags, mode) : ::openat(dir, path, flags, mode);
}
int Sys::fstatat(int dir, const char* path, struct stat* st, int flags) {
    if (dir == AT_FDCWD)
        return (flags & AT_SYMLINK_NOFOLLOW) != 0 ? lstat(path, st) : stat(path, st);
    return ::fstatat(dir, path, st, flags);
}
int Sys::unlinkat(int dir, const char* path) {
    return dir == AT_FDCWD ? unlink(path) : ::unlinkat(dir, path, 0);
}
ssize_t Sys::readlinkat(int dir, const char* path, char* buf, std::size_t n) {
    return dir == AT_FDCWD ? readlink(path, buf, n) : ::readlinkat(dir, path, buf, n);
}
int Sys::faccessat(int dir, const char* path, int mode) {
    return dir == AT_FDCWD ? access(path, mode) : ::faccessat(dir, path, mode, AT_EACCESS);
}
int Sys::link_open(int fd, int dirfd, const char* to) {
    // Through the process's own view of the descriptor, which any user may
    // link; the empty path needs a privilege most users lack.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), dirfd, to, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT && errno != EPERM && errno != EACCES)
        return -1;
    const int why = errno;
    if (::linkat(fd, "", dirfd, to, AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == ENOENT || errno == EPERM)
        errno = why;
    return -1;
}

namespace {
Sys g_default;
Sys* g_sys = &g_default;
} // namespace

Sys& sys() { return *g_sys; }

std::string reason(int err) {
    switch (err) {
    case EINVAL:
        return "not a regular file";
    case ESTALE:
        return "another file came under its name meanwhile";
    case EMLINK:
        return "it has more than one hard link";
    default:
        return std::strerror(err);
    }
}

Sys* set_sys(Sys* s) {
    Sys* old = g_sys;
    g_sys = s ? s : &g_default;
    return old;
}

// ---- reading ---------------------------------------------------------------

RecordReader::RecordReader(const char* path, std::size_t recsize, int flags)
    : RecordReader(AT_FDCWD, path, recsize, flags) {}

RecordReader::RecordReader(int dir, const char* path, std::size_t recsize, int flags)
    : recsize_(recsize) {
    // Without waiting: a pipe in the file's place reads as empty instead of
    // holding the program up.  A terminal never becomes the controlling one.
    fd_ = sys().openat(dir, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0);
    if (fd_ < 0) {
        missing_ = (errno == ENOENT);
        // A socket, or a device without its driver, cannot be opened at all:
        // told as what else is no regular file.
        if (errno == ENXIO || errno == ENODEV)
            errno = EINVAL;
        return;
    }
    int why;
    if (sys().fstat(fd_, &info_) != 0) {
        // What it is cannot be told: a read that went wrong.
        why = errno;
        failed_ = true;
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

RecordReader::RecordReader(int fd, std::size_t recsize) : owned_(false), recsize_(recsize) {
    if (fd < 0 || sys().fstat(fd, &info_) != 0 || !S_ISREG(info_.st_mode) ||
        sys().lseek(fd, 0, SEEK_SET) != 0) {
        failed_ = true;
        return;
    }
    fd_ = fd;
    left_ = info_.st_size;
}

RecordReader::~RecordReader() {
    if (fd_ >= 0 && owned_)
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

bool sync_folder(const char* folder) { return sync_folder(AT_FDCWD, folder); }

bool sync_folder(int dir, const char* folder) {
    int fd = sys().openat(dir, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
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

namespace {

// An ending nobody can guess for a scratch file's name.
std::string unguessable() {
    unsigned char bytes[9];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Without the system's random numbers: still different every time,
        // and the exclusive creation refuses anything already there.
        struct timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        unsigned long long v = static_cast<unsigned long long>(ts.tv_nsec) ^
                               (static_cast<unsigned long long>(ts.tv_sec) << 30) ^
                               (static_cast<unsigned long long>(getpid()) << 48);
        for (unsigned char& b : bytes) {
            v = v * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(v >> 56);
        }
    }
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out = ".";
    for (unsigned char b : bytes)
        out += digits[b % 62];
    return out;
}

std::string base_of(const std::string& p) {
    const std::string::size_type slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name holds `was`: that very file, or nothing when was's
// st_nlink is 0.
bool holds(int dir, const char* name, const struct stat& was) {
    struct stat now {};
    if (sys().fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT && was.st_nlink == 0;
    return was.st_nlink != 0 && same_file(now, was);
}

} // namespace

Scratch::~Scratch() {
    if (fd_ >= 0)
        sys().close(fd_);
    // Removed only while its name still holds it: never anything put there
    // by someone else.
    if (!placed_ && !name_.empty() && own_.st_nlink != 0 && holds(base_, name_.c_str(), own_))
        sys().unlinkat(base_, name_.c_str());
}

bool Scratch::make(const std::string& folder, const std::string& stem, mode_t mode, int dirfd,
                   int base) {
    stem_ = stem;
    folder_ = folder;
    dirfd_ = dirfd;
    base_ = base;
    // A nameless file can be given a name by any user only through /proc.
    static const bool nameless = ::access("/proc/self/fd", X_OK) == 0;
    int fd = -1;
    if (nameless)
        fd = sys().openat(base_, folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    else
        errno = EOPNOTSUPP;
    if (fd < 0) {
        // A file system or a kernel without nameless files: a name nobody can
        // guess, made exclusively.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
        for (int tries = 0; fd < 0 && tries < 16; ++tries) {
            std::string name = stem + unguessable();
            fd = sys().openat(
                base_, name.c_str(),
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, mode);
            if (fd >= 0)
                name_ = name;
            else if (errno != EEXIST)
                return false;
        }
        if (fd < 0)
            return false;
    }
    fd_ = fd;
    if (sys().fstat(fd_, &own_) != 0) {
        own_ = {};
        return false;
    }
    own_.st_nlink = 1;
    return true;
}

bool Scratch::name_it() {
    if (!name_.empty())
        return true;
    if (fd_ < 0)
        return false;
    for (int tries = 0; tries < 16; ++tries) {
        std::string name = stem_ + unguessable();
        const std::string at = dirfd_ == AT_FDCWD ? name : base_of(name);
        if (sys().link_open(fd_, dirfd_ == AT_FDCWD ? base_ : dirfd_, at.c_str()) == 0) {
            name_ = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool Scratch::close() {
    if (fd_ < 0)
        return true;
    const int fd = fd_;
    fd_ = -1;
    return sys().close(fd) == 0;
}

bool Scratch::place(const std::string& to, const struct stat* was) {
    if (!name_it())
        return false;
    // Right before the rename: this file under its own name, and the file
    // it replaces still the one that was read.
    if (!holds(base_, name_.c_str(), own_) || (was && !holds(base_, to.c_str(), *was)))
        return false;
    int r;
    if (dirfd_ != AT_FDCWD)
        r = sys().renameat(dirfd_, base_of(name_).c_str(), base_of(to).c_str());
    else if (base_ != AT_FDCWD)
        r = sys().renameat(base_, name_.c_str(), to.c_str());
    else
        r = sys().rename(name_.c_str(), to.c_str());
    if (r != 0)
        return false;
    placed_ = true;
    return true;
}

bool is_data_name(const char* scratch, const std::vector<std::string>& names) {
    return is_data_name(AT_FDCWD, scratch, names);
}

bool is_data_name(int dir, const char* scratch, const std::vector<std::string>& names) {
    const auto base = base_of;
    const std::string name = scratch;
    struct stat folder {};
    bool folder_known = false;
    for (const std::string& n : names) {
        if (base(n) != base(name))
            continue;
        if (!folder_known) {
            if (sys().fstatat(dir, folder_of(name).c_str(), &folder, 0) != 0)
                return true;
            folder_known = true;
        }
        struct stat other {};
        if (sys().fstatat(dir, folder_of(n).c_str(), &other, 0) != 0)
            return errno != ENOENT && errno != ENOTDIR;
        if (same_file(folder, other))
            return true;
    }
    return false;
}

bool drop_scratch_name(const char* scratch, const char* target) {
    return drop_scratch_name(AT_FDCWD, scratch, target);
}

bool drop_scratch_name(int dir, const char* scratch, const char* target) {
    struct stat a {};
    if (sys().fstatat(dir, scratch, &a, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISREG(a.st_mode) || a.st_nlink < 2)
        return true;
    struct stat b {};
    if (sys().fstatat(dir, target, &b, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino)
        return true;
    return sys().unlinkat(dir, scratch) == 0 || errno == ENOENT;
}

bool append_record(const char* path, const void* rec, std::size_t recsize) {
    return append_records(path, rec, 1, recsize);
}

namespace {
bool append_to(const DataLock& lock, const struct stat* was, const void* recs, std::size_t count,
               std::size_t recsize);
} // namespace

bool append_records(const char* path, const void* recs, std::size_t count, std::size_t recsize) {
    FileGuard guard;
    DataLock lock(path);
    if (!lock.held())
        return false;
    return append_to(lock, nullptr, recs, count, recsize);
}

bool append_records(const DataLock& lock, const struct stat& was, const void* recs,
                    std::size_t count, std::size_t recsize) {
    FileGuard guard;
    if (!lock.held())
        return false;
    return append_to(lock, &was, recs, count, recsize);
}

bool append_records(const DataLock& lock, const void* recs, std::size_t count,
                    std::size_t recsize) {
    FileGuard guard;
    if (!lock.held())
        return false;
    return append_to(lock, nullptr, recs, count, recsize);
}

namespace {
bool append_to(const DataLock& lock, const struct stat* was, const void* recs, std::size_t count,
               std::size_t recsize) {
    // A symbolic link is followed to the file it names; that file is opened
    // without following anything more.
    const char* target = lock.target().c_str();
    const int dir = lock.dir();
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    bool created = false;
    int fd = sys().openat(dir, target, flags, 0);
    if (fd < 0 && errno == ENOENT) {
        fd = sys().openat(dir, target, flags | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
    }
    if (fd < 0)
        return false;
    struct stat st {};
    // Records go into a regular file only, never into a pipe or a device;
    // and only into the file the caller read, or one made now where it read
    // none.
    if (sys().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (was && (was->st_nlink == 0 ? !created : (created || !same_file(st, *was))))) {
        // Why, for the caller: as a read tells what is no regular file, and
        // another file come under the name as the lock tells it.
        int why = errno;
        if (st.st_mode != 0)
            why = S_ISREG(st.st_mode) ? ESTALE : EINVAL;
        sys().close(fd);
        if (created && holds(dir, target, st))
            sys().unlinkat(dir, target);
        errno = why;
        return false;
    }
    // Append mode puts the records at the end of the file as it is at the
    // write; under the lock no copy of this program moves that end meanwhile.
    const off_t whole = st.st_size - st.st_size % static_cast<off_t>(recsize);
    bool ok = (whole == st.st_size || sys().ftruncate(fd, whole) == 0) &&
              write_all(fd, recs, count * recsize) && sys().fsync(fd) == 0 &&
              (!created || sync_folder(dir, folder_of(lock.target()).c_str()));
    int why = errno; // of the step that failed, for the caller
    if (!ok) {
        // No torn record is left behind: back to the length before the append.
        if (sys().ftruncate(fd, whole) == 0)
            sys().fsync(fd);
    }
    if (sys().close(fd) != 0 && ok) {
        ok = false;
        why = errno;
        int again =
            sys().openat(dir, target, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
        if (again >= 0) {
            if (sys().ftruncate(again, whole) == 0)
                sys().fsync(again);
            sys().close(again);
        }
    }
    if (!ok)
        errno = why;
    return ok;
}
} // namespace

namespace {

// What is at `target` (a path no link is left on): false when it may not be
// replaced.  `had` tells whether a file is there; `old` is then that file.
bool check_replaceable(int dir, const char* target, bool& had, struct stat& old) {
    had = sys().fstatat(dir, target, &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!had)
        return errno == ENOENT;
    // Only a regular file, and only one that no other name shares: a rename
    // would leave the other names on the old file and split the data.
    if (!S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL; // as a reader tells it
        return false;
    }
    if (old.st_nlink != 1) {
        errno = EMLINK;
        return false;
    }
    // A rename needs only the folder's permission; a file this user may not
    // write is not this user's to replace.
    return sys().faccessat(dir, target, W_OK) == 0;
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

bool may_replace(const char* path) { return may_replace(AT_FDCWD, path); }

bool may_replace(int dir, const char* path) {
    std::string target;
    if (!target_path(dir, path, target) ||
        !drop_scratch_name(dir, (target + ".new").c_str(), target.c_str()))
        return false;
    bool had;
    struct stat old {};
    return check_replaceable(dir, target.c_str(), had, old);
}

bool replace_file(const char* path, const std::function<bool(Writer&)>& produce) {
    FileGuard guard;
    DataLock lock(path);
    if (!lock.held())
        return false;
    struct stat was {};
    if (sys().fstatat(lock.dir(), lock.target().c_str(), &was, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return false;
        was = {};
    }
    return replace_file(lock, was, produce);
}

bool replace_file(const DataLock& lock, const struct stat& was,
                  const std::function<bool(Writer&)>& produce) {
    int why = 0;
    {
        NewFile fresh;
        if (fresh.make(lock, was, produce) && fresh.place())
            return true;
        why = fresh.error();
    }
    // After the new file is gone, which may change errno.
    errno = why;
    return false;
}

bool NewFile::fail() {
    if (error_ == 0)
        error_ = errno;
    return false;
}

bool NewFile::make(const DataLock& lock, const struct stat& was,
                   const std::function<bool(Writer&)>& produce) {
    FileGuard guard;
    error_ = 0;
    if (!lock.held() || made_) {
        errno = 0;
        return fail();
    }
    // A link stays a link: its target is replaced, in the target's folder.
    target_ = lock.target();
    dir_ = lock.dir();
    was_ = was;
    const std::string fresh = target_ + ".new";
    bool had_old;
    struct stat old {};
    errno = 0;
    if (!drop_scratch_name(dir_, fresh.c_str(), target_.c_str()) ||
        !check_replaceable(dir_, target_.c_str(), had_old, old))
        return fail();
    // What is there now is what the caller read.
    if (had_old != (was.st_nlink != 0) || (had_old && !same_file(old, was))) {
        errno = ESTALE;
        return fail();
    }
    // A new file left by an earlier rewrite, or anything else under the
    // name the new file once had, is only a name: it goes (never followed).
    if (sys().unlinkat(dir_, fresh.c_str()) != 0 && errno != ENOENT)
        return fail();
    // Nobody else may open the new file before it has the old one's mode.
    if (!scratch_.make(folder_of(target_), fresh, had_old ? 0600 : 0666, lock.folder_fd(), dir_))
        return fail();
    const int fd = scratch_.fd();
    if (had_old && !keep_owner_and_mode(fd, old))
        return fail();
    {
        auto w = std::make_unique<Writer>(fd);
        errno = 0;
        if (!produce(*w) || !w->flush())
            return fail();
    }
    if (sys().fsync(fd) != 0)
        return fail();
    made_ = true;
    return true;
}

bool NewFile::place() {
    FileGuard guard;
    if (!made_) {
        errno = 0;
        return fail();
    }
    made_ = false;
    // Named only now: a kill before this leaves no file behind.  The close
    // comes before the rename, since a close may be where a write fails.
    errno = 0;
    if (!scratch_.name_it())
        return fail();
    if (!scratch_.close())
        return fail();
    // The rename replaces the very file that was read with the very file
    // written, or nothing happens.
    errno = 0;
    if (!scratch_.place(target_, &was_))
        return fail();
    // The rename has happened: the new file is in place, whole, and that is
    // what the caller is told.  Syncing the folder makes the rename last; if
    // that sync fails, a crash may still bring back the old file, whole.
    sync_folder(dir_, folder_of(target_).c_str());
    return true;
}

} // namespace fio
