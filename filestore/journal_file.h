// The journal of the file store: airticket.journal beside the passenger
// file, a file of frames (os/frames.h), one entry (store/journal.h) each.
// It is read and written only under the lock of the passenger file.
//
// An entry is written and synced before its change to PASS.DAT is made.  So
// the next operation under the lock settles the last entry against
// PASS.DAT as it finds it: the file as the entry left it, the change is
// done; as the entry found it, the change never reached the data and the
// entry is cut off; anything else, another program changed the file, and
// the next entry says it found it so.
#pragma once

#include "os/frames.h"
#include "store/journal.h"
#include "store/store.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace fio {
class DataLock;
class RecordReader;
} // namespace fio

namespace filestore {

// The size and checksum of a passenger file, or the state an entry says.
struct DataState {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool operator==(const DataState& o) const { return size == o.size && crc == o.crc; }
    bool operator!=(const DataState& o) const { return !(*this == o); }
};

// No mark: a walk keeps no checksum of a first part of the file.
inline constexpr std::uint64_t NO_MARK = ~std::uint64_t{0};

// The sums of a walk of the passenger file, taken from the blocks of whole
// records the walk reads anyway and then its trailing piece: the state of
// the whole file, of its whole records only, and of its first `mark` bytes
// (a record boundary) when it has that many.
class DataSum {
  public:
    explicit DataSum(std::uint64_t mark = NO_MARK) : mark_(mark) {}
    // The next whole records, `n` bytes of them.
    void whole(const char* bytes, std::size_t n);
    // After the last block: the trailing piece `file` ends in, and what
    // file it is (info(), or none when it is missing).
    void finish(const fio::RecordReader& file);
    // The file as a whole, and its whole records.
    DataState state() const { return {size_ + piece_size_, piece_crc_}; }
    DataState records() const { return {size_, crc_}; }
    // The checksum of the first `mark` bytes; false when the file is shorter.
    bool at_mark(std::uint32_t& crc) const;
    // The file summed (st_nlink 0: none).
    const struct stat& info() const { return info_; }
    // After the file was cut back to the state `s` (a torn booking undone).
    void cut_to(const DataState& s);

  private:
    std::uint64_t mark_;
    std::uint64_t size_ = 0;
    std::uint32_t crc_ = 0;
    bool marked_ = false;
    std::uint32_t mark_crc_ = 0;
    std::uint64_t piece_size_ = 0;
    std::uint32_t piece_crc_ = 0; // of the whole file, piece included
    struct stat info_ {};
};

// What a store keeps of its journal between operations, so that an
// operation reads only the frames written since the last: which file it
// was, where its whole frames end, and the last entry.
struct JournalCache {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t end = 0;                                    // where the whole frames end
    fio::Frames::Tail tail = fio::Frames::Tail::NONE; // what lies past them
    bool bad_entry = false;                           // a whole frame that holds no entry
    bool has_last = false;
    store::JournalEntry last;
    off_t last_at = 0;     // where the last frame begins
    std::string last_head; // its first bytes, to tell it is still there
    // The entry before the last: whether there is one, its number and the
    // state it left the data in.
    bool has_prev = false;
    std::uint64_t prev_seq = 0;
    bool prev_has_data = false;
    DataState prev_after;
};

// The journal as one operation sees it, under the lock of the passenger
// file, which `lock` holds.
class JournalFile {
  public:
    JournalFile(JournalCache& cache, const fio::DataLock& lock);
    // A journal made by this operation that keeps no entry goes again: a
    // change that was not made leaves no trace.
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Opens the journal and reads what is new in it.  For a change the file
    // is made when it is missing (with the mode of the passenger file) and
    // a damaged journal refuses; otherwise a missing one is MISSING and the
    // file may be opened for reading only.
    enum class Open { OPEN, MISSING, FAILED };
    Open open(bool for_change);
    // Where a torn booking of the last entry would begin, for DataSum.
    std::uint64_t mark() const;
    // Settles the last entry against the passenger file as `found` sums it
    // (the walk of the file the lock resolved): an entry whose change never
    // reached the data is cut off (hidden only, without `may_write`), and a
    // booking torn by a kill is cut back out of the passenger file.  False
    // when a write needed fails.
    bool settle(DataSum& found, bool may_write);
    // Fills an entry that follows the last: its number, time, origin, the
    // data as found, and whether it found the data otherwise than the last
    // entry left it.
    void begin(store::JournalEntry& e, const DataState& found) const;
    // Appends the entries, synced; false (error()) when they are not there.
    bool write(const std::vector<store::JournalEntry>& entries);
    // Cuts off what write() appended: its change was not made.
    void take_back();
    // Every entry that stands, oldest first; false when the file could not
    // be read whole (error()), with the entries before the damage.
    bool read_all(std::vector<store::JournalEntry>& out);
    // Puts a new journal of `entries` in place of this one, whole or not at
    // all: written beside it, synced, renamed over it, the folder synced.
    bool replace(const std::vector<store::JournalEntry>& entries);
    // What the file holds past its last entry that is no entry (after
    // settle): empty, or a sentence for check.
    std::string damage() const;
    // The number of the last entry that stands (0: none), and whether it
    // left the data as `found` is.
    std::uint64_t last_seq() const { return tip_seq_; }
    bool matches(const DataState& found) const;

    // For an entry that leaves the passenger file as it found it and adds
    // flights: whether its flights were made (settle cuts it off if not).
    std::function<bool(const store::JournalEntry&)> flights_made;

    // Why the last step failed, and its errno (0: the journal's own damage).
    const std::string& error() const { return error_; }
    int errnum() const { return errnum_; }

  private:
    bool fail(std::string what, int err);
    bool rescan();
    bool refresh();
    bool cut_to(off_t at);
    void set_tip_from_cache();
    JournalCache& cache_;
    const fio::DataLock& lock_;
    std::string path_;   // relative to lock_.dir()
    std::string folder_; // of path_
    int fd_ = -1;
    bool writable_ = false;
    bool created_ = false;   // made by this operation
    struct stat made_ {};    // what was made
    off_t hidden_from_ = -1; // an unsettled entry not cut off (no write): where it begins
    off_t appended_at_ = -1; // where write() began
    std::uint64_t tip_seq_ = 0;
    bool tip_has_data_ = false;
    DataState tip_after_;
    std::string error_;
    int errnum_ = 0;
};

// The mode the journal is made with: that of the passenger file `info`
// (st_nlink 0: none yet, as it would be made).
mode_t journal_mode(const struct stat& info);

} // namespace filestore
