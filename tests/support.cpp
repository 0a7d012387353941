#include "support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

std::string read_file(const std::string& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file;
    // file_exists tells the two apart.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

PASSANGER passenger(std::int16_t tno, std::int16_t sno, const char* name, char cls,
                    const char* address, char sex, std::int16_t age) {
    PASSANGER p;
    p.ticketno = tno;
    p.slno = sno;
    // strncpy cuts a long name and fills a short one's remainder with zeros, which matters because
    // records are compared as bytes. The field's last byte is not touched here.
    std::strncpy(p.name, name, sizeof p.name - 1);
    std::strncpy(p.address, address, sizeof p.address - 1);
    p.Class = cls;
    p.sex = sex;
    p.age = age;
    return p;
}

std::string records(const std::vector<PASSANGER>& ps) {
    std::string s;
    for (const auto& p : ps)
        s += bytes_of(p);
    return s;
}

std::string default_flights() {
    // Row i here belongs to row i of fares, so both tables must keep the same order.
    static const char* rows[12][3] = {
        {"KL146", "DELHI", "MUMBAI"},    {"KL146", "MUMBAI", "DELHI"},
        {"KL156", "DELHI", "CALCUTTA"},  {"KL156", "CALCUTTA", "DELHI"},
        {"KL166", "DELHI", "MADRAS"},    {"KL166", "MADRAS", "DELHI"},
        {"KL176", "MUMBAI", "CALCUTTA"}, {"KL176", "CALCUTTA", "MUMBAI"},
        {"KL186", "MUMBAI", "MADRAS"},   {"KL186", "MADRAS", "MUMBAI"},
        {"KL196", "CALCUTTA", "MADRAS"}, {"KL196", "MADRAS", "CALCUTTA"}};
    static const int fares[12][2] = {{1500, 1700}, {1500, 1700}, {1700, 1900}, {1700, 1900},
                                     {2100, 2300}, {2100, 2300}, {1900, 2100}, {1900, 2100},
                                     {1800, 2000}, {1800, 2000}, {1600, 1800}, {1600, 1800}};
    std::string s;
    for (int i = 0; i < 12; ++i) {
        // Zeroing keeps the bytes behind each string's terminator fixed. The fields start at 0,
        // 10, 25, 40 and 42.
        char rec[44] = {};
        std::strcpy(rec, rows[i][0]);
        std::strcpy(rec + 10, rows[i][1]);
        std::strcpy(rec + 25, rows[i][2]);
        // Fares are stored low byte first whatever the host's order: 1500 is 0x05DC, so DC comes
        // before 05.
        rec[40] = static_cast<char>(fares[i][0] & 0xFF);
        rec[41] = static_cast<char>(fares[i][0] >> 8);
        rec[42] = static_cast<char>(fares[i][1] & 0xFF);
        rec[43] = static_cast<char>(fares[i][1] >> 8);
        s.append(rec, 44);
    }
    return s;
}

std::string line_at(int column, const std::string& s) {
    std::string row(80, ' ');
    // Columns count from 1. The text must end by column 80, or the row grows longer than 80.
    row.replace(column - 1, s.size(), s);
    return row;
}

void InTempDir::SetUp() {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    old_ = cwd;
    std::string tmpl = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    tmpl += "/airticket-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated copy, and dir_ is
    // taken from that copy afterwards.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(::mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
}

void InTempDir::TearDown() {
    // The process must leave the folder before deleting it; if it cannot get back, the folder
    // stays.
    if (::chdir(old_.c_str()) != 0)
        return;
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0)
        ADD_FAILURE() << "could not remove " << dir_;
}

bool FaultySys::hit(int err) {
    // Counting comes before comparing, so the first call is number 1 and a fail_at of 0 matches
    // none. With fail_at 3, an open and two reads make the second read fail.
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
        // Half is rounded down, so 7 bytes become 3; a single byte cannot be halved and fails
        // outright.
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
            // hit has already counted this write, so calls + 1 is the very next call, of whatever
            // kind.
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
int FaultySys::unlink(const char* path) { return hit(EIO) ? -1 : Sys::unlink(path); }
int FaultySys::close(int fd) {
    // A failed close still releases the descriptor, as the kernel does.
    if (hit(EIO)) {
        Sys::close(fd);
        return -1;
    }
    return Sys::close(fd);
}

int Recorder::read_key(const con::Model& m) {
    // The copy is taken before at_key runs, so it shows the screen as it was before the hook could
    // change anything.
    screens.push_back(m);
    if (at_key)
        at_key();
    return Headless::read_key(m);
}

std::string row_of(const con::Model& m, int row) {
    std::string s(con::WIDTH, ' ');
    for (int c = 1; c <= con::WIDTH; ++c)
        s[c - 1] = static_cast<char>(m.at(c, row).ch);
    return s;
}

std::string text_of(const con::Model& m, int column, int row, std::size_t n) {
    // A count running past the row's end is cut short there.
    return row_of(m, row).substr(column - 1, n);
}
