#include "pgstore/pgstore.h"

#include "os/lock.h"
#include "passanger/passanger.h"
#include "passanger/rules.h"
#include "pgstore/address.h"
#include "store/journal.h"
#include "ticket/ticket.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <random>
#include <set>
#include <thread>

namespace pgstore {
namespace {

using store::Failure;
using store::Flight;
using store::Passenger;
using store::Read;

static_assert(sizeof(PASSANGER) == store::PASSENGER_BYTES, "a passenger record is its bytes");
static_assert(sizeof(TICKET) == store::FLIGHT_BYTES, "a flight record is its bytes");

// The record's fields the columns beside the bytes hold.
PASSANGER fields_of(const Passenger& p) {
    PASSANGER r;
    std::memcpy(static_cast<void*>(&r), p.bytes, sizeof p.bytes);
    return r;
}
void put_ticketno(Passenger& p, std::int16_t tno) {
    PASSANGER r = fields_of(p);
    r.ticketno = tno;
    std::memcpy(p.bytes, static_cast<const void*>(&r), sizeof p.bytes);
}

// Who takes the lock that makes the tables: counters starting together
// create them once.
constexpr std::int64_t MAKING_KEY = 0x4149525449434b54; // "AIRTICKT"

// The locks of the changes: one change at a time, reads never wait.
const char* const BEGIN_PASSENGERS = "LOCK TABLE passengers IN SHARE ROW EXCLUSIVE MODE";
const char* const BEGIN_FLIGHTS = "LOCK TABLE flights IN SHARE ROW EXCLUSIVE MODE";
const char* const BEGIN_BOTH = "LOCK TABLE flights, passengers IN SHARE ROW EXCLUSIVE MODE";

// Read from the catalog with the statement's own snapshot: a table another
// copy made while this one waited for the lock is seen.
const char* const TABLES_THERE =
    "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables"
    " WHERE schemaname = current_schema() AND tablename = 'airticket')";
// Where the tables are, as this role sees them: the schema it works in
// (none when it may use no schema of its search_path), whether the tables
// are there, and else the first schema of the database that holds them.
const char* const TABLES_SEEN =
    "SELECT current_schema(), EXISTS (SELECT 1 FROM pg_catalog.pg_tables"
    " WHERE schemaname = current_schema() AND tablename = 'airticket'),"
    " (SELECT schemaname FROM pg_catalog.pg_tables WHERE tablename = 'airticket'"
    " ORDER BY schemaname LIMIT 1)";
// The server's reason why this role does not reach the tables in schema $1.
const char* const TABLES_REACHED = "SELECT (quote_ident($1) || '.airticket')::regclass";
// Whether the schema the tables would be made in holds anything already.
const char* const SCHEMA_USED =
    "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_class c"
    " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
    " WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p', 'v', 'm', 'f'))";
// Where an administrator reads how the roles get their rights.
const char* const ROLES = "see \"A database and its roles\" in doc/postgresql.md";
const char* const TABLES =
    "CREATE TABLE airticket (key text PRIMARY KEY, value integer NOT NULL);"
    "CREATE TABLE flights (sno integer PRIMARY KEY,"
    " bytes bytea NOT NULL CHECK (length(bytes) = 44));"
    "CREATE TABLE passengers (pos bigserial PRIMARY KEY, ticketno smallint NOT NULL,"
    " sno smallint NOT NULL, spare boolean NOT NULL,"
    " bytes bytea NOT NULL CHECK (length(bytes) = 70));"
    "CREATE INDEX passengers_ticketno ON passengers (ticketno, pos);"
    "CREATE INDEX passengers_sno ON passengers (sno);"
    "CREATE INDEX passengers_spare ON passengers (pos) WHERE spare;"
    "CREATE TABLE airticket_commits (token bytea PRIMARY KEY, made timestamptz NOT NULL);"
    "CREATE INDEX airticket_commits_made ON airticket_commits (made);"
    "INSERT INTO airticket VALUES ('schema', 1), ('flights', 0)";

// What the numbering rule and the seats need, in one look through the
// indexes: the last record's number and bytes, the highest number, whether
// the number after the last is taken, and the seats of flight $1 (up to
// $2, a full flight).
const char* const NUMBERS =
    "WITH l AS (SELECT ticketno, bytes FROM passengers ORDER BY pos DESC LIMIT 1)"
    " SELECT (SELECT ticketno FROM l), (SELECT max(ticketno) FROM passengers),"
    " EXISTS (SELECT 1 FROM passengers WHERE ticketno = (SELECT ticketno FROM l)::integer + 1),"
    " (SELECT count(*) FROM (SELECT 1 FROM passengers WHERE sno = $1 LIMIT $2) s),"
    " (SELECT bytes FROM l)";
// Every change leaves its token with its commit, and takes away the tokens
// of changes long past: a commit whose answer was lost is looked up by it.
const char* const TOKEN = "WITH old AS (DELETE FROM airticket_commits"
                          " WHERE made < now() - interval '1 hour')"
                          " INSERT INTO airticket_commits VALUES ($1, now())";
const char* const SESSION_THERE = "SELECT EXISTS (SELECT 1 FROM pg_stat_activity"
                                  " WHERE pid = $1 AND backend_start::text = $2)";
const char* const TOKEN_THERE = "SELECT EXISTS (SELECT 1 FROM airticket_commits WHERE token = $1)";
const char* const TAKEN = "SELECT EXISTS (SELECT 1 FROM passengers WHERE ticketno = $1)";
const char* const INSERT =
    "INSERT INTO passengers (ticketno, sno, spare, bytes) VALUES ($1, $2, $3, $4)";
const char* const COPY_FLIGHTS = "COPY flights (sno, bytes) FROM STDIN (FORMAT binary)";
// The rows of an import or a copy, sent before the lock into temporary
// tables of the transaction, in the order they are stored in.
const char* const STAGED_GROUP =
    "CREATE TEMPORARY TABLE airticket_group (at bigint GENERATED ALWAYS AS IDENTITY,"
    " sno smallint NOT NULL, spare boolean NOT NULL, bytes bytea NOT NULL) ON COMMIT DROP";
const char* const COPY_GROUP =
    "COPY airticket_group (sno, spare, bytes) FROM STDIN (FORMAT binary)";
// The group under the lock: row `at` (from 1) gets number $1[at], and its
// record the two bytes of $2 from (at - 1) * 2 on (the number in the
// record's own byte order) at offset $3.
const char* const STORE_GROUP =
    "INSERT INTO passengers (ticketno, sno, spare, bytes)"
    " SELECT n.tno, g.sno, g.spare,"
    " overlay(g.bytes PLACING substring($2 FROM (n.at::integer - 1) * 2 + 1 FOR 2)"
    " FROM $3 + 1 FOR 2)"
    " FROM airticket_group g JOIN unnest($1::smallint[]) WITH ORDINALITY AS n (tno, at)"
    " ON n.at = g.at ORDER BY g.at";
const char* const STAGED_FLIGHTS = "CREATE TEMPORARY TABLE airticket_flights"
                                   " (sno integer NOT NULL, bytes bytea NOT NULL) ON COMMIT DROP";
const char* const STAGED_PASSENGERS =
    "CREATE TEMPORARY TABLE airticket_passengers (at bigint GENERATED ALWAYS AS IDENTITY,"
    " ticketno smallint NOT NULL, sno smallint NOT NULL, spare boolean NOT NULL,"
    " bytes bytea NOT NULL) ON COMMIT DROP";
const char* const COPY_STAGED_FLIGHTS =
    "COPY airticket_flights (sno, bytes) FROM STDIN (FORMAT binary)";
const char* const COPY_STAGED_PASSENGERS =
    "COPY airticket_passengers (ticketno, sno, spare, bytes) FROM STDIN (FORMAT binary)";
const char* const STORE_FLIGHTS = "INSERT INTO flights (sno, bytes) SELECT sno, bytes"
                                  " FROM airticket_flights ORDER BY sno";
const char* const STORE_PASSENGERS =
    "INSERT INTO passengers (ticketno, sno, spare, bytes)"
    " SELECT ticketno, sno, spare, bytes FROM airticket_passengers ORDER BY at";
// How many records the server stores in a millisecond, at least, for the
// bound on the statements of a copy under the lock.
constexpr std::size_t LOADED_PER_MS = 20;
// Whether the flights were made (a flight file, on the files), which an
// empty table of flights does not tell by itself.
const char* const FLIGHTS_MADE = "SELECT value FROM airticket WHERE key = 'flights'";
const char* const FLIGHTS_MADE_HELD =
    "SELECT value FROM airticket WHERE key = 'flights' FOR UPDATE";
const char* const SET_FLIGHTS_MADE = "UPDATE airticket SET value = $1 WHERE key = 'flights'";
const char* const NO_STATEMENT_BOUND = "SELECT set_config('statement_timeout', '0', true)";
const char* const LAST_RECORD = "SELECT ticketno, bytes FROM passengers ORDER BY pos DESC LIMIT 1";
// The session that holds a lock on the data, past the bound of a wait for
// it: a lock on one of the tables that a change or a read waits for (an
// exclusive one first), or the lock of making the tables ($1, $2: its key's
// halves).  Its program, its role and its server process.
const char* const HOLDER =
    "SELECT coalesce(c.relname::text, ''), coalesce(a.application_name, ''),"
    " coalesce(a.usename::text, ''), l.pid"
    " FROM pg_catalog.pg_locks l JOIN pg_catalog.pg_stat_activity a ON a.pid = l.pid"
    " LEFT JOIN pg_catalog.pg_class c ON l.locktype = 'relation' AND c.oid = l.relation"
    " WHERE l.granted AND l.pid <> pg_catalog.pg_backend_pid()"
    " AND l.database = (SELECT d.oid FROM pg_catalog.pg_database d"
    " WHERE d.datname = pg_catalog.current_database())"
    " AND ((l.mode <> 'AccessShareLock'"
    " AND c.relname IN ('passengers', 'flights', 'airticket', 'airticket_commits')"
    " AND c.relnamespace = (SELECT n.oid FROM pg_catalog.pg_namespace n"
    " WHERE n.nspname = pg_catalog.current_schema()))"
    " OR (l.locktype = 'advisory' AND l.classid::bigint = $1 AND l.objid::bigint = $2))"
    " ORDER BY l.mode = 'AccessExclusiveLock' DESC, c.relname = 'passengers' DESC LIMIT 1";

// A flight's records counted up to a full flight only: a booking needs no
// more to know whether a seat is left, and never reads a flight whole.
pg::Param seats_bound() { return pg::int4(rules::SEATS_PER_FLIGHT); }

// A smallint[] parameter in the server's binary form: one dimension, no
// nulls, each value its length and its two bytes, most significant first.
pg::Param int2_array(const std::vector<std::int16_t>& values) {
    constexpr unsigned INT2ARRAYOID = 1005, INT2OID = 21;
    std::string b;
    auto put4 = [&b](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            b += static_cast<char>((v >> shift) & 0xff);
    };
    put4(values.empty() ? 0 : 1); // dimensions
    put4(0);                      // no nulls
    put4(INT2OID);
    if (!values.empty()) {
        put4(static_cast<std::uint32_t>(values.size()));
        put4(1); // the first index
    }
    for (const std::int16_t v : values) {
        put4(2);
        const auto u = static_cast<std::uint16_t>(v);
        b += static_cast<char>(u >> 8);
        b += static_cast<char>(u & 0xff);
    }
    return {b, INT2ARRAYOID};
}

// The first statement of a pipeline that failed, for the message.
const pg::Result& first_failed(const std::vector<pg::Result>& r) {
    for (const pg::Result& x : r)
        if (!x.ok() && !x.state().empty())
            return x;
    for (const pg::Result& x : r)
        if (!x.ok())
            return x;
    return r.back();
}

bool copy_record(const pg::Result& r, int row, int col, void* out, std::size_t size) {
    if (r.null(row, col) || r.size(row, col) != size)
        return false;
    std::memcpy(out, r.data(row, col), size);
    return true;
}

// The numbers of the records as one NUMBERS row tells them, and of the
// records a group adds after them; any other number is looked up.
class Held : public rules::TicketNumbers {
  public:
    Held(const pg::Result& r, pg::Connection& conn) : conn_(conn) {
        any_ = !r.null(0, 0);
        if (any_) {
            last_ = static_cast<std::int16_t>(r.integer(0, 0));
            highest_ = static_cast<int>(r.integer(0, 1));
            after_last_ = r.integer(0, 2) != 0;
        }
        db_last_ = last_;
    }
    bool any() const override { return any_; }
    std::int16_t last() const override { return last_; }
    bool taken(int tno) const override {
        // Once a look-up failed, none is sent again: the failure is told.
        if (broken_)
            return true;
        if (added_.count(tno))
            return true;
        if (any_ && tno == db_last_ + 1)
            return after_last_;
        if (tno < INT16_MIN || tno > INT16_MAX)
            return false;
        pg::Result r = conn_.exec(TAKEN, {pg::int2(static_cast<std::int16_t>(tno))});
        if (!r.ok() || r.rows() != 1) {
            broken_ = true;
            return true;
        }
        return r.integer(0, 0) != 0;
    }
    int highest() const override { return highest_; }
    void add(std::int16_t tno) {
        any_ = true;
        last_ = tno;
        highest_ = std::max<int>(highest_, tno);
        added_.insert(tno);
    }
    bool broken() const { return broken_; }

  private:
    pg::Connection& conn_;
    bool any_ = false, after_last_ = false;
    mutable bool broken_ = false;
    std::int16_t last_ = 0, db_last_ = 0;
    int highest_ = INT16_MIN;
    std::set<int> added_;
};

// The record with zeros behind the terminators of its name and address, as
// a deletion leaves every record it keeps; a text without its terminator is
// kept as it is.
Passenger cleaned(const Passenger& p) {
    Passenger c = p;
    rules::clear_spare(c.bytes + offsetof(PASSANGER, name), sizeof PASSANGER::name);
    rules::clear_spare(c.bytes + offsetof(PASSANGER, address), sizeof PASSANGER::address);
    return c;
}

// A record's columns: its number, its Sno, whether it has bytes behind its
// texts that a deletion clears (so that a deletion finds those few records
// by an index), and its bytes.
std::vector<pg::Param> row_of(const Passenger& p) {
    const PASSANGER r = fields_of(p);
    const bool spare = std::memcmp(cleaned(p).bytes, p.bytes, sizeof p.bytes) != 0;
    return {pg::int2(r.ticketno), pg::int2(r.slno), pg::boolean(spare),
            pg::bytea(p.bytes, sizeof p.bytes)};
}

} // namespace

PgStore::PgStore(std::string conninfo, Absent absent)
    : conninfo_(std::move(conninfo)), conn_(conninfo_, fio::lock_wait_ms(), STATEMENT_MS),
      absent_(absent) {}

std::string PgStore::describe() const { return pg::shown_address(conninfo_); }

std::string PgStore::named(Part part, unsigned long long place) const {
    if (part == Part::LEFTOVERS)
        return describe();
    if (part == Part::JOURNAL)
        return place > 0 ? "entry " + std::to_string(place) : "the table journal";
    const bool flight = part == Part::FLIGHTS;
    if (place == 0)
        return flight ? "the table flights" : "the table passengers";
    std::string name = "record " + std::to_string(place);
    std::int64_t key = 0;
    if ((flight ? flight_keys_ : passenger_keys_).at(place, key))
        name += (flight ? " (sno " : " (pos ") + std::to_string(key) + ")";
    return name;
}

void PgStore::Keys::clear() {
    runs_.clear();
    count_ = 0;
}

void PgStore::Keys::add(std::int64_t key) {
    ++count_;
    const std::int64_t offset = key - static_cast<std::int64_t>(count_);
    if (runs_.empty() || runs_.back().second != offset)
        runs_.emplace_back(count_, offset);
}

bool PgStore::Keys::at(unsigned long long place, std::int64_t& key) const {
    if (place == 0 || place > count_)
        return false;
    // The last run that begins at `place` or before.
    const auto run = std::upper_bound(
        runs_.begin(), runs_.end(), place,
        [](unsigned long long p, const std::pair<unsigned long long, std::int64_t>& r) {
            return p < r.first;
        });
    key = static_cast<std::int64_t>(place) + std::prev(run)->second;
    return true;
}

// ---- connection, schema, transactions ---------------------------------------

bool PgStore::connect() {
    bool fresh = false;
    std::string why;
    if (!conn_.open(why, &fresh))
        return fail(false, Failure::IO, "cannot reach the database " + describe() + ": " + why);
    if (fresh || schema_ != Schema::READY)
        return look_at_schema();
    return true;
}

bool PgStore::look_at_schema() {
    pg::Result there = conn_.exec(TABLES_SEEN);
    if (!there.ok() || there.rows() != 1)
        return failed(false, there, "looking for the tables");
    if (!there.integer(0, 1)) {
        if (there.null(0, 2)) {
            schema_ = Schema::ABSENT;
            return true;
        }
        // The tables are there, where this role does not reach them.
        const std::string elsewhere(there.data(0, 2), there.size(0, 2));
        pg::Result reached = conn_.exec(TABLES_REACHED, {{elsewhere, 25}});
        if (conn_.lost())
            return failed(false, reached, "looking for the tables");
        schema_ = Schema::HIDDEN;
        return not_seen(!reached.ok()      ? reached.message()
                        : there.null(0, 0) ? "no schema of its search_path may be used"
                                           : "they are in the schema " + elsewhere + ", not in " +
                                                 std::string(there.data(0, 0), there.size(0, 0)) +
                                                 ", the first schema of its search_path");
    }
    pg::Result v = conn_.exec("SELECT value FROM airticket WHERE key = 'schema'");
    if (!v.ok() && v.state() == "42501") {
        schema_ = Schema::HIDDEN;
        return not_seen(v.message());
    }
    if (!v.ok())
        return failed(false, v, "reading the version of the tables");
    const long long version = v.rows() == 1 ? v.integer(0, 0) : 0;
    if (version > SCHEMA) {
        schema_ = Schema::LATER;
        later_ = static_cast<int>(version);
    } else if (version < 1) {
        return fail(false, Failure::REFUSED,
                    "the database " + describe() +
                        " has a table airticket without the version of the tables");
    } else {
        schema_ = Schema::READY;
    }
    if (schema_ == Schema::LATER)
        return fail(false, Failure::REFUSED,
                    "the database " + describe() + " was made by a later version of airticket " +
                        "(its tables are of version " + std::to_string(later_) +
                        ", this program knows version " + std::to_string(SCHEMA) +
                        "); it is left as it is");
    return true;
}

bool PgStore::not_seen(const std::string& why) {
    return fail(false, Failure::REFUSED,
                "this role may not see the tables of this program in the database " + describe() +
                    ": " + why + " (" + ROLES + ")");
}

bool PgStore::no_tables(const std::string& why) {
    return fail(false, Failure::REFUSED,
                "the database " + describe() + " has no tables of this program" +
                    (why.empty() ? "" : ", " + why) + " (" + ROLES + ")");
}

template <class Run> pg::Result PgStore::retried(Run run) {
    for (int attempt = 0;; ++attempt) {
        if (!connect())
            return pg::Result();
        pg::Result r = run();
        if (r.ok() || !conn_.lost() || attempt > 0)
            return r;
    }
}

pg::Result PgStore::query(const char* sql, const std::vector<pg::Param>& params) {
    return retried([&] { return conn_.exec(sql, params); });
}

pg::Result PgStore::begin(const char* sql) {
    return retried([&] { return conn_.run(sql); });
}

void PgStore::record_failure(const pg::Result& r, const char* doing) {
    const std::string state = r.state();
    const std::string message = r.message();
    if (state == "55P03" || state == "40P01")
        fail(false, Failure::BUSY, held_too_long());
    else if (conn_.lost())
        fail(false, Failure::IO,
             "the connection to " + describe() + " broke " + doing + ": " + conn_.error());
    else if (state == "42501")
        fail(false, Failure::REFUSED,
             "the database " + describe() + " refused " + doing + ": " + message);
    else
        fail(false, Failure::IO,
             "the database " + describe() + " failed " + doing + ": " + message);
}

void PgStore::record_failure_with(const std::string& why, const char* doing) {
    if (conn_.lost())
        fail(false, Failure::IO,
             "the connection to " + describe() + " broke " + doing + ": " + conn_.error());
    else
        fail(false, Failure::IO, "the database " + describe() + " failed " + doing + ": " + why);
}

std::string PgStore::held_too_long() {
    const std::string bound = " for longer than " + fio::lock_wait_text();
    roll_back();
    pg::Result h =
        conn_.exec(HOLDER, {pg::int8(MAKING_KEY >> 32), pg::int8(MAKING_KEY & 0xffffffff)});
    if (!h.ok() || h.rows() != 1)
        return "another session held the data of " + describe() + bound;
    // Names another client chose, shown as plain characters.
    auto text = [&h](int col) {
        std::string t(h.data(0, col), h.size(0, col));
        for (char& c : t)
            if (static_cast<unsigned char>(c) < 32 || c == 127)
                c = '?';
        return t;
    };
    const std::string table = text(0), program = text(1), role = text(2);
    std::string who = "another session (";
    if (!program.empty())
        who += program + ", ";
    if (!role.empty())
        who += "role " + role + ", ";
    who += "server process " + std::to_string(h.integer(0, 3)) + ")";
    const std::string what =
        table == "flights" || table == "passengers" ? "the table " + table : "the data";
    return who + " held " + what + " of " + describe() + bound;
}

void PgStore::roll_back() {
    if (!conn_.lost())
        conn_.run("ROLLBACK");
}

std::string new_token() {
    static std::random_device device;
    std::string t(16, '\0');
    for (std::size_t i = 0; i < t.size(); i += 4) {
        const unsigned v = device();
        std::memcpy(&t[i], &v, 4);
    }
    return t;
}

PgStore::Tx PgStore::commit(const std::vector<Statement>& last) {
    // The change's last statements and its token go with the COMMIT.
    const std::string token = new_token();
    const std::string session = conn_.session();
    std::vector<pg::Connection::Step> steps;
    steps.reserve(last.size() + 2);
    for (const Statement& s : last)
        steps.push_back({s.sql, s.params});
    steps.push_back({TOKEN, {pg::bytea(token.data(), token.size())}});
    steps.push_back({"COMMIT", {}});
    std::vector<pg::Result> r = conn_.pipeline(steps);
    if (r.back().ok())
        return Tx::DONE;
    if (!conn_.lost()) {
        const char* doing = "storing the change";
        for (std::size_t i = 0; i < last.size(); ++i)
            if (!r[i].ok()) {
                doing = last[i].doing;
                break;
            }
        record_failure(first_failed(r), doing);
        roll_back();
        return Tx::FAILED;
    }
    return look_up(token, session, conn_.error());
}

PgStore::Tx PgStore::look_up(const std::string& token, const std::string& session,
                             const std::string& lost) {
    // The answer was lost.  Once the server process that had the change is
    // gone (a restarted server has none of the ones before), its token
    // tells whether it was stored.  The session is looked at first and the
    // token after, each in a statement of its own: a session seen gone has
    // ended its transaction, and what it committed is there for the look
    // that follows.  Looked for within the lock's bound.
    const std::size_t space = session.find(' ');
    const auto pid = static_cast<std::int32_t>(std::atol(session.c_str()));
    const std::string started = space == std::string::npos ? "" : session.substr(space + 1);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(fio::lock_wait_ms());
    do {
        std::string why;
        if (conn_.open(why)) {
            pg::Result s = conn_.exec(SESSION_THERE, {pg::int4(pid), {started, 25}});
            if (s.ok() && s.rows() == 1) {
                const bool ran = s.integer(0, 0) != 0;
                if (between_looks)
                    between_looks(ran);
                pg::Result t = conn_.exec(TOKEN_THERE, {pg::bytea(token.data(), token.size())});
                if (t.ok() && t.rows() == 1) {
                    if (t.integer(0, 0))
                        return Tx::DONE;
                    if (!ran) {
                        fail(false, Failure::IO,
                             "the connection to " + describe() +
                                 " broke before the change was stored (" + lost + ")");
                        return Tx::FAILED;
                    }
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < until);
    fail(false, Failure::UNKNOWN,
         "the connection to " + describe() + " broke while the change was stored (" + lost +
             "), and the server could not tell in time whether it was stored");
    return Tx::FAILED;
}

template <class Body>
PgStore::Tx PgStore::change(const char* lock_sql, const Statement& first, Body body,
                            const Staging* staging) {
    if (!connect())
        return Tx::FAILED;
    if (schema_ == Schema::ABSENT && !make_schema(false, nullptr))
        return Tx::FAILED;
    // BEGIN, the lock and the change's first statement in one exchange;
    // once more on a connection made again when the one there was lost
    // while idle.  Within the change its statements keep the plan made the
    // first time: planned again for every booking, the look at the numbers
    // and seats would cost more than it takes to run.
    const std::string bound = std::to_string(staging ? staging->bound_ms : 0);
    std::vector<pg::Connection::Step> locked;
    if (staging)
        locked.push_back({"SELECT set_config('statement_timeout', $1, true)", {{bound, 25}}});
    const std::size_t lock_at = locked.size();
    locked.push_back({lock_sql, {}});
    locked.push_back({"SELECT set_config('plan_cache_mode', 'force_generic_plan', true)", {}});
    const std::size_t at = locked.size();
    if (first.sql)
        locked.push_back({first.sql, first.params});
    // With rows to send first, the exchange is BEGIN and the temporary
    // tables; the lock comes once the rows are there.
    std::vector<pg::Connection::Step> steps{{"BEGIN", {}}};
    if (staging) {
        for (const char* table : staging->tables)
            steps.push_back({table, {}});
        steps.push_back({NO_STATEMENT_BOUND, {}});
    } else {
        steps.insert(steps.end(), locked.begin(), locked.end());
    }
    std::vector<pg::Result> r;
    for (int attempt = 0;; ++attempt) {
        r = conn_.pipeline(steps);
        if (r[1].ok() || !conn_.lost() || attempt > 0 || !connect())
            break;
    }
    std::size_t offset = 1; // where the locked steps' results begin
    if (staging) {
        if (std::any_of(r.begin(), r.end(), [](const pg::Result& x) { return !x.ok(); })) {
            if (error().empty())
                record_failure(first_failed(r), staging->beginning);
            roll_back();
            return Tx::FAILED;
        }
        for (const Staging::Copy& c : staging->copies) {
            std::string why;
            if (!conn_.copy_in(c.sql, *c.rows, why)) {
                record_failure_with(why, c.doing);
                roll_back();
                return Tx::FAILED;
            }
        }
        r = conn_.pipeline(locked);
        offset = 0;
        // A statement that failed being prepared (a table held by another
        // session, past the lock's bound) leaves those before it unanswered:
        // the reason is the first one given.
        if (!r[0].ok()) {
            record_failure(first_failed(r), staging->beginning);
            roll_back();
            return Tx::FAILED;
        }
    }
    if (!r[offset + lock_at].ok()) {
        if (error().empty())
            record_failure(first_failed(r), "taking the lock");
        roll_back();
        return Tx::FAILED;
    }
    if (!r[offset + at - 1].ok()) {
        record_failure(r[offset + at - 1], "beginning the change");
        roll_back();
        return Tx::FAILED;
    }
    if (first.sql && !r[offset + at].ok()) {
        record_failure(r[offset + at], first.doing);
        roll_back();
        return Tx::FAILED;
    }
    std::vector<Statement> last;
    const Decision decided = body(first.sql ? r[offset + at] : r[offset + lock_at], last);
    if (decided == Decision::COMMIT)
        return commit(last);
    roll_back();
    return decided == Decision::LEAVE ? Tx::KEPT : Tx::FAILED;
}

bool PgStore::make_schema(bool with_flights, bool* created) {
    pg::Result b = conn_.run("BEGIN");
    if (!b.ok())
        return failed(false, b, "beginning to make the tables");
    auto undo = [this](const pg::Result& r, const char* doing) {
        record_failure(r, doing);
        roll_back();
        return false;
    };
    pg::Result lock = conn_.exec("SELECT pg_advisory_xact_lock($1)", {pg::int8(MAKING_KEY)});
    if (!lock.ok() || lock.rows() != 1)
        return undo(lock, "taking the lock for making the tables");
    pg::Result there = conn_.exec(TABLES_THERE);
    if (!there.ok() || there.rows() != 1)
        return undo(there, "looking for the tables");
    if (!there.integer(0, 0)) {
        // Made only in a schema that holds nothing yet: a database named
        // wrong is not taken for a new agency.
        pg::Result used = conn_.exec(SCHEMA_USED);
        if (!used.ok() || used.rows() != 1)
            return undo(used, "looking for the tables");
        if (used.integer(0, 0)) {
            roll_back();
            return no_tables("and it holds other tables: the tables of this program are made "
                             "only in an empty database");
        }
        pg::Result made = conn_.run(TABLES);
        if (!made.ok() && !conn_.lost() && (made.state() == "42501" || made.state() == "3F000")) {
            const std::string why = made.message();
            roll_back();
            return no_tables("and this role may not make them: " + why);
        }
        if (!made.ok())
            return undo(made, "making the tables");
    }
    if (with_flights) {
        pg::Result flag = conn_.exec(FLIGHTS_MADE_HELD);
        if (!flag.ok() || flag.rows() != 1)
            return undo(flag, "reading the tables");
        *created = flag.integer(0, 0) == 0;
        if (*created) {
            std::vector<std::vector<pg::Param>> rows;
            for (int i = 0; i < FLIGHTS; ++i) {
                const DefaultFlight& f = DEFAULT_FLIGHTS[i];
                TICKET t;
                t.fill(f.fltno, f.from, f.to, f.eco, f.exe);
                rows.push_back({pg::int4(i + 1), pg::bytea(&t, sizeof t)});
            }
            std::string why;
            if (!conn_.copy_in(COPY_FLIGHTS, rows, why)) {
                record_failure_with(why, "storing the flights");
                roll_back();
                return false;
            }
            pg::Result set = conn_.exec(SET_FLIGHTS_MADE, {pg::int4(1)});
            if (!set.ok())
                return undo(set, "storing the flights");
        }
    }
    if (commit({}) != Tx::DONE)
        return false;
    return look_at_schema();
}

bool PgStore::ready_to_read(Read* how) {
    if (how)
        *how = Read::FAILED;
    if (!connect())
        return false;
    if (schema_ == Schema::ABSENT && absent_ == Absent::REFUSED)
        return no_tables("");
    if (how)
        *how = schema_ == Schema::ABSENT ? Read::MISSING : Read::READ;
    return true;
}

// ---- flights -------------------------------------------------------------------

Read PgStore::flights_(std::vector<Flight>& out) {
    out.clear();
    Read how;
    if (!ready_to_read(&how) || how == Read::MISSING)
        return how;
    flight_keys_.clear();
    pg::Result r = query("SELECT sno, bytes FROM flights ORDER BY sno");
    if (!r.ok())
        return failed(Read::FAILED, r, "reading the flights");
    for (int i = 0; i < r.rows(); ++i) {
        Flight f;
        if (!copy_record(r, i, 1, f.bytes, sizeof f.bytes))
            return fail(Read::FAILED, Failure::IO, "a flight of " + describe() + " is not whole");
        out.push_back(f);
        flight_keys_.add(r.integer(i, 0));
    }
    if (out.empty()) {
        pg::Result flag = query(FLIGHTS_MADE);
        if (!flag.ok())
            return failed(Read::FAILED, flag, "reading the flights");
        if (flag.rows() != 1 || flag.integer(0, 0) == 0)
            return Read::MISSING;
    }
    return Read::READ;
}

PgStore::Create PgStore::create_flights() {
    const Operation op(*this, store::op::CREATE_FLIGHTS);
    if (!connect())
        return Create::FAILED;
    // Flights there already (every start but the first) are seen without a
    // lock, so that a role that may only book can start too.
    if (schema_ == Schema::READY) {
        pg::Result flag = query(FLIGHTS_MADE);
        if (!flag.ok())
            return failed(Create::FAILED, flag, "reading the flights");
        if (flag.rows() == 1 && flag.integer(0, 0) != 0)
            return Create::THERE;
    }
    bool created = false;
    if (!make_schema(true, &created))
        return Create::FAILED;
    return created ? Create::CREATED : Create::THERE;
}

bool PgStore::add_flight(const Flight& f) {
    const Operation op(*this, store::op::ADD_FLIGHT);
    const Statement insert{"INSERT INTO flights (sno, bytes)"
                           " SELECT coalesce(max(sno), 0) + 1, $1 FROM flights",
                           {pg::bytea(f.bytes, sizeof f.bytes)},
                           "storing the flight"};
    return change(BEGIN_FLIGHTS, insert, [&](const pg::Result&, std::vector<Statement>& last) {
               last.push_back({SET_FLIGHTS_MADE, {pg::int4(1)}, "storing the flight"});
               return Decision::COMMIT;
           }) == Tx::DONE;
}

// ---- passengers: reads --------------------------------------------------------------

Read PgStore::passengers_(const std::function<bool(const Passenger*, std::size_t)>& visit) {
    Read how;
    if (!ready_to_read(&how) || how == Read::MISSING)
        return how;
    // One snapshot for the whole walk, fetched in blocks.  A read holds no
    // lock that a change waits for, so the walk may wait on its visitor (an
    // operator reading a page of the list, a pipe that is slow) as long as
    // it takes: the bound on a transaction left idle is for the changes.
    pg::Result b = begin("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY;"
                         " SET LOCAL idle_in_transaction_session_timeout = 0;"
                         " DECLARE walk NO SCROLL CURSOR FOR"
                         " SELECT pos, bytes FROM passengers ORDER BY pos");
    if (!b.ok()) {
        record_failure(b, "reading the passengers");
        roll_back();
        return Read::FAILED;
    }
    std::vector<Passenger> block;
    passenger_keys_.clear();
    for (;;) {
        pg::Result r = conn_.exec("FETCH 4096 FROM walk");
        if (!r.ok()) {
            record_failure(r, "reading the passengers");
            roll_back();
            return Read::FAILED;
        }
        if (r.rows() == 0)
            break;
        block.resize(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i) {
            if (!copy_record(r, i, 1, block[static_cast<std::size_t>(i)].bytes,
                             store::PASSENGER_BYTES)) {
                roll_back();
                return fail(Read::FAILED, Failure::IO,
                            "a passenger of " + describe() + " is not whole");
            }
            passenger_keys_.add(r.integer(i, 0));
        }
        if (!visit(block.data(), block.size()))
            break;
    }
    roll_back(); // read only: nothing to keep
    return Read::READ;
}

std::int16_t PgStore::last_ticketno_(Passenger* left, Read* how) {
    Read got;
    if (!ready_to_read(&got) || got == Read::MISSING) {
        if (how)
            *how = got;
        return 0;
    }
    pg::Result r = query(LAST_RECORD);
    if (!r.ok()) {
        if (how)
            *how = Read::FAILED;
        return failed(std::int16_t{0}, r, "reading the last passenger");
    }
    if (how)
        *how = Read::READ;
    if (r.rows() == 0)
        return 0;
    if (left)
        copy_record(r, 0, 1, left->bytes, sizeof left->bytes);
    return static_cast<std::int16_t>(r.integer(0, 0));
}

std::int16_t PgStore::seats_(std::int16_t sno, Passenger* left, Read* how) {
    Read got;
    if (!ready_to_read(&got) || got == Read::MISSING) {
        if (how)
            *how = got;
        return 0;
    }
    pg::Result r = query("SELECT (SELECT count(*) FROM passengers WHERE sno = $1),"
                         " (SELECT bytes FROM passengers ORDER BY pos DESC LIMIT 1)",
                         {pg::int2(sno)});
    if (!r.ok() || r.rows() != 1) {
        if (how)
            *how = Read::FAILED;
        return failed(std::int16_t{0}, r, "counting the seats");
    }
    if (how)
        *how = Read::READ;
    if (left && !r.null(0, 1))
        copy_record(r, 0, 1, left->bytes, sizeof left->bytes);
    return static_cast<std::int16_t>(std::min<std::int64_t>(r.integer(0, 0), INT16_MAX));
}

PgStore::Found PgStore::first_of_(std::int16_t tno, Passenger& out) {
    Read got;
    if (!ready_to_read(&got))
        return Found::FAILED;
    if (got == Read::MISSING)
        return Found::NONE;
    pg::Result r =
        query("SELECT (SELECT bytes FROM passengers WHERE ticketno = $1 ORDER BY pos LIMIT 1),"
              " (SELECT bytes FROM passengers ORDER BY pos DESC LIMIT 1)",
              {pg::int2(tno)});
    if (!r.ok() || r.rows() != 1)
        return failed(Found::FAILED, r, "looking for the ticket");
    if (!r.null(0, 0)) {
        copy_record(r, 0, 0, out.bytes, sizeof out.bytes);
        return Found::FOUND;
    }
    if (!r.null(0, 1))
        copy_record(r, 0, 1, out.bytes, sizeof out.bytes);
    return Found::NONE;
}

int PgStore::next_ticketno_(Passenger* left, Read* how) {
    Read got;
    if (!ready_to_read(&got) || got == Read::MISSING) {
        if (how)
            *how = got;
        return 1;
    }
    pg::Result r = query(NUMBERS, {pg::int2(0), seats_bound()});
    if (!r.ok() || r.rows() != 1) {
        if (how)
            *how = Read::FAILED;
        return failed(1, r, "numbering the ticket");
    }
    Held held(r, conn_);
    const int next = rules::next_ticketno(held);
    if (held.broken()) {
        if (how)
            *how = Read::FAILED;
        return fail(1, Failure::IO, "the database " + describe() + " failed numbering the ticket");
    }
    if (how)
        *how = Read::READ;
    if (left && !r.null(0, 4))
        copy_record(r, 0, 4, left->bytes, sizeof left->bytes);
    return next;
}

// Every read counts once among the read failures when it failed.
template <class R> R PgStore::counted(R result) {
    if (failure() != Failure::NONE)
        ++read_failures_;
    return result;
}
Read PgStore::flights(std::vector<Flight>& out) {
    const Operation op(*this, store::op::FLIGHTS);
    return counted(flights_(out));
}
Read PgStore::passengers(const std::function<bool(const Passenger*, std::size_t)>& visit) {
    const Operation op(*this, store::op::PASSENGERS);
    return counted(passengers_(visit));
}
std::int16_t PgStore::last_ticketno(Passenger* left, Read* how) {
    const Operation op(*this, store::op::LAST_TICKETNO);
    return counted(last_ticketno_(left, how));
}
std::int16_t PgStore::seats(std::int16_t sno, Passenger* left, Read* how) {
    const Operation op(*this, store::op::SEATS);
    return counted(seats_(sno, left, how));
}
PgStore::Found PgStore::first_of(std::int16_t tno, Passenger& out) {
    const Operation op(*this, store::op::FIRST_OF);
    return counted(first_of_(tno, out));
}
int PgStore::next_ticketno(Passenger* left, Read* how) {
    const Operation op(*this, store::op::NEXT_TICKETNO);
    return counted(next_ticketno_(left, how));
}

// ---- passengers: changes ------------------------------------------------------------

bool PgStore::add_passenger(const Passenger& p) {
    const Operation op(*this, store::op::ADD_PASSENGER);
    return change(BEGIN_PASSENGERS, {INSERT, row_of(p), "storing the passenger"},
                  [](const pg::Result&, std::vector<Statement>&) { return Decision::COMMIT; }) ==
           Tx::DONE;
}

PgStore::Booking PgStore::book(Passenger& p, Passenger* left) {
    const Operation op(*this, store::op::BOOK);
    Booking outcome = Booking::NOT_SAVED;
    Passenger stored = p;
    const PASSANGER fields = fields_of(p);
    const Tx t = change(
        BEGIN_PASSENGERS, {NUMBERS, {pg::int2(fields.slno), seats_bound()}, "numbering the ticket"},
        [&](const pg::Result& r, std::vector<Statement>& last) {
            if (r.rows() != 1)
                return failed(Decision::FAILED, r, "numbering the ticket");
            Held held(r, conn_);
            const int next = rules::next_ticketno(held);
            if (held.broken())
                return failed_with(Decision::FAILED, conn_.error(), "numbering the ticket");
            // What the look under the lock leaves: the last record.
            if (left && !r.null(0, 4))
                copy_record(r, 0, 4, left->bytes, sizeof left->bytes);
            switch (rules::admit(next, r.integer(0, 3))) {
            case rules::Admission::ADMITTED:
                break;
            case rules::Admission::NO_NUMBERS:
                outcome = Booking::NO_NUMBERS;
                return Decision::LEAVE;
            case rules::Admission::FLIGHT_FULL:
                outcome = Booking::FLIGHT_FULL;
                return Decision::LEAVE;
            }
            put_ticketno(stored, static_cast<std::int16_t>(next));
            last.push_back({INSERT, row_of(stored), "storing the booking"});
            return Decision::COMMIT;
        });
    if (t == Tx::DONE) {
        p = stored;
        return Booking::BOOKED;
    }
    return t == Tx::KEPT ? outcome : Booking::NOT_SAVED;
}

bool PgStore::after_removal(const pg::Result& removed, Passenger* left) {
    // The records kept with bytes behind their texts get zeros there.
    pg::Result spare = conn_.exec("SELECT pos, bytes FROM passengers WHERE spare ORDER BY pos");
    if (!spare.ok())
        return failed(false, spare, "clearing the records kept");
    for (int i = 0; i < spare.rows(); ++i) {
        Passenger p;
        if (!copy_record(spare, i, 1, p.bytes, sizeof p.bytes))
            return fail(false, Failure::IO, "a passenger of " + describe() + " is not whole");
        const Passenger c = cleaned(p);
        pg::Result set =
            conn_.exec("UPDATE passengers SET bytes = $2, spare = false WHERE pos = $1",
                       {pg::int8(spare.integer(i, 0)), pg::bytea(c.bytes, sizeof c.bytes)});
        if (!set.ok())
            return failed(false, set, "clearing the records kept");
    }
    if (!left)
        return true;
    // The last record kept, or, when none is, the last one there was.
    pg::Result last = conn_.exec(LAST_RECORD);
    if (!last.ok())
        return failed(false, last, "reading the last passenger");
    if (last.rows() == 1) {
        copy_record(last, 0, 1, left->bytes, sizeof left->bytes);
    } else if (removed.rows() > 0) {
        int latest = 0;
        for (int i = 1; i < removed.rows(); ++i)
            if (removed.integer(i, 0) > removed.integer(latest, 0))
                latest = i;
        copy_record(removed, latest, 1, left->bytes, sizeof left->bytes);
    }
    return true;
}

PgStore::Removed PgStore::remove_where(const char* sql, std::int16_t key, const char* doing,
                                       Passenger* left) {
    long removed = 0;
    Passenger now;
    if (left)
        now = *left;
    const Tx t = change(BEGIN_PASSENGERS, {sql, {pg::int2(key)}, doing},
                        [&](const pg::Result& r, std::vector<Statement>&) {
                            removed = r.rows();
                            return after_removal(r, left ? &now : nullptr) ? Decision::COMMIT
                                                                           : Decision::FAILED;
                        });
    if (t != Tx::DONE)
        return Removed::FAILED;
    if (left)
        *left = now;
    return removed ? Removed::REMOVED : Removed::NONE;
}

PgStore::Removed PgStore::remove_ticket(std::int16_t tno, Passenger* left) {
    const Operation op(*this, store::op::REMOVE_TICKET);
    return remove_where("DELETE FROM passengers WHERE ticketno = $1 RETURNING pos, bytes", tno,
                        "removing the ticket", left);
}

PgStore::Cancel PgStore::remove_shown(std::int16_t tno, const Passenger& shown, Passenger* left) {
    const Operation op(*this, store::op::REMOVE_SHOWN);
    Passenger now;
    if (left)
        now = *left;
    const Tx t = change(
        BEGIN_PASSENGERS,
        {"SELECT bytes FROM passengers WHERE ticketno = $1 ORDER BY pos LIMIT 1",
         {pg::int2(tno)},
         "reading the ticket"},
        [&](const pg::Result& first, std::vector<Statement>&) {
            if (first.rows() != 1 || first.size(0, 0) != sizeof shown.bytes ||
                std::memcmp(first.data(0, 0), shown.bytes, sizeof shown.bytes) != 0)
                return Decision::LEAVE;
            pg::Result r = conn_.exec(
                "DELETE FROM passengers WHERE ticketno = $1 RETURNING pos, bytes", {pg::int2(tno)});
            if (!r.ok())
                return failed(Decision::FAILED, r, "cancelling the ticket");
            return after_removal(r, left ? &now : nullptr) ? Decision::COMMIT : Decision::FAILED;
        });
    if (t == Tx::DONE) {
        if (left)
            *left = now;
        return Cancel::REMOVED;
    }
    return t == Tx::KEPT ? Cancel::CHANGED : Cancel::FAILED;
}

PgStore::Removed PgStore::remove_flight(std::int16_t sno, Passenger* left) {
    const Operation op(*this, store::op::REMOVE_FLIGHT);
    return remove_where("DELETE FROM passengers WHERE sno = $1 RETURNING pos, bytes", sno,
                        "removing the flight's passengers", left);
}

PgStore::Numbering PgStore::number_group(const pg::Result& numbers, std::vector<Passenger>& group,
                                         Group& outcome, std::size_t* refused_at) {
    if (numbers.rows() != 1)
        return failed(Numbering::FAILED, numbers, "numbering the tickets");
    Held held(numbers, conn_);
    const rules::GroupAdmission admitted = rules::admit_group(
        group.size(), held, [&](std::size_t k) { return fields_of(group[k]).slno; },
        [&](std::int16_t sno) -> long long {
            if (held.broken())
                return failed_with(-1LL, conn_.error(), "numbering the tickets");
            pg::Result c = conn_.exec(
                "SELECT count(*) FROM (SELECT 1 FROM passengers WHERE sno = $1 LIMIT $2) s",
                {pg::int2(sno), seats_bound()});
            if (!c.ok() || c.rows() != 1)
                return failed(-1LL, c, "counting the seats");
            return c.integer(0, 0);
        },
        [&](std::size_t k, std::int16_t tno) { put_ticketno(group[k], tno); });
    if (admitted.stopped)
        return Numbering::FAILED;
    if (held.broken())
        return failed_with(Numbering::FAILED, conn_.error(), "numbering the tickets");
    if (admitted.admission == rules::Admission::ADMITTED)
        return Numbering::NUMBERED;
    if (refused_at)
        *refused_at = admitted.at;
    outcome =
        admitted.admission == rules::Admission::NO_NUMBERS ? Group::NO_NUMBERS : Group::FLIGHT_FULL;
    return Numbering::REFUSED;
}

PgStore::Group PgStore::store_group(std::vector<Passenger>& group, std::size_t* refused_at) {
    const Operation op(*this, store::op::STORE_GROUP);
    Group outcome = Group::FAILED;
    std::vector<Passenger> numbered = group;
    // The rows go to the server before the lock, as they are; under it the
    // group is numbered, and only the numbers are sent with the INSERT.
    std::vector<std::vector<pg::Param>> rows;
    rows.reserve(group.size());
    for (const Passenger& p : group) {
        std::vector<pg::Param> row = row_of(p);
        row.erase(row.begin()); // the number, given under the lock
        rows.push_back(std::move(row));
    }
    const Staging staging{{STAGED_GROUP},
                          {{COPY_GROUP, &rows, "storing the bookings"}},
                          "beginning the import",
                          STATEMENT_MS};
    const Tx t = change(
        BEGIN_PASSENGERS, {NUMBERS, {pg::int2(0), seats_bound()}, "numbering the tickets"},
        [&](const pg::Result& numbers, std::vector<Statement>& last) {
            switch (number_group(numbers, numbered, outcome, refused_at)) {
            case Numbering::NUMBERED:
                break;
            case Numbering::REFUSED:
                return Decision::LEAVE;
            case Numbering::FAILED:
                return Decision::FAILED;
            }
            std::vector<std::int16_t> tnos;
            tnos.reserve(numbered.size());
            std::string in_records; // each number's bytes as its record holds them
            for (const Passenger& p : numbered) {
                tnos.push_back(fields_of(p).ticketno);
                in_records.append(p.bytes + offsetof(PASSANGER, ticketno),
                                  sizeof PASSANGER::ticketno);
            }
            last.push_back({STORE_GROUP,
                            {int2_array(tnos), pg::bytea(in_records.data(), in_records.size()),
                             pg::int4(static_cast<std::int32_t>(offsetof(PASSANGER, ticketno)))},
                            "storing the bookings"});
            return Decision::COMMIT;
        },
        &staging);
    if (t == Tx::DONE) {
        group = numbered;
        return Group::STORED;
    }
    return t == Tx::KEPT ? outcome : Group::FAILED;
}

PgStore::Load PgStore::load(const std::vector<Flight>* flights,
                            const std::vector<Passenger>& passengers,
                            const std::vector<store::JournalEntry>& history) {
    (void)history;
    const Operation op(*this, store::op::LOAD);
    bool not_empty = false;
    std::vector<std::vector<pg::Param>> flight_rows, passenger_rows;
    const std::vector<Flight> none;
    const std::vector<Flight>& fs = flights ? *flights : none;
    for (std::size_t i = 0; i < fs.size(); ++i)
        flight_rows.push_back({pg::int4(static_cast<std::int32_t>(i + 1)),
                               pg::bytea(fs[i].bytes, sizeof fs[i].bytes)});
    for (const Passenger& p : passengers)
        passenger_rows.push_back(row_of(p));
    // A copy of a whole agency takes as long as its size: the server's
    // bound on a statement does not hold while its rows are sent (the wait
    // for an answer stays bounded, in silence), and under the lock it grows
    // with the rows the server stores.
    const Staging staging{{STAGED_FLIGHTS, STAGED_PASSENGERS},
                          {{COPY_STAGED_FLIGHTS, &flight_rows, "storing the flights"},
                           {COPY_STAGED_PASSENGERS, &passenger_rows, "storing the passengers"}},
                          "beginning the copy",
                          static_cast<int>(std::min<std::size_t>(
                              STATEMENT_MS + passengers.size() / LOADED_PER_MS, INT_MAX))};
    const Tx t = change(
        BEGIN_BOTH, {"SELECT EXISTS (SELECT 1 FROM passengers)", {}, "looking at the passengers"},
        [&](const pg::Result& any, std::vector<Statement>& last) {
            if (any.rows() != 1)
                return failed(Decision::FAILED, any, "looking at the passengers");
            if (any.integer(0, 0)) {
                not_empty = true;
                return Decision::LEAVE;
            }
            last.push_back({"DELETE FROM flights", {}, "replacing the flights"});
            last.push_back({STORE_FLIGHTS, {}, "storing the flights"});
            last.push_back({STORE_PASSENGERS, {}, "storing the passengers"});
            // Without flight data the first start makes the flights; an
            // empty list is flights made, none of them.
            last.push_back({SET_FLIGHTS_MADE, {pg::int4(flights ? 1 : 0)}, "storing the flights"});
            return Decision::COMMIT;
        },
        &staging);
    if (t == Tx::DONE)
        return Load::LOADED;
    return not_empty ? Load::NOT_EMPTY : Load::FAILED;
}

// ---- for check ---------------------------------------------------------------------

std::vector<std::string> PgStore::remnants(Part) {
    const Operation op(*this, store::op::REMNANTS);
    return {};
}

// ---- the journal -----------------------------------------------------------------

store::Read PgStore::journal(const std::function<bool(const store::JournalEntry&)>& visit) {
    const Operation op(*this, store::op::JOURNAL);
    (void)visit;
    return store::Read::MISSING;
}

PgStore::Undo PgStore::undo(std::uint64_t seq, std::string& why) {
    const Operation op(*this, store::op::UNDO);
    (void)seq;
    why.clear();
    return Undo::NO_ENTRY;
}

PgStore::Prune PgStore::prune_before(std::int64_t time_us, std::uint64_t& removed) {
    const Operation op(*this, store::op::PRUNE);
    (void)time_us;
    removed = 0;
    return Prune::PRUNED;
}

} // namespace pgstore
