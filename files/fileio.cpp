#include "fileio.h"

#include "lock.h"
#include "signals.h"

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

RecordReader::RecordReader(const char* path, std::size_t recsize) : recsize_(recsize) {
    // Without waiting: a pipe in the file's place reads as empty instead of
    // holding the program up.
    fd_ = sys().open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd_ < 0)
        missing_ = (errno == ENOENT);
}

RecordReader::~RecordReader() {
    if (fd_ >= 0)
        sys().close(fd_);
}

bool RecordReader::fill() {
    // Keep what is left of the block and read on behind it.
    std::memmove(buf_, buf_ + pos_, have_ - pos_);
    have_ -= pos_;
    pos_ = 0;
    while (!eof_ && have_ < recsize_) {
        ssize_t n = sys().read(fd_, buf_ + have_, BLOCK - have_);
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
        }
    }
    return have_ >= recsize_;
}

namespace {

// One record over the object, at every record of a scan: the record sizes
// of the two files get a copy of fixed length, a few moves, where a copy of
// any other length is a call.
inline void copy_record(void* obj, const char* from, std::size_t n) {
    switch (n) {
    case 44:
        std::memcpy(obj, from, 44);
        break;
    case 70:
        std::memcpy(obj, from, 70);
        break;
    default:
        std::memcpy(obj, from, n);
        break;
    }
}

} // namespace

bool RecordReader::next(void* obj) { return take(obj, true); }

bool RecordReader::next_whole(void* obj) { return take(obj, false); }

bool RecordReader::take(void* obj, bool overlay_tail) {
    if (fd_ < 0)
        return false;
    if (have_ - pos_ < recsize_ && !fill()) {
        // A trailing piece shorter than a record is not a record.
        if (overlay_tail)
            std::memcpy(obj, buf_ + pos_, have_ - pos_);
        pos_ = have_;
        return false;
    }
    copy_record(obj, buf_ + pos_, recsize_);
    pos_ += recsize_;
    return true;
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

bool sync_folder() {
    int fd = sys().open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = sys().fsync(fd) == 0;
    return sys().close(fd) == 0 && ok;
}

bool append_record(const char* path, const void* rec, std::size_t recsize) {
    return append_records(path, rec, 1, recsize);
}

bool append_records(const char* path, const void* recs, std::size_t count, std::size_t recsize) {
    FileGuard guard;
    DataLock lock(path);
    if (!lock.held())
        return false;
    bool created = false;
    int fd = sys().open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0 && errno == ENOENT) {
        fd = sys().open(path, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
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
    const off_t whole = st.st_size - st.st_size % static_cast<off_t>(recsize);
    bool ok = (whole == st.st_size || sys().ftruncate(fd, whole) == 0) &&
              sys().lseek(fd, whole, SEEK_SET) == whole && write_all(fd, recs, count * recsize) &&
              sys().fsync(fd) == 0 && (!created || sync_folder());
    if (!ok) {
        // No torn record is left behind: back to the length before the append.
        if (sys().ftruncate(fd, whole) == 0)
            sys().fsync(fd);
    }
    if (sys().close(fd) != 0 && ok) {
        ok = false;
        int again = sys().open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
        if (again >= 0) {
            if (sys().ftruncate(again, whole) == 0)
                sys().fsync(again);
            sys().close(again);
        }
    }
    return ok;
}

bool replace_file(const char* path, const std::function<bool(Writer&)>& produce) {
    FileGuard guard;
    DataLock lock(path);
    if (!lock.held())
        return false;
    struct stat old {};
    bool had_old = sys().stat(path, &old) == 0;
    if ((!had_old && errno != ENOENT) || (had_old && !S_ISREG(old.st_mode)))
        return false;
    const std::string fresh = std::string(path) + ".new";
    int fd = sys().open(fresh.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = !had_old || sys().fchmod(fd, old.st_mode & 07777) == 0;
    {
        auto w = std::make_unique<Writer>(fd);
        ok = ok && produce(*w) && w->flush();
    }
    ok = ok && sys().fsync(fd) == 0;
    ok = (sys().close(fd) == 0) && ok;
    ok = ok && sys().rename(fresh.c_str(), path) == 0;
    if (!ok) {
        sys().unlink(fresh.c_str());
        return false;
    }
    // The rename has happened: the new file is in place, whole, and that is
    // what the caller is told.  Syncing the folder makes the rename last; if
    // that sync fails, a crash may still bring back the old file, whole.
    sync_folder();
    return true;
}

} // namespace fio
