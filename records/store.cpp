/*
 * Guards the working folder with a lock and appends records to a file in it. The lock is a flock
 * on the folder itself, held as long as the DataLock lives; append_records does not take it, so
 * the caller must hold one around the call.
 */
#include "store.h"

#include "fileio.h"
#include "signals.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace rec {

DataLock::DataLock(const char*) {
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // 500 tries 10 ms apart wait about five seconds. Giving up leaves fd_ at -1, which held()
    // tells.
    for (int tries = 0; tries < 500; ++tries) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        struct timespec wait {0, 10 * 1000 * 1000};
        ::nanosleep(&wait, nullptr);
    }
    ::close(fd);
}

DataLock::~DataLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool append_records(const char* path, const void* recs, std::size_t count, std::size_t recsize) {
    con::FileGuard guard;
    fio::Sys& sys = fio::sys();
    bool created = false;
    int fd = sys.open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0 && errno == ENOENT) {
        fd = sys.open(path, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
        created = fd >= 0;
    }
    if (fd < 0)
        return false;
    struct stat st {};
    if (sys.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        sys.close(fd);
        return false;
    }
    // A partial record at the end is dropped, so that new ones start on a record boundary: 205
    // bytes with records of 100 give 200.
    const off_t whole = st.st_size - st.st_size % static_cast<off_t>(recsize);
    // A new file also needs its folder synced, or its name could be lost in a crash.
    bool ok = (whole == st.st_size || sys.ftruncate(fd, whole) == 0) &&
              sys.lseek(fd, whole, SEEK_SET) == whole && fio::write_all(fd, recs, count * recsize) &&
              sys.fsync(fd) == 0 && (!created || fio::sync_folder());
    if (!ok && sys.ftruncate(fd, whole) == 0)
        sys.fsync(fd);
    if (sys.close(fd) != 0 && ok) {
        ok = false;
        int again = sys.open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
        if (again >= 0) {
            if (sys.ftruncate(again, whole) == 0)
                sys.fsync(again);
            sys.close(again);
        }
    }
    return ok;
}

} // namespace rec
