// The store on PostgreSQL against the store interface, on a throwaway
// server of the test's own: first start, the records' bytes, the rules
// under the lock, bounded waits, a server stopped between and in the middle
// of operations, and passwords never shown.
#include "os/lock.h"
#include "pgstore/address.h"
#include "pgstore/pgstore.h"
#include "tests/support/admission_cases.h"
#include "tests/support/pgserver.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
TEST_F(PgStoreTest, TablesOfALaterVersionAreRefused) {
    put({rec(1, 1)});
    server().sql(url.substr(url.find("dbname=") + 7),
                 "UPDATE airticket SET value = 2 WHERE key = 'schema'");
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
                 "UPDATE airticket SET value = 1 WHERE key = 'schema'");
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
    ASSERT_EQ(fresh.load(&flights, all(*db), {}), PgStore::Load::LOADED) << fresh.error();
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
    };
    for (const Case& c : cases) {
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
            EXPECT_EQ(got, PgStore::Booking::NO_NUMBERS);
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
    ASSERT_EQ(db->load(nullptr, full, {}), PgStore::Load::LOADED);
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
        ASSERT_EQ(db->load(nullptr, there, {}), PgStore::Load::LOADED) << db->error();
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
    EXPECT_EQ(db->load(nullptr, {rec(2, 2)}, {}), PgStore::Load::NOT_EMPTY);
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
    server().sql(name,
                 "DROP ROLE IF EXISTS counter_" + name + "; CREATE ROLE counter_" + name +
                     " LOGIN;"
                     " GRANT SELECT ON airticket, flights TO counter_" +
                     name +
                     ";"
                     " GRANT SELECT, INSERT, DELETE ON passengers, airticket_commits TO counter_" +
                     name +
                     ";"
                     " GRANT USAGE ON SEQUENCE passengers_pos_seq TO counter_" +
                     name + "; GRANT UPDATE (bytes, spare) ON passengers TO counter_" + name);
    PgStore counter("host=" + server().folder() + " dbname=" + name + " user=counter_" + name);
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
    ASSERT_EQ(db->load(nullptr, many, {}), PgStore::Load::LOADED) << db->error();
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
        ASSERT_EQ(expected.load(nullptr, all(*db), {}), PgStore::Load::LOADED);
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
