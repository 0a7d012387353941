/*
 * Takes an exclusive, non-blocking flock on the current folder, telling a lock held elsewhere
 * apart from other failures.
 */
#include "lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool lock_folder(bool& busy, std::string& error) {
    busy = false;
    // The descriptor stays open, and the lock held, until the process ends.
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open this folder: ") + std::strerror(errno);
        return false;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        busy = (errno == EWOULDBLOCK);
        // Filled in when busy is set too, and before close(), which may change errno.
        error = std::string("cannot lock this folder: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    return true;
}
