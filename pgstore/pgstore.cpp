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
#include <cstdlib>
#include <cstring>
#include <map>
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
// A copy numbers the entries it brings on from the journal's last, and a
// prune names the first entry it keeps: no other entry is written meanwhile.
const char* const BEGIN_ALL = "LOCK TABLE flights, passengers, journal IN SHARE ROW EXCLUSIVE MODE";
const char* const BEGIN_JOURNAL = "LOCK TABLE journal IN SHARE ROW EXCLUSIVE MODE";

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
// Version 2 over version 1: the journal, and the view of the passengers
// decoded, with the two functions it decodes the records' bytes by.  A
// new store's tables are made at version 1 and brought to 2 at once, in the
// transaction that makes them, so that both ways give the same tables.  The
// roles that may insert into passengers (the counters) get what a change
// now needs as well.
const char* const VERSION_2 =
    // The text of a record's field: its bytes up to the first NUL, each by
    // code page 437 (bytes 1 to 127 as ASCII, 128 to 255 as their
    // characters), the table indexed by the byte from 1.
    "CREATE FUNCTION cp437_text(field bytea) RETURNS text"
    " LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$"
    " SELECT coalesce(string_agg(chr((ARRAY["
    "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,"
    "16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,"
    "32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,"
    "48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,"
    "64,65,66,67,68,69,70,71,72,73,74,75,76,77,78,79,"
    "80,81,82,83,84,85,86,87,88,89,90,91,92,93,94,95,"
    "96,97,98,99,100,101,102,103,104,105,106,107,108,109,110,111,"
    "112,113,114,115,116,117,118,119,120,121,122,123,124,125,126,127,"
    "199,252,233,226,228,224,229,231,234,235,232,239,238,236,196,197,"
    "201,230,198,244,246,242,251,249,255,214,220,162,163,165,8359,402,"
    "225,237,243,250,241,209,170,186,191,8976,172,189,188,161,171,187,"
    "9617,9618,9619,9474,9508,9569,9570,9558,9557,9571,9553,9559,9565,9564,9563,9488,"
    "9492,9524,9516,9500,9472,9532,9566,9567,9562,9556,9577,9574,9568,9552,9580,9575,"
    "9576,9572,9573,9561,9560,9554,9555,9579,9578,9496,9484,9608,9604,9612,9616,9600,"
    "945,223,915,960,931,963,181,964,934,920,937,948,8734,966,949,8745,"
    "8801,177,8805,8804,8992,8993,247,8776,176,8729,183,8730,8319,178,9632,160"
    "])[get_byte($1, i) + 1]), '' ORDER BY i), '')"
    " FROM generate_series(0, coalesce(nullif(position(decode('00', 'hex') IN $1), 0) - 1,"
    " length($1)) - 1) AS i $$;"
    // The 16-bit little-endian number at byte `at` of a record.
    "CREATE FUNCTION le_int2(record bytea, at integer) RETURNS smallint"
    " LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$"
    " SELECT (get_byte($1, $2) + 256 * ((get_byte($1, $2 + 1) + 128) % 256 - 128))::smallint $$;"
    "CREATE VIEW passenger_list AS SELECT p.pos,"
    " le_int2(p.bytes, 68) AS ticket, le_int2(p.bytes, 64) AS sno,"
    " cp437_text(substring(f.bytes FROM 1 FOR 10)) AS flight_number,"
    " cp437_text(substring(f.bytes FROM 11 FOR 15)) AS \"from\","
    " cp437_text(substring(f.bytes FROM 26 FOR 15)) AS \"to\","
    " cp437_text(substring(p.bytes FROM 1 FOR 1)) AS class,"
    " cp437_text(substring(p.bytes FROM 2 FOR 26)) AS name,"
    " cp437_text(substring(p.bytes FROM 28 FOR 36)) AS address,"
    " cp437_text(substring(p.bytes FROM 64 FOR 1)) AS sex,"
    " le_int2(p.bytes, 66) AS age,"
    " CASE WHEN get_byte(p.bytes, 0) = 69 THEN le_int2(f.bytes, 40) ELSE le_int2(f.bytes, 42)"
    " END AS fare"
    " FROM passengers p LEFT JOIN flights f ON f.sno = le_int2(p.bytes, 64);"
    "CREATE TABLE journal (seq bigserial PRIMARY KEY,"
    " time timestamptz NOT NULL DEFAULT clock_timestamp(),"
    " operation text NOT NULL CHECK (operation IN ('booking', 'cancellation', 'deletion',"
    " 'import', 'copy', 'first flights', 'undo', 'prune')),"
    " username text NOT NULL, host text NOT NULL, terminal text NOT NULL,"
    " role text NOT NULL DEFAULT current_user,"
    " client text NOT NULL DEFAULT coalesce(host(inet_client_addr()), '[local]'),"
    " agent text NOT NULL, program text NOT NULL, command text NOT NULL,"
    " sno smallint, refers bigint, tickets smallint[] NOT NULL,"
    " added bytea NOT NULL CHECK (length(added) % 70 = 0),"
    " removed bytea NOT NULL CHECK (length(removed) % 70 = 0),"
    " flights_added bytea NOT NULL CHECK (length(flights_added) % 44 = 0),"
    " flights_removed bytea NOT NULL CHECK (length(flights_removed) % 44 = 0));"
    "CREATE INDEX journal_time ON journal (time);"
    "CREATE INDEX journal_undone ON journal (refers) WHERE operation = 'undo';"
    "DO $$ DECLARE r record; BEGIN"
    " FOR r IN SELECT DISTINCT a.grantee FROM pg_catalog.pg_class c,"
    " pg_catalog.aclexplode(c.relacl) a WHERE c.oid = 'passengers'::regclass"
    " AND a.privilege_type = 'INSERT' AND a.grantee <> c.relowner LOOP"
    " EXECUTE format('GRANT SELECT ON journal, passenger_list TO %1$s;"
    " GRANT INSERT (operation, username, host, terminal, agent, program, command, sno, refers,"
    " tickets, added, removed, flights_added, flights_removed) ON journal TO %1$s;"
    " GRANT USAGE ON SEQUENCE journal_seq_seq TO %1$s', CASE WHEN r.grantee = 0 THEN 'PUBLIC'"
    " ELSE quote_ident(pg_catalog.pg_get_userbyid(r.grantee)) END);"
    " END LOOP; END $$;"
    "UPDATE airticket SET value = 2 WHERE key = 'schema'";
// The role that owns the tables, and whether it is this one.
const char* const OWNER =
    "SELECT pg_catalog.pg_get_userbyid(c.relowner), pg_catalog.pg_get_userbyid(c.relowner) ="
    " current_user FROM pg_catalog.pg_class c WHERE c.oid = 'airticket'::regclass";
const char* const VERSION_HELD = "SELECT value FROM airticket WHERE key = 'schema' FOR UPDATE";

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
// What the numbering and the admission of a group need, in one look: the
// columns of NUMBERS (the seats 0), then the numbers the records carry above
// the last record's ("5,9"), and the seats of each flight of $1, up to $2
// ("3:17,5:250").
const char* const GROUP_NUMBERS =
    "WITH l AS (SELECT ticketno, bytes FROM passengers ORDER BY pos DESC LIMIT 1)"
    " SELECT (SELECT ticketno FROM l), (SELECT max(ticketno) FROM passengers),"
    " EXISTS (SELECT 1 FROM passengers WHERE ticketno = (SELECT ticketno FROM l)::integer + 1),"
    " 0::bigint, (SELECT bytes FROM l),"
    " (SELECT coalesce(string_agg(DISTINCT ticketno::text, ','), '') FROM passengers"
    " WHERE ticketno > (SELECT ticketno FROM l)),"
    " (SELECT coalesce(string_agg(f::text || ':' || (SELECT count(*) FROM (SELECT 1"
    " FROM passengers WHERE sno = f LIMIT $2) s)::text, ','), '')"
    " FROM unnest($1::smallint[]) AS u (f))";
// Every change leaves its token with its commit, and takes away the tokens
// of changes long past: a commit whose answer was lost is looked up by it.
const char* const TOKEN = "WITH old AS (DELETE FROM airticket_commits"
                          " WHERE made < now() - interval '1 hour')"
                          " INSERT INTO airticket_commits VALUES ($1, now())";
const char* const SESSION_THERE = "SELECT EXISTS (SELECT 1 FROM pg_stat_activity"
                                  " WHERE pid = $1 AND backend_start::text = $2)";
// A transaction that waits, as every commit that writes does, for the
// server's log to reach the disk (and a synchronous standby) up to its own
// commit, so that a change committed before it without that wait is there
// too: it writes the token $1 a change left (and what follows it) again, as
// it was; where there is none, nothing was stored and there is nothing to
// wait for.
const char* const FLUSHED =
    "WITH d AS (DELETE FROM airticket_commits WHERE token >= $1 AND token <= $1 || '\\xffff'::bytea"
    " RETURNING token, made) INSERT INTO airticket_commits SELECT token, made FROM d";
// A change's token, and what follows it there: a booking leaves its ticket
// number after its token (two bytes, high byte first).
const char* const TOKEN_THERE = "SELECT substring(token FROM 17) FROM airticket_commits"
                                " WHERE token >= $1 AND token <= $1 || '\\xffff'::bytea LIMIT 1";
// A booking whole in one statement, so that no wait for the client falls
// inside the lock: the numbering rule and the admission of one booking of
// passanger/rules.h, in SQL (tests/pgstore_test.cpp runs one table of cases
// through both forms).  With the record's Sno $1, whether it has bytes
// behind its texts $2, its bytes $3, the seats of a flight $4, the last
// ticket number $5 and the offset of the number in the record $6: the number
// the booking gets, 1 admitted, 2 no numbers left or 3 the flight full, and
// the last record before it.  An admitted booking is stored, its number in
// its bytes (low byte first), and leaves its token $7 followed by the
// number, and its entry ($9 to $15 who made it, as who_params gives them)
// unless $8 is false (for the benchmark only); the tokens of changes long
// past are taken away.
const char* const BOOK =
    "WITH l AS (SELECT ticketno::integer AS tno, bytes FROM passengers ORDER BY pos DESC LIMIT 1),"
    " n AS (SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM l) THEN 1"
    " WHEN (SELECT tno FROM l) + 1 > $5 THEN (SELECT tno FROM l) + 1"
    " WHEN (SELECT tno FROM l) + 1 < 1 OR EXISTS (SELECT 1 FROM passengers"
    " WHERE ticketno = (SELECT tno FROM l) + 1)"
    " THEN greatest((SELECT max(ticketno) FROM passengers)::integer + 1, 1)"
    " ELSE (SELECT tno FROM l) + 1 END AS next),"
    " a AS (SELECT next, CASE WHEN next > $5 THEN 2"
    " WHEN (SELECT count(*) FROM (SELECT 1 FROM passengers WHERE sno = $1 LIMIT $4) s) >= $4"
    " THEN 3 ELSE 1 END AS admission FROM n),"
    " ins AS (INSERT INTO passengers (ticketno, sno, spare, bytes)"
    " SELECT next, $1, $2, set_byte(set_byte($3, $6, next & 255), $6 + 1, (next >> 8) & 255)"
    " FROM a WHERE admission = 1 RETURNING ticketno, bytes),"
    " j AS (INSERT INTO journal (operation, username, host, terminal, agent, program, command,"
    " sno, tickets, added, removed, flights_added, flights_removed)"
    " SELECT $9, $10, $11, $12, $13, $14, $15, NULLIF($1, 0), ARRAY[ticketno], bytes, ''::bytea,"
    " ''::bytea, ''::bytea FROM ins WHERE $8),"
    " old AS (DELETE FROM airticket_commits WHERE made < now() - interval '1 hour'),"
    " tok AS (INSERT INTO airticket_commits SELECT $7 || int2send(ticketno), now() FROM ins)"
    " SELECT next, admission, (SELECT bytes FROM l) FROM a";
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
// record's own byte order) at offset $3.  Its entry ($4 to $10 who made it)
// holds the records as stored.
const char* const STORE_GROUP =
    "WITH i AS (INSERT INTO passengers (ticketno, sno, spare, bytes)"
    " SELECT n.tno, g.sno, g.spare,"
    " overlay(g.bytes PLACING substring($2 FROM (n.at::integer - 1) * 2 + 1 FOR 2)"
    " FROM $3 + 1 FOR 2)"
    " FROM airticket_group g JOIN unnest($1::smallint[]) WITH ORDINALITY AS n (tno, at)"
    " ON n.at = g.at ORDER BY g.at RETURNING pos, ticketno, bytes)"
    " INSERT INTO journal (operation, username, host, terminal, agent, program, command,"
    " tickets, added, removed, flights_added, flights_removed)"
    " SELECT $4, $5, $6, $7, $8, $9, $10, array_agg(ticketno ORDER BY pos),"
    " string_agg(bytes, ''::bytea ORDER BY pos), ''::bytea, ''::bytea, ''::bytea"
    " FROM i HAVING count(*) > 0";
const char* const STAGED_FLIGHTS = "CREATE TEMPORARY TABLE airticket_flights"
                                   " (sno integer NOT NULL, bytes bytea NOT NULL) ON COMMIT DROP";
// The passengers of a copy, in the order they are stored in: the table is
// made and filled by one COPY in this transaction and read once by a
// sequential scan, which gives its rows in the order they were written (a
// temporary table is scanned by no other session nor parallel worker, and
// never by a scan that starts midway; its rows, of one width, fill its
// pages one after the other).  So no column of order is kept and sorted.
const char* const STAGED_PASSENGERS =
    "CREATE TEMPORARY TABLE airticket_passengers (ticketno smallint NOT NULL,"
    " sno smallint NOT NULL, spare boolean NOT NULL, bytes bytea NOT NULL) ON COMMIT DROP";
const char* const COPY_STAGED_FLIGHTS =
    "COPY airticket_flights (sno, bytes) FROM STDIN (FORMAT binary)";
const char* const COPY_STAGED_PASSENGERS =
    "COPY airticket_passengers (ticketno, sno, spare, bytes) FROM STDIN (FORMAT binary)";
const char* const STORE_FLIGHTS = "INSERT INTO flights (sno, bytes) SELECT sno, bytes"
                                  " FROM airticket_flights ORDER BY sno";
const char* const STORE_PASSENGERS =
    "INSERT INTO passengers (ticketno, sno, spare, bytes)"
    " SELECT ticketno, sno, spare, bytes FROM airticket_passengers";
// ---- the journal.  Every entry's statement takes who made it as $1 to $7
// (who_params): the operation, the user name, host and terminal, the
// operator's sign, the program and its screen or command; the server adds
// the sequence number, the time, the role and the client's address.
const char* const ENTRY =
    "INSERT INTO journal (operation, username, host, terminal, agent, program, command, sno,"
    " refers, tickets, added, removed, flights_added, flights_removed)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, NULLIF($8, 0), NULLIF($9, 0), $10, $11, $12, $13, $14)";
// A ticket's records removed ($8 the ticket), and their entry (a
// cancellation, or the undo of entry $9), written only when there were any.
const char* const CANCEL_TICKET =
    "WITH d AS (DELETE FROM passengers WHERE ticketno = $8 RETURNING pos, sno, bytes),"
    " j AS (INSERT INTO journal (operation, username, host, terminal, agent, program, command,"
    " sno, refers, tickets, added, removed, flights_added, flights_removed)"
    " SELECT $1, $2, $3, $4, $5, $6, $7, (SELECT sno FROM d ORDER BY pos LIMIT 1),"
    " NULLIF($9, 0), ARRAY[$8], ''::bytea, string_agg(bytes, ''::bytea ORDER BY pos),"
    " ''::bytea, ''::bytea FROM d HAVING count(*) > 0)"
    " SELECT pos, bytes FROM d";
// A flight's records removed ($8 its Sno), and their entry with the tickets
// in stored order.
const char* const DELETE_FLIGHT =
    "WITH d AS (DELETE FROM passengers WHERE sno = $8 RETURNING pos, ticketno, bytes),"
    " j AS (INSERT INTO journal (operation, username, host, terminal, agent, program, command,"
    " sno, tickets, added, removed, flights_added, flights_removed)"
    " SELECT $1, $2, $3, $4, $5, $6, $7, $8, (SELECT array_agg(t ORDER BY first) FROM"
    " (SELECT ticketno AS t, min(pos) AS first FROM d GROUP BY ticketno) AS u), ''::bytea,"
    " string_agg(bytes, ''::bytea ORDER BY pos), ''::bytea, ''::bytea FROM d"
    " HAVING count(*) > 0)"
    " SELECT pos, bytes FROM d";
// The entries another store's journal brings to a copy, sent before the
// lock, numbered from 1 in their order (refers too, 0 for none).
const char* const STAGED_HISTORY =
    "CREATE TEMPORARY TABLE airticket_history (at bigint GENERATED ALWAYS AS IDENTITY,"
    " time_us bigint NOT NULL, operation text NOT NULL, username text NOT NULL,"
    " host text NOT NULL, terminal text NOT NULL, role text NOT NULL, client text NOT NULL,"
    " agent text NOT NULL, program text NOT NULL, command text NOT NULL, sno smallint NOT NULL,"
    " refers bigint NOT NULL, tickets smallint[] NOT NULL, added bytea NOT NULL,"
    " removed bytea NOT NULL, flights_added bytea NOT NULL, flights_removed bytea NOT NULL)"
    " ON COMMIT DROP";
const char* const COPY_STAGED_HISTORY =
    "COPY airticket_history (time_us, operation, username, host, terminal, role, client, agent,"
    " program, command, sno, refers, tickets, added, removed, flights_added, flights_removed)"
    " FROM STDIN (FORMAT binary)";
// Under the lock, the $1 staged entries take the next $1 numbers of the
// journal's sequence, each keeping its own time and who made it.
const char* const STORE_HISTORY =
    "WITH b AS (SELECT setval('journal_seq_seq', nextval('journal_seq_seq') + $1 - 1) - $1"
    " AS base)"
    " INSERT INTO journal (seq, time, operation, username, host, terminal, role, client, agent,"
    " program, command, sno, refers, tickets, added, removed, flights_added, flights_removed)"
    " SELECT b.base + h.at, 'epoch'::timestamptz + h.time_us * interval '1 microsecond',"
    " h.operation, h.username, h.host, h.terminal, h.role, h.client, h.agent, h.program,"
    " h.command, NULLIF(h.sno, 0), CASE WHEN h.refers = 0 THEN NULL ELSE b.base + h.refers END,"
    " h.tickets, h.added, h.removed, h.flights_added, h.flights_removed"
    " FROM airticket_history h, b ORDER BY h.at";
// A copy's entry: the numbers of the passengers it stored ($8), without
// their records (a copy is never undone), the flights it stored, from the
// staged rows, and the flights it replaced, which it removes.
const char* const COPY_ENTRY =
    "WITH old AS (DELETE FROM flights RETURNING sno, bytes)"
    " INSERT INTO journal (operation, username, host, terminal, agent, program, command,"
    " tickets, added, removed, flights_added, flights_removed)"
    " SELECT $1, $2, $3, $4, $5, $6, $7, $8, ''::bytea, ''::bytea,"
    " coalesce((SELECT string_agg(bytes, ''::bytea ORDER BY sno) FROM airticket_flights),"
    " ''::bytea),"
    " coalesce((SELECT string_agg(bytes, ''::bytea ORDER BY sno) FROM old), ''::bytea)";
// The entries older than $8 (microseconds since 1970 UTC) taken away, and
// the prune's entry naming the first entry kept; how many went.
const char* const PRUNE =
    "WITH d AS (DELETE FROM journal"
    " WHERE time < 'epoch'::timestamptz + $8 * interval '1 microsecond' RETURNING seq)"
    " INSERT INTO journal (operation, username, host, terminal, agent, program, command,"
    " refers, tickets, added, removed, flights_added, flights_removed)"
    " SELECT $1, $2, $3, $4, $5, $6, $7,"
    " (SELECT min(seq) FROM journal WHERE seq NOT IN (SELECT seq FROM d)), '{}'::smallint[],"
    " ''::bytea, ''::bytea, ''::bytea, ''::bytea"
    " RETURNING (SELECT count(*) FROM d)";
// The entry an undo puts back, and the undo that did so before, if any.
const char* const ENTRY_TO_UNDO =
    "SELECT j.operation, coalesce(j.sno, 0), j.added, j.removed,"
    " (SELECT min(u.seq) FROM journal u WHERE u.operation = 'undo' AND u.refers = j.seq)"
    " FROM journal j WHERE j.seq = $1";
// For records put back: which of the numbers $1 a record carries now (0,
// number), and the records of each flight of $2 now (1, Sno, count).
const char* const RETURN_LOOK =
    "SELECT 0, ticketno, 0::bigint FROM passengers WHERE ticketno = ANY($1) GROUP BY ticketno"
    " UNION ALL SELECT 1, sno, count(*) FROM passengers WHERE sno = ANY($2) GROUP BY sno";
const char* const FIRST_RECORD =
    "SELECT bytes FROM passengers WHERE ticketno = $1 ORDER BY pos LIMIT 1";
// Every entry, oldest first: its time in microseconds since 1970 UTC, the
// tickets as their two bytes each, most significant first.
const char* const ENTRIES =
    "DECLARE entries NO SCROLL CURSOR FOR SELECT seq,"
    " round(extract(epoch FROM time) * 1000000)::bigint, operation, username, host,"
    " terminal, role, client, agent, program, command, coalesce(sno, 0), coalesce(refers, 0),"
    " coalesce((SELECT string_agg(int2send(t), ''::bytea ORDER BY o)"
    " FROM unnest(tickets) WITH ORDINALITY AS u (t, o)), ''::bytea),"
    " added, removed, flights_added, flights_removed FROM journal ORDER BY seq";

// How many records the server stores in a millisecond, at least, for the
// bound on the statements of a copy under the lock.
constexpr std::size_t LOADED_PER_MS = 20;
// Whether the flights were made (a flight file, on the files), which an
// empty table of flights does not tell by itself.
const char* const FLIGHTS_MADE = "SELECT value FROM airticket WHERE key = 'flights'";
const char* const VERSION = "SELECT value FROM airticket WHERE key = 'schema'";
const char* const FLIGHTS_MADE_HELD =
    "SELECT value FROM airticket WHERE key = 'flights' FOR UPDATE";
const char* const SET_FLIGHTS_MADE = "UPDATE airticket SET value = $1 WHERE key = 'flights'";
const char* const NO_STATEMENT_BOUND = "SELECT set_config('statement_timeout', '0', true)";
// The server's memory for the temporary tables of a session, taken as they
// fill: the rows of a whole agency's copy (about 100 bytes each) are then
// written into them and read back without going to files.  Set in every
// transaction that makes them, before its first, so that it is the same
// value every time (the server refuses another once a session used one).
const char* const STAGING_MEMORY = "SELECT set_config('temp_buffers', '64MB', true)";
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
    " AND c.relname IN ('passengers', 'flights', 'airticket', 'airticket_commits', 'journal')"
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
        had_ = any_;
    }
    // The numbers the records carry above the last record's, as
    // GROUP_NUMBERS gives them ("5,9"): every other number the rule may ask
    // about is then known without a look-up.
    bool know_above(const std::string& numbers) {
        above_known_ = true;
        std::size_t at = 0;
        while (at < numbers.size()) {
            const std::size_t comma = std::min(numbers.find(',', at), numbers.size());
            char* end = nullptr;
            const std::string one = numbers.substr(at, comma - at);
            const long tno = std::strtol(one.c_str(), &end, 10);
            if (one.empty() || *end != '\0')
                return false;
            above_.insert(static_cast<int>(tno));
            at = comma + 1;
        }
        return true;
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
        if (above_known_ && (!had_ || tno > db_last_))
            return above_.count(tno) != 0;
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
    bool any_ = false, after_last_ = false, had_ = false, above_known_ = false;
    mutable bool broken_ = false;
    std::set<int> above_;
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

// The same columns written straight into a COPY; the record's number.
std::int16_t put_row(pg::Connection::CopyRows& out, const Passenger& p) {
    const PASSANGER r = fields_of(p);
    const bool spare = std::memcmp(cleaned(p).bytes, p.bytes, sizeof p.bytes) != 0;
    const auto two = [&out](std::int16_t v) {
        const auto u = static_cast<std::uint16_t>(v);
        const char b[2] = {static_cast<char>(u >> 8), static_cast<char>(u & 0xff)};
        out.field(b, sizeof b);
    };
    out.row(4);
    two(r.ticketno);
    two(r.slno);
    const char flag = spare ? 1 : 0;
    out.field(&flag, 1);
    out.field(p.bytes, sizeof p.bytes);
    return r.ticketno;
}

// The journal's words for the operations, as its column operation holds
// them.
struct Word {
    store::Operation operation;
    const char* word;
};
constexpr Word WORDS[] = {
    {store::Operation::BOOK, "booking"},
    {store::Operation::CANCEL, "cancellation"},
    {store::Operation::DELETE_FLIGHT, "deletion"},
    {store::Operation::IMPORT, "import"},
    {store::Operation::COPY, "copy"},
    {store::Operation::FIRST_FLIGHTS, "first flights"},
    {store::Operation::UNDO, "undo"},
    {store::Operation::PRUNE, "prune"},
};
const char* word_of(store::Operation o) {
    for (const Word& w : WORDS)
        if (w.operation == o)
            return w.word;
    return "";
}
bool operation_of(const std::string& word, store::Operation& out) {
    for (const Word& w : WORDS)
        if (word == w.word) {
            out = w.operation;
            return true;
        }
    return false;
}

// A text for a column of text: the server takes UTF-8 only, so a byte that
// is not part of a UTF-8 character (a user name or a sign in another
// encoding) is sent as '?'.
pg::Param text(const std::string& t) {
    std::string out;
    out.reserve(t.size());
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    const std::size_t n = t.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        std::size_t len = b < 0x80                 ? 1
                          : b >= 0xC2 && b <= 0xDF ? 2
                          : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4
                                                   : 0;
        if (len > 1 && i + len <= n) {
            for (std::size_t k = 1; k < len; ++k)
                if ((p[i + k] & 0xC0) != 0x80)
                    len = 0;
            // No overlong form, no surrogate, nothing past U+10FFFF.
            if (len == 3 && ((b == 0xE0 && p[i + 1] < 0xA0) || (b == 0xED && p[i + 1] >= 0xA0)))
                len = 0;
            if (len == 4 && ((b == 0xF0 && p[i + 1] < 0x90) || (b == 0xF4 && p[i + 1] >= 0x90)))
                len = 0;
        } else if (len > 1) {
            len = 0;
        }
        if (len == 0 || b == 0) {
            out += '?';
            ++i;
        } else {
            out.append(t, i, len);
            i += len;
        }
    }
    return {out, pg::TEXTOID};
}

// Who makes this process's changes, as an entry's statement takes them ($1
// to $7).
std::vector<pg::Param> who_params(store::Operation o) {
    const store::Origin& origin = store::origin();
    return {text(word_of(o)),          text(origin.who.user),  text(origin.who.host),
            text(origin.who.terminal), text(origin.who.agent), text(origin.program),
            text(origin.command)};
}
// Records, one after the other, as an entry's column holds them.
template <class R> pg::Param records_param(const std::vector<R>& rs) {
    std::string b;
    b.reserve(rs.size() * sizeof(R));
    for (const R& r : rs)
        b.append(r.bytes, sizeof r.bytes);
    return pg::bytea(b.data(), b.size());
}
// Records from an entry's column; false when it is not whole records.
template <class R> bool records_of(const pg::Result& r, int row, int col, std::vector<R>& out) {
    out.clear();
    if (r.null(row, col) || r.size(row, col) % sizeof(R) != 0)
        return false;
    const char* p = r.data(row, col);
    out.resize(r.size(row, col) / sizeof(R));
    for (R& x : out) {
        std::memcpy(x.bytes, p, sizeof x.bytes);
        p += sizeof x.bytes;
    }
    return true;
}
// An entry's statement of its own (ENTRY): who made it, and what.
std::vector<pg::Param> entry_params(store::Operation o, std::int16_t sno, std::uint64_t refers,
                                    const std::vector<std::int16_t>& tickets,
                                    const std::vector<Passenger>& added,
                                    const std::vector<Passenger>& removed,
                                    const std::vector<Flight>& flights_added) {
    std::vector<pg::Param> p = who_params(o);
    p.push_back(pg::int2(sno));
    p.push_back(pg::int8(static_cast<std::int64_t>(refers)));
    p.push_back(int2_array(tickets));
    p.push_back(records_param(added));
    p.push_back(records_param(removed));
    p.push_back(records_param(flights_added));
    p.push_back(records_param(std::vector<Flight>{}));
    return p;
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
    // The look at the tables goes with the session's setting up: a start
    // waits for the server once beyond the connection.
    const std::vector<pg::Connection::Step> look{
        {TABLES_SEEN, {}}, {VERSION, {}, true}, {FLIGHTS_MADE, {}}};
    std::vector<pg::Result> looked;
    if (!conn_.open(why, &fresh, &look, &looked))
        return fail(false, Failure::IO, "cannot reach the database " + describe() + ": " + why);
    if (fresh || schema_ != Schema::READY)
        return look_at_schema(looked.size() == look.size() ? &looked : nullptr);
    return true;
}

bool PgStore::look_at_schema(std::vector<pg::Result>* looked) {
    pg::Result there = looked ? std::move((*looked)[0]) : conn_.exec(TABLES_SEEN);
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
    pg::Result v = looked ? std::move((*looked)[1]) : conn_.exec(VERSION);
    if (!v.ok() && v.state() == "42501") {
        schema_ = Schema::HIDDEN;
        return not_seen(v.message());
    }
    if (!v.ok())
        return failed(false, v, "reading the version of the tables");
    const long long version = v.rows() == 1 ? v.integer(0, 0) : 0;
    if (version >= 1 && version < SCHEMA)
        return upgrade();
    if (version > SCHEMA) {
        schema_ = Schema::LATER;
        later_ = static_cast<int>(version);
    } else if (version < 1) {
        return fail(false, Failure::REFUSED,
                    "the database " + describe() +
                        " has a table airticket without the version of the tables");
    } else {
        schema_ = Schema::READY;
        // The flights a first start made, as they were when the tables were
        // looked at: no start after the first asks again.
        const pg::Result* made = looked ? &(*looked)[2] : nullptr;
        if (made && made->ok() && made->rows() == 1 && made->integer(0, 0) != 0)
            flights_there_ = true;
    }
    if (schema_ == Schema::LATER)
        return fail(false, Failure::REFUSED,
                    "the database " + describe() + " was made by a later version of airticket " +
                        "(its tables are of version " + std::to_string(later_) +
                        ", this program knows version " + std::to_string(SCHEMA) +
                        "); it is left as it is");
    return true;
}

bool PgStore::upgrade() {
    // Only the owner may add tables beside its own and grant them: any other
    // role is told who must start once.
    pg::Result owner = conn_.exec(OWNER);
    if (!owner.ok() || owner.rows() != 1)
        return failed(false, owner, "looking for the owner of the tables");
    if (!owner.integer(0, 1)) {
        std::string name(owner.data(0, 0), owner.size(0, 0));
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 32 || c == 127)
                c = '?';
        return fail(false, Failure::REFUSED,
                    "the tables of the database " + describe() +
                        " are of version 1, and this program needs version " +
                        std::to_string(SCHEMA) + ": the role that owns them (" + name +
                        ") must start airticket once, which brings them to version " +
                        std::to_string(SCHEMA) + " (" + ROLES + ")");
    }
    // One transaction, once however many owners start together; the
    // records are not touched.
    if (!begin_making("beginning to bring the tables to version 2"))
        return false;
    auto undo = [this](const pg::Result& r, const char* doing) {
        record_failure(r, doing);
        roll_back();
        return false;
    };
    pg::Result v = conn_.exec(VERSION_HELD);
    if (!v.ok() || v.rows() != 1)
        return undo(v, "reading the version of the tables");
    if (v.integer(0, 0) == 1) {
        pg::Result made = conn_.run(VERSION_2);
        if (!made.ok())
            return undo(made, "bringing the tables to version 2");
    }
    if (commit({}) != Tx::DONE)
        return false;
    return look_at_schema();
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
    const std::string what = table == "flights" || table == "passengers" || table == "journal"
                                 ? "the table " + table
                                 : "the data";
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
                             const std::string& lost, std::string* after) {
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
                // Stored, and on the disk once a commit after it is.
                if (t.ok() && t.rows() == 1 &&
                    conn_.exec(FLUSHED, {pg::bytea(token.data(), token.size())}).ok()) {
                    if (after)
                        after->assign(t.data(0, 0), t.size(0, 0));
                    return Tx::DONE;
                }
                if (t.ok() && t.rows() == 0 && !ran) {
                    fail(false, Failure::IO,
                         "the connection to " + describe() +
                             " broke before the change was stored (" + lost + ")");
                    return Tx::FAILED;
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
    std::vector<pg::Connection::Step> locked;
    const std::size_t lock_at = staging ? 1 : 0;
    const std::size_t at = lock_at + 2;
    const auto make_locked = [&] {
        if (staging)
            locked.push_back({"SELECT set_config('statement_timeout', $1, true)",
                              {{std::to_string(staging->bound_ms()), 25}}});
        locked.push_back({lock_sql, {}});
        locked.push_back({"SELECT set_config('plan_cache_mode', 'force_generic_plan', true)", {}});
        if (first.sql)
            locked.push_back({first.sql, first.params});
    };
    // With rows to send first, the exchange is BEGIN and the temporary
    // tables; the lock comes once the rows are there.
    std::vector<pg::Connection::Step> steps{{"BEGIN", {}}};
    if (staging) {
        steps.push_back({STAGING_MEMORY, {}});
        for (const char* table : staging->tables)
            steps.push_back({table, {}});
        steps.push_back({NO_STATEMENT_BOUND, {}});
    } else {
        make_locked();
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
            if (!(c.rows ? conn_.copy_in(c.sql, *c.rows, why)
                         : conn_.copy_in(c.sql, c.write, why))) {
                record_failure_with(why, c.doing);
                roll_back();
                return Tx::FAILED;
            }
        }
        make_locked();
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

PgStore::Tx PgStore::at_once(const char* lock_sql, const Statement& change,
                             const std::string& token, pg::Result& answer, std::string& left_by) {
    if (!connect())
        return Tx::FAILED;
    if (schema_ == Schema::ABSENT && !make_schema(false, nullptr))
        return Tx::FAILED;
    // The transaction begins in an exchange of its own, once more on a
    // connection made again when the one there was lost while idle: until
    // it is answered nothing can have been stored.
    const std::vector<pg::Connection::Step> begin{
        {"BEGIN", {}},
        {"SELECT set_config('plan_cache_mode', 'force_generic_plan', true),"
         " set_config('synchronous_commit', 'off', true)",
         {}}};
    std::vector<pg::Result> r;
    for (int attempt = 0;; ++attempt) {
        r = conn_.pipeline(begin);
        if (r.back().ok() || !conn_.lost() || attempt > 0 || !connect())
            break;
    }
    if (!r.back().ok()) {
        if (error().empty())
            record_failure(first_failed(r), "beginning the change");
        roll_back();
        return Tx::FAILED;
    }
    // Then the lock, the change, its COMMIT and the wait for the disk in
    // one exchange.  The lock is held only while the server works: the
    // change commits without waiting for its flush, which frees the lock at
    // once, and the transaction after it, which waits for its own flush
    // (and a synchronous standby's), waits for the change's too, as the
    // server's log is written in order.  So the changes of many counters
    // reach the disk together, and none is told stored before it is there;
    // other sessions may see it that long before.
    const std::string session = conn_.session();
    r = conn_.pipeline({{lock_sql, {}},
                        {change.sql, change.params},
                        {"COMMIT", {}},
                        {FLUSHED, {pg::bytea(token.data(), token.size())}}});
    if (r.back().ok()) {
        answer = std::move(r[1]);
        return Tx::DONE;
    }
    if (!conn_.lost() && !r[2].ok()) {
        record_failure(first_failed(r), !r[0].ok() ? "taking the lock" : change.doing);
        roll_back();
        return Tx::FAILED;
    }
    return look_up(token, session, conn_.error(), &left_by);
}

bool PgStore::begin_making(const char* beginning) {
    pg::Result b = conn_.run("BEGIN");
    if (!b.ok())
        return failed(false, b, beginning);
    pg::Result lock = conn_.exec("SELECT pg_advisory_xact_lock($1)", {pg::int8(MAKING_KEY)});
    if (!lock.ok() || lock.rows() != 1) {
        record_failure(lock, "taking the lock for making the tables");
        roll_back();
        return false;
    }
    return true;
}

bool PgStore::make_schema(bool with_flights, bool* created) {
    if (!begin_making("beginning to make the tables"))
        return false;
    auto undo = [this](const pg::Result& r, const char* doing) {
        record_failure(r, doing);
        roll_back();
        return false;
    };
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
        // Version 1 made, and brought to this version as an older store
        // is: one way to the same tables.
        pg::Result later = conn_.run(VERSION_2);
        if (!later.ok())
            return undo(later, "making the tables");
    }
    std::vector<Statement> entry;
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
            std::vector<Flight> made(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i)
                std::memcpy(made[i].bytes, rows[i][1].bytes.data(), sizeof made[i].bytes);
            entry.push_back({ENTRY,
                             entry_params(store::Operation::FIRST_FLIGHTS, 0, 0, {}, {}, {}, made),
                             "writing the entry of the flights"});
        }
    }
    if (commit(entry) != Tx::DONE)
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
    if (schema_ == Schema::READY && flights_there_)
        return Create::THERE;
    if (schema_ == Schema::READY) {
        pg::Result flag = query(FLIGHTS_MADE);
        if (!flag.ok())
            return failed(Create::FAILED, flag, "reading the flights");
        if (flag.rows() == 1 && flag.integer(0, 0) != 0) {
            flights_there_ = true;
            return Create::THERE;
        }
    }
    bool created = false;
    if (!make_schema(true, &created))
        return Create::FAILED;
    flights_there_ = true;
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
    const PASSANGER fields = fields_of(p);
    const std::vector<pg::Param> row = row_of(p);
    const std::string token = new_token();
    pg::Result r;
    std::string left_by;
    std::vector<pg::Param> params = {
        pg::int2(fields.slno),
        row[2],
        row[3],
        pg::int4(rules::SEATS_PER_FLIGHT),
        pg::int4(rules::LAST_TICKET),
        pg::int4(static_cast<std::int32_t>(offsetof(PASSANGER, ticketno))),
        pg::bytea(token.data(), token.size()),
        pg::boolean(booking_entries_)};
    for (pg::Param& w : who_params(store::Operation::BOOK))
        params.push_back(std::move(w));
    const Tx t = at_once(BEGIN_PASSENGERS, {BOOK, std::move(params), "storing the booking"}, token,
                         r, left_by);
    if (t != Tx::DONE)
        return Booking::NOT_SAVED;
    int next = 0;
    long long admission = 1;
    if (r.ok()) {
        if (r.rows() != 1)
            return failed(Booking::NOT_SAVED, r, "storing the booking");
        next = static_cast<int>(r.integer(0, 0));
        admission = r.integer(0, 1);
        // What the look under the lock leaves: the last record.
        if (left && !r.null(0, 2))
            copy_record(r, 0, 2, left->bytes, sizeof left->bytes);
    } else {
        // Looked up after a lost answer: stored, with the number its token
        // was left with.
        if (left_by.size() != 2)
            return fail(Booking::NOT_SAVED, Failure::UNKNOWN,
                        "the booking was stored in " + describe() +
                            ", but its ticket number could not be read back");
        next = static_cast<std::int16_t>(static_cast<std::uint16_t>(
            static_cast<unsigned char>(left_by[0]) << 8 | static_cast<unsigned char>(left_by[1])));
    }
    switch (admission) {
    case 1:
        put_ticketno(p, static_cast<std::int16_t>(next));
        return Booking::BOOKED;
    case 2:
        return Booking::NO_NUMBERS;
    case 3:
        return Booking::FLIGHT_FULL;
    default:
        return fail(Booking::NOT_SAVED, Failure::IO,
                    "the database " + describe() + " gave a booking no admission it knows");
    }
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

PgStore::Removed PgStore::remove_where(const Statement& first, Passenger* left) {
    long removed = 0;
    Passenger now;
    if (left)
        now = *left;
    const Tx t = change(BEGIN_PASSENGERS, first, [&](const pg::Result& r, std::vector<Statement>&) {
        removed = r.rows();
        return after_removal(r, left ? &now : nullptr) ? Decision::COMMIT : Decision::FAILED;
    });
    if (t != Tx::DONE)
        return Removed::FAILED;
    if (left)
        *left = now;
    return removed ? Removed::REMOVED : Removed::NONE;
}

PgStore::Removed PgStore::remove_ticket(std::int16_t tno, Passenger* left) {
    const Operation op(*this, store::op::REMOVE_TICKET);
    std::vector<pg::Param> params = who_params(store::Operation::CANCEL);
    params.push_back(pg::int2(tno));
    params.push_back(pg::int8(0));
    return remove_where({CANCEL_TICKET, std::move(params), "removing the ticket"}, left);
}

PgStore::Cancel PgStore::remove_shown(std::int16_t tno, const Passenger& shown, Passenger* left) {
    const Operation op(*this, store::op::REMOVE_SHOWN);
    Passenger now;
    if (left)
        now = *left;
    const Tx t = change(BEGIN_PASSENGERS, {FIRST_RECORD, {pg::int2(tno)}, "reading the ticket"},
                        [&](const pg::Result& first, std::vector<Statement>&) {
                            if (first.rows() != 1 || first.size(0, 0) != sizeof shown.bytes ||
                                std::memcmp(first.data(0, 0), shown.bytes, sizeof shown.bytes) != 0)
                                return Decision::LEAVE;
                            std::vector<pg::Param> params = who_params(store::Operation::CANCEL);
                            params.push_back(pg::int2(tno));
                            params.push_back(pg::int8(0));
                            pg::Result r = conn_.exec(CANCEL_TICKET, params);
                            if (!r.ok())
                                return failed(Decision::FAILED, r, "cancelling the ticket");
                            return after_removal(r, left ? &now : nullptr) ? Decision::COMMIT
                                                                           : Decision::FAILED;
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
    std::vector<pg::Param> params = who_params(store::Operation::DELETE_FLIGHT);
    params.push_back(pg::int2(sno));
    return remove_where({DELETE_FLIGHT, std::move(params), "removing the flight's passengers"},
                        left);
}

PgStore::Numbering PgStore::number_group(const pg::Result& numbers, std::vector<Passenger>& group,
                                         Group& outcome, std::size_t* refused_at) {
    if (numbers.rows() != 1)
        return failed(Numbering::FAILED, numbers, "numbering the tickets");
    Held held(numbers, conn_);
    // The numbers above the last and the flights' seats came with the look:
    // the rule runs here without asking the server again.
    std::map<std::int16_t, long long> seats;
    {
        const std::string above(numbers.data(0, 5), numbers.size(0, 5));
        const std::string counted(numbers.data(0, 6), numbers.size(0, 6));
        bool read = held.know_above(above);
        for (std::size_t at = 0; read && at < counted.size();) {
            const std::size_t comma = std::min(counted.find(',', at), counted.size());
            const std::string one = counted.substr(at, comma - at);
            const std::size_t colon = one.find(':');
            read = colon != std::string::npos;
            if (read)
                seats[static_cast<std::int16_t>(std::atoi(one.c_str()))] =
                    std::atoll(one.c_str() + colon + 1);
            at = comma + 1;
        }
        if (!read)
            return fail(Numbering::FAILED, Failure::IO,
                        "the database " + describe() + " gave numbers that cannot be read");
    }
    const rules::GroupAdmission admitted = rules::admit_group(
        group.size(), held, [&](std::size_t k) { return fields_of(group[k]).slno; },
        [&](std::int16_t sno) -> long long {
            const auto known = seats.find(sno);
            if (known != seats.end())
                return known->second;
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
                          [] { return STATEMENT_MS; }};
    std::vector<std::int16_t> flights;
    flights.reserve(group.size());
    for (const Passenger& p : group)
        flights.push_back(fields_of(p).slno);
    std::sort(flights.begin(), flights.end());
    flights.erase(std::unique(flights.begin(), flights.end()), flights.end());
    const Tx t = change(
        BEGIN_PASSENGERS,
        {GROUP_NUMBERS, {int2_array(flights), seats_bound()}, "numbering the tickets"},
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
            std::vector<pg::Param> params{
                int2_array(tnos), pg::bytea(in_records.data(), in_records.size()),
                pg::int4(static_cast<std::int32_t>(offsetof(PASSANGER, ticketno)))};
            for (pg::Param& p : who_params(store::Operation::IMPORT))
                params.push_back(std::move(p));
            last.push_back({STORE_GROUP, std::move(params), "storing the bookings"});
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
                            const store::PassengerSource& passengers,
                            const std::vector<store::JournalEntry>& history) {
    const Operation op(*this, store::op::LOAD);
    bool not_empty = false;
    std::vector<std::vector<pg::Param>> flight_rows;
    const std::vector<Flight> none;
    const std::vector<Flight>& fs = flights ? *flights : none;
    for (std::size_t i = 0; i < fs.size(); ++i)
        flight_rows.push_back({pg::int4(static_cast<std::int32_t>(i + 1)),
                               pg::bytea(fs[i].bytes, sizeof fs[i].bytes)});
    // The passengers go from their source into the COPY as they come, a
    // block at a time: none is held beyond the block being sent.
    // Their numbers, each once in the order first met, go into the entry.
    std::size_t sent = 0;
    bool source_whole = true;
    std::vector<std::int16_t> tickets;
    const auto write_passengers = [&](pg::Connection::CopyRows& out) {
        std::vector<bool> seen(65536, false);
        const Read given = passengers([&](const Passenger* recs, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                const std::int16_t tno = put_row(out, recs[i]);
                if (!seen[static_cast<std::uint16_t>(tno)]) {
                    seen[static_cast<std::uint16_t>(tno)] = true;
                    tickets.push_back(tno);
                }
            }
            sent += n;
            return out.ok();
        });
        source_whole = given != Read::FAILED;
        return source_whole;
    };
    // The entries brought along, numbered from 1 in their order: under the
    // lock they take the journal's next numbers.
    std::vector<store::JournalEntry> entries = history;
    store::renumber(entries, 0);
    std::vector<std::vector<pg::Param>> history_rows;
    history_rows.reserve(entries.size());
    for (const store::JournalEntry& e : entries) {
        std::vector<pg::Param> row{pg::int8(e.time_us),
                                   text(word_of(e.operation)),
                                   text(e.who.user),
                                   text(e.who.host),
                                   text(e.who.terminal),
                                   text(e.who.role),
                                   text(e.who.client),
                                   text(e.who.agent),
                                   text(e.program),
                                   text(e.command),
                                   pg::int2(e.sno),
                                   pg::int8(static_cast<std::int64_t>(e.refers)),
                                   int2_array(e.tickets),
                                   records_param(e.added),
                                   records_param(e.removed),
                                   records_param(e.flights_added),
                                   records_param(e.flights_removed)};
        history_rows.push_back(std::move(row));
    }
    // A copy of a whole agency takes as long as its size: the server's
    // bound on a statement does not hold while its rows are sent (the wait
    // for an answer stays bounded, in silence), and under the lock it grows
    // with the rows the server stores.
    const Staging staging{
        {STAGED_FLIGHTS, STAGED_PASSENGERS, STAGED_HISTORY},
        {{COPY_STAGED_FLIGHTS, &flight_rows, "storing the flights"},
         {COPY_STAGED_PASSENGERS, nullptr, "storing the passengers", write_passengers},
         {COPY_STAGED_HISTORY, &history_rows, "storing the journal"}},
        "beginning the copy",
        [&sent] {
            return static_cast<int>(
                std::min<std::size_t>(STATEMENT_MS + sent / LOADED_PER_MS, INT_MAX));
        }};
    const Tx t = change(
        BEGIN_ALL, {"SELECT EXISTS (SELECT 1 FROM passengers)", {}, "looking at the passengers"},
        [&](const pg::Result& any, std::vector<Statement>& last) {
            if (any.rows() != 1)
                return failed(Decision::FAILED, any, "looking at the passengers");
            if (any.integer(0, 0)) {
                not_empty = true;
                return Decision::LEAVE;
            }
            if (!entries.empty())
                last.push_back({STORE_HISTORY,
                                {pg::int8(static_cast<std::int64_t>(entries.size()))},
                                "storing the journal"});
            // The flights there are removed with the copy's entry, which
            // keeps them.
            std::vector<pg::Param> entry = who_params(store::Operation::COPY);
            entry.push_back(int2_array(tickets));
            last.push_back({COPY_ENTRY, std::move(entry), "replacing the flights"});
            last.push_back({STORE_FLIGHTS, {}, "storing the flights"});
            last.push_back({STORE_PASSENGERS, {}, "storing the passengers"});
            // Without flight data the first start makes the flights; an
            // empty list is flights made, none of them.
            last.push_back({SET_FLIGHTS_MADE, {pg::int4(flights ? 1 : 0)}, "storing the flights"});
            return Decision::COMMIT;
        },
        &staging);
    if (t == Tx::DONE) {
        flights_there_ = flights != nullptr;
        return Load::LOADED;
    }
    if (!source_whole)
        return fail(Load::FAILED, Failure::IO, "the passengers to store could not be read whole");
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
    Read how;
    if (!ready_to_read(&how) || how == Read::MISSING)
        return counted(how);
    // One snapshot for the whole walk, in blocks, as the passengers are
    // read: an entry may hold a whole agency's records.
    pg::Result b = begin("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY;"
                         " SET LOCAL idle_in_transaction_session_timeout = 0");
    if (b.ok())
        b = conn_.exec(ENTRIES);
    if (!b.ok()) {
        record_failure(b, "reading the journal");
        roll_back();
        return counted(Read::FAILED);
    }
    bool any = false;
    for (;;) {
        pg::Result r = conn_.exec("FETCH 64 FROM entries");
        if (!r.ok()) {
            record_failure(r, "reading the journal");
            roll_back();
            return counted(Read::FAILED);
        }
        if (r.rows() == 0)
            break;
        any = true;
        for (int i = 0; i < r.rows(); ++i) {
            store::JournalEntry e;
            auto str = [&](int col) { return std::string(r.data(i, col), r.size(i, col)); };
            e.seq = static_cast<std::uint64_t>(r.integer(i, 0));
            e.time_us = r.integer(i, 1);
            const bool known = operation_of(str(2), e.operation);
            e.who.user = str(3);
            e.who.host = str(4);
            e.who.terminal = str(5);
            e.who.role = str(6);
            e.who.client = str(7);
            e.who.agent = str(8);
            e.program = str(9);
            e.command = str(10);
            e.sno = static_cast<std::int16_t>(r.integer(i, 11));
            e.refers = static_cast<std::uint64_t>(r.integer(i, 12));
            const std::string tickets = str(13);
            for (std::size_t k = 0; k + 1 < tickets.size(); k += 2)
                e.tickets.push_back(static_cast<std::int16_t>(
                    static_cast<std::uint16_t>(static_cast<unsigned char>(tickets[k]) << 8 |
                                               static_cast<unsigned char>(tickets[k + 1]))));
            if (!known || !records_of(r, i, 14, e.added) || !records_of(r, i, 15, e.removed) ||
                !records_of(r, i, 16, e.flights_added) ||
                !records_of(r, i, 17, e.flights_removed)) {
                roll_back();
                return counted(fail(Read::FAILED, Failure::IO,
                                    named(Part::JOURNAL, e.seq) + " of " + describe() +
                                        " is not one this program wrote"));
            }
            if (!visit(e)) {
                roll_back();
                return Read::READ;
            }
        }
    }
    roll_back(); // read only: nothing to keep
    return any ? Read::READ : Read::MISSING;
}

PgStore::Undo PgStore::undo(std::uint64_t seq, std::string& why) {
    const Operation op(*this, store::op::UNDO);
    why.clear();
    const std::string entry = named(Part::JOURNAL, seq);
    if (seq == 0 || seq > static_cast<std::uint64_t>(INT64_MAX)) {
        why = "no entry has the number " + std::to_string(seq);
        return Undo::NO_ENTRY;
    }
    Undo outcome = Undo::FAILED;
    const Tx t = change(
        BEGIN_PASSENGERS,
        {ENTRY_TO_UNDO, {pg::int8(static_cast<std::int64_t>(seq))}, "reading the entry"},
        [&](const pg::Result& e, std::vector<Statement>& last) {
            auto refuse = [&](Undo u, std::string reason) {
                outcome = u;
                why = std::move(reason);
                return Decision::LEAVE;
            };
            if (e.rows() == 0)
                return refuse(Undo::NO_ENTRY, "no entry has the number " + std::to_string(seq));
            store::Operation what = store::Operation::IMPORT;
            const std::string word(e.data(0, 0), e.size(0, 0));
            operation_of(word, what);
            if (what != store::Operation::BOOK && what != store::Operation::CANCEL &&
                what != store::Operation::DELETE_FLIGHT)
                return refuse(Undo::NOT_UNDOABLE, entry + " is " +
                                                      (word == "import" || word == "undo" ? "an "
                                                       : word == "first flights"          ? "the "
                                                                                          : "a ") +
                                                      word + ", which cannot be undone");
            if (!e.null(0, 4))
                return refuse(Undo::ALREADY,
                              entry + " was undone by entry " + std::to_string(e.integer(0, 4)));
            const auto sno = static_cast<std::int16_t>(e.integer(0, 1));
            std::vector<Passenger> added, removed;
            if (!records_of(e, 0, 2, added) || !records_of(e, 0, 3, removed))
                return fail(Decision::FAILED, Failure::IO,
                            entry + " of " + describe() + " is not one this program wrote");
            if (what == store::Operation::BOOK) {
                // The booking's ticket, while its first record is the one
                // booked.
                if (added.empty())
                    return refuse(Undo::CHANGED, entry + " holds no record");
                const std::int16_t tno = fields_of(added[0]).ticketno;
                pg::Result first = conn_.exec(FIRST_RECORD, {pg::int2(tno)});
                if (!first.ok())
                    return failed(Decision::FAILED, first, "reading the ticket");
                if (first.rows() != 1)
                    return refuse(Undo::CHANGED,
                                  "ticket " + std::to_string(tno) + " is no longer there");
                if (first.size(0, 0) != sizeof added[0].bytes ||
                    std::memcmp(first.data(0, 0), added[0].bytes, sizeof added[0].bytes) != 0)
                    return refuse(Undo::CHANGED, "ticket " + std::to_string(tno) +
                                                     " is no longer the record booked");
                std::vector<pg::Param> params = who_params(store::Operation::UNDO);
                params.push_back(pg::int2(tno));
                params.push_back(pg::int8(static_cast<std::int64_t>(seq)));
                pg::Result r = conn_.exec(CANCEL_TICKET, params);
                if (!r.ok())
                    return failed(Decision::FAILED, r, "cancelling the ticket");
                return after_removal(r, nullptr) ? Decision::COMMIT : Decision::FAILED;
            }
            // A cancellation's or a deletion's records, back with their
            // numbers where no record carries them now and their flights
            // have seats.
            std::vector<std::int16_t> tnos, snos;
            for (const Passenger& p : removed) {
                const PASSANGER f = fields_of(p);
                if (std::find(tnos.begin(), tnos.end(), f.ticketno) == tnos.end())
                    tnos.push_back(f.ticketno);
                if (std::find(snos.begin(), snos.end(), f.slno) == snos.end())
                    snos.push_back(f.slno);
            }
            pg::Result look = conn_.exec(RETURN_LOOK, {int2_array(tnos), int2_array(snos)});
            if (!look.ok())
                return failed(Decision::FAILED, look, "looking at the records there");
            std::set<int> taken;
            std::map<std::int16_t, long long> seats;
            for (int i = 0; i < look.rows(); ++i) {
                if (look.integer(i, 0) == 0)
                    taken.insert(static_cast<int>(look.integer(i, 1)));
                else
                    seats[static_cast<std::int16_t>(look.integer(i, 1))] = look.integer(i, 2);
            }
            const rules::Return back = rules::admit_return(
                removed.size(), [&](std::size_t k) { return fields_of(removed[k]).ticketno; },
                [&](std::size_t k) { return fields_of(removed[k]).slno; },
                [&](std::int16_t tno) { return taken.count(tno) != 0; },
                [&](std::int16_t s) {
                    const auto it = seats.find(s);
                    return it == seats.end() ? 0LL : it->second;
                });
            if (back.refusal != rules::Return::Refusal::NONE) {
                const PASSANGER f = fields_of(removed[back.at]);
                if (back.refusal == rules::Return::Refusal::TAKEN)
                    return refuse(Undo::TAKEN, "ticket " + std::to_string(f.ticketno) +
                                                   " is taken by another record");
                return refuse(Undo::FLIGHT_FULL, "flight " + std::to_string(f.slno) +
                                                     " has no seat left for ticket " +
                                                     std::to_string(f.ticketno));
            }
            for (const Passenger& p : removed)
                last.push_back({INSERT, row_of(p), "storing the records again"});
            last.push_back({ENTRY,
                            entry_params(store::Operation::UNDO, sno, seq, tnos, removed, {}, {}),
                            "writing the entry of the undo"});
            return Decision::COMMIT;
        });
    if (t == Tx::DONE)
        return Undo::UNDONE;
    return t == Tx::KEPT ? outcome : Undo::FAILED;
}

PgStore::Prune PgStore::prune_before(std::int64_t time_us, std::uint64_t& removed) {
    const Operation op(*this, store::op::PRUNE);
    removed = 0;
    std::uint64_t went = 0;
    // Its lock is the owner's: a counter's role, which may not remove
    // entries, is refused it by the server.
    std::vector<pg::Param> params = who_params(store::Operation::PRUNE);
    params.push_back(pg::int8(time_us));
    const Tx t = change(BEGIN_JOURNAL, {PRUNE, std::move(params), "taking away older entries"},
                        [&](const pg::Result& r, std::vector<Statement>&) {
                            if (r.rows() != 1)
                                return failed(Decision::FAILED, r, "taking away older entries");
                            went = static_cast<std::uint64_t>(r.integer(0, 0));
                            return Decision::COMMIT;
                        });
    if (t != Tx::DONE)
        return Prune::FAILED;
    removed = went;
    return Prune::PRUNED;
}

} // namespace pgstore
