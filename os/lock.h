// The lock of the data.  Every change to a data file is made under it, by
// every copy of the program on every machine that shares the files: the lock
// is a kernel lock (flock) on the folder that really holds the file, after
// symbolic links are followed, so copies that reach one file through
// different folders or links exclude each other.  A file that has more than
// one hard link can be reached from folders that share nothing else, so it is
// locked itself as well, after its folder.  The locks die with their process,
// so nothing is left behind that could block the next start.  Readers take
// no lock: every change is an append of whole records or a rename.
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fio {

// The path of the file that `path` names once every symbolic link on its last
// component has been followed (the file need not exist yet).  False when the
// links loop or cannot be read.  `last`, when given, receives what is at the
// end of the links (st_nlink 0 when nothing is there yet).  On failure
// errno tells why (ELOOP when the links loop).
// `names`, when given, receives every name met on the way, `path` first and
// the target last.
bool target_path(const char* path, std::string& target, struct stat* last = nullptr,
                 std::vector<std::string>* names = nullptr);
// The same for `path` relative to the folder `dir`; the target is relative
// to it too (or absolute, where a link is).
bool target_path(int dir, const char* path, std::string& target, struct stat* last = nullptr,
                 std::vector<std::string>* names = nullptr);
// The folder part of a path ("." when it has none).
std::string folder_of(const std::string& path);

// How long a lock held by another copy of the program is waited for before
// the operation gives up, in milliseconds: 3000, or what the environment's
// AIRTICKET_LOCK_WAIT_MS says (1 to 600000), so that a site with slow
// counters may wait longer and a test need not wait seconds for the bound.
int lock_wait_ms();
// The same wait as a message tells it: "3 s", "0.5 s".
std::string lock_wait_text();

class DataLock {
  public:
    // Takes the lock of the data `path` belongs to, waiting at most wait_ms.
    // A copy of the program that already holds it takes it again at once.
    explicit DataLock(const char* path, int wait_ms = lock_wait_ms());
    // The same for `path` relative to the folder `dir` (AT_FDCWD: the
    // working folder), which must stay open while the lock lives.
    DataLock(int dir, const char* path, int wait_ms = lock_wait_ms());
    ~DataLock();
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

    // Whether the lock is held; an operation that needs it fails without it.
    bool held() const { return held_; }
    // Not held because another process held it past the wait: the only case
    // to tell as "locked by another program".
    bool busy() const { return busy_; }
    // Not held: why, as an errno (EWOULDBLOCK when busy; ELOOP for links
    // that loop, ENOENT for a link into a missing folder, EACCES for a folder
    // this user may not search...).  0 while held.
    int error() const { return error_; }
    // The file that `path` names, links followed: what the lock covers, and
    // what the operation under it works on.
    const std::string& target() const { return target_; }
    // What target() and names() are relative to.
    int dir() const { return dir_; }
    // The folder of the target, open, while the lock is held (AT_FDCWD when
    // nothing is locked): what a rename under the lock is made in.
    int folder_fd() const { return folder_fd_; }
    // Every name that led there, `path` first and the target last.
    const std::vector<std::string>& names() const { return names_; }

  private:
    bool take(const char* path, int wait_ms);
    int dir_ = AT_FDCWD;
    bool held_ = false;
    bool busy_ = false;
    int error_ = 0;
    int folder_fd_ = AT_FDCWD;
    bool counted_ = false; // entered in the table of held locks
    unsigned long long dev_ = 0, ino_ = 0;
    std::string target_;
    std::vector<std::string> names_;
};

// Whether DataLock takes any kernel lock (it always does, except where a
// benchmark measures what the lock costs: with false a DataLock still follows
// the links and counts as held, but locks nothing).
void set_locking(bool on);

} // namespace fio
