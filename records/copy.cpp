// copy --to TARGET: the flights and every passenger record of the store
// worked on, in stored order and byte for byte, into TARGET, a folder or a
// PostgreSQL database; all or nothing, and only into a target that has no
// passengers yet.
#include "open/open.h"
#include "records/records.h"
#include "records/text.h"
#include "store/store.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rec {
namespace {

// The progress of a long copy on standard error, on a terminal only: one
// line written over.
class Progress {
  public:
    explicit Progress(Io& io) : io_(io), on_(::isatty(2) == 1) {}
    // `line` in at most 79 columns (a character each), cut short with
    // "..." where it is longer: a line that wraps is not written over.
    void show(const std::string& line) {
        if (!on_)
            return;
        io_.err.put("\r" + fitted(line) + "\033[K");
        io_.err.flush();
        shown_ = true;
    }
    void done() {
        if (on_ && shown_) {
            io_.err.put("\r\033[K");
            io_.err.flush();
        }
    }

  private:
    static std::string fitted(const std::string& line) {
        constexpr std::size_t kColumns = 79;
        std::size_t columns = 0, cut = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80)
                continue;
            if (++columns == kColumns - 2)
                cut = i;
            if (columns > kColumns)
                return line.substr(0, cut) + "...";
        }
        return line;
    }
    Io& io_;
    bool on_, shown_ = false;
};

} // namespace

int copy(Io& io, const std::string& target) {
    store::Store& from = store::current();
    std::vector<store::Flight> flights;
    const store::Read flight_data = from.flights(flights);
    if (flight_data == store::Read::FAILED)
        return fail(io, "copy: cannot read the flights: " + from.error() + "; nothing was copied",
                    from.failure());
    Progress progress(io);
    // The history goes with the data: the source's journal, whole, oldest
    // first (none where it has none).
    std::vector<store::JournalEntry> history;
    const store::Read journal = from.journal([&](const store::JournalEntry& e) {
        history.push_back(e);
        return true;
    });
    if (journal == store::Read::FAILED) {
        progress.done();
        return fail(io,
                    "copy: cannot read " + from.named(store::Store::Part::JOURNAL) + ": " +
                        from.error() + "; nothing was copied",
                    from.failure());
    }

    // A piece of a record at the end of a file is no record: it is not
    // copied, and said so.
    std::vector<std::string> pieces = from.remnants(store::Store::Part::FLIGHTS);
    for (const std::string& line : from.remnants(store::Store::Part::PASSENGERS))
        pieces.push_back(line);

    // The target, a database or a folder (made when it is not there), by
    // its name relative to the folder the command works in.
    store::Way way;
    way.in = io.folder_fd;
    way.make_folder = true;
    const store::Opened opened = store::open(target, way);
    const bool database = opened.database;
    if (!opened.store) {
        progress.done();
        return fail(io,
                    (opened.unmade ? "copy: cannot make the folder " : "copy: cannot work in ") +
                        shown(target) + ": " + opened.refusal + "; nothing was copied");
    }
    store::Store* to = opened.store.get();
    const std::string where = database ? to->describe() : shown(target);
    // The passengers go from the source's walk straight into the target, a
    // block at a time, whatever their number: a walk that does not read
    // every record whole stores none.
    unsigned long long copied = 0;
    bool read_whole = true;
    const store::PassengerSource walk = [&](const store::PassengerVisit& visit) {
        const unsigned long failures = from.read_failures();
        const store::Read read = from.passengers([&](const store::Passenger* p, std::size_t n) {
            copied += n;
            if (copied % 65536 < n)
                progress.show("copy: " + std::to_string(copied) + " passengers read");
            return visit(p, n);
        });
        read_whole = read != store::Read::FAILED && from.read_failures() == failures;
        if (read_whole)
            progress.show("copy: storing " + std::to_string(copied) + " passengers in " + where);
        return read_whole ? read : store::Read::FAILED;
    };
    const store::Store::Load loaded =
        to->load(flight_data == store::Read::MISSING ? nullptr : &flights, walk, history);
    progress.done();
    // A folder made for a copy that stored nothing goes again, and only
    // while it is still empty: a failed copy leaves no trace.
    if (opened.made && loaded == store::Store::Load::FAILED &&
        to->failure() != store::Failure::UNKNOWN)
        ::unlinkat(io.folder_fd, target.c_str(), AT_REMOVEDIR);
    switch (loaded) {
    case store::Store::Load::LOADED:
        break;
    case store::Store::Load::NOT_EMPTY:
        io.out.flush();
        io.err.put("airticket-records: copy: " + where +
                   " already has passengers; nothing was copied\n");
        return finish(io, PROBLEMS);
    case store::Store::Load::FAILED:
        if (!read_whole)
            return fail(
                io, "copy: cannot read the passengers: " + from.error() + "; nothing was copied",
                from.failure());
        if (to->failure() == store::Failure::UNKNOWN)
            return fail(io,
                        "copy: " + to->error() + "; the data may have been copied into " + where +
                            ": look before copying again",
                        to->failure());
        // A database's reason names it already; a file's names the file only.
        return fail(io,
                    "copy: " + (database ? "" : "cannot store into " + where + ": ") + to->error() +
                        "; nothing was copied",
                    to->failure());
    }
    io.out.put("copy: " + std::to_string(flights.size()) +
               (flights.size() == 1 ? " flight and " : " flights and ") + std::to_string(copied) +
               (copied == 1 ? " passenger" : " passengers") + " copied into " + where + "\n");
    io.out.flush();
    for (const std::string& line : pieces)
        io.err.put("airticket-records: copy: " + line + "; not copied\n");
    return finish(io, OK);
}

} // namespace rec
