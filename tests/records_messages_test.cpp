// The messages of airticket-records on data it cannot read or store and on
// input it cannot take: the reason the system gives, what the thing is,
// what to do; and nothing on standard output when the data cannot be read.
#include "tests/records_run.h"

#include <cerrno>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Every write fails, as on a full disk.
struct FullDisk : fio::Sys {
    // The failure comes at the store, as opens and reads go through unchanged. errno must be set
    // here: the expected message ends with the system's own text for ENOSPC.
    ssize_t write(int, const void*, std::size_t) override {
        errno = ENOSPC;
        return -1;
    }
};

// Every read of PASS.DAT fails, as on a bad disk; the flights read well.
struct BadDisk : fio::Sys {
    // No descriptor is below 0, so -1 matches no read while PASS.DAT is not open.
    int passengers = -1;
    int open(const char* path, int flags, mode_t mode) override {
        // The open itself goes through, and the number is noted only if it succeeded, so the
        // failure shows at the first read and not as a file that cannot be opened.
        const int fd = Sys::open(path, flags, mode);
        if (fd >= 0 && std::string(path).find("PASS.DAT") != std::string::npos)
            passengers = fd;
        return fd;
    }
    int close(int fd) override {
        // The system hands out closed numbers again: if this one were kept, a later file with the
        // same descriptor would fail its reads too.
        if (fd == passengers)
            passengers = -1;
        return Sys::close(fd);
    }
    ssize_t read(int fd, void* buf, std::size_t n) override {
        if (fd != passengers)
            return Sys::read(fd, buf, n);
        errno = EIO;
        return -1;
    }
};

void fifo(const char* name) {
    ::unlink(name);
    // mkfifo refuses a name that exists, hence the unlink before it. A failed assertion in a
    // helper returns from the helper, not from the test that called it.
    ASSERT_EQ(::mkfifo(name, 0644), 0);
}

// A socket bound to the name, left behind as a file system entry.
void socket_file(const char* name) {
    ::unlink(name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The structure starts as zeros and its last byte is not copied to, so the name stays ended by
    // a zero byte.
    std::strncpy(a.sun_path, name, sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
}

void device(const char* name) {
    ::unlink(name);
    // A link does here, as making a device node needs special rights. To lstat the name is a link,
    // to a call that follows links a character device; neither is a regular file.
    ASSERT_EQ(::symlink("/dev/null", name), 0);
}

std::string utf16(const std::string& ascii, bool big_endian) {
    std::string out;
    for (char c : ascii) {
        // 'A' (0x41) becomes 41 00, or 00 41 when big_endian. A byte above ASCII is widened the
        // same way: 0xC9 gives 00 C9, which is U+00C9 in UTF-16BE.
        out += big_endian ? '\0' : c;
        out += big_endian ? c : '\0';
    }
    return out;
}

const std::string HEADER = "sno,class,name,address,sex,age\n";
const std::string NOTHING = "; nothing was stored\n";

class Messages : public OnDefaultFlights {};

TEST_F(Messages, EachCaseSaysWhatAndWhy) {
    FullDisk full;
    BadDisk bad;
    struct Case {
        const char* what;
        std::function<void()> set_up;
        fio::Sys* sys; // for the command, else the real one
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Longer than what is echoed. The cut counts characters of the text given, not of its shown
    // form: 35 Qs in one case; in the other the escape, [31m and 30 Qs (1 + 4 + 30), though the
    // escape is shown as four characters.
    const std::string long_text(60, 'Q');
    const std::vector<Case> cases = {
        {"a store on a full disk gives the system's reason",
         [] { write_file("g.csv", HEADER + "1,E,A,B,M,30\n"); },
         &full,
         {"import", "g.csv"},
         2,
         "airticket-records: cannot store the records in PASS.DAT: No space left on device" +
             NOTHING},
        {"a pipe named PASS.DAT",
         [] { fifo("PASS.DAT"); },
         nullptr,
         {"export"},
         2,
         "airticket-records: cannot read PASS.DAT: not a regular file\n"},
        {"a socket named PASS.DAT",
         [] { socket_file("PASS.DAT"); },
         nullptr,
         {"find", "A"},
         2,
         "airticket-records: cannot read PASS.DAT: not a regular file\n"},
        {"a device named PASS.DAT",
         [] { device("PASS.DAT"); },
         nullptr,
         {"report"},
         2,
         "airticket-records: cannot read PASS.DAT: not a regular file\n"},
        {"a pipe named PASS.DAT at an import",
         [] {
             fifo("PASS.DAT");
             write_file("g.csv", HEADER + "1,E,A,B,M,30\n");
         },
         nullptr,
         {"import", "g.csv"},
         2,
         "airticket-records: cannot read PASS.DAT: not a regular file" + NOTHING},
        {"a socket named TICKET.DAT",
         [] { socket_file("TICKET.DAT"); },
         nullptr,
         {"flights"},
         2,
         "airticket-records: cannot read TICKET.DAT: not a regular file\n"},
        {"export on a disk that fails its reads writes no header",
         [] { write_file("PASS.DAT", records({passenger(1, 1)})); },
         &bad,
         {"export"},
         2,
         "airticket-records: cannot read PASS.DAT: Input/output error\n"},
        {"and no JSON either",
         [] { write_file("PASS.DAT", records({passenger(1, 1)})); },
         &bad,
         {"find", "N", "--format", "json"},
         2,
         "airticket-records: cannot read PASS.DAT: Input/output error\n"},
        {"UTF-16LE without its mark, ASCII only",
         [] { write_file("g.csv", utf16(HEADER + "1,E,A,B,M,30\n", false)); },
         nullptr,
         {"import", "g.csv"},
         1,
         "g.csv:1: the header names no column sno, class, name, address, sex, age\n"
         "airticket-records: import refused: the header row is not usable; g.csv looks like "
         "UTF-16 without its byte-order mark: give --encoding UTF-16LE" +
             NOTHING},
        {"UTF-16BE without its mark, a letter that is no UTF-8",
         [] { write_file("g.csv", utf16(HEADER + "1,E,JOS\xC9,B,M,30\n", true)); },
         nullptr,
         {"import", "g.csv"},
         1,
         "g.csv:1: the header names no column sno, class, name, address, sex, age\n"
         "g.csv:2: byte 0xC9 is not UTF-8 text\n"
         "airticket-records: import refused: g.csv is not UTF-8 text (1 line); g.csv looks like "
         "UTF-16 without its byte-order mark: give --encoding UTF-16BE" +
             NOTHING},
        {"a search text is echoed cut short",
         [] {},
         nullptr,
         {"find", long_text},
         1,
         "airticket-records: no name or address holds '" + std::string(35, 'Q') + "...'\n"},
        {"and shown safe",
         [] {},
         nullptr,
         {"find", "\x1B[31m" + long_text},
         1,
         "airticket-records: no name or address holds '\\x1B[31m" + std::string(30, 'Q') +
             "...'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink("PASS.DAT");
        ::unlink("TICKET.DAT");
        // Both names are removed first, as an earlier case may have left a pipe, socket or link
        // there. This write comes before set_up, which may replace TICKET.DAT in turn.
        write_file("TICKET.DAT", default_flights());
        c.set_up();
        // (Never opened by the test when it is no regular file: a pipe would
        // wait for a writer.)
        struct stat st {};
        // lstat does not follow the link to /dev/null, so that case counts as not regular. A
        // missing PASS.DAT counts as regular.
        const bool regular = ::lstat("PASS.DAT", &st) != 0 || S_ISREG(st.st_mode);
        const std::string before = regular ? read_file("PASS.DAT") : "";
        Outcome got;
        {
            // The braces end the faulty system before the checks; got is declared outside them to
            // outlive it.
            UseSys use(c.sys);
            got = records_run(c.args);
        }
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.err, c.err);
        // Nothing on standard output but the header of a search that found
        // nothing.
        if (c.status == 1 && c.args[0] == "find")
            EXPECT_EQ(got.out, "ticket,sno,flight,from,to,class,name,address,sex,age,fare\r\n");
        else
            EXPECT_EQ(got.out, "");
        // A command that fails must leave the data as it was: the same bytes in a file, or an
        // entry that is still there and was not replaced by a regular file.
        if (regular)
            EXPECT_EQ(read_file("PASS.DAT"), before);
        else
            EXPECT_TRUE(::lstat("PASS.DAT", &st) == 0 && !S_ISREG(st.st_mode));
    }
}

} // namespace
