// Files made or linked elsewhere, and several copies of the program on one
// set of files: planted scratch files, devices and other odd things in a data
// file's place, a passenger file that is a symbolic link or has other hard
// links, one this user may not write, bytes behind the texts' terminators,
// appends at the end of the file as it is, and the lock of the data held
// around every change.
#include "os/lock.h"
#include "tests/fixtures.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using FileSafety = InTempDir;

struct stat lstat_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        st.st_mode = 0;
    return st;
}

bool is_regular(const std::string& path) { return S_ISREG(lstat_of(path).st_mode); }

std::string link_text(const std::string& path) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

std::string cwd() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? buf : "";
}

const PASSANGER kA = passenger(1, 2, "ANNA", 'E', "ONE STREET", 'F', 31);
const PASSANGER kB = passenger(2, 5, "BEN", 'X', "TWO STREET", 'M', 42);
const PASSANGER kC = passenger(3, 2, "CARL", 'E', "THREE STREET", 'M', 53);

// A text with the NULs it holds.
template <std::size_t N> std::string lit(const char (&s)[N]) { return std::string(s, N - 1); }

// A child process, killed when the test is over.
struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Ends the test program should an operation spin on an endless file.
struct Watchdog {
    explicit Watchdog(unsigned seconds) { ::alarm(seconds); }
    ~Watchdog() { ::alarm(0); }
};

// ---- scratch files ----------------------------------------------------------

TEST_F(FileSafety, PlantedScratchFilesAreNeverWrittenThrough) {
    ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
    const std::string outside = "elsewhere/precious";
    const std::string precious = "NOT A PASSENGER FILE";
    struct Plant {
        const char* what;
        std::function<int(const char*)> make; // plants `name`; 0 when done
    } plants[] = {
        {"a symbolic link to PASS.DAT", [](const char* n) { return ::symlink("PASS.DAT", n); }},
        {"a hard link of PASS.DAT", [](const char* n) { return ::link("PASS.DAT", n); }},
        {"a symbolic link to a file outside",
         [&](const char* n) { return ::symlink((cwd() + "/" + outside).c_str(), n); }},
        {"a hard link of a file outside",
         [&](const char* n) { return ::link(outside.c_str(), n); }},
        {"a symbolic link to no file yet",
         [](const char* n) { return ::symlink("elsewhere/made", n); }},
        {"a symbolic link to /dev/zero", [](const char* n) { return ::symlink("/dev/zero", n); }},
        {"a pipe", [](const char* n) { return ::mkfifo(n, 0644); }},
    };
    for (const char* name : {"temp.dat", "PASS.DAT.new"}) {
        for (const Plant& plant : plants) {
            const std::string where = std::string(name) + " is " + plant.what;
            ::unlink("PASS.DAT");
            ::unlink("temp.dat");
            ::unlink("PASS.DAT.new");
            ::unlink("elsewhere/made");
            ::unlink(outside.c_str());
            write_file("PASS.DAT", records({kA, kB, kC}));
            write_file(outside, precious);
            ASSERT_EQ(plant.make(name), 0) << where;
            PASSANGER p;
            EXPECT_EQ(p.DELETE_TICKET(2), store::Store::Removed::REMOVED) << where;
            EXPECT_EQ(read_file("PASS.DAT"), records({kA, kC})) << where;
            EXPECT_TRUE(is_regular("PASS.DAT")) << where;
            EXPECT_EQ(lstat_of("PASS.DAT").st_nlink, 1u) << where;
            // The scratch file is a file of its own, made afresh.
            EXPECT_TRUE(is_regular("temp.dat")) << where;
            EXPECT_EQ(lstat_of("temp.dat").st_nlink, 1u) << where;
            EXPECT_EQ(read_file("temp.dat"), records({kA, kC})) << where;
            EXPECT_FALSE(file_exists("PASS.DAT.new")) << where;
            // Nothing outside was written or made.
            EXPECT_EQ(read_file(outside), precious) << where;
            EXPECT_FALSE(file_exists("elsewhere/made")) << where;
        }
    }
}

// ---- only regular files -------------------------------------------------------

// Every operation on the passenger file, each bounded in time: what is not a
// regular file reads as empty and is never written or replaced.
void expect_no_records_and_no_change(const std::string& what) {
    const mode_t kind = lstat_of("PASS.DAT").st_mode & S_IFMT;
    const auto start = std::chrono::steady_clock::now();
    PASSANGER p;
    EXPECT_EQ(p.LAST_TICKETNO(), 0) << what;
    EXPECT_EQ(p.SEATS(1), 0) << what;
    EXPECT_NE(p.FOUND(1), store::Store::Found::FOUND) << what;
    EXPECT_EQ(p.NEXT_TICKETNO(), 1) << what;
    EXPECT_FALSE(p.ADD_RECORD(1, 1, "N", "A", 30, 'M', 'E')) << what;
    std::int16_t tno = 0;
    EXPECT_EQ(p.BOOK(tno, 1, "N", "A", 30, 'M', 'E'), store::Store::Booking::NOT_SAVED) << what;
    EXPECT_EQ(p.DELETE_TICKET(1), store::Store::Removed::FAILED) << what;
    EXPECT_EQ(p.DELETE_FLIGHT(1), store::Store::Removed::FAILED) << what;
    EXPECT_EQ(p.DELETE_SHOWN(1, kA), store::Store::Cancel::FAILED) << what;
    EXPECT_LT(seconds_since(start), 5.0) << what;
    EXPECT_EQ(lstat_of("PASS.DAT").st_mode & S_IFMT, kind) << what << ": replaced";
    EXPECT_FALSE(file_exists("PASS.DAT.new")) << what;
    EXPECT_FALSE(file_exists("temp.dat")) << what;
}

TEST_F(FileSafety, OnlyARegularFileIsReadOrWrittenAsADataFile) {
    Watchdog dog(60);
    struct Thing {
        const char* what;
        std::function<int()> make; // makes PASS.DAT; 0 when done, 1: cannot here
    } things[] = {
        {"a link to /dev/zero", [] { return ::symlink("/dev/zero", "PASS.DAT"); }},
        {"a link to a link to /dev/zero",
         [] { return ::symlink("/dev/zero", "zero") || ::symlink("zero", "PASS.DAT"); }},
        {"a character device",
         [] {
             struct stat z {};
             if (::stat("/dev/zero", &z) != 0)
                 return 1;
             return ::mknod("PASS.DAT", S_IFCHR | 0666, z.st_rdev) == 0 ? 0 : 1;
         }},
        {"a folder", [] { return ::mkdir("PASS.DAT", 0755); }},
        {"a socket",
         [] {
             int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             std::strcpy(a.sun_path, "PASS.DAT");
             int r = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
             ::close(s);
             return r;
         }},
    };
    for (const Thing& t : things) {
        std::system("rm -rf PASS.DAT zero temp.dat");
        const int made = t.make();
        if (made == 1) {
            std::printf("(not made here: %s)\n", t.what);
            continue;
        }
        ASSERT_EQ(made, 0) << t.what;
        expect_no_records_and_no_change(t.what);
    }

    // The flight file the same way: no flight, never written.
    std::system("rm -rf PASS.DAT");
    for (const char* target : {"/dev/zero", "flights-folder"}) {
        ::mkdir("flights-folder", 0755);
        ASSERT_EQ(::symlink(target, "TICKET.DAT"), 0);
        TICKET t;
        EXPECT_FALSE(t.FLIGHT(1)) << target;
        t.ADDITION();
        EXPECT_EQ(link_text("TICKET.DAT"), target);
        EXPECT_FALSE(file_exists("TICKET.DAT.new")) << target;
        ::unlink("TICKET.DAT");
    }
}

// Appends another record to PASS.DAT at every read of it, as a file that
// never stops growing would.
class GrowingSys : public fio::Sys {
  public:
    ssize_t read(int fd, void* buf, std::size_t n) override {
        ssize_t r = Sys::read(fd, buf, n);
        const std::string more = records({kB});
        int w = ::open("PASS.DAT", O_WRONLY | O_APPEND);
        if (w < 0 || ::write(w, more.data(), more.size()) != 70)
            ADD_FAILURE() << "the file could not be made to grow";
        ::close(w);
        return r;
    }
};

TEST_F(FileSafety, AScanReadsTheFileAsLongAsItWasWhenItBegan) {
    Watchdog dog(60);
    write_file("PASS.DAT", records(std::vector<PASSANGER>(1000, kA)));
    GrowingSys growing;
    UseSys use(&growing);
    PASSANGER p;
    EXPECT_EQ(p.SEATS(2), 1000);
    // The next scan sees what was added during the last one, and no more.
    const std::size_t added = read_file("PASS.DAT").size() / 70 - 1000;
    EXPECT_GT(added, 0u);
    EXPECT_EQ(p.SEATS(5), static_cast<std::int16_t>(added));
}

// A file system without nameless files: the scratch files get names nobody
// can guess, made exclusively, and none is left once the deletion is done.
class NoNamelessFiles : public fio::Sys {
  public:
    std::vector<std::string> made;
    int open(const char* path, int flags, mode_t m) override {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        if (flags & O_CREAT)
            made.push_back(path);
        return Sys::open(path, flags, m);
    }
};

TEST_F(FileSafety, WithoutNamelessFilesTheScratchFilesHaveNamesNobodyCanGuess) {
    write_file("PASS.DAT", records({kA, kB, kC}));
    std::vector<std::string> made;
    for (int round = 0; round < 2; ++round) {
        NoNamelessFiles sys;
        {
            UseSys use(&sys);
            PASSANGER p;
            EXPECT_EQ(p.DELETE_TICKET(round == 0 ? 2 : 9),
                      round == 0 ? store::Store::Removed::REMOVED : store::Store::Removed::NONE);
        }
        made.insert(made.end(), sys.made.begin(), sys.made.end());
    }
    // The journal, made by the first deletion beside PASS.DAT, is no scratch
    // file.
    ASSERT_EQ(std::count(made.begin(), made.end(), "airticket.journal"), 1);
    made.erase(std::find(made.begin(), made.end(), "airticket.journal"));
    ASSERT_EQ(made.size(), 4u);
    for (const std::string& name : made) {
        const bool temp = name.rfind("temp.dat.", 0) == 0;
        const bool fresh = name.rfind("PASS.DAT.new.", 0) == 0;
        EXPECT_TRUE(temp || fresh) << name;
        EXPECT_EQ(name.size() - (temp ? 9 : 13), 9u) << name; // nine letters or digits
    }
    // No two alike.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(std::adjacent_find(made.begin(), made.end()), made.end());
    EXPECT_EQ(read_file("PASS.DAT"), records({kA, kC}));
    EXPECT_EQ(read_file("temp.dat"), records({kA, kC}));
    for (const std::string& name : made)
        EXPECT_FALSE(file_exists(name.c_str())) << name;
}

// ---- a passenger file that is a symbolic link -------------------------------

// Keeps the renames and the folders synced.
class FolderLog : public fio::Sys {
  public:
    std::vector<std::string> log;
    int open(const char* path, int flags, mode_t m) override {
        int fd = Sys::open(path, flags, m);
        // A file made without a name is opened by its folder's name.
        if (fd >= 0 && (flags & O_DIRECTORY) && (flags & O_TMPFILE) != O_TMPFILE)
            dirs_[fd] = path;
        return fd;
    }
    int fsync(int fd) override {
        if (dirs_.count(fd))
            log.push_back("fsync " + dirs_[fd]);
        return Sys::fsync(fd);
    }
    int rename(const char* from, const char* to) override {
        log.push_back(std::string("rename ") + from + " " + to);
        return Sys::rename(from, to);
    }
    int renameat(int dirfd, const char* from, const char* to) override {
        const std::string dir = dirs_.count(dirfd) ? dirs_[dirfd] : "?";
        const std::string in = dir == "." ? "" : dir + "/";
        log.push_back("rename " + in + from + " " + in + to);
        return Sys::renameat(dirfd, from, to);
    }
    int close(int fd) override {
        dirs_.erase(fd);
        return Sys::close(fd);
    }

  private:
    std::map<int, std::string> dirs_;
};

TEST_F(FileSafety, ThroughASymbolicLinkTheLinksTargetIsChangedAndTheLinkStays) {
    ASSERT_EQ(::mkdir("data", 0755), 0);
    const std::string abs = cwd() + "/data/PASS.DAT";
    struct {
        const char* what;
        std::string link; // what PASS.DAT points at
        std::string hop;  // a link between, when not empty
        std::string target;
    } cases[] = {
        {"a relative link", "data/PASS.DAT", "", "data/PASS.DAT"},
        {"an absolute link", abs, "", abs},
        {"a link to a link", "hop", "data/PASS.DAT", "data/PASS.DAT"},
        {"a link through the parent folder",
         "../" + cwd().substr(cwd().rfind('/') + 1) + "/data/PASS.DAT", "", ""},
    };
    for (auto& k : cases) {
        if (k.target.empty())
            k.target = k.link;
        std::system("rm -f PASS.DAT hop temp.dat data/*");
        ASSERT_EQ(::symlink(k.link.c_str(), "PASS.DAT"), 0) << k.what;
        if (!k.hop.empty()) {
            ASSERT_EQ(::symlink(k.hop.c_str(), "hop"), 0) << k.what;
        }
        write_file("data/PASS.DAT", records({kA, kB, kC}));
        ASSERT_EQ(::chmod("data/PASS.DAT", 0640), 0);
        {
            FolderLog logged;
            UseSys use(&logged);
            PASSANGER p;
            EXPECT_EQ(p.DELETE_TICKET(2), store::Store::Removed::REMOVED) << k.what;
            // The journal is made beside the target, its folder synced; the
            // copy becomes temp.dat in the working folder; the new file is
            // made and renamed in the target's folder, and that folder is
            // synced after the rename.
            ASSERT_EQ(logged.log.size(), 4u) << k.what;
            EXPECT_EQ(logged.log[0], "fsync " + fio::folder_of(k.target)) << k.what;
            EXPECT_EQ(logged.log[1].rfind("rename temp.dat.", 0), 0u) << logged.log[1];
            const std::string fresh = "rename " + k.target + ".new.";
            EXPECT_EQ(logged.log[2].substr(0, fresh.size()), fresh) << k.what;
            EXPECT_EQ(logged.log[2].substr(logged.log[2].size() - k.target.size() - 1),
                      " " + k.target)
                << k.what;
            EXPECT_EQ(logged.log[3], "fsync " + fio::folder_of(k.target)) << k.what;
        }
        EXPECT_EQ(link_text("PASS.DAT"), k.link) << k.what;
        EXPECT_EQ(read_file("data/PASS.DAT"), records({kA, kC})) << k.what;
        EXPECT_EQ(lstat_of("data/PASS.DAT").st_mode & 07777, 0640u) << k.what;
        EXPECT_FALSE(file_exists("data/PASS.DAT.new")) << k.what;
        EXPECT_FALSE(file_exists("PASS.DAT.new")) << k.what;
        // The scratch file stays in the working folder.
        EXPECT_EQ(read_file("temp.dat"), records({kA, kC})) << k.what;
        // Appends go to the target too.
        PASSANGER p;
        EXPECT_TRUE(p.ADD_RECORD(4, 1, "DORA", "FOUR", 20, 'F', 'E')) << k.what;
        EXPECT_EQ(read_file("data/PASS.DAT"), records({kA, kC}) + bytes_of(p)) << k.what;
        EXPECT_EQ(link_text("PASS.DAT"), k.link) << k.what;
    }
}

TEST_F(FileSafety, ABookingThroughALinkToNoFileYetCreatesItsTarget) {
    ASSERT_EQ(::mkdir("data", 0755), 0);
    ASSERT_EQ(::symlink("data/PASS.DAT", "PASS.DAT"), 0);
    FolderLog logged;
    UseSys use(&logged);
    PASSANGER p;
    std::int16_t tno = 0;
    EXPECT_EQ(p.BOOK(tno, 3, "FIRST", "ADDRESS", 40, 'M', 'X'), store::Store::Booking::BOOKED);
    EXPECT_EQ(tno, 1);
    EXPECT_EQ(link_text("PASS.DAT"), "data/PASS.DAT");
    EXPECT_EQ(read_file("data/PASS.DAT"), bytes_of(p));
    // The new names last: the folder that holds them is synced, once for the
    // journal made beside the target and once for the target.
    ASSERT_EQ(logged.log.size(), 2u);
    EXPECT_EQ(logged.log[0], "fsync data");
    EXPECT_EQ(logged.log[1], "fsync data");
    EXPECT_TRUE(is_regular("data/airticket.journal"));
}

TEST_F(FileSafety, LinksThatLoopAreNoFile) {
    ASSERT_EQ(::symlink("PASS.DAT", "PASS.DAT"), 0);
    PASSANGER p;
    EXPECT_FALSE(p.ADD_RECORD(1, 1, "N", "A", 30, 'M', 'E'));
    EXPECT_EQ(p.DELETE_TICKET(1), store::Store::Removed::FAILED);
    EXPECT_EQ(p.LAST_TICKETNO(), 0);
    EXPECT_EQ(link_text("PASS.DAT"), "PASS.DAT");
}

// ---- a passenger file with other hard links ----------------------------------

TEST_F(FileSafety, AFileWithOtherHardLinksIsNeverRewrittenButTakesBookings) {
    const std::string abc = records({kA, kB, kC});
    write_file("PASS.DAT", abc);
    write_file("temp.dat", "LEFT BY THE LAST DELETION");
    ASSERT_EQ(::mkdir("other", 0755), 0);
    ASSERT_EQ(::link("PASS.DAT", "other/PASS.DAT"), 0);
    const ino_t ino = lstat_of("PASS.DAT").st_ino;
    PASSANGER p;
    EXPECT_EQ(p.DELETE_TICKET(2), store::Store::Removed::FAILED);
    EXPECT_EQ(p.DELETE_FLIGHT(2), store::Store::Removed::FAILED);
    EXPECT_EQ(p.DELETE_SHOWN(2, kB), store::Store::Cancel::FAILED);
    EXPECT_EQ(read_file("PASS.DAT"), abc);
    EXPECT_EQ(read_file("temp.dat"), "LEFT BY THE LAST DELETION"); // nothing was written
    EXPECT_FALSE(file_exists("PASS.DAT.new"));
    std::int16_t tno = 0;
    EXPECT_EQ(p.BOOK(tno, 7, "NEW", "ADDRESS", 40, 'M', 'E'), store::Store::Booking::BOOKED);
    EXPECT_EQ(tno, 4);
    EXPECT_EQ(read_file("other/PASS.DAT"), abc + bytes_of(p));
    EXPECT_EQ(lstat_of("PASS.DAT").st_ino, ino);
    EXPECT_EQ(lstat_of("PASS.DAT").st_nlink, 2u);
}

// ---- protection and ownership -----------------------------------------------

// This process may not write PASS.DAT (tests run as root, whom file modes do
// not stop).
class NotWritable : public fio::Sys {
  public:
    int access(const char* path, int mode) override {
        if (std::strcmp(path, "PASS.DAT") == 0 && (mode & W_OK)) {
            errno = EACCES;
            return -1;
        }
        return Sys::access(path, mode);
    }
};

TEST_F(FileSafety, AFileThisUserMayNotWriteIsNotReplaced) {
    const std::string abc = records({kA, kB, kC});
    write_file("PASS.DAT", abc);
    write_file("temp.dat", "LEFT BY THE LAST DELETION");
    NotWritable denied;
    UseSys use(&denied);
    PASSANGER p;
    EXPECT_EQ(p.DELETE_TICKET(2), store::Store::Removed::FAILED);
    EXPECT_EQ(p.DELETE_FLIGHT(2), store::Store::Removed::FAILED);
    EXPECT_EQ(read_file("PASS.DAT"), abc);
    EXPECT_EQ(read_file("temp.dat"), "LEFT BY THE LAST DELETION");
    EXPECT_FALSE(file_exists("PASS.DAT.new"));
}

// Runs `op` in a child process as the user nobody; its result, or -99 when
// the child could not become nobody.
int as_nobody(const std::function<int()>& op) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(0);
        ::_exit(op() + 10);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -98;
    return WEXITSTATUS(status) - 10;
}

TEST_F(FileSafety, ARewriteAsAnotherUserNeedsTheRightToWriteTheFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user and to own files for others";
    // A folder everyone may write: a rename there needs nothing more.
    ASSERT_EQ(::chmod(".", 0777), 0);
    const std::string abc = records({kA, kB, kC});
    struct {
        const char* what;
        mode_t mode;
        store::Store::Removed result; // of DELETE_TICKET(2) as nobody
    } cases[] = {
        {"root's file, mode 444", 0444, store::Store::Removed::FAILED},
        {"root's file, mode 644", 0644, store::Store::Removed::FAILED},
        {"root's file that everyone may write", 0666, store::Store::Removed::REMOVED},
    };
    for (const auto& k : cases) {
        std::system("rm -f PASS.DAT temp.dat");
        write_file("PASS.DAT", abc);
        ASSERT_EQ(::chmod("PASS.DAT", k.mode), 0);
        EXPECT_EQ(as_nobody([] {
                      PASSANGER p;
                      return static_cast<int>(p.DELETE_TICKET(2));
                  }),
                  static_cast<int>(k.result))
            << k.what;
        EXPECT_EQ(read_file("PASS.DAT"),
                  k.result == store::Store::Removed::REMOVED ? records({kA, kC}) : abc)
            << k.what;
        // The mode stays; the owner only where the system allows it.
        EXPECT_EQ(lstat_of("PASS.DAT").st_mode & 07777, k.mode) << k.what;
        EXPECT_EQ(lstat_of("PASS.DAT").st_uid,
                  k.result == store::Store::Removed::REMOVED ? 65534u : 0u)
            << k.what;
        // The scratch copy is no more open than the file.
        if (k.result == store::Store::Removed::REMOVED) {
            EXPECT_EQ(lstat_of("temp.dat").st_mode & ~k.mode & 0777, 0u) << k.what;
        }
        // A booking needs the same right.
        EXPECT_EQ(as_nobody([] {
                      PASSANGER p;
                      return p.ADD_RECORD(9, 1, "N", "A", 30, 'M', 'E') ? 1 : 0;
                  }),
                  k.mode == 0666 ? 1 : 0)
            << k.what;
    }
}

// fchown may change the group only, as for a user who is not root.
class GroupOnly : public fio::Sys {
  public:
    int fchown(int fd, uid_t owner, gid_t group) override {
        calls.push_back(std::to_string(static_cast<int>(owner)) + ":" +
                        std::to_string(static_cast<int>(group)));
        if (owner != static_cast<uid_t>(-1)) {
            errno = EPERM;
            return -1;
        }
        return Sys::fchown(fd, owner, group);
    }
    std::vector<std::string> calls;
};

TEST_F(FileSafety, ARewriteKeepsModeGroupAndWhereAllowedOwner) {
    write_file("PASS.DAT", records({kA, kB, kC}));
    ASSERT_EQ(::chmod("PASS.DAT", 0640), 0);
    {
        PASSANGER p;
        EXPECT_EQ(p.DELETE_TICKET(1), store::Store::Removed::REMOVED);
        EXPECT_EQ(lstat_of("PASS.DAT").st_mode & 07777, 0640u);
        EXPECT_EQ(lstat_of("temp.dat").st_mode & 0137, 0u); // no more than the file's 0640
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to other owners";
    ASSERT_EQ(::chown("PASS.DAT", 4321, 8765), 0);
    {
        PASSANGER p;
        EXPECT_EQ(p.DELETE_TICKET(2), store::Store::Removed::REMOVED);
        const struct stat st = lstat_of("PASS.DAT");
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 8765u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(read_file("PASS.DAT"), records({kC}));
    }
    // Where the owner may not be given away, the group still is, and the
    // rewrite is done.
    write_file("PASS.DAT", records({kA, kB, kC}));
    GroupOnly group_only;
    UseSys use(&group_only);
    PASSANGER p;
    EXPECT_EQ(p.DELETE_TICKET(2), store::Store::Removed::REMOVED);
    EXPECT_EQ(group_only.calls, (std::vector<std::string>{"4321:8765", "-1:8765"}));
    const struct stat st = lstat_of("PASS.DAT");
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// ---- the bytes behind the terminators ------------------------------------------

TEST_F(FileSafety, ADeletionCopiesZerosBehindTheTerminators) {
    // Records as a file made elsewhere may hold them: bytes behind the
    // terminators, and fields without a terminator.
    auto raw = [](std::int16_t tno, const std::string& name, const std::string& address) {
        std::string r = bytes_of(passenger(tno, 4));
        r.replace(1, 26, name);
        r.replace(27, 36, address);
        return r;
    };
    auto pad = [](const std::string& s, std::size_t n) {
        return s + std::string(n - s.size(), '\0');
    };
    const std::string full_name(26, 'N'), full_address(36, 'A');
    struct {
        std::string in, out;
    } recs[] = {
        {raw(1, pad(lit("ANNA\0OLD NAME\x7e"), 26), pad(lit("ONE\0SOMEONE ELSE'S ADDRESS"), 36)),
         raw(1, pad("ANNA", 26), pad("ONE", 36))},
        {raw(2, full_name, full_address), raw(2, full_name, full_address)},
        {raw(3, pad(lit("\0JUNK"), 26), std::string(35, 'B') + '\0'),
         raw(3, std::string(26, '\0'), std::string(35, 'B') + '\0')},
        {raw(4, std::string(25, 'x') + '\0', "X" + std::string(34, '\0') + "y"),
         raw(4, std::string(25, 'x') + '\0', "X" + std::string(35, '\0'))},
    };
    std::string in, out;
    for (const auto& r : recs) {
        in += r.in;
        out += r.out;
    }
    for (int op = 0; op < 2; ++op) {
        write_file("PASS.DAT", in + bytes_of(kB));
        PASSANGER p;
        EXPECT_EQ(op == 0 ? p.DELETE_TICKET(2 + 100) : p.DELETE_FLIGHT(kB.slno),
                  op == 0 ? store::Store::Removed::NONE : store::Store::Removed::REMOVED);
        const std::string want = op == 0 ? out + bytes_of(kB) : out;
        EXPECT_EQ(read_file("PASS.DAT"), want) << op;
        EXPECT_EQ(read_file("temp.dat"), want) << op;
    }
}

// ---- appends ---------------------------------------------------------------------

// Another writer appends a record to PASS.DAT just after the append has
// looked at the file's length.
class AnotherWriter : public fio::Sys {
  public:
    int flags = 0;
    int open(const char* path, int f, mode_t m) override {
        int fd = Sys::open(path, f, m);
        if (std::strcmp(path, "PASS.DAT") == 0 && (f & O_ACCMODE) == O_WRONLY) {
            flags = f;
            fd_ = fd;
        }
        return fd;
    }
    int fstat(int fd, struct stat* st) override {
        int r = Sys::fstat(fd, st);
        if (fd == fd_) {
            fd_ = -1;
            const std::string other = records({kC});
            int w = ::open("PASS.DAT", O_WRONLY | O_APPEND);
            if (w < 0 || ::write(w, other.data(), other.size()) != 70)
                ADD_FAILURE() << "the other writer could not write";
            ::close(w);
        }
        return r;
    }

  private:
    int fd_ = -1;
};

TEST_F(FileSafety, AnAppendGoesToTheEndOfTheFileAsItIsThen) {
    write_file("PASS.DAT", records({kA, kB}));
    AnotherWriter other;
    UseSys use(&other);
    PASSANGER p;
    EXPECT_TRUE(p.ADD_RECORD(4, 1, "DORA", "FOUR", 20, 'F', 'E'));
    EXPECT_TRUE(other.flags & O_APPEND);
    EXPECT_EQ(read_file("PASS.DAT"), records({kA, kB, kC}) + bytes_of(p));
}

// ---- the lock of the data ----------------------------------------------------------

// The file interface of an operation that runs in a child process: before
// every call that changes a file, the child tells the parent what it is about
// to do and waits for its answer.
class StoppingSys : public fio::Sys {
  public:
    StoppingSys(int tell, int hear) : tell_(tell), hear_(hear) {}
    int open(const char* path, int flags, mode_t m) override {
        if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT))
            stop(std::string("open ") + path);
        return Sys::open(path, flags, m);
    }
    ssize_t write(int fd, const void* buf, std::size_t n) override {
        stop("write");
        return Sys::write(fd, buf, n);
    }
    int ftruncate(int fd, off_t len) override {
        stop("ftruncate");
        return Sys::ftruncate(fd, len);
    }
    int fchmod(int fd, mode_t mode) override {
        stop("fchmod");
        return Sys::fchmod(fd, mode);
    }
    int fsync(int fd) override {
        stop("fsync");
        return Sys::fsync(fd);
    }
    int rename(const char* from, const char* to) override {
        stop(std::string("rename ") + from);
        return Sys::rename(from, to);
    }
    int unlink(const char* path) override {
        stop(std::string("unlink ") + path);
        return Sys::unlink(path);
    }

  private:
    void stop(const std::string& what) {
        const std::string line = what + "\n";
        char ok;
        if (::write(tell_, line.data(), line.size()) < 0 || ::read(hear_, &ok, 1) != 1)
            ::_exit(99);
    }
    int tell_, hear_;
};

struct Probed {
    int changes = 0;               // calls that changed a file
    std::vector<std::string> free; // where another copy got the lock meanwhile
    int result = -99;              // what the operation returned
};

// Runs `op` in a child process.  Before every call of it that changes a
// file, another copy of the program tries, from each of `folders`, the lock
// of `file` there, without waiting: none may have it.
Probed probe(const std::function<int()>& op, const std::vector<std::string>& folders,
             const char* file) {
    Probed got;
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0)
        return got;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(up[0]);
        ::close(down[1]);
        StoppingSys stopping(up[1], down[0]);
        fio::set_sys(&stopping);
        ::_exit(op() + 10);
    }
    ::close(up[1]);
    ::close(down[0]);
    const std::string home = cwd();
    std::string pending;
    char buf[256];
    ssize_t n;
    while ((n = ::read(up[0], buf, sizeof buf)) > 0) {
        pending.append(buf, static_cast<std::size_t>(n));
        std::string::size_type eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            const std::string what = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            ++got.changes;
            for (const std::string& f : folders) {
                if (::chdir(f.c_str()) != 0) {
                    got.free.push_back("cannot enter " + f);
                    continue;
                }
                fio::DataLock other(file, 0);
                if (other.held())
                    got.free.push_back(what + ", from " + f);
                if (::chdir(home.c_str()) != 0)
                    std::abort();
            }
            if (::write(down[1], "k", 1) != 1)
                break;
        }
    }
    ::close(up[0]);
    ::close(down[1]);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        got.result = WEXITSTATUS(status) - 10;
    return got;
}

TEST_F(FileSafety, EveryChangeIsMadeUnderTheLockOfTheData) {
    const std::string here = cwd();
    // Other copies: in this folder, in one whose PASS.DAT and TICKET.DAT are
    // symbolic links to these, and in this folder reached through a link.
    ASSERT_EQ(::mkdir("linked", 0755), 0);
    ASSERT_EQ(::symlink("../PASS.DAT", "linked/PASS.DAT"), 0);
    ASSERT_EQ(::symlink("../TICKET.DAT", "linked/TICKET.DAT"), 0);
    ASSERT_EQ(::symlink(here.c_str(), "alias"), 0);
    const std::vector<std::string> others = {here, here + "/linked", here + "/alias"};
    const std::string ab = records({kA, kB}), abc = records({kA, kB, kC});
    const std::string piece = bytes_of(kC).substr(0, 30);
    struct {
        const char* what;
        std::function<void()> setup;
        std::function<int()> op;
        int result;
        std::string after;
    } cases[] = {
        {"an append that creates PASS.DAT", [] {},
         [] { return PASSANGER().ADD_RECORD(1, 2, "ANNA", "ONE STREET", 31, 'F', 'E') ? 1 : 0; }, 1,
         records({kA})},
        {"an append that cuts a trailing piece", [&] { write_file("PASS.DAT", ab + piece); },
         [] { return PASSANGER().ADD_RECORD(3, 2, "CARL", "THREE STREET", 53, 'M', 'E') ? 1 : 0; },
         1, abc},
        {"a booking", [&] { write_file("PASS.DAT", ab); },
         [] {
             std::int16_t tno = 0;
             return static_cast<int>(
                 PASSANGER().BOOK(tno, 2, "CARL", "THREE STREET", 53, 'M', 'E'));
         },
         static_cast<int>(store::Store::Booking::BOOKED), abc},
        {"a cancellation", [&] { write_file("PASS.DAT", abc); },
         [] { return static_cast<int>(PASSANGER().DELETE_TICKET(2)); },
         static_cast<int>(store::Store::Removed::REMOVED), records({kA, kC})},
        {"a cancellation of the ticket shown", [&] { write_file("PASS.DAT", abc); },
         [] { return static_cast<int>(PASSANGER().DELETE_SHOWN(2, kB)); },
         static_cast<int>(store::Store::Cancel::REMOVED), records({kA, kC})},
        {"a deletion of a flight's passengers", [&] { write_file("PASS.DAT", abc + piece); },
         [] { return static_cast<int>(PASSANGER().DELETE_FLIGHT(2)); },
         static_cast<int>(store::Store::Removed::REMOVED), records({kB})},
    };
    for (const auto& k : cases) {
        ::unlink("PASS.DAT");
        k.setup();
        const Probed got = probe(k.op, others, "PASS.DAT");
        EXPECT_EQ(got.result, k.result) << k.what;
        EXPECT_GT(got.changes, 0) << k.what;
        for (const std::string& f : got.free)
            ADD_FAILURE() << k.what << ": another copy had the lock at " << f;
        EXPECT_EQ(read_file("PASS.DAT"), k.after) << k.what;
    }

    // The flight file's creation.
    const Probed got = probe(
        [] {
            TICKET().ADDITION();
            return 0;
        },
        others, "TICKET.DAT");
    EXPECT_GT(got.changes, 0);
    for (const std::string& f : got.free)
        ADD_FAILURE() << "the flight file's creation: another copy had the lock at " << f;
    EXPECT_EQ(read_file("TICKET.DAT"), default_flights());

    // A PASS.DAT with a hard link in another folder is locked itself too:
    // copies there share no folder with this one.
    ASSERT_EQ(::mkdir("hard", 0755), 0);
    write_file("PASS.DAT", ab);
    ASSERT_EQ(::link("PASS.DAT", "hard/PASS.DAT"), 0);
    const Probed booked = probe(
        [] {
            std::int16_t tno = 0;
            return static_cast<int>(PASSANGER().BOOK(tno, 2, "CARL", "THREE STREET", 53, 'M', 'E'));
        },
        {here + "/hard"}, "PASS.DAT");
    EXPECT_EQ(booked.result, static_cast<int>(store::Store::Booking::BOOKED));
    EXPECT_GT(booked.changes, 0);
    for (const std::string& f : booked.free)
        ADD_FAILURE() << "a booking on a hard-linked file: another copy had the lock at " << f;
    EXPECT_EQ(read_file("hard/PASS.DAT"), abc);
}

TEST_F(FileSafety, ALockNotHadWithinTheBoundFailsAndOneWhoseHolderDiedIsFree) {
    const LockWait wait(400);
    const std::string ab = records({kA, kB});
    write_file("PASS.DAT", ab);
    // Another copy holds the lock, from a folder whose PASS.DAT links here.
    ASSERT_EQ(::mkdir("linked", 0755), 0);
    ASSERT_EQ(::symlink("../PASS.DAT", "linked/PASS.DAT"), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    Child holder;
    holder.pid = ::fork();
    if (holder.pid == 0) {
        if (::chdir("linked") != 0)
            ::_exit(1);
        fio::DataLock lock("PASS.DAT");
        if (!lock.held() || ::write(ready[1], "h", 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    PASSANGER p;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(p.ADD_RECORD(3, 2, "CARL", "THREE STREET", 53, 'M', 'E'));
    const double waited = seconds_since(start);
    EXPECT_GE(waited, fio::lock_wait_ms() / 1000.0 - 0.1);
    EXPECT_LT(waited, fio::lock_wait_ms() / 1000.0 + 2);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(p.DELETE_FLIGHT(2), store::Store::Removed::FAILED);
    EXPECT_GE(seconds_since(start), fio::lock_wait_ms() / 1000.0 - 0.1);
    EXPECT_EQ(read_file("PASS.DAT"), ab);
    EXPECT_FALSE(file_exists("temp.dat"));

    // Killed, the holder leaves nothing behind that blocks anyone.
    ::kill(holder.pid, SIGKILL);
    ::waitpid(holder.pid, nullptr, 0);
    holder.pid = -1;
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(p.ADD_RECORD(3, 2, "CARL", "THREE STREET", 53, 'M', 'E'));
    EXPECT_LT(seconds_since(start), 1.0);
    EXPECT_EQ(read_file("PASS.DAT"), records({kA, kB, kC}));
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace
