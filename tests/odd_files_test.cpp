// Files that are not what they should be: a pipe where a data file belongs,
// a read that goes wrong in the middle of a scan, a file of restricted
// permissions.
#include "screens/reserve.h"
#include "tests/fixtures.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every read of PASS.DAT fails once `after` reads of it have come through.
class FailingReads : public fio::Sys {
  public:
    int after = 0;
    int reads = 0;
    bool failed = false; // a read was made to fail
    int open(const char* path, int flags, mode_t mode) override {
        int fd = Sys::open(path, flags, mode);
        if (fd >= 0 && std::string(path) == "PASS.DAT")
            fds_.insert(fd);
        return fd;
    }
    ssize_t read(int fd, void* buf, std::size_t n) override {
        if (fds_.count(fd) && reads++ >= after) {
            failed = true;
            errno = EIO;
            return -1;
        }
        return Sys::read(fd, buf, n);
    }
    int close(int fd) override {
        fds_.erase(fd);
        return Sys::close(fd);
    }

  private:
    std::set<int> fds_;
};

using OddFiles = InTempDir;

TEST_F(OddFiles, APipeInPlaceOfTheFilesNeverHoldsTheProgramUp) {
    ASSERT_EQ(::mkfifo("PASS.DAT", 0644), 0);
    PASSANGER p;
    EXPECT_EQ(p.LAST_TICKETNO(), 0);
    EXPECT_NE(p.FOUND(1), store::Store::Found::FOUND);
    EXPECT_FALSE(p.ADD_RECORD(1, 1, "N", "A", 30, 'M', 'E'));
    EXPECT_EQ(p.DELETE_FLIGHT(1), store::Store::Removed::FAILED);
    EXPECT_EQ(p.DELETE_TICKET(1), store::Store::Removed::FAILED);
    struct stat st {};
    ASSERT_EQ(::stat("PASS.DAT", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)); // never replaced
    EXPECT_FALSE(file_exists("PASS.DAT.new"));

    // A pipe as the scratch file is no file of the data: it is removed and
    // the scratch file made afresh, without waiting for a reader.
    ::unlink("PASS.DAT");
    ::unlink("temp.dat");
    write_file("PASS.DAT", records({passenger(1, 1), passenger(2, 1)}));
    ASSERT_EQ(::mkfifo("temp.dat", 0644), 0);
    EXPECT_EQ(p.DELETE_TICKET(1), store::Store::Removed::REMOVED);
    EXPECT_EQ(read_file("PASS.DAT"), records({passenger(2, 1)}));
    ASSERT_EQ(::lstat("temp.dat", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(OddFiles, ADeletionKeepsTheFilesPermissions) {
    write_file("PASS.DAT", records({passenger(1, 1), passenger(2, 2)}));
    ASSERT_EQ(::chmod("PASS.DAT", 0600), 0);
    PASSANGER p;
    EXPECT_EQ(p.DELETE_FLIGHT(2), store::Store::Removed::REMOVED);
    struct stat st {};
    ASSERT_EQ(::stat("PASS.DAT", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file("PASS.DAT"), records({passenger(1, 1)}));
}

// A read error ends a scan as the end of the file would: the ticket number
// and the seat count it gives may be wrong, so the reservation stores
// nothing and says so.
TEST_F(OddFiles, AReadErrorStoresNoTicket) {
    write_file("TICKET.DAT", default_flights());
    std::vector<PASSANGER> ps;
    for (int i = 1; i <= 250; ++i)
        ps.push_back(passenger(static_cast<std::int16_t>(i), 3));
    const std::string before = records(ps);
    write_file("PASS.DAT", before);
    // Reads of PASS.DAT in a booking: the ticket number's, then the seat
    // count's, each read failed in turn until a booking meets no failure.
    // Failing the first makes the number 1 again; failing a later one makes
    // the full flight 3 look as if it had seats.
    for (int after = 0;; ++after) {
        ASSERT_LT(after, 20);
        con::Headless k;
        k.type("3\re").line("NAME").line("ADDR").type("m").line("30").key(' ');
        FailingReads faulty;
        faulty.after = after;
        {
            UseSys use(&faulty);
            RESERVE r;
            r.RESERVATION();
        }
        if (!faulty.failed) {
            // Both scans have had a read fail.
            EXPECT_GE(after, 2);
            break;
        }
        EXPECT_EQ(read_file("PASS.DAT"), before) << after;
        EXPECT_EQ(con::row_text(23).substr(9, 46), "Ticket not saved. Press any key to continue...")
            << after;
        EXPECT_EQ(k.pending(), 0u);
    }
}

} // namespace
