// The store: the one way any code reads or changes the data.  A store holds
// the flights (44-byte records, Sno 1 first) and the passengers (70-byte
// records in the order they were stored), byte for byte: it never looks into
// a record's texts and keeps every spare byte.  The records' meaning and the
// rules over them (limits, numbering, fares, seats) live with the records in
// ticket/ and passanger/; a store applies those rules where it must apply
// them under its lock or transaction.
//
// Every change is made whole or not at all, under a lock or a transaction
// that belongs to the data, so that any number of copies of the program may
// work on one store.  Waits for another copy's lock are bounded
// (fio::lock_wait_ms()); past the bound the operation fails
// with BUSY.
//
// Each operation returns its own result type.  Every operation (each
// member below but describe(), named() and the failure's own two) starts
// with no failure; one that fails records why before it returns, in error()
// for a message (never a password) and in failure() as a kind, and is told
// to the failure sink the program installed (install_sink), once however
// many steps of it went wrong.  One that does not fail leaves both clear: a
// refusal the result names (FLIGHT_FULL, CHANGED, NOT_EMPTY...) is no
// failure.
#pragma once

#include "store/journal.h"
#include "store/records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace store {

// Why an operation failed, beside its result.
enum class Failure {
    NONE,
    BUSY,    // another copy held the lock past the bound
    IO,      // the data could not be read or written whole (errno, a server error)
    REFUSED, // the data may not be read or changed here (a link, a device, permissions,
             // a later version)
    UNKNOWN, // a change was sent whole but the answer to it was lost: it may have been stored
};

// What a read gave.
enum class Read {
    READ,    // every record, in order
    MISSING, // there is no data yet: no record (not an error); a database
             // without this program's tables is not that: its read FAILED
             // (the failure REFUSED)
    FAILED,  // the data could not be read whole; what was given may be partial
};

// Where every store tells the operations that failed, beside error(): the
// program installs one (main/ writes them to the system log or to a file);
// without one nothing is told.
class FailureSink {
  public:
    virtual ~FailureSink() = default;
    // `operation` (one of op::) failed on the store `store`, as its
    // describe() tells it, for `reason`, as error() tells it.
    virtual void failed(const char* operation, const std::string& store,
                        const std::string& reason) = 0;
};
// Installs the sink every store tells its failures to (nullptr: none);
// returns the one before.
FailureSink* install_sink(FailureSink* sink);

// The operations, as they are told to the sink: the same on every store.
namespace op {
inline constexpr char FLIGHTS[] = "reading the flights";
inline constexpr char CREATE_FLIGHTS[] = "making the flights";
inline constexpr char ADD_FLIGHT[] = "storing a flight";
inline constexpr char PASSENGERS[] = "reading the passengers";
inline constexpr char LAST_TICKETNO[] = "reading the last ticket number";
inline constexpr char SEATS[] = "counting the seats of a flight";
inline constexpr char FIRST_OF[] = "looking for a ticket";
inline constexpr char NEXT_TICKETNO[] = "numbering a ticket";
inline constexpr char ADD_PASSENGER[] = "storing a passenger";
inline constexpr char BOOK[] = "booking a ticket";
inline constexpr char REMOVE_TICKET[] = "removing a ticket";
inline constexpr char REMOVE_SHOWN[] = "cancelling a ticket";
inline constexpr char REMOVE_FLIGHT[] = "deleting the passengers of a flight";
inline constexpr char STORE_GROUP[] = "storing a group of bookings";
inline constexpr char LOAD[] = "filling the store";
inline constexpr char REMNANTS[] = "looking for what no record holds";
inline constexpr char JOURNAL[] = "reading the journal";
inline constexpr char UNDO[] = "undoing a change";
inline constexpr char PRUNE[] = "taking away older entries of the journal";
} // namespace op

// The passengers a load stores, as a walk of them in stored order: it calls
// `visit(records, count)` with each block, as Store::passengers() does, and
// returns READ (or MISSING: none) when it gave every record, FAILED when it
// could not (what it gave is then partial).  A load runs it once.
using PassengerVisit = std::function<bool(const Passenger*, std::size_t)>;
using PassengerSource = std::function<Read(const PassengerVisit& visit)>;
// A source of the records `records`, in their order, in one block.
PassengerSource source_of(std::vector<Passenger> records);

class Store {
  public:
    virtual ~Store() = default;

    // What the store is, for messages: the folder, or the address with any
    // password shown as ***.
    virtual std::string describe() const = 0;
    // What a store holds: the flights, the passengers, and what a change
    // that did not finish may leave behind.
    enum class Part { FLIGHTS, PASSENGERS, LEFTOVERS, JOURNAL };
    // How a message names what the store holds: the flights or the
    // passengers themselves (`place` 0), as a noun a sentence starts with
    // ("TICKET.DAT"; on a database "the table flights"), or one of their
    // records by its place in stored order, from 1, as the last walk of them
    // (flights(), passengers()) met it, without the part ("record 4"; on a
    // database with its key there, "record 4 (pos 17)").  LEFTOVERS: what
    // describe() says.  JOURNAL: the journal ("airticket.journal"; on a
    // database "the table journal"), an entry by its sequence number
    // ("entry 17").
    virtual std::string named(Part part, unsigned long long place = 0) const = 0;
    // Why the last operation failed, for a message, and as a kind; empty and
    // NONE when it did not fail.
    const std::string& error() const { return error_; }
    Failure failure() const { return failure_; }

    // How many reads of this store's data have gone wrong (not the end of
    // the data) since the store was made, counted by the store itself.  A
    // walk that meets one ends early, as at the end; a caller that must not
    // act on a partial walk compares this count before and after.
    virtual unsigned long read_failures() const = 0;

    // --- flights

    // Every whole flight record in order into `out` (cleared first).
    virtual Read flights(std::vector<Flight>& out) = 0;
    // Creates the flights of a new store (the twelve defaults) when the store
    // has none: all or nothing, once however many copies start together.
    // CREATED: made now; THERE: flights were there (left as they are, whatever
    // they hold); FAILED: nothing made.
    enum class Create { CREATED, THERE, FAILED };
    virtual Create create_flights() = 0;
    // Appends one flight record; false when nothing was stored.
    virtual bool add_flight(const Flight& f) = 0;

    // --- passengers: reads.  `left`, where given, ends holding what a walk of
    // every record leaves in a record buffer: the last record (on the files,
    // with the bytes of a trailing piece shorter than a record over its first
    // bytes); unchanged when there is none.

    // Calls `visit(records, count)` with every whole record in stored order,
    // in blocks; `visit` returns false to stop early (still READ).
    virtual Read passengers(const std::function<bool(const Passenger*, std::size_t)>& visit) = 0;
    // The ticket number of the last record, 0 when there is none.
    virtual std::int16_t last_ticketno(Passenger* left, Read* how = nullptr) = 0;
    // How many records flight `sno` has (at most INT16_MAX).
    virtual std::int16_t seats(std::int16_t sno, Passenger* left, Read* how = nullptr) = 0;
    // The first record in stored order carrying ticket `tno`, over `out`.
    // Without one, `out` is left as `left` would be.
    enum class Found { FOUND, NONE, FAILED };
    virtual Found first_of(std::int16_t tno, Passenger& out) = 0;
    // The number the next ticket gets, by the numbering rule of passanger/.
    virtual int next_ticketno(Passenger* left, Read* how = nullptr) = 0;

    // --- passengers: changes

    // Appends one record as it is, without any check; false: nothing stored.
    virtual bool add_passenger(const Passenger& p) = 0;
    // Stores a booking after looking again, under the lock, at what other
    // copies stored since the screen began: the ticket is numbered anew by
    // the numbering rule and the flight's seats counted again, and admitted
    // by the admission rule of passanger/.  BOOKED: stored, with the number
    // written into `p`; anything else stores nothing and leaves `p` as it was
    // (NOT_SAVED: the lock, a read that was not whole, a write).  `left` as above, from the
    // look under the lock.
    enum class Booking { BOOKED, NOT_SAVED, FLIGHT_FULL, NO_NUMBERS };
    virtual Booking book(Passenger& p, Passenger* left) = 0;
    // Removes every record of ticket `tno`: REMOVED, or NONE (no record
    // carries it: none is removed, though the records may still be written
    // again as the next sentence says), FAILED: nothing was changed.  Every
    // record kept, whatever the result but FAILED, has zeros behind the
    // terminators of its name and address.  `left`, where
    // given, ends holding the last record kept, or, when none is kept, what
    // a walk of the records before leaves.
    enum class Removed { REMOVED, NONE, FAILED };
    virtual Removed remove_ticket(std::int16_t tno, Passenger* left) = 0;
    // Removes every record of ticket `tno` only while the first record that
    // carries it is byte for byte `shown`.  CHANGED: it is not (changed or
    // cancelled at another copy), nothing was changed.  `left` as for
    // remove_ticket, once records were removed.
    enum class Cancel { REMOVED, CHANGED, FAILED };
    virtual Cancel remove_shown(std::int16_t tno, const Passenger& shown, Passenger* left) = 0;
    // Removes every record of flight `sno`, as remove_ticket.
    virtual Removed remove_flight(std::int16_t sno, Passenger* left) = 0;
    // Stores a group of bookings, all or nothing, after counting, under the
    // lock, the seats of their flights and numbering them as bookings are
    // numbered, in order, admitted by the admission rule for a group; the
    // numbers are written into `group`.  FLIGHT_FULL and NO_NUMBERS store
    // nothing; `refused_at`, where given, then gets the index of the first
    // record refused.
    enum class Group { STORED, FLIGHT_FULL, NO_NUMBERS, FAILED };
    virtual Group store_group(std::vector<Passenger>& group, std::size_t* refused_at = nullptr) = 0;
    // Fills a store that has no passengers with these flights (replacing
    // any there) and the passengers `passengers` gives, in order, walked
    // once and in blocks (a source that FAILED stores nothing), and the
    // entries of another
    // store's journal (`history`, oldest first), all or nothing.  `flights`
    // nullptr: no flight data at all, as a folder without a flight file
    // (the store is left so, and its first start makes the defaults); an
    // empty list is flight data with no flight in it.  The entries follow
    // the store's own, numbered on from its last (an UNDO's or a PRUNE's
    // `refers` numbered with them, store/journal.h renumber()), and the
    // load's own COPY entry follows them.  NOT_EMPTY: it has passengers;
    // nothing was written.
    enum class Load { LOADED, NOT_EMPTY, FAILED };
    virtual Load load(const std::vector<Flight>* flights, const PassengerSource& passengers,
                      const std::vector<JournalEntry>& history) = 0;

    // --- the journal: every change above (but add_flight and add_passenger,
    // which store records as they are for the tools and the tests) writes
    // its entry, store/journal.h, whole with the change: under the same lock
    // or in the same transaction, no change told done without its entry and
    // no entry for a change not made.

    // Calls `visit` with every entry, oldest first; false from it stops
    // (still READ).  MISSING: no entry was ever written.
    virtual Read journal(const std::function<bool(const JournalEntry&)>& visit) = 0;
    // Puts back the change of entry `seq`, all or nothing, and writes its
    // UNDO entry: a cancellation's or a deletion's records are stored again
    // as they were, each keeping its ticket number, with their flights' seats
    // counted again by the admission rule; a booking's ticket is cancelled
    // while its first record is still the one booked.  Anything but UNDONE
    // changes nothing; `why`, for a refusal, says which record, number or
    // seat stands in the way ("ticket 412 is taken by another record").
    enum class Undo {
        UNDONE,
        NO_ENTRY,     // no entry has that number (or it was pruned)
        NOT_UNDOABLE, // an entry of another kind (an import, a copy, an undo...)
        ALREADY,      // it was undone before
        TAKEN,        // a ticket number of its records is carried by another record now
        FLIGHT_FULL,  // a flight has no seat left for its records
        CHANGED,      // the booked record is no longer the one booked (or is gone)
        FAILED,
    };
    virtual Undo undo(std::uint64_t seq, std::string& why) = 0;
    // Takes away every entry older than `time_us` (UTC microseconds), all or
    // nothing, and writes a PRUNE entry naming the first entry kept;
    // `removed` gets how many went.  On a database only the tables' owner
    // may (REFUSED otherwise).
    enum class Prune { PRUNED, FAILED };
    virtual Prune prune_before(std::int64_t time_us, std::uint64_t& removed) = 0;

    // --- for check

    // What the store holds beside its whole records that no record shows, as
    // lines for check (each a problem, without a line end): after the
    // flights or the passengers a trailing piece shorter than a record; as
    // LEFTOVERS what a change that did not finish left behind; as JOURNAL
    // every change to the passengers the journal does not account for (made
    // by another program, or a backup put back), each with the entry it was
    // found after or before, and a journal that cannot be read whole.  None
    // from a store that cannot hold such things, or when it cannot tell.
    virtual std::vector<std::string> remnants(Part part) = 0;

  protected:
    // Held by each operation of a store for as long as it runs (op::
    // `name`): the outermost one starts with no failure and, when it ends
    // with one, tells it to the sink.  An operation that runs another (a
    // load that reads first) is told once, as itself.
    class Operation {
      public:
        Operation(Store& store, const char* name);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

      private:
        Store& store_;
        const char* name_;
    };

    // Records why an operation failed; returns `result` for a tail call.
    template <class R> R fail(R result, Failure why, std::string text) {
        failure_ = why;
        error_ = std::move(text);
        return result;
    }
    void clear_failure() {
        failure_ = Failure::NONE;
        error_.clear();
    }

  private:
    Failure failure_ = Failure::NONE;
    std::string error_;
    int depth_ = 0; // how many Operations are running
};

// The store the program works on: what main() installs, as store::open
// (open/open.h) gave it.  Installing returns the one before.
Store& current();
Store* install(Store* s);

} // namespace store
