// The log of the store's failures: the line each failure is told as, the
// file it is appended to, and the stores telling each operation that failed
// once, with the reason error() gives, and counting their own reads that
// went wrong.
#include "filestore/file_store.h"
#include "main/failure_log.h"
#include "tests/fixtures.h"

#include "os/lock.h"
#include "tests/support/testsupport.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

// Checks how a store's failure becomes text, first with the log on its own, then with real file
// stores in a scratch folder. The log tests format fixed times and reasons, then open files of
// several kinds and read back what was appended. The store tests install a recording sink for the
// length of each test and provoke failures by a replaced system layer, a folder or link in a data
// file's place, or a lock held by a child process. They then compare the recorded lines with what
// error() and failure() give. The sink and the system layer are shared settings, so each is put
// back after use.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FailureLog, LineIsTimeOperationStoreAndReason) {
    struct Case {
        std::time_t when;
        std::string store, reason, line;
    };
    const Case cases[] = {
        {0, "the files of the current folder", "cannot read PASS.DAT: Input/output error",
         "1970-01-01T00:00:00Z booking a ticket on the files of the current folder: cannot read "
         "PASS.DAT: Input/output error"},
        // A server's message of several lines is one line; nothing at its end.
        {1767225599, "host=/srv dbname=agency",
         "could not connect\n\tIs the server running locally?\n",
         "2025-12-31T23:59:59Z booking a ticket on host=/srv dbname=agency: could not connect "
         "Is the server running locally?"},
        // Other control codes and bytes that are no UTF-8 are shown, not sent.
        {60, "S\x1b[2J", "bad \xff byte",
         "1970-01-01T00:01:00Z booking a ticket on S\\x1B[2J: bad \\xFF byte"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(faillog::line(c.when, store::op::BOOK, c.store, c.reason), c.line);
}

class FailureLogFile : public InTempDir {};

TEST_F(FailureLogFile, AppendsOneLineEachAndSumsUp) {
    // The file has text before the log opens it, so a log that truncated instead of appending
    // would fail the check of the first 14 bytes.
    write_file("airticket.log", "a line before\n");
    faillog::Log log;
    std::string why;
    ASSERT_TRUE(log.to_file("airticket.log", why)) << why;
    EXPECT_EQ(log.summary(), "");
    log.failed(store::op::BOOK, "S", "first reason");
    // The newline inside this reason must come out as a space; left as it is, it would make a
    // third line in the file, which the last getline below would find.
    log.failed(store::op::REMOVE_SHOWN, "S", "second\nreason");
    const std::string text = contents("airticket.log");
    ASSERT_EQ(text.rfind("a line before\n", 0), 0u) << text;
    // "a line before" and its newline are 14 bytes, so this leaves just what the log wrote.
    std::istringstream lines(text.substr(14));
    std::string one, two, more;
    ASSERT_TRUE(std::getline(lines, one) && std::getline(lines, two)) << text;
    EXPECT_FALSE(std::getline(lines, more));
    // The time is that of the real clock and cannot be compared. "YYYY-MM-DDTHH:MM:SS" is 19
    // characters, so the comparison starts at the Z.
    EXPECT_EQ(one.substr(19), "Z booking a ticket on S: first reason");
    EXPECT_EQ(two.substr(19), "Z cancelling a ticket on S: second reason");
    EXPECT_EQ(log.count(), 2u);
    EXPECT_EQ(log.summary(), "airticket: 2 operations failed, told in airticket.log; the last: "
                             "cancelling a ticket on S: second reason\n");
}

TEST_F(FailureLogFile, IsMadeForItsOwnerAlone) {
    // With no mask, the permission bits of the new file are those the log itself asks for; a
    // strict mask of the shell could hide a mode that is too wide. The mask belongs to the whole
    // process, so it is put back before an ASSERT can leave the test.
    const mode_t before = ::umask(0);
    faillog::Log log;
    std::string why;
    const bool opened = log.to_file("new.log", why);
    ::umask(before);
    ASSERT_TRUE(opened) << why;
    struct stat st {};
    ASSERT_EQ(::stat("new.log", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FailureLogFile, RefusesALinkAndWhatIsNoFile) {
    write_file("real.log", "");
    ASSERT_EQ(::symlink("real.log", "link.log"), 0);
    ASSERT_EQ(::mkdir("folder.log", 0700), 0);
    // Nobody reads this pipe, and a plain open for writing would wait for a reader, so the refusal
    // has to come without such a wait.
    ASSERT_EQ(::mkfifo("fifo.log", 0600), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"link.log", "it is a symbolic link"},
        {"folder.log", "Is a directory"},
        {"fifo.log", "it is not a regular file"},
        {"missing/x.log", "No such file or directory"},
    };
    for (const auto& [path, reason] : cases) {
        faillog::Log log;
        std::string why;
        EXPECT_FALSE(log.to_file(path, why)) << path;
        EXPECT_EQ(why, reason) << path;
    }
    // The link was refused without touching the file it points to.
    EXPECT_EQ(contents("real.log"), "");
}

// What the stores tell, as it came.
class Told : public store::FailureSink {
  public:
    // One string for each call, its three parts joined by " | ", so that a single comparison
    // checks operation, store, reason and order.
    std::vector<std::string> lines;
    void failed(const char* operation, const std::string& store,
                const std::string& reason) override {
        lines.push_back(std::string(operation) + " | " + store + " | " + reason);
    }
};

// Every read of PASS.DAT fails with EIO.
class PassengersUnread : public fio::Sys {
  public:
    // The real open runs first and its descriptor is remembered only if it succeeded and the path
    // is exactly "PASS.DAT". Opening therefore still works, and the failure shows at the first
    // read.
    int open(const char* path, int flags, mode_t mode) override {
        const int fd = Sys::open(path, flags, mode);
        if (fd >= 0 && std::string(path) == "PASS.DAT")
            fd_ = fd;
        return fd;
    }
    ssize_t read(int fd, void* buf, std::size_t n) override {
        if (fd == fd_) {
            // The reason is made from errno: EIO is what gives "Input/output error" in the
            // expected texts.
            errno = EIO;
            return -1;
        }
        return Sys::read(fd, buf, n);
    }

  private:
    // No valid descriptor is -1, so until PASS.DAT has been opened every read goes to the real
    // one.
    int fd_ = -1;
};

class StoreTells : public OnDefaultFlights {
  protected:
    void SetUp() override {
        OnDefaultFlights::SetUp();
        // install_sink hands back the sink that was there, which TearDown needs.
        before_ = store::install_sink(&told_);
    }
    void TearDown() override {
        // The former sink returns before told_ is destroyed with the fixture; otherwise the stores
        // would be left with a pointer to a dead object.
        store::install_sink(before_);
        OnDefaultFlights::TearDown();
    }
    Told told_;

  private:
    store::FailureSink* before_ = nullptr;
};

TEST_F(StoreTells, EachReadThatFailsOnceWithItsReason) {
    write_file("PASS.DAT", std::string(70, 'x'));
    PassengersUnread sys;
    // sys is a local object, so the former layer must be back before the test returns. The checks
    // up to that point are EXPECTs, which go on after a failure, and not ASSERTs, which would
    // return early.
    fio::Sys* was = fio::set_sys(&sys);
    filestore::FileStore files;
    store::Passenger left;
    files.next_ticketno(&left);
    EXPECT_EQ(files.error(), "cannot read PASS.DAT: Input/output error");
    EXPECT_EQ(files.failure(), store::Failure::IO);
    files.seats(3, &left);
    files.last_ticketno(&left);
    store::Passenger out;
    // An unreadable file has to be told apart from a flight without passengers, hence FAILED.
    EXPECT_EQ(files.first_of(1, out), store::Store::Found::FAILED);
    fio::set_sys(was);
    const std::string tail =
        " | the files of the current folder | cannot read PASS.DAT: Input/output error";
    // Four calls failed, so there are four lines in the order of the calls: a second line for any
    // one of them would break the comparison.
    EXPECT_EQ(told_.lines, (std::vector<std::string>{
                               std::string(store::op::NEXT_TICKETNO) + tail,
                               std::string(store::op::SEATS) + tail,
                               std::string(store::op::LAST_TICKETNO) + tail,
                               std::string(store::op::FIRST_OF) + tail,
                           }));
    // A read that goes through clears the failure and tells nothing.
    files.next_ticketno(&left);
    EXPECT_EQ(files.failure(), store::Failure::NONE);
    EXPECT_EQ(files.error(), "");
    EXPECT_EQ(told_.lines.size(), 4u);
}

TEST_F(StoreTells, AnOperationThatRunsAnotherOnceAsItself) {
    ASSERT_EQ(::unlink("TICKET.DAT"), 0);
    // Reading a folder fails with EISDIR, which gives "Is a directory" without a replaced system
    // layer.
    ASSERT_EQ(::mkdir("TICKET.DAT", 0700), 0);
    filestore::FileStore files;
    std::vector<store::Flight> flights;
    EXPECT_EQ(files.flights(flights), store::Read::FAILED);
    // The load reads the flights there first and fails there.
    EXPECT_EQ(files.load(&flights, store::source_of({}), {}), store::Store::Load::FAILED);
    const std::string tail =
        " | the files of the current folder | cannot read TICKET.DAT: Is a directory";
    // Two lines and not three: the flights read inside the load is told as LOAD alone, not as
    // FLIGHTS too.
    EXPECT_EQ(told_.lines, (std::vector<std::string>{std::string(store::op::FLIGHTS) + tail,
                                                     std::string(store::op::LOAD) + tail}));
}

TEST_F(StoreTells, AWriteThatFailsWithTheSystemsReason) {
    ASSERT_EQ(::mkdir("PASS.DAT", 0700), 0);
    filestore::FileStore files;
    store::Passenger p;
    const PASSANGER r = passenger(1, 3);
    // A store record is raw bytes, so the passenger structure is copied in byte for byte.
    std::memcpy(p.bytes, &r, sizeof p.bytes);
    EXPECT_FALSE(files.add_passenger(p));
    // What is no regular file may not be changed here.
    EXPECT_EQ(files.failure(), store::Failure::REFUSED);
    ASSERT_EQ(told_.lines.size(), 1u);
    EXPECT_EQ(told_.lines[0], std::string(store::op::ADD_PASSENGER) +
                                  " | the files of the current folder | cannot store the record "
                                  "in PASS.DAT: Is a directory");
}

// Each file store counts the reads of its own that went wrong, in its
// reads and in its changes alike; another store's count stays.
TEST_F(StoreTells, EachStoreCountsItsOwnReadsThatWentWrong) {
    write_file("PASS.DAT", std::string(70, 'x'));
    filestore::FileStore files, other;
    store::Passenger left;
    PassengersUnread sys;
    fio::Sys* was = fio::set_sys(&sys);
    files.seats(3, &left);
    EXPECT_EQ(files.read_failures(), 1u);
    store::Passenger p;
    const PASSANGER r = passenger(2, 3);
    std::memcpy(p.bytes, &r, sizeof p.bytes);
    // A booking has to read PASS.DAT before it can store anything. That read fails, so nothing is
    // saved and the count goes from 1 to 2.
    EXPECT_EQ(files.book(p, nullptr), store::Store::Booking::NOT_SAVED);
    EXPECT_EQ(files.read_failures(), 2u);
    fio::set_sys(was);
    // The real layer is back, so this read goes through and neither count moves: 2 for the one
    // store, 0 for the other.
    EXPECT_EQ(other.seats(3, &left), 0);
    EXPECT_EQ(files.read_failures(), 2u);
    EXPECT_EQ(other.read_failures(), 0u);
}

// Another process holds the data lock until it is killed; returns its pid
// once it holds it.
pid_t hold_lock() {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The lock lives as long as this object, and pause() keeps the child inside its scope, so
        // the lock is held until the child is killed.
        const fio::DataLock lock(PASSENGER_FILE);
        const char c = lock.held() ? 'y' : 'n';
        // The byte goes out only after the attempt to lock, so the parent cannot go on before the
        // outcome is known.
        if (::write(ready[1], &c, 1) != 1)
            _exit(1);
        ::pause();
        // _exit leaves without the exit handlers and buffered output the child inherited from the
        // test program.
        _exit(0);
    }
    char c = 0;
    // The order matters: after a failed fork pid is -1 and the pipe is not read, as no child would
    // write to it.
    const bool held = pid > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
    return held ? pid : -1;
}

// Every change meets a lock held past the wait as BUSY, told so, and
// changes nothing.
TEST_F(StoreTells, EveryChangeMeetsALockHeldTooLongAsBusy) {
    const std::string flights = read_file("TICKET.DAT");
    const PASSANGER r = passenger(1, 3);
    // Ticket 1 on flight 3 is really there, so the removals below would change the file if they
    // got past the lock.
    write_file("PASS.DAT", std::string(reinterpret_cast<const char*>(&r), sizeof r));
    store::Passenger p;
    std::memcpy(p.bytes, &r, sizeof p.bytes);
    store::Flight f;
    std::memcpy(f.bytes, flights.data(), sizeof f.bytes);
    std::vector<store::Passenger> group{p};
    const std::vector<store::Flight> none;
    filestore::FileStore files;
    // Each function returns true if its change reported failure in its own way. They hold
    // references to the locals above, which must outlive the loop.
    const std::vector<std::pair<const char*, std::function<bool()>>> changes = {
        {store::op::ADD_FLIGHT, [&] { return !files.add_flight(f); }},
        {store::op::ADD_PASSENGER, [&] { return !files.add_passenger(p); }},
        {store::op::BOOK,
         [&] { return files.book(p, nullptr) == store::Store::Booking::NOT_SAVED; }},
        {store::op::REMOVE_TICKET,
         [&] { return files.remove_ticket(1, nullptr) == store::Store::Removed::FAILED; }},
        {store::op::REMOVE_SHOWN,
         [&] { return files.remove_shown(1, p, nullptr) == store::Store::Cancel::FAILED; }},
        {store::op::REMOVE_FLIGHT,
         [&] { return files.remove_flight(3, nullptr) == store::Store::Removed::FAILED; }},
        {store::op::STORE_GROUP,
         [&] { return files.store_group(group, nullptr) == store::Store::Group::FAILED; }},
        {store::op::LOAD,
         [&] { return files.load(&none, store::source_of({}), {}) == store::Store::Load::FAILED; }},
    };
    const LockWait wait(50);
    const pid_t pid = hold_lock();
    ASSERT_GT(pid, 0);
    for (const auto& [name, change] : changes) {
        // EXPECT and not ASSERT, so that the loop always ends at the kill and no child is left
        // holding the lock.
        EXPECT_TRUE(change()) << name;
        EXPECT_EQ(files.failure(), store::Failure::BUSY) << name;
        EXPECT_EQ(files.error(), "the data is locked by another program") << name;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Built from the same table, so the lines must match in number and order: one for each change.
    std::vector<std::string> want;
    for (const auto& change : changes)
        want.push_back(
            std::string(change.first) +
            " | the files of the current folder | the data is locked by another program");
    EXPECT_EQ(told_.lines, want);
    EXPECT_EQ(read_file("TICKET.DAT"), flights);
    EXPECT_EQ(read_file("PASS.DAT"), std::string(reinterpret_cast<const char*>(&r), sizeof r));
}

// A flight file that cannot be locked (links that loop) is refused, told
// by its own name.
TEST_F(StoreTells, TheFlightsNotLockedAreToldByTheirName) {
    ASSERT_EQ(::unlink("TICKET.DAT"), 0);
    // The link names itself, so following it ends in ELOOP.
    ASSERT_EQ(::symlink("TICKET.DAT", "TICKET.DAT"), 0);
    filestore::FileStore files;
    EXPECT_EQ(files.create_flights(), store::Store::Create::FAILED);
    EXPECT_EQ(files.failure(), store::Failure::REFUSED);
    // The text for ELOOP is asked of the system instead of being spelled out, so the check does
    // not depend on its wording.
    EXPECT_EQ(files.error(), "cannot read TICKET.DAT: " + std::string(std::strerror(ELOOP)));
}

} // namespace
