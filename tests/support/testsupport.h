// What the tests, the benchmarks, the fuzz targets and the tools build their
// cases from: records made field by field, the twelve default flights, the
// bytes of files, a scratch folder for the files of a run, and the file
// interface put in place for a while.
#pragma once

#include "os/fileio.h"
#include "passanger/passanger.h"
#include "ticket/ticket.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// ---- records ---------------------------------------------------------------

// The bytes of a record object.
template <class R> std::string bytes_of(const R& r) {
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// A record object with every byte `byte`, so that any byte an operation
// writes over it shows.
template <class R> R filled(unsigned char byte) {
    R r;
    std::memset(static_cast<void*>(&r), byte, sizeof r);
    return r;
}

// A passenger record; the texts are cut to fit their fields with their
// terminator, and every byte behind them is zero.
PASSANGER passenger(std::int16_t tno, std::int16_t sno, const char* name = "NAME", char cls = 'E',
                    const char* address = "ADDR", char sex = 'M', std::int16_t age = 30);
// A flight record, its texts as in passenger().
TICKET flight(const char* fltno, const char* from, const char* to, std::int16_t eco,
              std::int16_t exe);
// The records one after the other, as a file holds them.
std::string records(const std::vector<PASSANGER>& ps);

// The flight file as the program creates it, of DEFAULT_FLIGHTS.  (What
// those flights are the tests pin with pictures of the flight list.)
std::string default_flights();

// ---- files -----------------------------------------------------------------

// A file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
// Writes a file anew; throws std::runtime_error when it cannot.
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// A folder of its own for the files of a run, so that none lands anywhere
// else: made fresh under `parent` (empty: $TMPDIR, else /tmp) with a name
// beginning with `name`, and made the current folder.  At the end the
// folder that was current before is current again, and the scratch folder
// goes with everything in it.  Throws std::runtime_error when it cannot be
// made or entered.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& parent = "", const std::string& name = "airticket");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    int previous_ = -1; // the folder that was current, open
};

// The wait for another copy's lock set to `ms` while the object lives
// (AIRTICKET_LOCK_WAIT_MS), so that a test of the bound waits a moment, not
// seconds.  What was set before is put back.
class LockWait {
  public:
    explicit LockWait(int ms);
    ~LockWait();
    LockWait(const LockWait&) = delete;
    LockWait& operator=(const LockWait&) = delete;

  private:
    bool had_ = false;
    std::string before_;
};

// ---- the file interface ----------------------------------------------------

// Puts a file interface in place for as long as it lives (nullptr: the real
// one), and the one before back at the end.
class UseSys {
  public:
    explicit UseSys(fio::Sys* s) : old_(fio::set_sys(s)) {}
    ~UseSys() { fio::set_sys(old_); }
    UseSys(const UseSys&) = delete;
    UseSys& operator=(const UseSys&) = delete;

  private:
    fio::Sys* old_;
};

// The real file interface without the cost of the disk: a sync returns at
// once, done.
struct NoSyncSys : fio::Sys {
    int fsync(int) override { return 0; }
};
