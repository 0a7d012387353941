// File access of the record files.  Every call goes through one small
// interface, Sys, so that tests can make any open, read, write, sync, rename
// or truncate fail or come up short.
//
// Only a regular file is ever read or written as a data file: a device, a
// socket, a pipe or a folder in a data file's place reads as empty and is
// never written or replaced.  Scratch files are made afresh each time and
// never opened through a link.
//
// A scratch file is made without a name where the file system allows it
// (O_TMPFILE), else under a name nobody can guess; it is read back through
// its own descriptor, never by a name, and it gets a name (or replaces a
// file) only once it is whole and synced, after a check that the names
// still hold the very files written and read.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace fio {

class Sys {
  public:
    virtual ~Sys() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t read(int fd, void* buf, std::size_t n);
    virtual ssize_t write(int fd, const void* buf, std::size_t n);
    virtual off_t lseek(int fd, off_t off, int whence);
    virtual int fstat(int fd, struct stat* st);
    virtual int stat(const char* path, struct stat* st);
    virtual int lstat(const char* path, struct stat* st);
    virtual int flock(int fd, int op);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fchown(int fd, uid_t owner, gid_t group);
    // Whether this process may use `path` so (W_OK ...), by its effective ids.
    virtual int access(const char* path, int mode);
    virtual ssize_t readlink(const char* path, char* buf, std::size_t n);
    virtual int fsync(int fd);
    virtual int ftruncate(int fd, off_t len);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual int close(int fd);
    // Gives the open file fd, made without a name (O_TMPFILE), the name `to`
    // (relative to the folder dirfd, or the working folder for AT_FDCWD).
    virtual int link_open(int fd, int dirfd, const char* to);
    // Renames `from` to `to`, both in the folder dirfd.
    virtual int renameat(int dirfd, const char* from, const char* to);
    // The calls on a name relative to the folder `dir`.  On AT_FDCWD each
    // makes the call above on the name (open, stat or lstat, unlink,
    // readlink, access), so that an implementation that changes only those
    // sees every call on the working folder.
    virtual int openat(int dir, const char* path, int flags, mode_t mode);
    // `flags` 0 or AT_SYMLINK_NOFOLLOW.
    virtual int fstatat(int dir, const char* path, struct stat* st, int flags);
    virtual int unlinkat(int dir, const char* path);
    virtual ssize_t readlinkat(int dir, const char* path, char* buf, std::size_t n);
    // By the effective ids, as access().
    virtual int faccessat(int dir, const char* path, int mode);
};

Sys& sys();
// Installs another implementation (tests); returns the previous one.
Sys* set_sys(Sys* s);

// The reason a call on a record file failed, as its errno tells it: the
// system's words, but for the errors these calls leave for their own cases:
// EINVAL for what is not a regular file (a device, a socket, a pipe), ESTALE
// for another file come under the name since it was read, EMLINK for a file
// that has more than one hard link.
std::string reason(int err);

// Size of the blocks the record files are written in.
constexpr std::size_t BLOCK = std::size_t{64} * 1024;
// Size of the blocks they are read in: large enough that the calls cost
// little beside the copy of the bytes, small enough that a scan finds the
// block still in the processor's cache.
constexpr std::size_t READ_BLOCK = std::size_t{128} * 1024;

// Reads a file from its start in records of one size, over a caller's
// object.  A file that cannot be opened yields no record, and so does
// anything that is not a regular file.  A scan reads at most as many bytes
// as the file held when it was opened.
class RecordReader {
  public:
    // `flags` are added to those of the open (O_NOFOLLOW).  One that does not
    // open leaves errno telling why, as a failed open does (EISDIR, or EINVAL
    // for anything else that is not a regular file: a pipe, a device, a
    // socket).
    RecordReader(const char* path, std::size_t recsize, int flags = 0);
    // The same for `path` relative to the folder `dir`.
    RecordReader(int dir, const char* path, std::size_t recsize, int flags = 0);
    // Reads an open file from its start (a scratch file read back); the
    // descriptor stays the caller's.
    RecordReader(int fd, std::size_t recsize);
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // Open, and a regular file.
    bool opened() const { return fd_ >= 0; }
    bool missing() const { return missing_; } // it could not be opened because it does not exist
    // What the open file is (valid while opened()).
    const struct stat& info() const { return info_; }
    // Reads the next record over obj and returns true when all its bytes came.
    // At the end the bytes of a trailing piece shorter than a record (none at
    // a clean end) replace the first bytes of obj, and false is returned.
    bool next(void* obj);
    // As next(), but a trailing piece leaves obj as it was.
    bool next_whole(void* obj);
    // The whole records the block holds, where they stand in it: returns the
    // first and sets `count` (at least 1), or returns nullptr at the end.
    // They stay valid until the next call.  A scan that keeps only some
    // records copies those itself, and at the end calls leave_last to leave
    // its object as a scan by next() would have.
    const char* records(std::size_t& count);
    // After records() has returned nullptr: the last whole record (if any)
    // over obj, then the bytes of a trailing piece over its first bytes.
    void leave_last(void* obj) const;
    // A read went wrong before the end (an I/O error, not the end of the
    // file), or the file could not be looked at: the scan ended there, as at
    // the end.  Whoever reads counts these as its own.
    bool failed() const { return failed_; }

  private:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    bool fill(std::size_t keep_from);
    bool take(void* obj, bool overlay_tail);
    int fd_ = -1;
    bool owned_ = true; // closed with the reader
    bool missing_ = false;
    bool failed_ = false;
    bool eof_ = false;
    struct stat info_ {};
    off_t left_ = 0; // bytes of the file not read yet
    std::size_t recsize_;
    std::size_t have_ = 0;
    std::size_t pos_ = 0;
    std::size_t last_ = NONE; // where the last record records() gave stands
    char buf_[READ_BLOCK];
};

// Appends one record to `path` (created when missing) and syncs it.  When the
// file ends in a piece shorter than a record, that piece is cut off first so
// the record starts on a record boundary.  On any failure the file is cut back
// to the length it had before the append and false is returned.
// The record goes to the end of the file as it is at the write (append
// mode).  A symbolic link is followed: a link that points at no file yet
// creates its target.  Anything but a regular file is never written.
// Holds the data lock of `path` (lock.h) while it works, and fails when the
// lock cannot be had.
bool append_record(const char* path, const void* rec, std::size_t recsize);
// The same for `count` records in one step: all of them are stored, or none.
bool append_records(const char* path, const void* recs, std::size_t count, std::size_t recsize);
// The same under a lock the caller holds, into lock.target(), and only while
// that is still `was`, the file the caller read (st_nlink 0: none yet).
class DataLock;
bool append_records(const DataLock& lock, const struct stat& was, const void* recs,
                    std::size_t count, std::size_t recsize);
// The same under a lock the caller holds, into whatever file lock.target()
// holds.
bool append_records(const DataLock& lock, const void* recs, std::size_t count, std::size_t recsize);

// Writes `path` anew, whole or not at all: the records go to a new file beside
// it, which is synced and renamed over `path`, and the folder is synced.  A
// symbolic link stays: the file it points at is replaced, in that file's
// folder.  The new file keeps the old one's mode and, where the system allows
// it, its owner and group.  Only what may_replace() allows is replaced.
// `produce` is called with a writer until it returns; it returns false to
// give up.  On failure `path` is left as it was and the new file is removed.
// Once the new file has been renamed into place the result is true, even
// when the folder's sync after it fails.  On failure errno tells why (0 when
// `produce` gave up or the file is not the one read).
class Writer;
class DataLock;
bool replace_file(const char* path, const std::function<bool(Writer&)>& produce);
// The same under a lock the caller holds, on the file it resolved: the file
// replaced is lock.target(), and only when it is still `was` (device and
// inode; st_nlink 0: still nothing there), checked right before the rename.
bool replace_file(const DataLock& lock, const struct stat& was,
                  const std::function<bool(Writer&)>& produce);

// Whether replace_file may replace `path`: it is missing (or a link to no
// file yet), or it is a regular file with no other hard link (a rename would
// split the names into two files) that this process may write itself.  A
// hard link of it under the new file's name is dropped first
// (drop_scratch_name).
bool may_replace(const char* path);
// The same for `path` relative to the folder `dir`.
bool may_replace(int dir, const char* path);

// Buffered writes to one open file.
class Writer {
  public:
    explicit Writer(int fd) : fd_(fd) {}
    bool put(const void* data, std::size_t n);
    bool flush();

  private:
    int fd_;
    std::size_t used_ = 0;
    char buf_[BLOCK];
};

// Writes all n bytes, going on after short writes and interruptions.
bool write_all(int fd, const void* data, std::size_t n);
// Syncs a folder, so that a rename or a new name in it lasts.
bool sync_folder(const char* folder = ".");
// The same for `folder` relative to the folder `dir`.
bool sync_folder(int dir, const char* folder);
// Makes `path` afresh for writing: whatever is there under that name is
// removed first (a link is removed, never followed) and the file is created
// exclusively, so no link, planted or left behind, is ever written through.
// -1 on failure, with nothing made.
int create_afresh(const char* path, mode_t mode);
// A scratch file in `folder`: made without a name where the file system
// allows it, else under `stem` with an unguessable ending, exclusively.  What
// is left unplaced is removed (its name only when the name still holds it).
class Scratch {
  public:
    Scratch() = default;
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // False (errno telling why) when it cannot be made.  `folder` and
    // `stem` are relative to the folder `base`.  `dirfd`, when not
    // AT_FDCWD, is that folder open (a lock's): names are given and renamed
    // relative to it.
    bool make(const std::string& folder, const std::string& stem, mode_t mode, int dirfd,
              int base = AT_FDCWD);
    int fd() const { return fd_; }
    const struct stat& info() const { return own_; }
    // Gives a nameless file its own unguessable name (while it is open).
    bool name_it();
    // Closes it; false when the close fails.
    bool close();
    // Renames it over `to` (in its folder), once its own name is checked to
    // hold this very file and, when `was` is given, `to` to hold that file
    // (st_nlink 0: nothing).  False, with nothing renamed, when not.
    bool place(const std::string& to, const struct stat* was = nullptr);

  private:
    int fd_ = -1;
    int dirfd_ = -1;
    int base_ = AT_FDCWD;
    std::string folder_;
    std::string name_; // its name (a path), once it has one
    std::string stem_; // a path
    struct stat own_ {};
    bool placed_ = false;
};

// replace_file in two steps, for changes of more than one file: every new
// file is made whole and synced first, and only then are they renamed into
// place, one after the other.  What is left unplaced is removed.
class NewFile {
  public:
    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Writes the new file of lock.target() (which must be `was`, as for
    // replace_file) and syncs it; false, with nothing changed, when it cannot
    // be made, when `produce` gives up or when the target is not `was`.
    // The lock must stay held until place() or the end of this object.
    bool make(const DataLock& lock, const struct stat& was,
              const std::function<bool(Writer&)>& produce);
    // Renames it over the target, only while the target still holds `was`,
    // and syncs the folder; true once the rename is done.
    bool place();
    // The errno of the step that failed (0: none did, or it had no errno).
    int error() const { return error_; }

  private:
    bool fail();
    Scratch scratch_;
    int dir_ = AT_FDCWD; // what target_ is relative to
    std::string target_;
    struct stat was_ {};
    bool made_ = false;
    int error_ = 0;
};

// Whether the name `scratch` is one of `names` (a data file's name, the
// links that lead from it and its target, as DataLock::names gives them):
// a scratch file put there would take the data's place.  True too when
// that cannot be told.
bool is_data_name(const char* scratch, const std::vector<std::string>& names);
// The same for names relative to the folder `dir`.
bool is_data_name(int dir, const char* scratch, const std::vector<std::string>& names);

// Removes `scratch` when it is another name of the file `target` (a hard link
// planted under a scratch name, which never holds data): the file then keeps
// its one real name.  False when that name is there and cannot be removed.
bool drop_scratch_name(const char* scratch, const char* target);
// The same for names relative to the folder `dir`.
bool drop_scratch_name(int dir, const char* scratch, const char* target);

} // namespace fio
