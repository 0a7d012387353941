/*
 * Builds the exact bytes that tests compare files with, and the surroundings they run in. The file
 * store is installed during static initialisation, before a test body runs. ScratchFolder and
 * LockWait change state of the whole process, the current folder and the environment, and put it
 * back in their destructors, so objects that overlap must end in reverse order.
 */
#include "tests/support/testsupport.h"

#include "filestore/file_store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// ---- records ---------------------------------------------------------------

namespace {

// The programs built on the test support work on the file store, as the
// program does.
[[maybe_unused]] const bool kFilesInstalled = (filestore::install(), true);

} // namespace

PASSANGER passenger(std::int16_t tno, std::int16_t sno, const char* name, char cls,
                    const char* address, char sex, std::int16_t age) {
    PASSANGER p;
    p.ticketno = tno;
    p.slno = sno;
    // The size is taken from the field itself, so the cut follows the record's layout if that
    // changes.
    put_text(p.name, sizeof p.name, name);
    put_text(p.address, sizeof p.address, address);
    p.Class = cls;
    p.sex = sex;
    p.age = age;
    return p;
}

TICKET flight(const char* fltno, const char* from, const char* to, std::int16_t eco,
              std::int16_t exe) {
    TICKET t;
    put_text(t.fltno, sizeof t.fltno, fltno);
    put_text(t.from, sizeof t.from, from);
    put_text(t.to, sizeof t.to, to);
    t.ecofair = eco;
    t.exefair = exe;
    return t;
}

std::string records(const std::vector<PASSANGER>& ps) {
    std::string s;
    for (const auto& p : ps)
        s += bytes_of(p);
    return s;
}

std::string default_flights() {
    std::string s;
    // Built through flight() and not by TICKET's own creation code, so a test can hold the
    // program's file against it.
    for (const DefaultFlight& f : DEFAULT_FLIGHTS)
        s += bytes_of(flight(f.fltno, f.from, f.to, f.eco, f.exe));
    return s;
}

// ---- files -----------------------------------------------------------------

std::string read_file(const std::string& path) {
    // A file that cannot be opened gives the same empty string as an empty one; file_exists()
    // tells them apart.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // One check covers opening, writing and the flush in close(), since a failed stream stays
    // failed.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

namespace {

// remove() takes files and empty folders alike. A result other than 0 ends the walk.
int remove_one(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

[[noreturn]] void cannot(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

ScratchFolder::ScratchFolder(const std::string& parent, const std::string& name) {
    std::string base = parent;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = base + "/" + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        cannot("cannot make a scratch folder in " + base);
    path_ = pattern;
    // Held open as a descriptor, so the way back works even if that folder is renamed meanwhile.
    previous_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (previous_ < 0 || ::chdir(path_.c_str()) != 0) {
        // rmdir may change errno, which cannot() reports. The folder is removed by hand because a
        // constructor that throws runs no destructor.
        const int e = errno;
        ::rmdir(path_.c_str());
        errno = e;
        cannot("cannot enter the scratch folder " + path_);
    }
}

ScratchFolder::~ScratchFolder() {
    // The process leaves the folder before it is removed, to "/" if the old one cannot be entered.
    // If neither works, nothing is deleted.
    const bool out = ::fchdir(previous_) == 0 || ::chdir("/") == 0;
    ::close(previous_);
    // FTW_DEPTH visits the contents before their folder, as remove() needs it empty; FTW_PHYS does
    // not follow links, so what they point to stays.
    if (out)
        ::nftw(path_.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

LockWait::LockWait(int ms) {
    if (const char* set = std::getenv("AIRTICKET_LOCK_WAIT_MS")) {
        // Tells a variable that was empty from one that was not set. The value is copied, as
        // setenv may make getenv's pointer invalid.
        had_ = true;
        before_ = set;
    }
    ::setenv("AIRTICKET_LOCK_WAIT_MS", std::to_string(ms).c_str(), 1);
}

LockWait::~LockWait() {
    if (had_)
        ::setenv("AIRTICKET_LOCK_WAIT_MS", before_.c_str(), 1);
    else
        ::unsetenv("AIRTICKET_LOCK_WAIT_MS");
}
