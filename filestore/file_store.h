// The file store: the data as two files of fixed-size records in one
// folder, TICKET.DAT (the flights) and PASS.DAT (the passengers),
// with the scratch files of their changes (temp.dat, and a new file beside
// the one it replaces, NAME.new).  It is the only code that opens them.
//
// Reads take no lock: every change is an append of whole records or a
// rename of a whole new file.  Changes are made under the data lock of
// os/lock.h, which every copy of the program takes, and every write is
// synced before it is told done.  A file whose length is no multiple of a
// record ends in a trailing piece: it is no record, reads skip it, an append
// cuts it off first, a rewrite drops it.  A missing file holds no record.
// A read that goes wrong ends a walk early, and the operation says FAILED
// (or NOT_SAVED) where it must not act on a partial walk; the store counts
// every such read of its files, in its reads and its changes alike.
#pragma once

#include "store/store.h"

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace fio {
class DataLock;
class RecordReader;
} // namespace fio

namespace filestore {

class DataSum;
class JournalFile;
struct JournalCache;

// The scratch file of the deletions, beside the passenger file.
constexpr const char* SCRATCH_FILE = "temp.dat";
// The journal of the changes, beside the passenger file.
constexpr const char* JOURNAL_FILE = "airticket.journal";

class FileStore : public store::Store {
  public:
    // The files of the working folder, whichever it is at each operation.
    FileStore();
    // The files of the folder `dir` is open on (O_PATH will do), which the
    // store closes with itself: every name is looked up relative to it.
    explicit FileStore(int dir);
    ~FileStore() override;
    FileStore(const FileStore&) = delete;
    FileStore& operator=(const FileStore&) = delete;

    std::string describe() const override;
    // The files by their names, a record by its place in its file.
    std::string named(Part part, unsigned long long place = 0) const override;
    unsigned long read_failures() const override;

    store::Read flights(std::vector<store::Flight>& out) override;
    Create create_flights() override;
    bool add_flight(const store::Flight& f) override;

    store::Read
    passengers(const std::function<bool(const store::Passenger*, std::size_t)>& visit) override;
    std::int16_t last_ticketno(store::Passenger* left, store::Read* how = nullptr) override;
    std::int16_t seats(std::int16_t sno, store::Passenger* left,
                       store::Read* how = nullptr) override;
    Found first_of(std::int16_t tno, store::Passenger& out) override;
    int next_ticketno(store::Passenger* left, store::Read* how = nullptr) override;

    bool add_passenger(const store::Passenger& p) override;
    Booking book(store::Passenger& p, store::Passenger* left) override;
    Removed remove_ticket(std::int16_t tno, store::Passenger* left) override;
    Cancel remove_shown(std::int16_t tno, const store::Passenger& shown,
                        store::Passenger* left) override;
    Removed remove_flight(std::int16_t sno, store::Passenger* left) override;
    Group store_group(std::vector<store::Passenger>& group, std::size_t* refused_at) override;
    Load load(const std::vector<store::Flight>* flights, const store::PassengerSource& passengers,
              const std::vector<store::JournalEntry>& history) override;

    store::Read journal(const std::function<bool(const store::JournalEntry&)>& visit) override;
    Undo undo(std::uint64_t seq, std::string& why) override;
    Prune prune_before(std::int64_t time_us, std::uint64_t& removed) override;

    std::vector<std::string> remnants(Part part) override;

  private:
    // Drops the records `drop` picks; `seen`, when given, is the passenger
    // file the caller read under its lock: nothing else is replaced.
    // `entry`, when given, is the change's journal entry with what the
    // caller knows (its operation, flight, tickets); the rewrite adds the
    // records it drops and writes it before the new file replaces the old.
    template <class Drop>
    Removed rewrite(Drop drop, store::Passenger* left, const struct stat* seen,
                    store::JournalEntry* entry);
    // Opens the journal for a change under `lock` (nullptr, when the
    // journal is switched off, into `j` nothing); false with the failure
    // recorded.
    bool open_journal(const fio::DataLock& lock, std::unique_ptr<JournalFile>& j);
    // Records the failure `j` tells; returns `result`.
    template <class R> R journal_failed(const JournalFile& j, R result);
    // The state of the passenger file the lock resolved, summed whole
    // (`mark` as DataSum's); false with the failure recorded.
    bool sum_data(const fio::DataLock& lock, DataSum& sum);
    // The lines of remnants(Part::JOURNAL).
    std::vector<std::string> journal_remnants();
    // The first record of ticket `tno` in the passenger file `lock`
    // resolved, read under it, over `out`, and that file in `seen`
    // (st_nlink 0: none); FAILED, the failure recorded, when the file could
    // not be read whole before one was found.
    Found first_locked(const fio::DataLock& lock, std::int16_t tno, store::Passenger& out,
                       struct stat& seen);
    // Records the failure of a lock not had: BUSY when another process held
    // it past the wait, else `what` with the reason the data could not be
    // reached; returns `result`.
    template <class R> R locked(const fio::DataLock& lock, R result, std::string what);
    // A read of the passenger file: when it missed records (`open_error`
    // the errno of its open), the failure is recorded; returns `result`.
    template <class R> R read_as(const fio::RecordReader& file, int open_error, R result);
    // Appends one record of `size` bytes to `file` under its lock, taken
    // here so that a lock held past the wait is told as one; a failure is
    // told as `what` and the file's name.
    bool append_one(const char* file, const void* bytes, std::size_t size, const char* what);

    // A reader of the store's files that counts its failure, if it has one,
    // among the store's read failures.
    class Reader;
    // Reads every flight of `file` (opened with `open_error` the errno of its
    // open) into `out`: READ, MISSING, or FAILED with the failure recorded.
    store::Read flights_of(Reader& file, int open_error, std::vector<store::Flight>& out);
    int dir_ = AT_FDCWD; // the working folder, unless given one
    unsigned long read_failures_ = 0;
    std::unique_ptr<JournalCache> journal_;
};

// Whether the changes write their journal entries: always, but where a
// benchmark measures what an entry costs.
void set_journaling(bool on);

// A file store of the working folder that lives as long as the program,
// for the tests and the tools (the programs open theirs with store::open).
FileStore& files();
// Installs files() as the store the program works on.
void install();

} // namespace filestore
