// The store on a PostgreSQL database: the flights and the passengers of an
// agency in three tables, for counters on any number of machines.
//
//   airticket    (key, value): 'schema' the version of the tables, 'flights'
//                1 once the flights are made (a flight file that exists)
//   flights      (sno, bytes): each flight's 44 bytes, Sno 1 first
//   passengers   (pos, ticketno, sno, spare, bytes): each record's 70 bytes,
//                in the order of pos (the stored order), with its ticket
//                number and Sno beside them for the indexes, and whether it
//                has bytes behind its texts that a deletion clears
//   airticket_commits (token, made): the token of each change of the last
//                hour, stored with its commit
//
// Every change is one transaction that holds the table it changes in SHARE
// ROW EXCLUSIVE mode (one change at a time, reads never wait), its re-checks
// made under that lock.  The rows of an import or a copy are first sent into
// a temporary table of the transaction, without the lock: the lock is taken
// only once they are all on the server, so that a client that stalls while
// it sends them holds no other counter up.  Waits are bounded: the connection
// by connect_timeout, a lock by fio::lock_wait_ms(), a statement by
// STATEMENT_MS.  A
// connection lost (the server restarted) is made again by the next
// operation; a commit whose answer was lost is looked up, once the server is
// back, by the token each change stores with its commit.
#pragma once

#include "pgstore/pg.h"
#include "store/store.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pgstore {

class PgStore : public store::Store {
  public:
    // `conninfo`: a libpq connection string, either form; the PG*
    // variables and ~/.pgpass fill in what it leaves out.  Nothing is
    // connected before the first operation.  Tables the role may not see
    // (no USAGE on their schema, no SELECT, another schema) fail every
    // operation; the tables are made only in a schema that holds nothing.
    // How a read takes a database without the tables of this program:
    // REFUSED, told as such (a database named wrong is no agency without
    // passengers); EMPTY, as no data yet, for what makes the tables.
    enum class Absent { REFUSED, EMPTY };
    explicit PgStore(std::string conninfo, Absent absent = Absent::REFUSED);

    // The version of the tables this program makes and knows.
    // Version 1 is brought to it by the first start of the role that owns
    // the tables; any other role meeting version 1 is refused.
    static constexpr int SCHEMA = 2;
    static constexpr int STATEMENT_MS = 5000;

    std::string describe() const override;
    // The tables by their names, a record by its place and its key there
    // (pos, sno).
    std::string named(Part part, unsigned long long place = 0) const override;
    unsigned long read_failures() const override { return read_failures_; }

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

    // Nothing is held beside the records: no piece of one, no scratch.
    std::vector<std::string> remnants(Part part) override;

    // The last failure was a commit whose answer was lost and could not be
    // looked up in time: the change may or may not be stored.
    bool uncertain() const { return failure() == store::Failure::UNKNOWN; }

    // For the tests and the benchmark: how many times the store has waited
    // for the server (pg::Connection::exchanges).
    unsigned long exchanges() const { return conn_.exchanges(); }

    // For the tests: run in the look-up of a lost answer after each look at
    // the old session and before the look for the change's token, with
    // whether that session still ran.
    std::function<void(bool ran)> between_looks;

    // For the benchmark only: whether a booking writes its entry (it does
    // unless told otherwise), to time what the entry costs.
    void entries_of_bookings(bool written) { booking_entries_ = written; }

  private:
    // HIDDEN: the tables are there, but this role does not reach them.
    enum class Schema { UNKNOWN, ABSENT, HIDDEN, READY, LATER };
    // How a change ended: committed, left undone by its own decision (the
    // body's result tells why), or failed (the failure recorded).
    enum class Tx { DONE, KEPT, FAILED };
    // What a change's body decides once it has looked under the lock:
    // commit, leave the data as it was (for a reason it keeps), or give up
    // on a failure it recorded.
    enum class Decision { COMMIT, LEAVE, FAILED };

    bool connect();
    // `looked`, where given, holds the answers to TABLES_SEEN, VERSION and
    // FLIGHTS_MADE that came with the connection.
    bool look_at_schema(std::vector<pg::Result>* looked = nullptr);
    // Brings version 1 to this version, when this role owns the tables.
    bool upgrade();
    bool make_schema(bool with_flights, bool* created);
    // Begins the transaction that makes the tables or brings them to this
    // version, under the lock that lets one start at a time do it; false,
    // the failure recorded, when it cannot (`beginning` what a BEGIN that
    // fails was for).
    bool begin_making(const char* beginning);
    // The failures of a database whose tables this role may not see, and
    // of one without them (`why`, when given, after it).
    bool not_seen(const std::string& why);
    bool no_tables(const std::string& why);
    pg::Result query(const char* sql, const std::vector<pg::Param>& params = {});
    pg::Result begin(const char* sql);
    // `run` once more on a connection made again when the one there was
    // lost while idle (a server restarted meanwhile): for what changes
    // nothing.
    template <class Run> pg::Result retried(Run run);
    // A statement of a change, and what it does, for a message.
    struct Statement {
        const char* sql = nullptr;
        std::vector<pg::Param> params;
        const char* doing = "";
    };
    // What a change sends before it takes its lock: temporary tables of
    // the transaction (dropped with it) and the rows copied into them, with
    // the bound on a statement lifted; `bound_ms()`, asked once the rows
    // are there, is the bound again once the lock is taken.
    struct Staging {
        std::vector<const char*> tables;
        struct Copy {
            const char* sql;
            // The rows, or, without them, what writes them as it goes.
            const std::vector<std::vector<pg::Param>>* rows;
            const char* doing;
            std::function<bool(pg::Connection::CopyRows&)> write = nullptr;
        };
        std::vector<Copy> copies;
        const char* beginning;
        std::function<int()> bound_ms;
    };
    // Runs a change in a transaction that holds `lock_sql`'s lock: what
    // `staging` sends, then `first` with the lock taken, and `body(its
    // result, last)` decides what then (a Decision).  The statements `last`
    // holds, when body adds any, run together with the COMMIT.
    template <class Body>
    Tx change(const char* lock_sql, const Statement& first, Body body,
              const Staging* staging = nullptr);
    Tx commit(const std::vector<Statement>& last);
    // Whether the change of `session` that left `token` was stored, once
    // the answer to its commit was lost (`lost` why).
    // `after`, where given, gets what the change left behind its token.
    Tx look_up(const std::string& token, const std::string& session, const std::string& lost,
               std::string* after = nullptr);
    // Runs a change that is one statement, `change`, which leaves `token`
    // when it stores anything: BEGIN, then `lock_sql`'s lock, the change and
    // the COMMIT in one exchange, so that the lock is held only while the
    // server works.  DONE:
    // committed, and `answer` holds the statement's result, or, when the
    // answer was lost and the token found, nothing (not ok()) and
    // `left_by` what the change left behind its token.
    Tx at_once(const char* lock_sql, const Statement& change, const std::string& token,
               pg::Result& answer, std::string& left_by);
    // Records why the statement `r` failed, `doing` what, for a message;
    // returns `result`.
    template <class R> R failed(R result, const pg::Result& r, const char* doing) {
        record_failure(r, doing);
        return result;
    }
    // The same for a failure the connection told as `why`.
    template <class R> R failed_with(R result, const std::string& why, const char* doing) {
        record_failure_with(why, doing);
        return result;
    }
    void record_failure(const pg::Result& r, const char* doing);
    void record_failure_with(const std::string& why, const char* doing);
    // A lock waited for past its bound, told with the session that held
    // it, looked up once the failed transaction is left.
    std::string held_too_long();
    void roll_back();
    bool ready_to_read(store::Read* how);
    // The reads themselves; the public ones count their failures.
    template <class R> R counted(R result);
    store::Read flights_(std::vector<store::Flight>& out);
    store::Read passengers_(const std::function<bool(const store::Passenger*, std::size_t)>& visit);
    std::int16_t last_ticketno_(store::Passenger* left, store::Read* how);
    std::int16_t seats_(std::int16_t sno, store::Passenger* left, store::Read* how);
    Found first_of_(std::int16_t tno, store::Passenger& out);
    int next_ticketno_(store::Passenger* left, store::Read* how);
    // After records were removed (`removed`: their pos and bytes): the
    // records kept cleared as a deletion leaves them, and `left` as a
    // removal leaves it.  False with the failure recorded.
    bool after_removal(const pg::Result& removed, store::Passenger* left);
    // Runs `first` (a removal that returns the pos and bytes of the records
    // it removed, and writes their entry) as a change.
    Removed remove_where(const Statement& first, store::Passenger* left);
    // Numbers a group as bookings are numbered and counts its seats, from a
    // NUMBERS row: NUMBERED (the numbers written into `group`), REFUSED
    // (`outcome` why, `refused_at` where) or FAILED (the failure recorded).
    enum class Numbering { NUMBERED, REFUSED, FAILED };
    Numbering number_group(const pg::Result& numbers, std::vector<store::Passenger>& group,
                           Group& outcome, std::size_t* refused_at);

    // The key (pos, sno) at each place in stored order that the last walk
    // met, kept as the places where a key is not one more than the key
    // before: a table with few gaps costs a few entries.
    class Keys {
      public:
        void clear();
        void add(std::int64_t key);
        // The key at `place` (from 1); false when the walk did not reach it.
        bool at(unsigned long long place, std::int64_t& key) const;

      private:
        std::vector<std::pair<unsigned long long, std::int64_t>> runs_; // first place, key - place
        unsigned long long count_ = 0;
    };

    std::string conninfo_;
    Keys flight_keys_, passenger_keys_;
    pg::Connection conn_;
    Schema schema_ = Schema::UNKNOWN;
    // The flights of a first start were seen made (by the look that came
    // with the connection, or by create_flights()): create_flights() asks
    // no more.  A load of this store that leaves no flight data clears it.
    bool flights_there_ = false;
    int later_ = 0; // the version of a later program's tables
    unsigned long read_failures_ = 0;
    Absent absent_;
    bool booking_entries_ = true;
};

} // namespace pgstore
