// airticket-records: the command-line side of the data.  Every command
// works on the store it is given (the files of a folder or a database),
// through the store interface, and reads the records as the screens do.
#pragma once

#include "records/output.h"
#include "store/store.h"

#include <cstdint>
#include <fcntl.h>
#include <string>

namespace rec {

enum class Format { text, csv, json, html };

// Where a command writes, and where `import -` reads.
struct Io {
    Output& out;
    Output& err;
    int in_fd = 0;
    // The folder the command works in (-C's, else the working folder): the
    // names of its own files (an import's FILE, a copy's folder) are taken
    // relative to it, as if the program had been started there.
    int folder_fd = AT_FDCWD;
};

// Exit statuses, the same for a cause on either store (the table of
// --help and of the manual page).
constexpr int OK = 0;
// check found problems, nothing carries the ticket or holds the text, an
// import stored nothing, a copy found passengers in its target, or another
// program held the data's lock past its bound (at a read or at a change).
constexpr int PROBLEMS = 1;
// A usage error, data that cannot be read or written (a database that
// cannot be reached, has no tables of this program or whose tables this
// role may not see), output that cannot be written.
constexpr int FAILED = 2;
constexpr int STORED_UNTOLD = 3; // an import stored its rows, but its output could not be written

// The status of a failure of a store: PROBLEMS for a lock held past its
// bound, FAILED for any other.
int status_of(store::Failure why);

// Tells a failure on err as "airticket-records: what"; returns FAILED.
int fail(Io& io, const std::string& what);
// The same for a failure of a store, with status_of(why); store_fail for
// one of the store worked on.
int fail(Io& io, const std::string& what, store::Failure why);
int store_fail(Io& io, const std::string& what);
// Flushes out; a failed write is told and gives FAILED, else `status`.
int finish(Io& io, int status);

// `bom`: a UTF-8 byte-order mark before the CSV.
int export_passengers(Io& io, bool one_flight, std::int16_t sno, Format format, bool bom);
int export_flights(Io& io, Format format);
// Names the columns of a passenger row of export and find, in their order,
// separated by commas.
std::string passenger_columns();
// The records whose name or address holds `text` (UTF-8, letters of either
// case), as export writes them; PROBLEMS when there is none.
int find_passengers(Io& io, const std::string& text, Format format, bool bom);
int report(Io& io, Format format);
int ticket(Io& io, std::int16_t tno);
// The ticket as a printable HTML page; every ticket of flight `sno`, one to
// a printed page.
int ticket_html(Io& io, std::int16_t tno);
int flight_tickets_html(Io& io, std::int16_t sno);
int check(Io& io);
// `encoding`: the file's encoding, any name iconv knows; empty for UTF-8.
int import(Io& io, const std::string& file, const std::string& encoding);
// The flights and every passenger of the store worked on into TARGET, a
// folder or a database URL: all or nothing, into a target without
// passengers (else PROBLEMS).
int copy(Io& io, const std::string& target);

// Which entries journal lists: those from `since_us` on (UTC microseconds),
// those that name or hold a record of ticket `ticket`, those of flight `sno`
// or that hold a record of it; every one of those given.
struct JournalFilter {
    bool has_since = false;
    std::int64_t since_us = 0;
    bool has_ticket = false;
    std::int16_t ticket = 0;
    bool has_flight = false;
    std::int16_t sno = 0;
};
// The entries of the journal, oldest first: text (one line each), CSV with a
// header row, or a JSON array of one object a line.
int journal(Io& io, const JournalFilter& filter, Format format);
// Puts back the change of entry `seq`; PROBLEMS, with the store's reason,
// where the store refuses.
int undo(Io& io, std::uint64_t seq);
// Takes away every entry older than `before_us`.
int prune_journal(Io& io, std::int64_t before_us);
// How journal names an operation: one word ("book", "delete-flight"...).
const char* operation_word(store::Operation o);
// A time as the journal's commands take it, 2026-12-26T08:00:00Z or
// 2026-12-26 (its midnight), in UTC, into microseconds since 1970; false for
// anything else.
bool time_of(const std::string& s, std::int64_t& us);
// A time as journal writes it: 2026-12-26T08:00:00Z, or with `micro`
// 2026-12-26T08:00:00.000000Z.
std::string utc_time(std::int64_t us, bool micro);

// The whole program: parses the arguments and runs a command.
int run(int argc, char* argv[], Io& io);

} // namespace rec
