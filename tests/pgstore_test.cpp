// The store on PostgreSQL against the store interface, on a throwaway
// server of the test's own: first start, the records' bytes, the rules
// under the lock, bounded waits, a server stopped between and in the middle
// of operations, and passwords never shown.
#include "console/console.h"
#include "os/lock.h"
#include "pgstore/address.h"
#include "pgstore/pgstore.h"
#include "tests/support/admission_cases.h"
#include "tests/support/pgserver.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using pgstore::PgStore;
using store::Failure;
using store::Flight;
using store::Passenger;
using store::Read;

// One server per test program, made when a test first needs it.
PgServer& server() {
    static std::unique_ptr<PgServer> s = std::make_unique<PgServer>();
    return *s;
}

Passenger rec(const PASSANGER& p) {
    Passenger r;
    std::memcpy(r.bytes, static_cast<const void*>(&p), sizeof r.bytes);
    return r;
}
Passenger rec(std::int16_t tno, std::int16_t sno, const char* name = "NAME") {
    return rec(passenger(tno, sno, name));
}
std::int16_t tno_of(const Passenger& p) {
    PASSANGER r;
    std::memcpy(static_cast<void*>(&r), p.bytes, sizeof p.bytes);
    return r.ticketno;
}
std::string bytes(const Passenger& p) { return std::string(p.bytes, sizeof p.bytes); }

std::vector<Passenger> all(store::Store& s, Read* how = nullptr) {
    std::vector<Passenger> out;
    const Read r = s.passengers([&](const Passenger* p, std::size_t n) {
        out.insert(out.end(), p, p + n);
        return true;
    });
    if (how)
        *how = r;
    return out;
}
std::vector<std::string> all_bytes(store::Store& s) {
    std::vector<std::string> out;
    for (const Passenger& p : all(s))
        out.push_back(bytes(p));
    return out;
}

// The counters' rights as doc/postgresql.md grants them at a version of the
// tables, to `role`.
std::string counter_grants(const std::string& role, int version) {
    std::string g = "GRANT SELECT ON airticket, flights TO " + role +
                    "; GRANT SELECT, INSERT, DELETE ON passengers, airticket_commits TO " + role +
                    "; GRANT USAGE ON SEQUENCE passengers_pos_seq TO " + role +
                    "; GRANT UPDATE (bytes, spare) ON passengers TO " + role + ";";
    if (version >= 2)
        g += "GRANT SELECT ON journal, passenger_list TO " + role +
             "; GRANT INSERT (operation, username, host, terminal, agent, program, command, sno,"
             " refers, tickets, added, removed, flights_added, flights_removed) ON journal TO " +
             role + "; GRANT USAGE ON SEQUENCE journal_seq_seq TO " + role + ";";
    return g;
}

class PgStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        url = server().fresh_database();
        db = std::make_unique<PgStore>(url);
    }
    // The records as they are now, read by a store of its own.
    std::vector<std::string> stored() {
        PgStore other(url);
        return all_bytes(other);
    }
    void put(const std::vector<Passenger>& ps) {
        ASSERT_EQ(db->create_flights(), PgStore::Create::CREATED);
        for (const Passenger& p : ps)
            ASSERT_TRUE(db->add_passenger(p)) << db->error();
    }
    std::string url;
    std::unique_ptr<PgStore> db;
};

// ---- passwords ------------------------------------------------------------------

// Every address as a message shows it, built again from what libpq reads
// of it, and why one it cannot use is refused: never a password, nor a
// value of a keyword libpq does not know.
TEST(PgAddress, ShownFromWhatLibpqReads) {
    struct Case {
        const char* address;
        const char* shown;      // by every message that names the store
        const char* unreadable; // why it is refused, "" when it is not
    };
    const char* const no = "(an address libpq cannot read)";
    const Case cases[] = {
        // Read as they are meant.
        {"postgresql://counter:1@127.0.0.1:5487/agency",
         "postgresql://counter:***@127.0.0.1:5487/agency", ""},
        {"postgresql://agent:s3cr%40t@db.example/agency",
         "postgresql://agent:***@db.example/agency", ""},
        {"postgres://agent@db/agency?sslmode=verify-full",
         "postgres://agent@db/agency?sslmode=verify-full", ""},
        {"postgresql://db/agency?user=a&password=s3cret&sslmode=require",
         "postgresql://a:***@db/agency?sslmode=require", ""},
        {"postgresql://db/agency?pass%77ord=s3cret", "postgresql://:***@db/agency", ""},
        {"postgresql://:s3cret@/agency?host=/run/pg", "postgresql://:***@/agency?host=/run/pg", ""},
        {"postgresql://[::1]:5432/agency", "postgresql://[::1]:5432/agency", ""},
        {"postgresql://a,b:5433/agency", "postgresql:///agency?host=a,b&port=,5433", ""},
        {"postgresql://", "postgresql://", ""},
        {"host=db dbname=agency password=s3cret", "host=db password=*** dbname=agency", ""},
        {"host=db password = 'it\\'s s3cret ; x' user=a", "host=db user=a password=***", ""},
        {"password=s3\\ cret host=db sslpassword=k3y", "host=db password=*** sslpassword=***", ""},
        {"dbname=agency host=db", "host=db dbname=agency", ""},
        {"host=/run/pg dbname='my agency'", "host=/run/pg dbname='my agency'", ""},
        // A newcomer's '@', '/' and ':' not encoded in a password.
        {"postgresql://counter:p@ss:w/rd@host/agency", no,
         "an '@' stands after the user part (a password's '@', '/' and ':' are written %40, "
         "%2F and %3A)"},
        {"postgresql://sec:pa@ss/wo:rd@%2Fsrv%2Fsock/sdb", no,
         "an '@' stands after the user part (a password's '@', '/' and ':' are written %40, "
         "%2F and %3A)"},
        {"postgresql://a:s3/cret@db/agency", no,
         "an '@' stands after the user part (a password's '@', '/' and ':' are written %40, "
         "%2F and %3A)"},
        // A password's '&' not encoded, misspelt keywords, a port that is
        // no number: what was not read is named, never a value.
        {"postgresql://db/agency?password=abcd&efgh", no,
         "a parameter after a secret has no '=' (a password's '&' is written %26)"},
        {"postgresql://db/agency?pasword=s3cret", no, "'pasword' is not a keyword"},
        {"host=db pasword=s3cret", no, "'pasword' is not a keyword"},
        {"host=db sslmod=require", no, "'sslmod' is not a keyword"},
        {"host=db PASSWORD=s3cret user=a", no, "'PASSWORD' is not a keyword"},
        {"host=db password=s3 cret=x", no,
         "a keyword after a secret is not one (a value with spaces is written in '...')"},
        {"host=db password=s3 cret", no,
         "a word after a secret has no '=' after it (a value with spaces is written in '...')"},
        {"host=db password='s3cret", no, "a value's quote is not closed"},
        {"host=db port=5432x", no, "the port is not a number from 1 to 65535"},
        {"postgresql://db:5x/agency", no, "the port is not a number from 1 to 65535"},
        {"postgresql://db/a?password=%4", no,
         "the password has a '%' without two hex digits after it, or a %00 (a '%' is written "
         "%25)"},
        {"dbname='postgresql://a:s3cret@db/agency'", no,
         "the database name is itself an address, which libpq takes as a name"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pg::shown_address(c.address), c.shown) << c.address;
        EXPECT_EQ(PgStore(c.address).describe(), c.shown);
        EXPECT_EQ(pg::unreadable(c.address), c.unreadable) << c.address;
    }
}

// libpq's message is shown as it is, beside the address as shown: a
// password of one digit leaves the port and the socket's name whole.
TEST(PgAddress, LibpqsMessageIsShownAsItIs) {
    char folder[] = "/tmp/airticket-nosocket-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    PgStore s("postgresql://counter:1@/agency?host=" + dir + "&port=5411");
    EXPECT_EQ(s.create_flights(), PgStore::Create::FAILED);
    const std::string shown = "postgresql://counter:***@/agency?host=" + dir + "&port=5411";
    const std::string libpq = "connection to server on socket \"" + dir +
                              "/.s.PGSQL.5411\" failed: No such file or directory";
    EXPECT_NE(s.error().find(shown), std::string::npos) << s.error();
    EXPECT_NE(s.error().find(libpq), std::string::npos) << s.error();
    ::rmdir(folder);
}

// Which target is a folder and which an address; an argument as a message
// shows it; a password overwritten in place.
TEST(PgAddress, TargetsArgumentsAndTheCommandLine) {
    using pg::Target;
    const std::pair<const char*, Target> targets[] = {
        {"postgresql://db/agency", Target::ADDRESS},
        {"postgres://", Target::ADDRESS},
        {"host=db dbname=agency", Target::ADDRESS},
        {"/srv/agency", Target::FOLDER},
        {"agency-back", Target::FOLDER},
        {"./a=b", Target::FOLDER},
        {"./c@d:1/e", Target::FOLDER},
        {"counter@db:5432/agency", Target::NO_SCHEME},
        {"db:5432/agency", Target::NO_SCHEME},
        {"pgsql://a:s3cret@db", Target::NO_SCHEME},
        {"postgresql:/a:s3cret@db", Target::NO_SCHEME},
    };
    for (const auto& [text, kind] : targets)
        EXPECT_EQ(pg::target(text), kind) << text;

    EXPECT_EQ(pg::shown_address("--stor=postgresql://a:s3cret@db"), "--stor=postgresql://a:***@db");
    EXPECT_EQ(pg::shown_address("-C"), "-C");
    EXPECT_EQ(pg::shown_address("pgsql://a:s3cret@db"), "***");
    EXPECT_EQ(pg::shown_address("a:s3cret@db"), "***");

    struct Hidden {
        const char* arg;
        const char* after;
    };
    const Hidden hidden[] = {
        {"postgresql://counter:s3cret@db/agency", "postgresql://counter:******@db/agency"},
        {"host=db password='a b' sslpassword=k", "host=db password='***' sslpassword=*"},
        {"postgresql://db/a?password=s3%26c&user=u", "postgresql://db/a?password=******&user=u"},
        {"postgresql://counter:p@ss:w/rd@host/agency",
         "******************************************"},
        {"counter:s3cret@db/agency", "************************"},
        {"--flight", "--flight"},
        {"/srv/agency", "/srv/agency"},
    };
    for (const Hidden& h : hidden) {
        std::string arg = h.arg;
        pg::hide_secrets(arg.data());
        EXPECT_EQ(arg, h.after) << h.arg;
    }
}

// A store whose URL carries a password names it with *** in every message,
// the server down or up.
TEST_F(PgStoreTest, NoMessageShowsThePassword) {
    const std::string name = url.substr(url.find("dbname=") + 7);
    const std::string with_password = "postgresql://airticket:Zq7%27s3cret@/" + name +
                                      "?host=" + server().folder() + "&connect_timeout=2";
    PgStore s(with_password);
    EXPECT_EQ(s.create_flights(), PgStore::Create::CREATED) << s.error();
    EXPECT_EQ(s.describe().find("Zq7"), std::string::npos);
    server().stop();
    Passenger p = rec(0, 1);
    EXPECT_EQ(s.book(p, nullptr), PgStore::Booking::NOT_SAVED);
    const std::string down = s.error();
    server().start();
    EXPECT_NE(down, "");
    EXPECT_EQ(down.find("Zq7"), std::string::npos) << down;
    EXPECT_EQ(down.find("s3cret"), std::string::npos) << down;
    EXPECT_NE(down.find("airticket:***@"), std::string::npos) << down;
}

// ---- first start -------------------------------------------------------------------

// Counters starting together make the tables and the twelve flights once.
TEST_F(PgStoreTest, FirstStartMakesTheFlightsOnceHoweverManyStartTogether) {
    // A database without the tables is no data yet only to what makes
    // them; to any other reader it is refused.
    std::vector<Flight> none;
    EXPECT_EQ(PgStore(url, PgStore::Absent::EMPTY).flights(none), Read::MISSING);
    EXPECT_EQ(db->flights(none), Read::FAILED);
    EXPECT_EQ(db->failure(), store::Failure::REFUSED);
    constexpr int kCopies = 8;
    std::vector<pid_t> pids;
    for (int i = 0; i < kCopies; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            PgStore s(url);
            const PgStore::Create c = s.create_flights();
            if (c == PgStore::Create::FAILED)
                std::fprintf(stderr, "%s\n", s.error().c_str());
            _exit(c == PgStore::Create::CREATED ? 10 : c == PgStore::Create::THERE ? 11 : 12);
        }
        pids.push_back(pid);
    }
    int created = 0, there = 0;
    for (pid_t pid : pids) {
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st));
        created += WEXITSTATUS(st) == 10;
        there += WEXITSTATUS(st) == 11;
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(there, kCopies - 1);
    std::vector<Flight> flights;
    ASSERT_EQ(db->flights(flights), Read::READ);
    std::string got;
    for (const Flight& f : flights)
        got.append(f.bytes, sizeof f.bytes);
    EXPECT_EQ(got, default_flights());
    EXPECT_EQ(db->create_flights(), PgStore::Create::THERE);
}

// Tables made by a later version are refused, and left as they are.
// A start that finds the tables and the flights made waits for the server
// once beyond its connection, however often it asks for the flights to be
// made; a booking then waits twice: the BEGIN, then the rest in one.
TEST_F(PgStoreTest, AStartWaitsForTheServerOnceBeyondItsConnection) {
    put({rec(1, 1)});
    PgStore start(url);
    EXPECT_EQ(start.create_flights(), PgStore::Create::THERE) << start.error();
    EXPECT_EQ(start.create_flights(), PgStore::Create::THERE) << start.error();
    EXPECT_EQ(start.exchanges(), 1u);
    Passenger p = rec(0, 2);
    ASSERT_EQ(start.book(p, nullptr), PgStore::Booking::BOOKED) << start.error();
    EXPECT_EQ(start.exchanges(), 3u);
}

TEST_F(PgStoreTest, TablesOfALaterVersionAreRefused) {
    put({rec(1, 1)});
    server().sql(url.substr(url.find("dbname=") + 7),
                 "UPDATE airticket SET value = " + std::to_string(PgStore::SCHEMA + 1) +
                     " WHERE key = 'schema'");
    PgStore later(url);
    Passenger p = rec(0, 1);
    EXPECT_EQ(later.book(p, nullptr), PgStore::Booking::NOT_SAVED);
    EXPECT_EQ(later.failure(), Failure::REFUSED);
    EXPECT_NE(later.error().find("made by a later version of airticket"), std::string::npos)
        << later.error();
    std::vector<Flight> flights;
    EXPECT_EQ(later.flights(flights), Read::FAILED);
    EXPECT_EQ(later.create_flights(), PgStore::Create::FAILED);
    server().sql(url.substr(url.find("dbname=") + 7),
                 "UPDATE airticket SET value = " + std::to_string(PgStore::SCHEMA) +
                     " WHERE key = 'schema'");
    EXPECT_EQ(stored().size(), 1u);
}

// ---- the records' bytes --------------------------------------------------------------

// Every byte value, and texts made to break SQL, come back as they went in,
// in the stored order, by every way in.
TEST_F(PgStoreTest, EveryByteRoundTrips) {
    std::vector<Passenger> ps;
    for (std::size_t r = 0; r < 4; ++r) {
        Passenger p;
        for (std::size_t i = 0; i < sizeof p.bytes; ++i)
            p.bytes[i] = static_cast<char>((r * 70 + i) % 256);
        ps.push_back(p);
    }
    for (const char* name : {"O'BRIEN \\ \"X\"; --", "'); DROP TABLE passengers; --", "\\x00\\\\",
                             "\x80\xff\x01\x1b[2J"})
        ps.push_back(rec(passenger(7, 2, name, 'X', "1 ST; 'QUOTE' \\ BACKSLASH")));
    put(ps);
    std::vector<std::string> want;
    for (const Passenger& p : ps)
        want.push_back(bytes(p));
    EXPECT_EQ(stored(), want);

    // A booking keeps its texts' bytes too; a load keeps every record's.
    Passenger b = ps[4];
    ASSERT_EQ(db->book(b, nullptr), PgStore::Booking::BOOKED) << db->error();
    PgStore fresh(server().fresh_database());
    std::vector<Flight> flights(3);
    std::memset(flights[1].bytes, '\'', sizeof flights[1].bytes);
    for (std::size_t i = 0; i < sizeof flights[2].bytes; ++i)
        flights[2].bytes[i] = static_cast<char>(200 + i);
    ASSERT_EQ(fresh.load(&flights, store::source_of(all(*db)), {}), PgStore::Load::LOADED)
        << fresh.error();
    EXPECT_EQ(all_bytes(fresh), all_bytes(*db));
    std::vector<Flight> back;
    ASSERT_EQ(fresh.flights(back), Read::READ);
    ASSERT_EQ(back.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(back[i].bytes, 44), std::string(flights[i].bytes, 44));
    Passenger found;
    ASSERT_EQ(fresh.first_of(7, found), PgStore::Found::FOUND);
    EXPECT_EQ(bytes(found), want[4]);
}

// ---- the rules -------------------------------------------------------------------------

// The numbering rule of passanger/, on the indexes: one above the last
// record, or above the highest when that is taken; the seats counted again.
TEST_F(PgStoreTest, BookingNumbersAndSeatsAsTheRuleSays) {
    struct Case {
        std::vector<std::int16_t> numbers;
        int next;
    };
    const Case cases[] = {
        {{}, 1},   {{1, 2, 3}, 4}, {{9, 3}, 4},      {{1, 5, 4}, 6},
        {{-7}, 1}, {{5, -7}, 6},   {{32767}, 32768}, {{32767, 12}, 13},
        {{0}, 1},  {{3, 0}, 1},    {{2, 1}, 3},      {{-32768}, 1},
    };
    for (const Case& c : cases) {
        // The rule's two forms, its own and the booking's SQL, on one table.
        rules::Numbers numbers;
        for (std::int16_t n : c.numbers)
            numbers.add(n);
        EXPECT_EQ(numbers.next(), c.next);
        PgStore s(server().fresh_database());
        ASSERT_EQ(s.create_flights(), PgStore::Create::CREATED);
        for (std::int16_t n : c.numbers)
            ASSERT_TRUE(s.add_passenger(rec(n, 5)));
        Passenger left = rec(0, 0, "UNTOUCHED");
        Read how;
        EXPECT_EQ(s.next_ticketno(&left, &how), c.next);
        EXPECT_EQ(how, Read::READ);
        if (!c.numbers.empty()) {
            EXPECT_EQ(tno_of(left), c.numbers.back());
        }
        Passenger p = rec(0, 1, "NEW");
        const PgStore::Booking got = s.book(p, nullptr);
        if (c.next > rules::LAST_TICKET) {
            EXPECT_EQ(got, PgStore::Booking::NO_NUMBERS) << s.error();
            EXPECT_EQ(tno_of(p), 0);
        } else {
            EXPECT_EQ(got, PgStore::Booking::BOOKED) << s.error();
            EXPECT_EQ(tno_of(p), c.next);
            EXPECT_EQ(s.last_ticketno(nullptr), c.next);
        }
    }

    put({});
    std::vector<Passenger> full;
    for (int i = 1; i <= rules::SEATS_PER_FLIGHT; ++i)
        full.push_back(rec(static_cast<std::int16_t>(i), 3));
    ASSERT_EQ(db->load(nullptr, store::source_of(full), {}), PgStore::Load::LOADED);
    Passenger left;
    EXPECT_EQ(db->seats(3, &left), rules::SEATS_PER_FLIGHT);
    EXPECT_EQ(tno_of(left), rules::SEATS_PER_FLIGHT);
    Passenger p = rec(0, 3);
    EXPECT_EQ(db->book(p, nullptr), PgStore::Booking::FLIGHT_FULL);
    EXPECT_EQ(db->seats(3, nullptr), rules::SEATS_PER_FLIGHT);
    p = rec(0, 4);
    EXPECT_EQ(db->book(p, nullptr), PgStore::Booking::BOOKED);
}

// A cancellation goes through only while the first record of the ticket is
// byte for byte the one shown; it removes every record of the ticket.
TEST_F(PgStoreTest, CancellationOnlyOfTheRecordShown) {
    put({rec(4, 1, "A"), rec(5, 2, "B"), rec(4, 3, "C"), rec(6, 1, "D")});
    EXPECT_EQ(db->remove_shown(4, rec(4, 1, "a"), nullptr), PgStore::Cancel::CHANGED);
    EXPECT_EQ(db->remove_shown(9, rec(9, 1, "A"), nullptr), PgStore::Cancel::CHANGED);
    EXPECT_EQ(stored().size(), 4u);
    EXPECT_EQ(db->remove_shown(4, rec(4, 1, "A"), nullptr), PgStore::Cancel::REMOVED);
    EXPECT_EQ(stored(), (std::vector<std::string>{bytes(rec(5, 2, "B")), bytes(rec(6, 1, "D"))}));
    EXPECT_EQ(db->remove_ticket(4, nullptr), PgStore::Removed::NONE);
    EXPECT_EQ(db->remove_flight(1, nullptr), PgStore::Removed::REMOVED);
    EXPECT_EQ(db->remove_flight(1, nullptr), PgStore::Removed::NONE);
    EXPECT_EQ(stored(), (std::vector<std::string>{bytes(rec(5, 2, "B"))}));
}

// A deletion leaves zeros behind the texts of every record it keeps, as the
// files' deletion does; a text without its terminator is kept as it is.
TEST_F(PgStoreTest, DeletionsClearTheBytesBehindTheTextsOfTheRecordsKept) {
    PASSANGER spare = passenger(1, 1, "A");
    std::memset(spare.name + 2, 'x', sizeof spare.name - 2);
    std::memset(spare.address + 5, 'y', sizeof spare.address - 5);
    PASSANGER whole = passenger(3, 1, "C");
    std::memset(whole.name, 'z', sizeof whole.name);
    put({rec(spare), rec(2, 2, "B"), rec(whole)});
    EXPECT_EQ(db->remove_ticket(2, nullptr), PgStore::Removed::REMOVED);
    PASSANGER clean = spare;
    std::memset(clean.name + 1, 0, sizeof clean.name - 1);
    std::memset(clean.address + 4, 0, sizeof clean.address - 4);
    EXPECT_EQ(stored(), (std::vector<std::string>{bytes(rec(clean)), bytes(rec(whole))}));
    // Stored clean now: a later deletion has nothing to clear.
    EXPECT_EQ(db->remove_flight(7, nullptr), PgStore::Removed::NONE);
    EXPECT_EQ(stored().size(), 2u);
}

// A group is numbered as bookings are, in order, and stored whole or not at
// all.
TEST_F(PgStoreTest, GroupsAreNumberedInOrderAndStoredWhole) {
    put({rec(8, 2), rec(3, 2)});
    std::vector<Passenger> group{rec(0, 1, "G1"), rec(0, 2, "G2"), rec(0, 1, "G3")};
    ASSERT_EQ(db->store_group(group, nullptr), PgStore::Group::STORED) << db->error();
    EXPECT_EQ(tno_of(group[0]), 4);
    EXPECT_EQ(tno_of(group[1]), 5);
    EXPECT_EQ(tno_of(group[2]), 6);
    // Stored as told, the numbers in the records' bytes too.
    const std::vector<std::string> now = stored();
    ASSERT_EQ(now.size(), 5u);
    for (std::size_t i = 0; i < group.size(); ++i)
        EXPECT_EQ(now[2 + i], bytes(group[i])) << "row " << i;

    std::vector<Passenger> full;
    for (int i = 0; i < rules::SEATS_PER_FLIGHT; ++i)
        full.push_back(rec(0, 9));
    full.push_back(rec(0, 1));
    full.push_back(rec(0, 9));
    std::size_t which = 0;
    EXPECT_EQ(db->store_group(full, &which), PgStore::Group::FLIGHT_FULL);
    EXPECT_EQ(which, full.size() - 1);
    EXPECT_EQ(tno_of(full[0]), 0);
    EXPECT_EQ(stored().size(), 5u);
}

// However large a group, its numbering under the lock asks the server
// nothing more: the lock is held through one exchange, whatever numbers
// the records above the last one carry.
TEST_F(PgStoreTest, AGroupWaitsForTheServerAsOftenWhateverItsSize) {
    put({rec(9, 1), rec(12, 2), rec(3, 1)});
    std::vector<unsigned long> waits;
    std::vector<std::vector<std::int16_t>> numbers;
    for (std::size_t size : {2u, 300u}) {
        std::vector<Passenger> group;
        for (std::size_t i = 0; i < size; ++i)
            group.push_back(rec(0, static_cast<std::int16_t>(1 + i % 12)));
        const unsigned long before = db->exchanges();
        ASSERT_EQ(db->store_group(group, nullptr), PgStore::Group::STORED) << db->error();
        waits.push_back(db->exchanges() - before);
        numbers.emplace_back();
        for (const Passenger& p : group)
            numbers.back().push_back(tno_of(p));
    }
    EXPECT_EQ(waits[0], waits[1]);
    EXPECT_EQ(numbers[0], (std::vector<std::int16_t>{4, 5}));
    // 6 to 8, then past 9 and 12, which are taken: one above the highest.
    EXPECT_EQ(numbers[1][0], 6);
    EXPECT_EQ(numbers[1][2], 8);
    EXPECT_EQ(numbers[1][3], 13);
}

// A group is admitted booking by booking as one booking is: a booking that
// meets both limits is refused for the numbers, as on the files.
TEST_F(PgStoreTest, AGroupIsRefusedByTheAdmissionRule) {
    for (const GroupAdmissionCase& c : group_admission_cases()) {
        SCOPED_TRACE(c.what);
        url = server().fresh_database();
        db = std::make_unique<PgStore>(url);
        std::vector<Passenger> there, group;
        for (const PASSANGER& p : c.there)
            there.push_back(rec(p));
        ASSERT_EQ(db->load(nullptr, store::source_of(there), {}), PgStore::Load::LOADED)
            << db->error();
        for (std::int16_t sno : c.snos)
            group.push_back(rec(0, sno));
        const std::vector<Passenger> sent = group;
        std::size_t at = 99;
        EXPECT_EQ(db->store_group(group, &at), c.want == rules::Admission::NO_NUMBERS
                                                   ? PgStore::Group::NO_NUMBERS
                                                   : PgStore::Group::FLIGHT_FULL);
        EXPECT_EQ(at, c.at);
        std::vector<std::string> want;
        for (const Passenger& p : there)
            want.push_back(bytes(p));
        EXPECT_EQ(stored(), want);
        for (std::size_t k = 0; k < group.size(); ++k)
            EXPECT_EQ(bytes(group[k]), bytes(sent[k])) << k;
    }
}

// A load goes only into a store without passengers.
TEST_F(PgStoreTest, LoadOnlyIntoAStoreWithoutPassengers) {
    put({rec(1, 1)});
    EXPECT_EQ(db->load(nullptr, store::source_of({rec(2, 2)}), {}), PgStore::Load::NOT_EMPTY);
    EXPECT_EQ(stored(), std::vector<std::string>{bytes(rec(1, 1))});
    std::vector<Flight> flights;
    EXPECT_EQ(db->flights(flights), Read::READ);
    EXPECT_EQ(flights.size(), 12u);
}

// A role with only the rights doc/postgresql.md grants the counters works
// every screen's operation once the owner has made the tables, on records
// copied in from files made elsewhere too (bytes behind a name, which a
// cancellation clears in the records it keeps).
TEST_F(PgStoreTest, ACounterRoleNeedsOnlyTheRightsTheDocGrants) {
    PASSANGER spare = passenger(3, 3, "C");
    std::memset(spare.name + 2, 'x', sizeof spare.name - 2);
    put({rec(1, 1, "A"), rec(2, 2, "B"), rec(spare)});
    const std::string name = url.substr(url.find("dbname=") + 7);
    const std::string role = "counter_" + name;
    server().sql(name, "DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role + " LOGIN; " +
                           counter_grants(role, PgStore::SCHEMA));
    const std::string as_counter =
        "host=" + server().folder() + " dbname=" + name + " user=" + role;
    PgStore counter(as_counter);
    EXPECT_EQ(counter.create_flights(), PgStore::Create::THERE) << counter.error();
    std::vector<Flight> flights;
    EXPECT_EQ(counter.flights(flights), Read::READ) << counter.error();
    Passenger p = rec(0, 1, "NEW");
    EXPECT_EQ(counter.book(p, nullptr), PgStore::Booking::BOOKED) << counter.error();
    EXPECT_EQ(counter.remove_shown(1, rec(1, 1, "A"), nullptr), PgStore::Cancel::REMOVED)
        << counter.error();
    EXPECT_EQ(counter.remove_flight(2, nullptr), PgStore::Removed::REMOVED) << counter.error();
    EXPECT_EQ(counter.seats(1, nullptr), 1);
    // An import, its rows sent into a temporary table first.
    std::vector<Passenger> group{rec(0, 4, "G1"), rec(0, 4, "G2")};
    EXPECT_EQ(counter.store_group(group, nullptr), PgStore::Group::STORED) << counter.error();
    EXPECT_EQ(counter.seats(4, nullptr), 2);
    PASSANGER clean = spare;
    std::memset(clean.name + 1, 0, sizeof clean.name - 1);
    EXPECT_EQ(stored().front(), bytes(rec(clean)));
    // Changing the flights is the owner's.
    EXPECT_FALSE(counter.add_flight(Flight{}));
    EXPECT_EQ(counter.failure(), Failure::REFUSED) << counter.error();

    // It reads the journal, its entries under its own role, and undoes the
    // cancellation.
    std::uint64_t cancelled = 0;
    std::size_t entries = 0;
    EXPECT_EQ(counter.journal([&](const store::JournalEntry& e) {
        ++entries;
        if (e.operation != store::Operation::FIRST_FLIGHTS) { // the owner's
            EXPECT_EQ(e.who.role, role) << e.seq;
        }
        if (e.operation == store::Operation::CANCEL)
            cancelled = e.seq;
        return true;
    }),
              Read::READ)
        << counter.error();
    EXPECT_EQ(entries, 5u); // and the booking, the cancellation, the deletion, the import
    std::string why;
    EXPECT_EQ(counter.undo(cancelled, why), PgStore::Undo::UNDONE) << counter.error() << why;
    EXPECT_EQ(counter.seats(1, nullptr), 2);
    // It may neither change nor remove an entry, nor write one as another
    // role or at another time.
    pg::Connection direct(as_counter, 3000, 5000);
    ASSERT_TRUE(direct.open(why)) << why;
    for (const char* sql :
         {"UPDATE journal SET username = 'someone else'", "DELETE FROM journal", "TRUNCATE journal",
          "INSERT INTO journal (role, operation, username, host, terminal, agent, program,"
          " command, tickets, added, removed, flights_added, flights_removed) VALUES"
          " ('owner', 'booking', '', '', '', '', '', '', '{}', '', '', '', '')",
          "INSERT INTO journal (time, operation, username, host, terminal, agent, program,"
          " command, tickets, added, removed, flights_added, flights_removed) VALUES"
          " (now() - interval '1 year', 'booking', '', '', '', '', '', '', '{}', '', '', '', '')"})
        EXPECT_EQ(direct.exec(sql).state(), "42501") << sql;
    std::uint64_t pruned = 99;
    EXPECT_EQ(counter.prune_before(INT64_MAX, pruned), PgStore::Prune::FAILED);
    EXPECT_EQ(counter.failure(), Failure::REFUSED) << counter.error();
    EXPECT_NE(counter.error().find("permission denied for table journal"), std::string::npos)
        << counter.error();
    EXPECT_EQ(pruned, 0u);
    // The view is theirs to read.
    pg::Result names = direct.exec("SELECT name FROM passenger_list WHERE sno = 4 ORDER BY pos");
    ASSERT_TRUE(names.ok()) << names.message();
    EXPECT_EQ(names.rows(), 2);
}

// ---- the journal ---------------------------------------------------------------------

std::vector<store::JournalEntry> entries_of(store::Store& s) {
    std::vector<store::JournalEntry> out;
    const Read r = s.journal([&](const store::JournalEntry& e) {
        out.push_back(e);
        return true;
    });
    EXPECT_NE(r, Read::FAILED) << s.error();
    return out;
}
std::vector<std::string> bytes_of(const std::vector<Passenger>& ps) {
    std::vector<std::string> out;
    for (const Passenger& p : ps)
        out.push_back(bytes(p));
    return out;
}
// Who the tests' changes are made by.
store::Origin test_origin() {
    store::Origin o;
    o.who.user = "clerk";
    o.who.host = "desk-7";
    o.who.terminal = "/dev/pts/3";
    o.who.agent = "JS \xff"; // not UTF-8: kept as '?'
    o.program = "airticket";
    o.command = "Reservation";
    return o;
}
std::int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every change writes one entry, whole with it, holding who made it and
// from where, the time, the operation, the flight, the tickets and the
// bytes of every record it added or removed; a change that stores nothing
// writes none.
TEST_F(PgStoreTest, EveryChangeWritesItsEntry) {
    store::set_origin(test_origin());
    const std::int64_t t0 = now_us();
    ASSERT_EQ(db->create_flights(), PgStore::Create::CREATED) << db->error();
    std::vector<Flight> flights;
    ASSERT_EQ(db->flights(flights), Read::READ);
    for (const Passenger& p : {rec(1, 1, "A"), rec(2, 2, "B"), rec(2, 3, "C"), rec(3, 2, "D")})
        ASSERT_TRUE(db->add_passenger(p)); // as they are: no entry
    Passenger booked = rec(0, 5, "BOOKED");

    struct Case {
        const char* what;
        std::function<bool()> change; // true when it stored something
        store::Operation operation;
        std::int16_t sno;
        std::vector<std::int16_t> tickets;
        std::vector<Passenger> added, removed;
    };
    std::vector<Passenger> group{rec(0, 6, "G1"), rec(0, 7, "G2")};
    const std::vector<Case> cases = {
        {"a booking",
         [&] { return db->book(booked, nullptr) == PgStore::Booking::BOOKED; },
         store::Operation::BOOK,
         5,
         {4},
         {rec(4, 5, "BOOKED")},
         {}},
        {"a cancellation of the record shown",
         [&] { return db->remove_shown(1, rec(1, 1, "A"), nullptr) == PgStore::Cancel::REMOVED; },
         store::Operation::CANCEL,
         1,
         {1},
         {},
         {rec(1, 1, "A")}},
        {"a shown record changed meanwhile",
         [&] { return db->remove_shown(3, rec(3, 2, "X"), nullptr) == PgStore::Cancel::REMOVED; },
         store::Operation::CANCEL,
         0,
         {},
         {},
         {}},
        {"a ticket's every record",
         [&] { return db->remove_ticket(2, nullptr) == PgStore::Removed::REMOVED; },
         store::Operation::CANCEL,
         2,
         {2},
         {},
         {rec(2, 2, "B"), rec(2, 3, "C")}},
        {"a ticket no record carries",
         [&] { return db->remove_ticket(2, nullptr) == PgStore::Removed::REMOVED; },
         store::Operation::CANCEL,
         0,
         {},
         {},
         {}},
        {"an import",
         [&] { return db->store_group(group, nullptr) == PgStore::Group::STORED; },
         store::Operation::IMPORT,
         0,
         {5, 6},
         {rec(5, 6, "G1"), rec(6, 7, "G2")},
         {}},
        {"a flight's passengers",
         [&] { return db->remove_flight(2, nullptr) == PgStore::Removed::REMOVED; },
         store::Operation::DELETE_FLIGHT,
         2,
         {3},
         {},
         {rec(3, 2, "D")}},
        {"a flight without passengers",
         [&] { return db->remove_flight(9, nullptr) == PgStore::Removed::REMOVED; },
         store::Operation::DELETE_FLIGHT,
         0,
         {},
         {},
         {}},
        {"a copy into a store with passengers",
         [&] {
             return db->load(nullptr, store::source_of({rec(9, 9)}), {}) == PgStore::Load::LOADED;
         },
         store::Operation::COPY,
         0,
         {},
         {},
         {}},
    };
    std::vector<const Case*> stored_ones;
    for (const Case& c : cases) {
        store::set_command(c.what);
        const bool did = c.change();
        EXPECT_EQ(did, !c.tickets.empty()) << c.what << ": " << db->error();
        if (did)
            stored_ones.push_back(&c);
    }
    const std::int64_t t1 = now_us();
    const std::vector<store::JournalEntry> got = entries_of(*db);
    ASSERT_EQ(got.size(), stored_ones.size() + 1); // and the first flights
    const store::JournalEntry& first = got[0];
    EXPECT_EQ(first.operation, store::Operation::FIRST_FLIGHTS);
    ASSERT_EQ(first.flights_added.size(), flights.size());
    for (std::size_t i = 0; i < flights.size(); ++i)
        EXPECT_EQ(std::string(first.flights_added[i].bytes, 44), std::string(flights[i].bytes, 44));
    for (std::size_t i = 0; i < got.size(); ++i) {
        const store::JournalEntry& e = got[i];
        if (i > 0) {
            EXPECT_GT(e.seq, got[i - 1].seq);
            EXPECT_GE(e.time_us, got[i - 1].time_us);
        }
        EXPECT_GE(e.time_us, t0 - 1000000);
        EXPECT_LE(e.time_us, t1 + 1000000);
        EXPECT_EQ(e.who.user, "clerk");
        EXPECT_EQ(e.who.host, "desk-7");
        EXPECT_EQ(e.who.terminal, "/dev/pts/3");
        EXPECT_EQ(e.who.agent, "JS ?");
        EXPECT_EQ(e.who.role, "airticket"); // the server's, as it sees the session
        EXPECT_EQ(e.who.client, "[local]");
        EXPECT_EQ(e.program, "airticket");
        EXPECT_FALSE(e.has_data);
        if (i == 0)
            continue;
        const Case& c = *stored_ones[i - 1];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(e.command, c.what);
        EXPECT_EQ(e.operation, c.operation);
        EXPECT_EQ(e.sno, c.sno);
        EXPECT_EQ(e.refers, 0u);
        EXPECT_EQ(e.tickets, c.tickets);
        EXPECT_EQ(bytes_of(e.added), bytes_of(c.added));
        EXPECT_EQ(bytes_of(e.removed), bytes_of(c.removed));
        EXPECT_TRUE(e.flights_added.empty());
        EXPECT_TRUE(e.flights_removed.empty());
    }
    store::set_origin({});
}

// A copy into the store brings the other store's entries after its own,
// numbered on from its last, each with its own time and who made it, an
// undo still naming the entry it undid; its own entry follows, with the
// records it stored and the flights it replaced.
TEST_F(PgStoreTest, ACopyCarriesTheJournalOnFromTheLastEntry) {
    ASSERT_EQ(db->create_flights(), PgStore::Create::CREATED);
    std::vector<Flight> replaced;
    ASSERT_EQ(db->flights(replaced), Read::READ);
    ASSERT_EQ(db->remove_flight(3, nullptr), PgStore::Removed::NONE); // no entry
    const std::vector<store::JournalEntry> own = entries_of(*db);
    ASSERT_EQ(own.size(), 1u);

    std::vector<store::JournalEntry> history(3);
    history[0].seq = 40;
    history[0].time_us = 1000000000000000; // 2001-09-09
    history[0].operation = store::Operation::BOOK;
    history[0].who = {"u\xc3\xa9", "h", "t", "", "", "A1"};
    history[0].program = "airticket";
    history[0].command = "Reservation";
    history[0].sno = 4;
    history[0].tickets = {7};
    history[0].added = {rec(7, 4)};
    history[1].seq = 41;
    history[1].time_us = 1000000000000001;
    history[1].operation = store::Operation::PRUNE;
    history[1].refers = 77; // an entry the copy does not bring
    history[2].seq = 42;
    history[2].time_us = 1000000000000002;
    history[2].operation = store::Operation::UNDO;
    history[2].refers = 40;
    history[2].tickets = {-3, 32767};
    history[2].removed = {rec(7, 4)};
    history[2].flights_removed = {Flight{}};
    std::vector<Flight> flights(2);
    std::memset(flights[1].bytes, 0xE9, sizeof flights[1].bytes);
    const std::vector<Passenger> passengers{rec(1, 1), rec(2, 2)};
    ASSERT_EQ(db->load(&flights, store::source_of(passengers), history), PgStore::Load::LOADED)
        << db->error();

    const std::vector<store::JournalEntry> got = entries_of(*db);
    ASSERT_EQ(got.size(), 5u);
    std::vector<store::JournalEntry> want = history;
    store::renumber(want, own[0].seq);
    for (std::size_t i = 0; i < want.size(); ++i) {
        const store::JournalEntry& g = got[1 + i];
        const store::JournalEntry& w = want[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(g.seq, w.seq);
        EXPECT_EQ(g.time_us, w.time_us);
        EXPECT_EQ(g.operation, w.operation);
        EXPECT_EQ(g.who.user, w.who.user);
        EXPECT_EQ(g.who.agent, w.who.agent);
        EXPECT_EQ(g.who.role, ""); // the files have none
        EXPECT_EQ(g.command, w.command);
        EXPECT_EQ(g.sno, w.sno);
        EXPECT_EQ(g.refers, w.refers);
        EXPECT_EQ(g.tickets, w.tickets);
        EXPECT_EQ(bytes_of(g.added), bytes_of(w.added));
        EXPECT_EQ(bytes_of(g.removed), bytes_of(w.removed));
        EXPECT_EQ(g.flights_removed.size(), w.flights_removed.size());
    }
    EXPECT_EQ(got[2].refers, 0u);
    EXPECT_EQ(got[3].refers, got[1].seq);
    const store::JournalEntry& copy = got[4];
    EXPECT_EQ(copy.operation, store::Operation::COPY);
    EXPECT_EQ(copy.tickets, (std::vector<std::int16_t>{1, 2}));
    EXPECT_TRUE(copy.added.empty()); // a copy is never undone: no record kept
    ASSERT_EQ(copy.flights_added.size(), 2u);
    EXPECT_EQ(std::string(copy.flights_added[1].bytes, 44), std::string(flights[1].bytes, 44));
    ASSERT_EQ(copy.flights_removed.size(), replaced.size());
    EXPECT_EQ(std::string(copy.flights_removed[11].bytes, 44), std::string(replaced[11].bytes, 44));
    // The numbers go on after the copy's.
    Passenger p = rec(0, 1);
    ASSERT_EQ(db->book(p, nullptr), PgStore::Booking::BOOKED) << db->error();
    EXPECT_EQ(entries_of(*db).back().seq, copy.seq + 1);
}

// An undo puts back what a cancellation or a deletion removed, each record
// with its ticket number, or cancels what a booking stored while its
// record is the one booked; all or nothing, once, and refused with the
// ticket or flight that stands in the way.
TEST_F(PgStoreTest, AnUndoPutsBackAllOrNothingAndSaysWhatStandsInTheWay) {
    struct Case {
        const char* what;
        std::vector<Passenger> there;
        // Makes the change to undo; then what happens before the undo.
        std::function<void(PgStore&)> change, meanwhile;
        PgStore::Undo want;
        const char* why; // what `why` says
        std::vector<Passenger> after;
    };
    auto nothing = [](PgStore&) {};
    auto full = [](std::int16_t sno, std::int16_t from) {
        std::vector<Passenger> ps;
        for (int i = 0; i < rules::SEATS_PER_FLIGHT; ++i)
            ps.push_back(rec(static_cast<std::int16_t>(from + i), sno));
        return ps;
    };
    std::vector<Passenger> full_then_one = full(8, 100);
    full_then_one.push_back(rec(5, 2));
    const std::vector<Case> cases = {
        {"a cancellation",
         {rec(4, 1, "A"), rec(5, 2, "B"), rec(4, 3, "C")},
         [](PgStore& s) { EXPECT_EQ(s.remove_ticket(4, nullptr), PgStore::Removed::REMOVED); },
         nothing,
         PgStore::Undo::UNDONE,
         "",
         {rec(5, 2, "B"), rec(4, 1, "A"), rec(4, 3, "C")}},
        {"a deletion",
         {rec(4, 1, "A"), rec(5, 2, "B"), rec(6, 2, "C")},
         [](PgStore& s) { EXPECT_EQ(s.remove_flight(2, nullptr), PgStore::Removed::REMOVED); },
         nothing,
         PgStore::Undo::UNDONE,
         "",
         {rec(4, 1, "A"), rec(5, 2, "B"), rec(6, 2, "C")}},
        {"a deletion whose number was taken meanwhile",
         {rec(4, 1, "A"), rec(5, 2, "B"), rec(6, 2, "C")},
         [](PgStore& s) { EXPECT_EQ(s.remove_flight(2, nullptr), PgStore::Removed::REMOVED); },
         [](PgStore& s) { EXPECT_TRUE(s.add_passenger(rec(6, 9, "NEW"))); },
         PgStore::Undo::TAKEN,
         "ticket 6 is taken by another record",
         {rec(4, 1, "A"), rec(6, 9, "NEW")}},
        {"a cancellation whose flight filled meanwhile",
         {rec(5, 8, "B")},
         [](PgStore& s) { EXPECT_EQ(s.remove_ticket(5, nullptr), PgStore::Removed::REMOVED); },
         [&](PgStore& s) {
             for (const Passenger& p : full(8, 100))
                 EXPECT_TRUE(s.add_passenger(p));
         },
         PgStore::Undo::FLIGHT_FULL,
         "flight 8 has no seat left for ticket 5",
         full(8, 100)},
        {"a booking",
         {rec(1, 1, "A")},
         [](PgStore& s) {
             Passenger p = rec(0, 2, "BOOKED");
             EXPECT_EQ(s.book(p, nullptr), PgStore::Booking::BOOKED);
         },
         nothing,
         PgStore::Undo::UNDONE,
         "",
         {rec(1, 1, "A")}},
        {"a booking whose ticket was cancelled and booked again",
         {rec(1, 1, "A")},
         [](PgStore& s) {
             Passenger p = rec(0, 2, "BOOKED");
             EXPECT_EQ(s.book(p, nullptr), PgStore::Booking::BOOKED);
         },
         [](PgStore& s) {
             EXPECT_EQ(s.remove_ticket(2, nullptr), PgStore::Removed::REMOVED);
             EXPECT_TRUE(s.add_passenger(rec(2, 2, "OTHER")));
         },
         PgStore::Undo::CHANGED,
         "ticket 2 is no longer the record booked",
         {rec(1, 1, "A"), rec(2, 2, "OTHER")}},
        {"a booking whose ticket is gone",
         {},
         [](PgStore& s) {
             Passenger p = rec(0, 2, "BOOKED");
             EXPECT_EQ(s.book(p, nullptr), PgStore::Booking::BOOKED);
         },
         [](PgStore& s) { EXPECT_EQ(s.remove_ticket(1, nullptr), PgStore::Removed::REMOVED); },
         PgStore::Undo::CHANGED,
         "ticket 1 is no longer there",
         {}},
        {"an import",
         {},
         [](PgStore& s) {
             std::vector<Passenger> g{rec(0, 1)};
             EXPECT_EQ(s.store_group(g, nullptr), PgStore::Group::STORED);
         },
         nothing,
         PgStore::Undo::NOT_UNDOABLE,
         "is an import, which cannot be undone",
         {rec(1, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        url = server().fresh_database();
        db = std::make_unique<PgStore>(url);
        put(c.there);
        c.change(*db);
        const std::uint64_t seq = entries_of(*db).back().seq;
        c.meanwhile(*db);
        const std::size_t entries = entries_of(*db).size();
        std::string why;
        EXPECT_EQ(db->undo(seq, why), c.want) << db->error();
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(stored(), bytes_of(c.after));
        const std::vector<store::JournalEntry> now = entries_of(*db);
        if (c.want != PgStore::Undo::UNDONE) {
            EXPECT_EQ(now.size(), entries);
            continue;
        }
        // Its entry names the one undone; a second undo is refused.
        ASSERT_EQ(now.size(), entries + 1);
        EXPECT_EQ(now.back().operation, store::Operation::UNDO);
        EXPECT_EQ(now.back().refers, seq);
        EXPECT_EQ(db->undo(seq, why), PgStore::Undo::ALREADY);
        EXPECT_NE(why.find("was undone by entry " + std::to_string(now.back().seq)),
                  std::string::npos)
            << why;
        EXPECT_EQ(db->undo(now.back().seq, why), PgStore::Undo::NOT_UNDOABLE);
        EXPECT_EQ(db->undo(now.back().seq + 100, why), PgStore::Undo::NO_ENTRY);
        EXPECT_EQ(stored(), bytes_of(c.after));
    }
}

// Counters undoing one entry at once put its records back once: the others
// are told it was undone.
TEST_F(PgStoreTest, AnEntryIsUndoneOnceHoweverManyUndoItTogether) {
    put({rec(4, 1, "A"), rec(4, 2, "B")});
    ASSERT_EQ(db->remove_ticket(4, nullptr), PgStore::Removed::REMOVED);
    const std::uint64_t seq = entries_of(*db).back().seq;
    constexpr int kCopies = 6;
    std::vector<pid_t> pids;
    for (int i = 0; i < kCopies; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            PgStore s(url);
            std::string why;
            const PgStore::Undo u = s.undo(seq, why);
            _exit(u == PgStore::Undo::UNDONE ? 10 : u == PgStore::Undo::ALREADY ? 11 : 12);
        }
        pids.push_back(pid);
    }
    int undone = 0, already = 0;
    for (pid_t pid : pids) {
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st));
        undone += WEXITSTATUS(st) == 10;
        already += WEXITSTATUS(st) == 11;
    }
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(already, kCopies - 1);
    EXPECT_EQ(stored(), bytes_of({rec(4, 1, "A"), rec(4, 2, "B")}));
}

// A prune takes away the entries older than its time, all at once, and
// leaves its own entry naming the first entry kept.
TEST_F(PgStoreTest, APruneTakesAwayOlderEntriesAndSaysSo) {
    put({rec(1, 1), rec(2, 2)});
    ASSERT_EQ(db->remove_ticket(1, nullptr), PgStore::Removed::REMOVED);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t cut = now_us();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(db->remove_ticket(2, nullptr), PgStore::Removed::REMOVED);
    const std::vector<store::JournalEntry> before = entries_of(*db);
    ASSERT_EQ(before.size(), 3u); // the first flights, two cancellations
    std::uint64_t removed = 0;
    ASSERT_EQ(db->prune_before(cut, removed), PgStore::Prune::PRUNED) << db->error();
    EXPECT_EQ(removed, 2u);
    std::vector<store::JournalEntry> after = entries_of(*db);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].seq, before[2].seq);
    EXPECT_EQ(after[1].operation, store::Operation::PRUNE);
    EXPECT_EQ(after[1].refers, before[2].seq);
    // An entry pruned is no more to undo.
    std::string why;
    EXPECT_EQ(db->undo(before[1].seq, why), PgStore::Undo::NO_ENTRY);
    // Everything up to now: the new entry names none kept.
    ASSERT_EQ(db->prune_before(now_us() + 1000000, removed), PgStore::Prune::PRUNED);
    EXPECT_EQ(removed, 2u);
    after = entries_of(*db);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].refers, 0u);
}

// The view decodes every record's bytes: its texts up to their terminator,
// code page 437 to Unicode, its 16-bit numbers as signed little-endian, the
// flight's texts and the fare of the record's class.
TEST_F(PgStoreTest, ThePassengerListDecodesTheRecords) {
    std::vector<Flight> flights(3);
    const TICKET f2 = flight("KL\x8e"
                             "146",
                             "M\x81NCHEN", "ZUR\xdb", 321, -2);
    std::memcpy(flights[1].bytes, static_cast<const void*>(&f2), sizeof f2);
    std::vector<Passenger> ps;
    // Every byte of the upper half, in names of 25 and an address of 35.
    for (int from = 0x80; from < 0x100; from += 60) {
        PASSANGER p = passenger(static_cast<std::int16_t>(from), 2);
        for (int k = 0; k < 25; ++k)
            p.name[k] = static_cast<char>(std::min(from + k, 0xFF));
        for (int k = 0; k < 35; ++k)
            p.address[k] = static_cast<char>(std::min(from + 25 + k, 0xFF));
        ps.push_back(rec(p));
    }
    PASSANGER odd = passenger(-7, 2, "O'NEIL", 'X', "1 ROAD", 'F', -300);
    std::memset(odd.name + 7, 'x', sizeof odd.name - 7); // behind the terminator
    ps.push_back(rec(odd));
    ps.push_back(rec(passenger(9, 3, "NO FLIGHT BYTES", 'E')));
    ps.push_back(rec(passenger(10, 12, "NO FLIGHT", 'E')));
    ASSERT_EQ(db->load(&flights, store::source_of(ps), {}), PgStore::Load::LOADED) << db->error();

    auto utf8 = [](const char* s, std::size_t width) {
        std::string out;
        for (std::size_t i = 0; i < width && s[i]; ++i) {
            const auto b = static_cast<unsigned char>(s[i]);
            const char32_t u = b < 0x80 ? b : con::glyph(b);
            if (u < 0x80) {
                out += static_cast<char>(u);
            } else if (u < 0x800) {
                out += static_cast<char>(0xC0 | (u >> 6));
                out += static_cast<char>(0x80 | (u & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (u >> 12));
                out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        return out;
    };
    pg::Connection c(url, 3000, 5000);
    std::string why;
    ASSERT_TRUE(c.open(why)) << why;
    pg::Result r =
        c.exec("SELECT ticket, sno, coalesce(flight_number, '-'), coalesce(\"from\", '-'),"
               " coalesce(\"to\", '-'), class, name, address, sex, age,"
               " coalesce(fare, 9999) FROM passenger_list ORDER BY pos");
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(r.rows(), static_cast<int>(ps.size()));
    auto str = [&](int row, int col) { return std::string(r.data(row, col), r.size(row, col)); };
    for (int i = 0; i < r.rows(); ++i) {
        PASSANGER p;
        std::memcpy(static_cast<void*>(&p), ps[static_cast<std::size_t>(i)].bytes, 70);
        SCOPED_TRACE(i);
        EXPECT_EQ(r.integer(i, 0), p.ticketno);
        EXPECT_EQ(r.integer(i, 1), p.slno);
        EXPECT_EQ(str(i, 5), std::string(1, p.Class));
        EXPECT_EQ(str(i, 6), utf8(p.name, sizeof p.name));
        EXPECT_EQ(str(i, 7), utf8(p.address, sizeof p.address));
        EXPECT_EQ(str(i, 8), std::string(1, p.sex));
        EXPECT_EQ(r.integer(i, 9), p.age);
        const bool on_f2 = p.slno == 2;
        EXPECT_EQ(str(i, 2), on_f2 ? utf8(f2.fltno, 10) : p.slno == 3 ? "" : "-");
        EXPECT_EQ(str(i, 3), on_f2         ? "M\xc3\xbc"
                                             "NCHEN"
                             : p.slno == 3 ? ""
                                           : "-");
        EXPECT_EQ(str(i, 4), on_f2 ? "ZUR\xe2\x96\x88" : p.slno == 3 ? "" : "-");
        EXPECT_EQ(r.integer(i, 10), on_f2 ? rules::fare(f2, p.Class) : p.slno == 3 ? 0 : 9999);
    }
    EXPECT_EQ(str(3, 6), "O'NEIL");
    EXPECT_EQ(r.integer(3, 10), -2); // class X: the executive fare
}

// The queries doc/postgresql.md gives, as an administrator types them.
TEST_F(PgStoreTest, TheDocumentedQueriesAnswer) {
    put({rec(412, 3, "ANNA"), rec(7, 3, "BEN"), rec(8, 1, "CARL")});
    store::Origin o = test_origin();
    o.who.agent = "AK";
    store::set_origin(o);
    ASSERT_EQ(db->remove_ticket(412, nullptr), PgStore::Removed::REMOVED);
    store::set_origin({});
    pg::Connection c(url, 3000, 5000);
    std::string why;
    ASSERT_TRUE(c.open(why)) << why;
    pg::Result names = c.exec("SELECT ticket, name, address, class, fare"
                              "  FROM passenger_list WHERE sno = 3 ORDER BY pos;");
    ASSERT_TRUE(names.ok()) << names.message();
    ASSERT_EQ(names.rows(), 1);
    EXPECT_EQ(names.integer(0, 0), 7);
    EXPECT_EQ(std::string(names.data(0, 1), names.size(0, 1)), "BEN");
    pg::Result who =
        c.exec("SELECT seq, time, username, host, terminal, role, client, agent, program"
               "  FROM journal WHERE operation = 'cancellation' AND 412 = ANY (tickets)"
               " ORDER BY seq;");
    ASSERT_TRUE(who.ok()) << who.message();
    ASSERT_EQ(who.rows(), 1);
    EXPECT_EQ(std::string(who.data(0, 2), who.size(0, 2)), "clerk");
    EXPECT_EQ(std::string(who.data(0, 7), who.size(0, 7)), "AK");
    pg::Result name = c.exec("SELECT cp437_text(substring(removed FROM 2 FOR 26)) FROM journal"
                             " WHERE operation = 'cancellation'");
    ASSERT_TRUE(name.ok() && name.rows() == 1) << name.message();
    EXPECT_EQ(std::string(name.data(0, 0), name.size(0, 0)), "ANNA");
}

// A booking's entry, as the benchmark leaves it out to time it.
TEST_F(PgStoreTest, TheBenchmarksBookingWithoutItsEntry) {
    put({});
    db->entries_of_bookings(false);
    Passenger p = rec(0, 1);
    ASSERT_EQ(db->book(p, nullptr), PgStore::Booking::BOOKED);
    EXPECT_EQ(entries_of(*db).size(), 1u); // the first flights only
    db->entries_of_bookings(true);
    ASSERT_EQ(db->book(p, nullptr), PgStore::Booking::BOOKED);
    EXPECT_EQ(entries_of(*db).size(), 2u);
}

// ---- version 1 of the tables -------------------------------------------------------------

// The tables as version 1 of this program made them, byte for byte its DDL.
const char* const VERSION_1 =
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

// A database of version 1 is brought to version 2 by the first start of the
// role that owns the tables, its records byte for byte as they were; any
// other role is told that the owner must start once, and after that works
// with the rights it had, the journal's given to it.
TEST_F(PgStoreTest, VersionOneIsBroughtToVersionTwoByItsOwnerOnly) {
    const std::string name = url.substr(url.find("dbname=") + 7);
    const std::string owner = "owner_" + name, counter = "counter_" + name;
    server().sql(name, "DROP ROLE IF EXISTS " + owner + "; DROP ROLE IF EXISTS " + counter +
                           "; CREATE ROLE " + owner + " LOGIN; CREATE ROLE " + counter +
                           " LOGIN; GRANT ALL ON SCHEMA public TO " + owner +
                           "; GRANT USAGE ON SCHEMA public TO " + counter + ";");
    const std::string base = "host=" + server().folder() + " dbname=" + name + " user=";
    {
        // Version 1, made and filled by its owner: every byte value, bytes
        // behind the texts, numbers out of order.
        pg::Connection v1(base + owner, 3000, 5000);
        std::string why;
        ASSERT_TRUE(v1.open(why)) << why;
        ASSERT_TRUE(v1.run(VERSION_1).ok());
        for (int i = 0; i < 3; ++i) {
            Flight f;
            for (std::size_t k = 0; k < sizeof f.bytes; ++k)
                f.bytes[k] = static_cast<char>((i * 44 + static_cast<int>(k)) * 7);
            ASSERT_TRUE(v1.exec("INSERT INTO flights VALUES ($1, $2)",
                                {pg::int4(i + 1), pg::bytea(f.bytes, sizeof f.bytes)})
                            .ok());
        }
        for (int i = 0; i < 8; ++i) {
            Passenger p;
            for (std::size_t k = 0; k < sizeof p.bytes; ++k)
                p.bytes[k] = static_cast<char>(i * 70 + static_cast<int>(k));
            const auto tno = static_cast<std::int16_t>(100 - i);
            std::memcpy(p.bytes + 68, &tno, 2);
            ASSERT_TRUE(v1.exec("INSERT INTO passengers (ticketno, sno, spare, bytes)"
                                " VALUES ($1, 1, true, $2)",
                                {pg::int2(tno), pg::bytea(p.bytes, sizeof p.bytes)})
                            .ok());
        }
        ASSERT_TRUE(v1.run("UPDATE airticket SET value = 1 WHERE key = 'flights'").ok());
        ASSERT_TRUE(
            v1.run(("DELETE FROM passengers WHERE pos = 3;" + counter_grants(counter, 1)).c_str())
                .ok());
    }
    // What the records are, as the server holds them, and the version.
    auto records = [&] {
        pg::Connection c(url, 3000, 5000);
        std::string why;
        EXPECT_TRUE(c.open(why)) << why;
        pg::Result r =
            c.exec("SELECT (SELECT string_agg(bytes, ''::bytea ORDER BY sno) FROM flights),"
                   " (SELECT string_agg(int8send(pos) || int2send(ticketno) ||"
                   " int2send(sno) || boolsend(spare) || bytes, ''::bytea ORDER BY pos)"
                   " FROM passengers), (SELECT value FROM airticket WHERE key = 'schema')");
        EXPECT_TRUE(r.ok() && r.rows() == 1) << r.message();
        return std::make_pair(std::string(r.data(0, 0), r.size(0, 0)) + "|" +
                                  std::string(r.data(0, 1), r.size(0, 1)),
                              r.integer(0, 2));
    };
    const auto before = records();
    ASSERT_EQ(before.second, 1);

    PgStore as_counter(base + counter);
    Passenger p = rec(0, 1);
    EXPECT_EQ(as_counter.book(p, nullptr), PgStore::Booking::NOT_SAVED);
    EXPECT_EQ(as_counter.failure(), Failure::REFUSED);
    EXPECT_NE(as_counter.error().find("are of version 1, and this program needs version 2: the "
                                      "role that owns them (" +
                                      owner + ") must start airticket once"),
              std::string::npos)
        << as_counter.error();
    std::vector<Flight> flights;
    EXPECT_EQ(as_counter.flights(flights), Read::FAILED);
    EXPECT_EQ(as_counter.failure(), Failure::REFUSED);
    EXPECT_EQ(records(), before);

    // Owners starting together bring it to version 2 once.
    std::vector<pid_t> pids;
    for (int i = 0; i < 4; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            PgStore s(base + owner);
            const bool ok = s.create_flights() == PgStore::Create::THERE;
            if (!ok)
                std::fprintf(stderr, "%s\n", s.error().c_str());
            _exit(ok ? 0 : 1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    const auto after = records();
    EXPECT_EQ(after.second, 2);
    EXPECT_EQ(after.first, before.first) << "the records changed";
    PgStore as_owner(base + owner);
    EXPECT_EQ(as_owner.journal([](const store::JournalEntry&) { return true; }), Read::MISSING)
        << as_owner.error();

    // The counter, with the rights it had, books, cancels, undoes and reads
    // the names.
    PgStore again(base + counter);
    EXPECT_EQ(again.book(p, nullptr), PgStore::Booking::BOOKED) << again.error();
    EXPECT_EQ(again.remove_ticket(97, nullptr), PgStore::Removed::REMOVED) << again.error();
    const std::vector<store::JournalEntry> got = entries_of(again);
    ASSERT_EQ(got.size(), 2u);
    std::string why;
    EXPECT_EQ(again.undo(got[1].seq, why), PgStore::Undo::UNDONE) << again.error() << why;
    pg::Connection c(base + counter, 3000, 5000);
    ASSERT_TRUE(c.open(why)) << why;
    pg::Result names = c.exec("SELECT count(*) FROM passenger_list");
    ASSERT_TRUE(names.ok()) << names.message();
    EXPECT_EQ(names.integer(0, 0), 8);
    EXPECT_EQ(c.exec("DELETE FROM journal").state(), "42501");
}

// ---- bounded waits and a server that goes away ------------------------------------------

// A table held locked by another session: the operation waits the bound,
// then fails as BUSY; nothing is stored.
TEST_F(PgStoreTest, ALockHeldElsewhereIsWaitedForWithinTheBound) {
    put({rec(1, 1)});
    const LockWait wait(400);
    db = std::make_unique<PgStore>(url); // a session that waits so long
    pg::Connection other(url, 60000, 60000);
    std::string why;
    ASSERT_TRUE(other.open(why)) << why;
    ASSERT_TRUE(other.run("BEGIN; LOCK TABLE passengers IN ACCESS EXCLUSIVE MODE").ok());
    const auto t0 = std::chrono::steady_clock::now();
    Passenger p = rec(0, 1);
    EXPECT_EQ(db->book(p, nullptr), PgStore::Booking::NOT_SAVED);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(db->failure(), Failure::BUSY) << db->error();
    // Told with the session that held it (this one's connection is named
    // as the program's own).
    EXPECT_EQ(db->error().rfind("another session (airticket, role ", 0), 0u) << db->error();
    EXPECT_NE(db->error().find(") held the table passengers of " + db->describe() +
                               " for longer than 0.4 s"),
              std::string::npos)
        << db->error();
    EXPECT_GE(waited, std::chrono::milliseconds(fio::lock_wait_ms() - 100));
    EXPECT_LT(waited, std::chrono::milliseconds(fio::lock_wait_ms() + 2000));
    EXPECT_EQ(db->remove_shown(1, rec(1, 1), nullptr), PgStore::Cancel::FAILED);
    other.run("ROLLBACK");
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(db->book(p, nullptr), PgStore::Booking::BOOKED) << db->error();
}

// A walk whose visitor takes its time (an operator on a page of the list)
// is not cut short by the bound on a change left idle.
TEST_F(PgStoreTest, AWalkMayWaitOnItsVisitor) {
    std::vector<Passenger> many;
    for (int i = 1; i <= 5000; ++i)
        many.push_back(rec(static_cast<std::int16_t>(i), 1));
    ASSERT_EQ(db->load(nullptr, store::source_of(many), {}), PgStore::Load::LOADED) << db->error();
    std::size_t seen = 0;
    const Read r = db->passengers([&](const Passenger*, std::size_t n) {
        if (seen == 0)
            std::this_thread::sleep_for(
                std::chrono::milliseconds(2 * PgStore::STATEMENT_MS + 1000));
        seen += n;
        return true;
    });
    EXPECT_EQ(r, Read::READ) << db->error();
    EXPECT_EQ(seen, many.size());
}

// A restart between two operations: the next one connects again by itself.
// While the server is down, operations fail at once and store nothing.
TEST_F(PgStoreTest, TheNextOperationAfterARestartConnectsAgain) {
    put({rec(1, 1)});
    server().stop();
    server().start();
    Passenger p = rec(0, 1);
    EXPECT_EQ(db->book(p, nullptr), PgStore::Booking::BOOKED) << db->error();
    server().stop();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(db->book(p, nullptr), PgStore::Booking::NOT_SAVED);
    EXPECT_EQ(db->failure(), Failure::IO);
    Read how;
    const unsigned long failures = db->read_failures();
    EXPECT_EQ(db->seats(1, nullptr, &how), 0);
    EXPECT_EQ(how, Read::FAILED);
    EXPECT_EQ(db->read_failures(), failures + 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    server().start();
    EXPECT_EQ(db->seats(1, nullptr, &how), 2);
    EXPECT_EQ(how, Read::READ);
    // A read that goes through clears the failure and counts nothing.
    EXPECT_EQ(db->failure(), Failure::NONE);
    EXPECT_EQ(db->error(), "");
    EXPECT_EQ(db->read_failures(), failures + 1);
}

// A booking told stored is on the disk: the server stopped as by a crash
// the moment it is told keeps it, every time.
TEST_F(PgStoreTest, ABookingToldStoredSurvivesACrashAtOnce) {
    put({rec(1, 1)});
    for (int i = 0; i < 5; ++i) {
        Passenger p = rec(0, 2, "SURVIVES");
        ASSERT_EQ(db->book(p, nullptr), PgStore::Booking::BOOKED) << db->error();
        server().stop("immediate");
        server().start();
        const std::vector<std::string> now = stored();
        ASSERT_EQ(now.size(), static_cast<std::size_t>(i + 2));
        EXPECT_EQ(now.back(), bytes(p));
    }
}

// A server that hangs (every process of it stopped) answers nothing: an
// operation gives up within its bound, says why, and stores nothing; the
// next one after the server is back goes through.
TEST_F(PgStoreTest, AServerThatHangsIsGivenUpWithinTheBound) {
    put({rec(1, 1)});
    struct Resume {
        ~Resume() { server().pause(false); }
    } resume;
    server().pause(true);
    const auto t0 = std::chrono::steady_clock::now();
    Passenger p = rec(0, 1);
    EXPECT_EQ(db->book(p, nullptr), PgStore::Booking::NOT_SAVED);
    EXPECT_EQ(db->failure(), Failure::IO) << db->error();
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(waited, std::chrono::seconds(15));
    server().pause(false);
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(db->book(p, nullptr), PgStore::Booking::BOOKED) << db->error();
    EXPECT_EQ(stored().size(), 2u);
}

// Holds every commit of the database of `url` on the server: a deferred
// trigger waits for advisory lock `key`, which `holder` takes and keeps
// until it lets it go.
void hold_commits(const std::string& url, int key, pg::Connection& holder) {
    const std::string name = url.substr(url.find("dbname=") + 7);
    const std::string k = std::to_string(key);
    server().sql(name, "CREATE FUNCTION held() RETURNS trigger LANGUAGE plpgsql"
                       " SET lock_timeout = 0 AS"
                       " $$ BEGIN PERFORM pg_advisory_xact_lock(" +
                           k +
                           "); RETURN NULL; END $$;"
                           " CREATE CONSTRAINT TRIGGER held AFTER INSERT ON airticket_commits"
                           " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION held()");
    std::string why;
    ASSERT_TRUE(holder.open(why)) << why;
    ASSERT_TRUE(holder.run(("SELECT pg_advisory_lock(" + k + ")").c_str()).ok());
}

// The server hangs after it took a booking's COMMIT (a deferred check
// waiting for a lock the test holds) and before it answered: the booking is
// told as one that may have been stored, never as not stored.
TEST_F(PgStoreTest, ACommitWhoseAnswerIsLostMayHaveBeenStored) {
    put({rec(1, 1)});
    const std::string name = url.substr(url.find("dbname=") + 7);
    pg::Connection holder(url, 60000, 60000);
    hold_commits(url, 4243, holder);
    if (HasFatalFailure())
        return;
    struct Resume {
        ~Resume() { server().pause(false); }
    } resume;
    // Once the commit waits for the lock, the server stops.
    std::thread hang([&] {
        for (int i = 0; i < 500; ++i) {
            pg::Result w =
                holder.exec("SELECT pid FROM pg_stat_activity WHERE wait_event = 'advisory'");
            if (w.ok() && w.rows() == 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        server().pause(true);
    });
    Passenger p = rec(0, 1);
    const PgStore::Booking b = db->book(p, nullptr);
    hang.join();
    EXPECT_EQ(b, PgStore::Booking::NOT_SAVED);
    EXPECT_EQ(db->failure(), Failure::UNKNOWN) << db->error();
    EXPECT_NE(db->error().find("could not tell"), std::string::npos) << db->error();
    // Going on, the server lets the commit through.
    server().pause(false);
    ASSERT_TRUE(holder.run("SELECT pg_advisory_unlock(4243)").ok());
    for (int i = 0; i < 500 && stored().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server().sql(name, "DROP TRIGGER held ON airticket_commits");
    EXPECT_EQ(stored().size(), 2u) << "the booking reached the disk after all";
}

// The socket descriptors the process has open.
std::set<int> sockets() {
    std::set<int> out;
    for (int fd = 0; fd < 1024; ++fd) {
        char link[64] = {};
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        if (::readlink(path.c_str(), link, sizeof link - 1) > 0 &&
            std::strncmp(link, "socket:", 7) == 0)
            out.insert(fd);
    }
    return out;
}

// A booking's COMMIT held on the server (its deferred trigger waits for a
// lock the test holds) while the client's end of the connection is cut:
// the answer is lost and looked up.  The look at the old session comes
// first and the look for the token after, so that a session that commits
// and ends between the two is told as stored; one that ends without its
// commit is told as not stored.
TEST_F(PgStoreTest, ALostAnswerIsLookedUpAtTheSessionFirstThenTheToken) {
    struct Case {
        const char* what;
        const char* ends_it; // run with the old session's pid as $1
        PgStore::Booking told;
        Failure failure;
        std::size_t stored;
    };
    const Case cases[] = {
        {"the old session commits and ends between the looks",
         "SELECT pg_advisory_unlock(4242), $1::integer", PgStore::Booking::BOOKED, Failure::NONE,
         2},
        {"the old session ends without its commit", "SELECT pg_terminate_backend($1)",
         PgStore::Booking::NOT_SAVED, Failure::IO, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        url = server().fresh_database();
        db = std::make_unique<PgStore>(url);
        put({rec(1, 1)});
        pg::Connection holder(url, 60000, 60000);
        hold_commits(url, 4242, holder);
        if (HasFatalFailure())
            return;
        db = std::make_unique<PgStore>(url);
        const std::set<int> before = sockets();
        db->last_ticketno(nullptr); // connected
        std::vector<int> mine;
        for (int fd : sockets())
            if (!before.count(fd))
                mine.push_back(fd);
        ASSERT_EQ(mine.size(), 1u);

        // The commit waits on the server; then the client's end is cut.
        std::atomic<int> old_pid{0};
        std::thread cut([&] {
            for (int i = 0; i < 500 && old_pid == 0; ++i) {
                pg::Result w = holder.exec("SELECT pid FROM pg_stat_activity"
                                           " WHERE wait_event = 'advisory'");
                if (w.ok() && w.rows() == 1)
                    old_pid = static_cast<int>(w.integer(0, 0));
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::shutdown(mine[0], SHUT_RDWR);
        });
        std::vector<bool> looks;
        db->between_looks = [&](bool ran) {
            looks.push_back(ran);
            if (looks.size() > 1)
                return;
            EXPECT_TRUE(holder.exec(c.ends_it, {pg::int4(old_pid)}).ok());
            for (int i = 0; i < 300; ++i) {
                pg::Result there =
                    holder.exec("SELECT EXISTS (SELECT 1 FROM pg_stat_activity WHERE pid = $1)",
                                {pg::int4(old_pid)});
                if (there.ok() && there.rows() == 1 && !there.integer(0, 0))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
        Passenger p = rec(0, 1, "LOST");
        const PgStore::Booking told = db->book(p, nullptr);
        cut.join();
        EXPECT_NE(old_pid, 0);
        ASSERT_FALSE(looks.empty()) << "the answer was not lost: " << db->error();
        EXPECT_TRUE(looks[0]) << "the first look found the old session gone";
        EXPECT_EQ(told, c.told) << db->error();
        EXPECT_EQ(db->failure(), c.failure) << db->error();
        if (c.failure == Failure::IO) {
            EXPECT_NE(db->error().find("broke before the change was stored"), std::string::npos)
                << db->error();
        }
        EXPECT_EQ(stored().size(), c.stored);
    }
}

// The server stopped as by a crash at a random moment of each change, then
// started again: the change is there whole or not at all, as told (or told
// as not known), and the next operation works.
struct Change {
    const char* name;
    // Makes the change; true when told done.
    bool (*run)(PgStore&);
};
// gtest prints a parameter with this, in place of its bytes.
void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }
class PgStoreCrash : public PgStoreTest, public ::testing::WithParamInterface<Change> {};

TEST_P(PgStoreCrash, NothingHalfStored) {
    const Change change = GetParam();
    std::mt19937 rng(static_cast<unsigned>(::getpid()));
    int done = 0, not_done = 0;
    for (int round = 0; round < 10; ++round) {
        url = server().fresh_database();
        db = std::make_unique<PgStore>(url);
        put({rec(1, 1, "A"), rec(2, 2, "B"), rec(2, 3, "C"), rec(3, 1, "D")});
        const std::vector<std::string> before = stored();
        PgStore expected(server().fresh_database());
        ASSERT_EQ(expected.load(nullptr, store::source_of(all(*db)), {}), PgStore::Load::LOADED);
        ASSERT_TRUE(change.run(expected)) << expected.error();
        const std::vector<std::string> after = all_bytes(expected);

        db->last_ticketno(nullptr); // connected, as a counter is
        // pg_ctl takes some milliseconds to stop the server; the change
        // begins at a random moment of that, so that the stop falls before
        // it, during it or after it.
        std::thread crash([] {
            server().stop("immediate");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            server().start();
        });
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 8000));
        const bool told = change.run(*db);
        crash.join();
        const std::vector<std::string> now = stored();
        if (told) {
            EXPECT_EQ(now, after) << "round " << round;
            ++done;
        } else if (now != before) {
            EXPECT_EQ(now, after) << "half stored, round " << round;
            EXPECT_TRUE(db->uncertain()) << "stored but told as not stored: " << db->error();
        } else {
            ++not_done;
        }
        // The journal agrees with the data: an entry beside the first
        // flights' for a change stored, none for one that was not.
        PgStore reader(url);
        EXPECT_EQ(entries_of(reader).size(), now == before ? 1u : 2u) << "round " << round;
        // The next operation connects again by itself.
        Read how;
        db->seats(1, nullptr, &how);
        EXPECT_EQ(how, Read::READ) << db->error();
    }
    std::printf("%s: %d done, %d not done\n", change.name, done, not_done);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PgStoreCrash,
    ::testing::Values(Change{"book",
                             [](PgStore& s) {
                                 Passenger p = rec(0, 2, "NEW");
                                 return s.book(p, nullptr) == PgStore::Booking::BOOKED;
                             }},
                      Change{"cancel",
                             [](PgStore& s) {
                                 return s.remove_shown(2, rec(2, 2, "B"), nullptr) ==
                                        PgStore::Cancel::REMOVED;
                             }},
                      Change{"delete",
                             [](PgStore& s) {
                                 return s.remove_flight(1, nullptr) == PgStore::Removed::REMOVED;
                             }},
                      Change{"group",
                             [](PgStore& s) {
                                 std::vector<Passenger> g{rec(0, 4, "G1"), rec(0, 5, "G2")};
                                 return s.store_group(g, nullptr) == PgStore::Group::STORED;
                             }}),
    [](const ::testing::TestParamInfo<Change>& i) { return std::string(i.param.name); });

} // namespace
