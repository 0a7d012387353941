#include "lock.h"

#include "fileio.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fio {

bool target_path(const char* path, std::string& target) {
    std::string p = path;
    // As many links as the system itself follows before it gives up.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (sys().lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return false;
            break; // missing: the link's target is created there
        }
        if (!S_ISLNK(st.st_mode))
            break;
        std::vector<char> buf(PATH_MAX + 1);
        ssize_t n = ::readlink(p.c_str(), buf.data(), PATH_MAX);
        if (n < 0)
            return false;
        std::string to(buf.data(), static_cast<std::size_t>(n));
        if (to.empty())
            return false;
        if (to[0] != '/') {
            std::string dir = folder_of(p);
            to = dir == "." ? to : dir + "/" + to;
        }
        p = to;
        if (hops == 39)
            return false;
    }
    target = p;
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
    int fd;
    int count;
};
std::vector<Held> g_held;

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

} // namespace

DataLock::DataLock(const char* path, int wait_ms) {
    std::string target;
    if (!target_path(path, target))
        return;
    const std::string folder = folder_of(target);
    struct stat st {};
    if (sys().stat(folder.c_str(), &st) != 0)
        return;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    for (Held& h : g_held) {
        if (h.dev == dev_ && h.ino == ino_) {
            ++h.count;
            held_ = true;
            return;
        }
    }
    int fd = sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return;
    // The folder that was opened is the one that was looked at.
    if (sys().fstat(fd, &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_) {
        sys().close(fd);
        return;
    }
    const long deadline = now_ms() + wait_ms;
    for (;;) {
        if (sys().flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            sys().close(fd);
            return;
        }
        if (now_ms() >= deadline) {
            sys().close(fd);
            return;
        }
        pause_ms(5);
    }
    g_held.push_back(Held{dev_, ino_, fd, 1});
    held_ = true;
}

DataLock::~DataLock() {
    if (!held_)
        return;
    for (auto it = g_held.begin(); it != g_held.end(); ++it) {
        if (it->dev != dev_ || it->ino != ino_)
            continue;
        if (--it->count == 0) {
            // Closing the folder lets the lock go.
            sys().close(it->fd);
            g_held.erase(it);
        }
        return;
    }
}

} // namespace fio
