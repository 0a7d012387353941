/*
 * Expected values for the tests are built here as plain strings (screen rows, pictures, packed
 * records), so a check is a string comparison that can print both sides. FaultySys counts the file
 * calls that pass through it and fails a chosen one; each_fault moves that choice forward one call
 * per run until a run gets through without reaching it. Recorder does the like for the keyboard,
 * keeping the screen at each key and turning a screen that wants too many keys into a test
 * failure. Columns and rows count from 1, string offsets from 0, hence the many "- 1"s.
 */
#include "tests/fixtures.h"

#include <algorithm>
#include <cerrno>

// `column` must be at least 1: column 0 would wrap to a huge offset and replace would throw. Text
// that runs past column 80 is not cut but makes the row longer than 80.
std::string line_at(int column, const std::string& s) {
    std::string row(80, ' ');
    row.replace(static_cast<std::size_t>(column - 1), s.size(), s);
    return row;
}

PASSANGER asha() { return passenger(1, 1, "ASHA", 'E', "1 PARK STREET", 'F', 28); }
PASSANGER bob(std::int16_t sno) { return passenger(2, sno, "BOB", 'X', "12 HILL ROAD", 'M', 41); }
PASSANGER chitra() { return passenger(3, 3, "CHITRA", 'E', "7 LAKE VIEW", 'F', 63); }

// The test is for equality, so one setting of fail_at fails one call and later calls go through
// again. Counting comes first, which makes the first call number 1 and leaves a fail_at of 0
// meaning no fault at all.
bool FaultySys::hit(int err) {
    ++calls;
    if (calls == fail_at) {
        failed = true;
        errno = err;
        return true;
    }
    return false;
}

int FaultySys::open(const char* path, int flags, mode_t mode) {
    return hit(EIO) ? -1 : Sys::open(path, flags, mode);
}
ssize_t FaultySys::read(int fd, void* buf, std::size_t n) {
    if (hit(EIO)) {
        // A one-byte read fails outright, since half of it would be 0 bytes, which a reader takes
        // for the end of the file.
        if (short_io && n > 1)
            return Sys::read(fd, buf, n / 2);
        return -1;
    }
    return Sys::read(fd, buf, n);
}
ssize_t FaultySys::write(int fd, const void* buf, std::size_t n) {
    if (hit(ENOSPC)) {
        // A short write puts part of the data down; the next write of the
        // rest then finds the disk full.
        if (short_io && n > 1) {
            ssize_t w = Sys::write(fd, buf, n / 2);
            // The fault moves on to the next counted call, whichever that is. A caller that keeps
            // writing the rest of 8 bytes gets 4, 2 and 1 through, and then -1 with ENOSPC for the
            // last byte, which is too small to halve.
            fail_at = calls + 1;
            return w;
        }
        return -1;
    }
    return Sys::write(fd, buf, n);
}
off_t FaultySys::lseek(int fd, off_t off, int whence) {
    return hit(EIO) ? -1 : Sys::lseek(fd, off, whence);
}
int FaultySys::fstat(int fd, struct stat* st) { return hit(EIO) ? -1 : Sys::fstat(fd, st); }
int FaultySys::access(const char* path, int mode) {
    return hit(EACCES) ? -1 : Sys::access(path, mode);
}
ssize_t FaultySys::readlink(const char* path, char* buf, std::size_t n) {
    return hit(EIO) ? -1 : Sys::readlink(path, buf, n);
}
int FaultySys::fchown(int fd, uid_t owner, gid_t group) {
    return hit(EPERM) ? -1 : Sys::fchown(fd, owner, group);
}
int FaultySys::fsync(int fd) { return hit(EIO) ? -1 : Sys::fsync(fd); }
int FaultySys::ftruncate(int fd, off_t len) { return hit(EIO) ? -1 : Sys::ftruncate(fd, len); }
int FaultySys::rename(const char* from, const char* to) {
    return hit(EIO) ? -1 : Sys::rename(from, to);
}
int FaultySys::renameat(int dirfd, const char* from, const char* to) {
    return hit(EIO) ? -1 : Sys::renameat(dirfd, from, to);
}
int FaultySys::link_open(int fd, int dirfd, const char* to) {
    return hit(ENOSPC) ? -1 : Sys::link_open(fd, dirfd, to);
}
int FaultySys::unlink(const char* path) { return hit(EIO) ? -1 : Sys::unlink(path); }
// Calls on the working folder skip hit, and so are not counted here; the header treats them as the
// plain path calls, which do their own counting. The order of the two conditions matters, because
// hit counts as it tests.
int FaultySys::openat(int dir, const char* path, int flags, mode_t mode) {
    if (dir != AT_FDCWD && hit(EIO))
        return -1;
    return Sys::openat(dir, path, flags, mode);
}
int FaultySys::unlinkat(int dir, const char* path) {
    if (dir != AT_FDCWD && hit(EIO))
        return -1;
    return Sys::unlinkat(dir, path);
}
ssize_t FaultySys::readlinkat(int dir, const char* path, char* buf, std::size_t n) {
    if (dir != AT_FDCWD && hit(EIO))
        return -1;
    return Sys::readlinkat(dir, path, buf, n);
}
int FaultySys::faccessat(int dir, const char* path, int mode) {
    if (dir != AT_FDCWD && hit(EACCES))
        return -1;
    return Sys::faccessat(dir, path, mode);
}
int FaultySys::close(int fd) {
    // A failed close still releases the descriptor, as the kernel does.
    if (hit(EIO)) {
        Sys::close(fd);
        return -1;
    }
    return Sys::close(fd);
}

int Recorder::read_key(const con::Model& m) {
    // The copy is taken before at_key runs, so it shows the screen as the code under test left it.
    // It is also taken before the key is fetched, so a screen that runs out of keys is still kept.
    screens.push_back(m);
    if (at_key)
        at_key();
    return Headless::read_key(m);
}

bool Recorder::runs(const std::string& script, const std::function<void()>& screen) {
    type(script);
    try {
        screen();
    } catch (const con::OutOfKeys& e) {
        ADD_FAILURE() << e.what();
        return false;
    }
    // Keys left over give false without a recorded failure, so callers have to check the result.
    return pending() == 0;
}

std::string row_of(const con::Model& m, int row) {
    std::string s(con::WIDTH, ' ');
    for (int c = 1; c <= con::WIDTH; ++c)
        s[static_cast<std::size_t>(c - 1)] = static_cast<char>(m.at(c, row).ch);
    return s;
}

// Near the right edge the result is shorter than `n`, as substr stops at the end of the row.
std::string text_of(const con::Model& m, int column, int row, std::size_t n) {
    return row_of(m, row).substr(static_cast<std::size_t>(column - 1), n);
}

namespace {

// A newline ends a line and does not begin another: "a\n\n" gives "a" and "", and "a\n" just "a".
std::vector<std::string> lines_of(const std::string& picture) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < picture.size()) {
        std::size_t end = picture.find('\n', at);
        if (end == std::string::npos)
            end = picture.size();
        lines.push_back(picture.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

} // namespace

::testing::AssertionResult same_picture(const std::string& got, const std::string& want) {
    const std::string w = !want.empty() && want[0] == '\n' ? want.substr(1) : want;
    if (got == w)
        return ::testing::AssertionSuccess();
    const std::vector<std::string> g = lines_of(got), e = lines_of(w);
    const std::size_t rows = std::max(g.size(), e.size());
    auto show = [&](const std::vector<std::string>& lines, const std::vector<std::string>& other) {
        std::string out;
        for (std::size_t i = 0; i < rows; ++i) {
            const std::string line = i < lines.size() ? lines[i] : "(none)";
            // A row that one picture lacks counts as different, so it is marked in both listings
            // and shown as "(none)" where it is missing.
            const bool same = i < lines.size() && i < other.size() && lines[i] == other[i];
            const std::string number = (i < 9 ? " " : "") + std::to_string(i + 1);
            out += std::string(same ? "   " : " ! ") + number + "|" + line + "\n";
        }
        return out;
    };
    return ::testing::AssertionFailure() << "the screen differs from the picture (! marks the "
                                            "rows that differ)\nthe screen:\n"
                                         << show(g, e) << "the picture:\n"
                                         << show(e, g);
}

::testing::AssertionResult looks_like(const con::Model& m, const std::string& want, int first_row,
                                      int last_row) {
    return same_picture(con::picture(m, first_row, last_row), want);
}

std::string colours(const con::Model& m, const std::map<unsigned char, char>& legend, int first_row,
                    int last_row) {
    std::string out;
    for (int row = first_row; row <= last_row; ++row) {
        std::string line;
        for (int column = 1; column <= con::WIDTH; ++column) {
            const auto it = legend.find(m.at(column, row).attr);
            line += it == legend.end() ? '?' : it->second;
        }
        // On a row of blanks find_last_not_of gives npos, and npos + 1 is 0, so the whole line is
        // erased and only its newline remains.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

// An operation of 5 counted calls runs 6 times in each pass: calls 1 to 5 fail in turn, and the
// sixth run ends the pass with nothing failed. The checks in `run` must therefore hold for success
// as well. With `last` given, the runs go on to it even when the chosen call never comes.
void each_fault(const std::function<void(FaultySys& sys)>& run, int first, int last) {
    for (bool short_io : {false, true}) {
        for (int n = first; last == 0 || n <= last; ++n) {
            // ASSERT_LT returns from each_fault itself, so the second pass is dropped too.
            ASSERT_LT(n, 1000) << "the calls never end";
            SCOPED_TRACE("call " + std::to_string(n) + (short_io ? ", short" : ""));
            FaultySys faulty;
            faulty.fail_at = n;
            faulty.short_io = short_io;
            run(faulty);
            if (last == 0 && !faulty.failed)
                break;
        }
    }
}

// Low byte first: 300 (0x012C) gives 0x2C, 0x01. The result has two bytes even when one is zero,
// and bits above the sixteenth are dropped.
std::string le16(int v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// Each replacement is as long as what it replaces, so later offsets hold, provided `base` has at
// least 70 bytes. "ASHA" becomes 4 letters and 22 zeros. A name may have 25 characters and an
// address 35 if a terminator is to remain; past 26 or 36 the subtraction wraps and the string
// constructor throws.
std::string record(std::string base, char cls, const std::string& name, const std::string& address,
                   char sex, int sno, int age, int tno) {
    base[0] = cls;
    base.replace(1, 26, name + std::string(26 - name.size(), '\0'));
    base.replace(27, 36, address + std::string(36 - address.size(), '\0'));
    base[63] = sex;
    base.replace(64, 2, le16(sno));
    base.replace(66, 2, le16(age));
    base.replace(68, 2, le16(tno));
    return base;
}
