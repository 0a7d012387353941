#include "os/lock.h"

#include "os/fileio.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fio {

bool target_path(const char* path, std::string& target, struct stat* last,
                 std::vector<std::string>* names) {
    return target_path(AT_FDCWD, path, target, last, names);
}

bool target_path(int dir, const char* path, std::string& target, struct stat* last,
                 std::vector<std::string>* names) {
    std::string p = path;
    struct stat st {};
    if (names)
        names->clear();
    // As many links as the system itself follows before it gives up.
    for (int hops = 0;; ++hops) {
        if (names)
            names->push_back(p);
        if (sys().fstatat(dir, p.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return false;
            st = {}; // missing: the link's target is created there
            break;
        }
        if (!S_ISLNK(st.st_mode))
            break;
        if (hops == 40) {
            errno = ELOOP;
            return false;
        }
        std::vector<char> buf(PATH_MAX + 1);
        ssize_t n = sys().readlinkat(dir, p.c_str(), buf.data(), PATH_MAX);
        if (n <= 0) {
            if (n == 0)
                errno = ENOENT;
            return false;
        }
        std::string to(buf.data(), static_cast<std::size_t>(n));
        if (to[0] != '/') {
            std::string folder = folder_of(p);
            if (folder != ".")
                to = folder.append("/").append(to);
        }
        p = to;
    }
    target = p;
    if (last)
        *last = st;
    return true;
}

std::string folder_of(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

namespace {

// The locks this process holds, by folder: a lock taken again while it is
// held (a booking that holds it around its append) counts up instead of
// waiting for itself.
struct Held {
    unsigned long long dev, ino;
    int fd;      // the folder
    int file_fd; // the file itself when it has other hard links, else -1
    int count;
};
std::vector<Held> g_held;
bool g_locking = true;

void pause_ms(long ms) {
    struct timespec ts {
        0, ms * 1000000L
    };
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

long now_ms() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Waits for an exclusive flock on fd until the deadline.  A lock still held
// by another process at the deadline leaves errno EWOULDBLOCK.
bool lock_by(int fd, long deadline) {
    for (;;) {
        if (sys().flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (now_ms() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        pause_ms(5);
    }
}

// The file's own lock, for a file with more than one name.  Nothing to lock
// (0 and file_fd -1) for anything else; -1 when the lock cannot be had.
int lock_file(int dir, const std::string& target, const struct stat& last, long deadline,
              int& file_fd) {
    file_fd = -1;
    if (!S_ISREG(last.st_mode) || last.st_nlink <= 1)
        return 0;
    int fd = sys().openat(dir, target.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct stat st {};
    bool ok = sys().fstat(fd, &st) == 0;
    if (ok && (st.st_dev != last.st_dev || st.st_ino != last.st_ino)) {
        errno = ESTALE; // another file came under the name meanwhile
        ok = false;
    }
    if (!ok || !lock_by(fd, deadline)) {
        const int why = errno;
        sys().close(fd);
        errno = why;
        return -1;
    }
    file_fd = fd;
    return 0;
}

} // namespace

void set_locking(bool on) { g_locking = on; }

int lock_wait_ms() {
    constexpr long DEFAULT_MS = 3000, MAX_MS = 600000;
    const char* set = std::getenv("AIRTICKET_LOCK_WAIT_MS");
    if (!set || !*set)
        return DEFAULT_MS;
    char* end = nullptr;
    errno = 0;
    const long ms = std::strtol(set, &end, 10);
    if (errno != 0 || *end != '\0' || ms < 1 || ms > MAX_MS)
        return DEFAULT_MS;
    return static_cast<int>(ms);
}

std::string lock_wait_text() {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", lock_wait_ms() / 1000.0);
    return text;
}

DataLock::DataLock(const char* path, int wait_ms) : DataLock(AT_FDCWD, path, wait_ms) {}

DataLock::DataLock(int dir, const char* path, int wait_ms) : dir_(dir) {
    if (!take(path, wait_ms)) {
        error_ = errno != 0 ? errno : EIO;
        busy_ = error_ == EWOULDBLOCK;
    }
}

bool DataLock::take(const char* path, int wait_ms) {
    struct stat last {};
    errno = 0;
    if (!target_path(dir_, path, target_, &last, &names_))
        return false;
    if (!g_locking) {
        held_ = true;
        return true;
    }
    const std::string folder = folder_of(target_);
    struct stat st {};
    // Already held by this process: counted up.  (The table is looked at only
    // when it holds something, which saves the common case a call.)
    if (!g_held.empty()) {
        if (sys().fstatat(dir_, folder.c_str(), &st, 0) != 0)
            return false;
        for (Held& h : g_held) {
            if (h.dev == st.st_dev && h.ino == st.st_ino) {
                ++h.count;
                folder_fd_ = h.fd;
                dev_ = h.dev;
                ino_ = h.ino;
                held_ = counted_ = true;
                return true;
            }
        }
    }
    int fd = sys().openat(dir_, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat opened {};
    // The folder that was opened is the one that was looked at.
    bool ok = sys().fstat(fd, &opened) == 0;
    if (ok && !g_held.empty() && (st.st_dev != opened.st_dev || st.st_ino != opened.st_ino)) {
        errno = ESTALE;
        ok = false;
    }
    const long deadline = now_ms() + wait_ms;
    int file_fd = -1;
    if (!ok || !lock_by(fd, deadline) || lock_file(dir_, target_, last, deadline, file_fd) != 0) {
        // Closing the folder lets its lock go.
        const int why = errno;
        sys().close(fd);
        errno = why;
        return false;
    }
    dev_ = opened.st_dev;
    ino_ = opened.st_ino;
    g_held.push_back(Held{dev_, ino_, fd, file_fd, 1});
    folder_fd_ = fd;
    held_ = counted_ = true;
    return true;
}

DataLock::~DataLock() {
    if (!counted_)
        return;
    for (auto it = g_held.begin(); it != g_held.end(); ++it) {
        if (it->dev != dev_ || it->ino != ino_)
            continue;
        if (--it->count == 0) {
            // Closing lets the locks go: the file's first, then its folder's.
            if (it->file_fd >= 0)
                sys().close(it->file_fd);
            sys().close(it->fd);
            g_held.erase(it);
        }
        return;
    }
}

} // namespace fio
