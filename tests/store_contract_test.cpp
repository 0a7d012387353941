// The contract of the store interface, once, on every store: the files of a
// fresh folder and a fresh database of a throwaway PostgreSQL server.  Each
// operation's results, its failures (a lock held by another copy, a write or
// a read that fails), the order and the bytes of the records, and what it
// leaves in the record buffer.
#include "filestore/file_store.h"
#include "os/lock.h"
#include "passanger/rules.h"
#include "pgstore/pg.h"
#include "pgstore/pgstore.h"
#include "store/journal.h"
#include "tests/support/pgserver.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using store::Failure;
using store::Flight;
using store::Passenger;
using store::Read;
using S = store::Store;
using Ps = std::vector<store::Passenger>;

// ---- records ----------------------------------------------------------------

Passenger rec(const PASSANGER& p) {
    Passenger r;
    std::memcpy(r.bytes, static_cast<const void*>(&p), sizeof r.bytes);
    return r;
}
// A passenger whose name has bytes behind its terminator, as records made
// elsewhere may have: every store keeps them.
Passenger rec(std::int16_t tno, std::int16_t sno, const char* name = "NAME") {
    PASSANGER p = passenger(tno, sno, name);
    std::memset(p.name + std::strlen(name) + 1, 'x', sizeof p.name - std::strlen(name) - 1);
    return rec(p);
}
// The same record with zeros behind the terminators, as a removal keeps it.
Passenger cleaned(Passenger r) {
    PASSANGER p;
    std::memcpy(static_cast<void*>(&p), r.bytes, sizeof r.bytes);
    rules::clear_spare(p.name, sizeof p.name);
    rules::clear_spare(p.address, sizeof p.address);
    return rec(p);
}
std::int16_t tno_of(const Passenger& p) {
    PASSANGER r;
    std::memcpy(static_cast<void*>(&r), p.bytes, sizeof p.bytes);
    return r.ticketno;
}
std::string bytes(const Passenger& p) { return std::string(p.bytes, sizeof p.bytes); }
std::vector<std::string> bytes(const std::vector<Passenger>& ps) {
    std::vector<std::string> out;
    for (const Passenger& p : ps)
        out.push_back(bytes(p));
    return out;
}
Passenger filled_passenger() {
    Passenger p;
    std::memset(p.bytes, 0xAB, sizeof p.bytes);
    return p;
}
std::vector<Flight> default_flight_records() {
    const std::string file = default_flights();
    std::vector<Flight> out(file.size() / store::FLIGHT_BYTES);
    std::memcpy(out.data(), file.data(), file.size());
    return out;
}
std::vector<std::string> bytes(const std::vector<Flight>& fs) {
    std::vector<std::string> out;
    for (const Flight& f : fs)
        out.push_back(std::string(f.bytes, sizeof f.bytes));
    return out;
}

// ---- the stores under test --------------------------------------------------

// Ends something a test set up (a held lock, a fault) when it goes.
class Guard {
  public:
    explicit Guard(std::function<void()> end) : end_(std::move(end)) {}
    ~Guard() {
        if (end_)
            end_();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    std::function<void()> end_;
};

// One store under test and the means to make it fail.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual S& store() = 0;
    // Another copy holds the lock of the data until the guard goes.
    virtual std::unique_ptr<Guard> hold_lock() = 0;
    // Every write of a record (a passenger stored or removed, a flight
    // stored) fails until the guard goes.
    virtual std::unique_ptr<Guard> fail_writes() = 0;
    // Every read of the data fails until the guard goes.
    virtual std::unique_ptr<Guard> fail_reads() = 0;
    // How a store that was never started answers a read: a folder without
    // the files has no data yet (MISSING); a database without the tables of
    // the program is refused as such until its first start makes them.
    virtual Failure unmade() const { return Failure::NONE; }
};

// A file interface whose writes, or reads, fail as a full or failing disk.
struct FailingSys : fio::Sys {
    bool writes = false;
    ssize_t write(int fd, const void* buf, std::size_t n) override {
        if (writes) {
            errno = ENOSPC;
            return -1;
        }
        return fio::Sys::write(fd, buf, n);
    }
    ssize_t read(int fd, void* buf, std::size_t n) override {
        if (!writes) {
            errno = EIO;
            return -1;
        }
        return fio::Sys::read(fd, buf, n);
    }
    int fsync(int) override { return 0; }
};

class FilesBackend : public Backend {
  public:
    FilesBackend() : folder_("", "airticket-contract"), quick_(&nosync_) {}
    S& store() override { return filestore::files(); }
    std::unique_ptr<Guard> hold_lock() override {
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("no pipe");
        const pid_t pid = ::fork();
        if (pid == 0) {
            fio::DataLock lock("PASS.DAT");
            if (!lock.held() || ::write(ready[1], "h", 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        const bool held = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        auto guard = std::make_unique<Guard>([pid] {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        });
        if (!held)
            throw std::runtime_error("the other copy could not take the lock");
        return guard;
    }
    std::unique_ptr<Guard> fail_writes() override { return failing(true); }
    std::unique_ptr<Guard> fail_reads() override { return failing(false); }

  private:
    std::unique_ptr<Guard> failing(bool writes) {
        auto sys = std::make_shared<FailingSys>();
        sys->writes = writes;
        fio::Sys* before = fio::set_sys(sys.get());
        return std::make_unique<Guard>([sys, before] { fio::set_sys(before); });
    }
    ScratchFolder folder_;
    NoSyncSys nosync_;
    UseSys quick_;
};

// One server for the test program, made when a test first needs it.
PgServer& server() {
    static std::unique_ptr<PgServer> s = std::make_unique<PgServer>();
    return *s;
}

class PgBackend : public Backend {
  public:
    PgBackend() : url_(server().fresh_database()), db_(url_) {}
    S& store() override { return db_; }
    Failure unmade() const override { return Failure::REFUSED; }
    std::unique_ptr<Guard> hold_lock() override {
        // The tables are there before they can be held.
        if (db_.create_flights() == S::Create::FAILED)
            throw std::runtime_error(db_.error());
        auto other = std::make_shared<pg::Connection>(url_, 60000, 60000);
        std::string why;
        if (!other->open(why) ||
            !other->run("BEGIN; LOCK TABLE flights, passengers IN ACCESS EXCLUSIVE MODE").ok())
            throw std::runtime_error("cannot hold the tables: " + why);
        return std::make_unique<Guard>([other] { other->run("ROLLBACK"); });
    }
    std::unique_ptr<Guard> fail_writes() override {
        if (db_.create_flights() == S::Create::FAILED)
            throw std::runtime_error(db_.error());
        sql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS"
            " $$BEGIN RAISE EXCEPTION 'the disk is full'; END$$;"
            " CREATE TRIGGER refuse BEFORE INSERT OR UPDATE OR DELETE ON passengers"
            " FOR EACH STATEMENT EXECUTE FUNCTION refuse();"
            " CREATE TRIGGER refuse BEFORE INSERT OR UPDATE OR DELETE ON flights"
            " FOR EACH STATEMENT EXECUTE FUNCTION refuse()");
        return std::make_unique<Guard>([this] {
            sql("DROP TRIGGER refuse ON passengers; DROP TRIGGER refuse ON flights;"
                " DROP FUNCTION refuse()");
        });
    }
    std::unique_ptr<Guard> fail_reads() override {
        // A server that is gone answers no read.
        server().stop("immediate");
        return std::make_unique<Guard>([] { server().start(); });
    }

  private:
    void sql(const std::string& statements) {
        server().sql(url_.substr(url_.find("dbname=") + 7), statements);
    }
    std::string url_;
    pgstore::PgStore db_;
};

// Keeps the operations told to it.
struct KeptSink : store::FailureSink {
    std::vector<std::string> told;
    void failed(const char* operation, const std::string&, const std::string&) override {
        told.push_back(operation);
    }
};

enum class Kind { FILES, PG };

class StoreContract : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        if (GetParam() == Kind::FILES)
            backend_ = std::make_unique<FilesBackend>();
        else
            backend_ = std::make_unique<PgBackend>();
    }
    S& db() { return backend_->store(); }
    Backend& backend() { return *backend_; }

    // The store with the default flights and these passengers.
    void put(const std::vector<Passenger>& ps) {
        ASSERT_EQ(db().load(nullptr, store::source_of({}), {}), S::Load::LOADED) << db().error();
        ASSERT_EQ(db().create_flights(), S::Create::CREATED) << db().error();
        for (const Passenger& p : ps)
            ASSERT_TRUE(db().add_passenger(p)) << db().error();
    }
    std::vector<Passenger> all(Read* how = nullptr) {
        std::vector<Passenger> out;
        const Read r = db().passengers([&](const Passenger* p, std::size_t n) {
            out.insert(out.end(), p, p + n);
            return true;
        });
        if (how)
            *how = r;
        return out;
    }
    std::vector<std::string> stored() { return bytes(all()); }
    std::vector<store::JournalEntry> entries() {
        std::vector<store::JournalEntry> out;
        const Read r = db().journal([&](const store::JournalEntry& e) {
            out.push_back(e);
            return true;
        });
        EXPECT_NE(r, Read::FAILED) << db().error();
        return out;
    }
    // The operation succeeded and left no failure behind.
    void no_failure() {
        EXPECT_EQ(db().failure(), Failure::NONE) << db().error();
        EXPECT_EQ(db().error(), "");
    }

  private:
    LockWait quick_{200}; // before the store, which takes it when made
    std::unique_ptr<Backend> backend_;
};

// ---- flights ----------------------------------------------------------------

// A new store has no data (or is refused as one not made, see unmade());
// its first start makes the twelve defaults once; flights added go after
// them, byte for byte.
TEST_P(StoreContract, FlightsAreMadeOnceAndKeptInOrder) {
    const Failure unmade = backend().unmade();
    const Read before = unmade == Failure::NONE ? Read::MISSING : Read::FAILED;
    std::vector<Flight> fs(1);
    EXPECT_EQ(db().flights(fs), before) << db().error();
    EXPECT_EQ(db().failure(), unmade);
    EXPECT_TRUE(fs.empty());
    Read how = Read::READ;
    EXPECT_EQ(db().last_ticketno(nullptr, &how), 0);
    EXPECT_EQ(how, before);
    EXPECT_EQ(db().failure(), unmade);

    EXPECT_EQ(db().create_flights(), S::Create::CREATED) << db().error();
    EXPECT_EQ(db().create_flights(), S::Create::THERE) << db().error();
    no_failure();
    EXPECT_EQ(db().flights(fs), Read::READ) << db().error();
    EXPECT_EQ(bytes(fs), bytes(default_flight_records()));

    Flight extra;
    std::memset(extra.bytes, 0x5A, sizeof extra.bytes);
    EXPECT_TRUE(db().add_flight(extra)) << db().error();
    no_failure();
    EXPECT_EQ(db().flights(fs), Read::READ);
    std::vector<Flight> want = default_flight_records();
    want.push_back(extra);
    EXPECT_EQ(bytes(fs), bytes(want));
}

// ---- reads ------------------------------------------------------------------

// Records come back in stored order, byte for byte (the bytes behind a
// name's terminator too); a visit that stops early still reads.
TEST_P(StoreContract, PassengersComeInStoredOrderByteForByte) {
    const std::vector<Passenger> ps = {rec(5, 2, "E"), rec(1, 1, "A"), rec(5, 3, "E2"),
                                       rec(3, 1, "C")};
    put(ps);
    Read how = Read::FAILED;
    EXPECT_EQ(bytes(all(&how)), bytes(ps));
    EXPECT_EQ(how, Read::READ);
    int visits = 0;
    EXPECT_EQ(db().passengers([&](const Passenger*, std::size_t) { return ++visits, false; }),
              Read::READ);
    EXPECT_EQ(visits, 1);
    no_failure();
}

// What each read answers and leaves in the record buffer: the last record
// after a walk of them all, the found one over `out`; unchanged when there
// is none.
TEST_P(StoreContract, ReadsAnswerAndLeaveTheLastRecord) {
    const std::vector<Passenger> ps = {rec(4, 2, "D"), rec(2, 1, "B"), rec(4, 1, "D2"),
                                       rec(7, 2, "G")};
    put(ps);
    const Passenger last = ps.back();
    struct Case {
        const char* what;
        std::function<int(S&, Passenger*)> run;
        int want;
        Passenger left;
    };
    const std::vector<Case> cases = {
        {"last_ticketno", [](S& s, Passenger* l) { return s.last_ticketno(l); }, 7, last},
        {"seats of 1", [](S& s, Passenger* l) { return s.seats(1, l); }, 2, last},
        {"seats of 2", [](S& s, Passenger* l) { return s.seats(2, l); }, 2, last},
        {"seats of 9", [](S& s, Passenger* l) { return s.seats(9, l); }, 0, last},
        {"next_ticketno", [](S& s, Passenger* l) { return s.next_ticketno(l); }, 8, last},
        {"first_of 4", [](S& s, Passenger* l) { return static_cast<int>(s.first_of(4, *l)); },
         static_cast<int>(S::Found::FOUND), ps[0]},
        {"first_of 2", [](S& s, Passenger* l) { return static_cast<int>(s.first_of(2, *l)); },
         static_cast<int>(S::Found::FOUND), ps[1]},
        {"first_of 3", [](S& s, Passenger* l) { return static_cast<int>(s.first_of(3, *l)); },
         static_cast<int>(S::Found::NONE), last},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Passenger left = filled_passenger();
        EXPECT_EQ(c.run(db(), &left), c.want);
        EXPECT_EQ(bytes(left), bytes(c.left));
        no_failure();
    }
    // Without records the buffer is left as it was.
    ASSERT_EQ(db().remove_flight(1, nullptr), S::Removed::REMOVED);
    ASSERT_EQ(db().remove_flight(2, nullptr), S::Removed::REMOVED);
    Passenger left = filled_passenger();
    EXPECT_EQ(db().last_ticketno(&left), 0);
    EXPECT_EQ(db().seats(1, &left), 0);
    EXPECT_EQ(db().next_ticketno(&left), 1);
    EXPECT_EQ(db().first_of(4, left), S::Found::NONE);
    EXPECT_EQ(bytes(left), bytes(filled_passenger()));
}

// The numbering rule: the last number plus one, else past the highest when
// that one is taken or out of range.
TEST_P(StoreContract, NextTicketFollowsTheNumberingRule) {
    struct Case {
        std::vector<std::int16_t> tnos;
        int next;
    };
    const std::vector<Case> cases = {
        {{}, 1}, {{3}, 4}, {{5, 2}, 3}, {{2, 3, 2}, 4}, {{9, -4}, 10}, {{32767}, 32768},
    };
    put({});
    for (const Case& c : cases) {
        std::vector<Passenger> ps;
        for (std::int16_t t : c.tnos)
            ps.push_back(rec(t, 1));
        ASSERT_NE(db().remove_flight(1, nullptr), S::Removed::FAILED) << db().error();
        for (const Passenger& p : ps)
            ASSERT_TRUE(db().add_passenger(p)) << db().error();
        SCOPED_TRACE(testing::PrintToString(c.tnos));
        EXPECT_EQ(db().next_ticketno(nullptr), c.next);
    }
}

// ---- bookings ---------------------------------------------------------------

// A booking is numbered anew under the lock, written into the record, and
// leaves the last record of the look; a full flight or no number left
// stores nothing and leaves the record as it was.
TEST_P(StoreContract, BookNumbersUnderTheLockOrRefuses) {
    put({rec(1, 1, "A"), rec(2, 2, "B")});
    Passenger p = rec(0, 2, "NEW");
    Passenger left = filled_passenger();
    EXPECT_EQ(db().book(p, &left), S::Booking::BOOKED) << db().error();
    no_failure();
    EXPECT_EQ(tno_of(p), 3);
    EXPECT_EQ(bytes(left), bytes(rec(2, 2, "B")));
    EXPECT_EQ(stored(), bytes(Ps{rec(1, 1, "A"), rec(2, 2, "B"), rec(3, 2, "NEW")}));

    // Flight 1 full.
    std::vector<Passenger> full;
    for (int i = 0; i < rules::SEATS_PER_FLIGHT; ++i)
        full.push_back(rec(static_cast<std::int16_t>(i + 1), 1));
    ASSERT_EQ(db().remove_flight(1, nullptr), S::Removed::REMOVED);
    ASSERT_EQ(db().remove_flight(2, nullptr), S::Removed::REMOVED);
    for (const Passenger& f : full)
        ASSERT_TRUE(db().add_passenger(f));
    Passenger q = rec(0, 1, "LATE");
    left = filled_passenger();
    EXPECT_EQ(db().book(q, &left), S::Booking::FLIGHT_FULL);
    EXPECT_EQ(bytes(left), bytes(full.back()));
    EXPECT_EQ(bytes(q), bytes(rec(0, 1, "LATE")));
    Passenger r = rec(0, 2, "FINE");
    EXPECT_EQ(db().book(r, nullptr), S::Booking::BOOKED) << db().error();
    EXPECT_EQ(tno_of(r), rules::SEATS_PER_FLIGHT + 1);

    // No number past the last.
    ASSERT_TRUE(db().add_passenger(rec(rules::LAST_TICKET, 3)));
    Passenger s = rec(0, 3, "NONE");
    left = filled_passenger();
    EXPECT_EQ(db().book(s, &left), S::Booking::NO_NUMBERS);
    EXPECT_EQ(bytes(left), bytes(rec(rules::LAST_TICKET, 3)));
    EXPECT_EQ(bytes(s), bytes(rec(0, 3, "NONE")));
    EXPECT_EQ(all().size(), full.size() + 2);
}

// A group is numbered in order and stored whole; the first record that
// finds no seat or no number is told and nothing is stored.
TEST_P(StoreContract, GroupIsStoredWholeOrRefusedAtItsFirstMiss) {
    put({rec(1, 1, "A")});
    std::vector<Passenger> group = {rec(0, 2, "G1"), rec(0, 1, "G2")};
    std::size_t at = 99;
    EXPECT_EQ(db().store_group(group, &at), S::Group::STORED) << db().error();
    no_failure();
    EXPECT_EQ(tno_of(group[0]), 2);
    EXPECT_EQ(tno_of(group[1]), 3);
    EXPECT_EQ(stored(), bytes(Ps{rec(1, 1, "A"), rec(2, 2, "G1"), rec(3, 1, "G2")}));

    // Flight 3 holds one seat less than a flight has: the second for it is
    // refused.
    std::vector<Passenger> many;
    for (int i = 0; i < rules::SEATS_PER_FLIGHT - 1; ++i)
        many.push_back(rec(0, 3));
    ASSERT_EQ(db().store_group(many, nullptr), S::Group::STORED) << db().error();
    const std::vector<std::string> before = stored();
    std::vector<Passenger> over = {rec(0, 2, "OK"), rec(0, 3, "LAST"), rec(0, 3, "OVER")};
    at = 99;
    EXPECT_EQ(db().store_group(over, &at), S::Group::FLIGHT_FULL);
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(stored(), before);

    // Numbers run out at the second.
    ASSERT_TRUE(db().add_passenger(rec(rules::LAST_TICKET - 1, 4)));
    std::vector<Passenger> late = {rec(0, 4, "L1"), rec(0, 4, "L2")};
    at = 99;
    EXPECT_EQ(db().store_group(late, &at), S::Group::NO_NUMBERS);
    EXPECT_EQ(at, 1u);
    EXPECT_EQ(all().size(), before.size() + 1);
}

// ---- removals ---------------------------------------------------------------

// Each removal takes every record of its key, keeps the others in order
// with zeros behind their terminators (also when there was none to take:
// NONE), and leaves the last record kept (or, when none is kept, the last
// record before); a cancellation of a ticket that changed keeps every byte.
TEST_P(StoreContract, RemovalsTakeEveryRecordOfTheirKey) {
    const Passenger a = rec(1, 1, "A"), b1 = rec(2, 2, "B"), c = rec(3, 1, "C"),
                    b2 = rec(2, 3, "B2");
    struct Case {
        const char* what;
        std::function<int(S&, Passenger*)> run;
        int want;
        std::vector<Passenger> kept;
        Passenger left;
    };
    const int removed = static_cast<int>(S::Removed::REMOVED);
    const int none = static_cast<int>(S::Removed::NONE);
    const std::vector<Case> cases = {
        {"ticket 2",
         [](S& s, Passenger* l) { return static_cast<int>(s.remove_ticket(2, l)); },
         removed,
         {cleaned(a), cleaned(c)},
         cleaned(c)},
        {"ticket 9",
         [](S& s, Passenger* l) { return static_cast<int>(s.remove_ticket(9, l)); },
         none,
         {cleaned(a), cleaned(b1), cleaned(c), cleaned(b2)},
         cleaned(b2)},
        {"flight 1",
         [](S& s, Passenger* l) { return static_cast<int>(s.remove_flight(1, l)); },
         removed,
         {cleaned(b1), cleaned(b2)},
         cleaned(b2)},
        {"flight 3",
         [](S& s, Passenger* l) { return static_cast<int>(s.remove_flight(3, l)); },
         removed,
         {cleaned(a), cleaned(b1), cleaned(c)},
         cleaned(c)},
        {"flight 7",
         [](S& s, Passenger* l) { return static_cast<int>(s.remove_flight(7, l)); },
         none,
         {cleaned(a), cleaned(b1), cleaned(c), cleaned(b2)},
         cleaned(b2)},
        {"shown 2",
         [b1](S& s, Passenger* l) { return static_cast<int>(s.remove_shown(2, b1, l)); },
         static_cast<int>(S::Cancel::REMOVED),
         {cleaned(a), cleaned(c)},
         cleaned(c)},
        {"shown 2 changed",
         [b2](S& s, Passenger* l) { return static_cast<int>(s.remove_shown(2, b2, l)); },
         static_cast<int>(S::Cancel::CHANGED),
         {a, b1, c, b2},
         filled_passenger()},
        {"shown 9",
         [a](S& s, Passenger* l) { return static_cast<int>(s.remove_shown(9, a, l)); },
         static_cast<int>(S::Cancel::CHANGED),
         {a, b1, c, b2},
         filled_passenger()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        put({a, b1, c, b2});
        Passenger left = filled_passenger();
        EXPECT_EQ(k.run(db(), &left), k.want) << db().error();
        no_failure();
        EXPECT_EQ(stored(), bytes(k.kept));
        // What a cancellation that changed nothing leaves is not promised.
        if (std::string(k.what).find("shown") == std::string::npos || k.want == removed) {
            EXPECT_EQ(bytes(left), bytes(k.left));
        }
        ASSERT_NE(db().remove_flight(1, nullptr), S::Removed::FAILED);
        ASSERT_NE(db().remove_flight(2, nullptr), S::Removed::FAILED);
        ASSERT_NE(db().remove_flight(3, nullptr), S::Removed::FAILED);
    }
    // Every record removed: the last record before is left.
    put({a, c});
    Passenger left = filled_passenger();
    EXPECT_EQ(db().remove_flight(1, &left), S::Removed::REMOVED);
    EXPECT_EQ(bytes(left), bytes(c));
    EXPECT_TRUE(stored().empty());
}

// ---- filling a store --------------------------------------------------------

// A store without passengers is filled whole (its flights replaced); one
// with passengers is left as it is; no flight data leaves none.
TEST_P(StoreContract, LoadFillsOnlyAStoreWithoutPassengers) {
    std::vector<Flight> two = default_flight_records();
    two.resize(2);
    const std::vector<Passenger> ps = {rec(1, 2, "A"), rec(2, 1, "B")};
    EXPECT_EQ(db().load(&two, store::source_of(ps), {}), S::Load::LOADED) << db().error();
    no_failure();
    std::vector<Flight> fs;
    EXPECT_EQ(db().flights(fs), Read::READ);
    EXPECT_EQ(bytes(fs), bytes(two));
    EXPECT_EQ(stored(), bytes(ps));
    EXPECT_EQ(db().create_flights(), S::Create::THERE);

    EXPECT_EQ(db().load(nullptr, store::source_of({}), {}), S::Load::NOT_EMPTY);
    EXPECT_EQ(stored(), bytes(ps));

    ASSERT_EQ(db().remove_flight(1, nullptr), S::Removed::REMOVED);
    ASSERT_EQ(db().remove_flight(2, nullptr), S::Removed::REMOVED);
    const std::vector<Flight> none;
    EXPECT_EQ(db().load(&none, store::source_of({}), {}), S::Load::LOADED) << db().error();
    EXPECT_EQ(db().flights(fs), Read::READ);
    EXPECT_TRUE(fs.empty());
    EXPECT_EQ(db().create_flights(), S::Create::THERE);

    EXPECT_EQ(db().load(nullptr, store::source_of({rec(1, 1)}), {}), S::Load::LOADED)
        << db().error();
    EXPECT_EQ(db().flights(fs), Read::MISSING) << db().error();
    EXPECT_EQ(db().create_flights(), S::Create::CREATED) << db().error();
    EXPECT_EQ(stored(), bytes(Ps{rec(1, 1)}));
    for (S::Part part : {S::Part::FLIGHTS, S::Part::PASSENGERS, S::Part::LEFTOVERS})
        EXPECT_TRUE(db().remnants(part).empty());
}

// ---- the journal ------------------------------------------------------------

using store::JournalEntry;
using store::Operation;

// Sets this process's origin for a test, and puts the one before back.
class OriginFor {
  public:
    OriginFor() : before_(store::origin()) {
        store::Origin o;
        o.who.user = "clerk";
        o.who.host = "counter-3";
        o.who.terminal = "/dev/pts/4";
        o.who.agent = "A7";
        o.program = "contract";
        o.command = "test";
        store::set_origin(o);
    }
    ~OriginFor() { store::set_origin(before_); }
    OriginFor(const OriginFor&) = delete;
    OriginFor& operator=(const OriginFor&) = delete;

  private:
    store::Origin before_;
};

std::int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every change writes one entry, in order, with who made it, what it did
// and the bytes of what it added or removed; a raw append writes none.
TEST_P(StoreContract, EveryChangeHasItsEntry) {
    const OriginFor origin;
    const std::int64_t start = now_us() - 1000000;
    EXPECT_EQ(db().create_flights(), S::Create::CREATED) << db().error();
    ASSERT_TRUE(db().add_passenger(rec(1, 1, "A")));
    Passenger booked = rec(0, 2, "B");
    ASSERT_EQ(db().book(booked, nullptr), S::Booking::BOOKED) << db().error();
    std::vector<Passenger> group = {rec(0, 3, "G1"), rec(0, 3, "G2")};
    ASSERT_EQ(db().store_group(group, nullptr), S::Group::STORED) << db().error();
    const Passenger shown = all()[1];
    ASSERT_EQ(db().remove_shown(2, shown, nullptr), S::Cancel::REMOVED) << db().error();
    ASSERT_EQ(db().remove_ticket(1, nullptr), S::Removed::REMOVED) << db().error();
    const std::vector<Passenger> on3 = all();
    ASSERT_EQ(db().remove_flight(3, nullptr), S::Removed::REMOVED) << db().error();
    ASSERT_EQ(db().remove_flight(9, nullptr), S::Removed::NONE) << db().error();
    const std::int64_t end = now_us() + 1000000;

    struct Want {
        Operation op;
        std::int16_t sno;
        std::vector<std::int16_t> tickets;
        std::vector<Passenger> added, removed;
        std::size_t flights_added;
    };
    const std::vector<Want> want = {
        {Operation::FIRST_FLIGHTS, 0, {}, {}, {}, 12},
        {Operation::BOOK, 2, {2}, {booked}, {}, 0},
        {Operation::IMPORT, -1, {3, 4}, group, {}, 0},
        {Operation::CANCEL, -1, {2}, {}, {shown}, 0},
        {Operation::CANCEL, -1, {1}, {}, {cleaned(rec(1, 1, "A"))}, 0},
        {Operation::DELETE_FLIGHT, 3, {3, 4}, {}, on3, 0},
        // A removal that found nothing to change has none.
    };
    const std::vector<JournalEntry> got = entries();
    ASSERT_EQ(got.size(), want.size());
    std::uint64_t seq = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const JournalEntry& e = got[i];
        EXPECT_EQ(e.operation, want[i].op);
        EXPECT_GT(e.seq, seq);
        seq = e.seq;
        EXPECT_GE(e.time_us, start);
        EXPECT_LE(e.time_us, end);
        EXPECT_EQ(e.who.user, "clerk");
        EXPECT_EQ(e.who.host, "counter-3");
        EXPECT_EQ(e.who.agent, "A7");
        EXPECT_EQ(e.program, "contract");
        EXPECT_EQ(e.command, "test");
        if (GetParam() == Kind::PG) {
            EXPECT_NE(e.who.role, "");
        }
        if (want[i].sno >= 0) {
            EXPECT_EQ(e.sno, want[i].sno);
        }
        EXPECT_EQ(e.tickets, want[i].tickets);
        EXPECT_EQ(bytes(e.added), bytes(want[i].added));
        EXPECT_EQ(e.flights_added.size(), want[i].flights_added);
        std::vector<Flight> flights = default_flight_records();
        flights.resize(want[i].flights_added);
        EXPECT_EQ(bytes(e.flights_added), bytes(flights));
    }
    // What a removal took, as it was stored (the ones on flight 3 only).
    std::vector<Passenger> on3_only;
    for (const Passenger& p : on3) {
        PASSANGER r;
        std::memcpy(static_cast<void*>(&r), p.bytes, sizeof p.bytes);
        if (r.slno == 3)
            on3_only.push_back(p);
    }
    EXPECT_EQ(bytes(got[3].removed), bytes(Ps{shown}));
    EXPECT_EQ(bytes(got[5].removed), bytes(on3_only));
}

// An undo puts back a cancellation's or a deletion's records with their
// numbers, cancels a booking while it is unchanged, writes its own entry,
// and refuses, changing nothing, what can no longer be put back.
TEST_P(StoreContract, UndoPutsBackOrRefusesChangingNothing) {
    const OriginFor origin;
    put({rec(1, 1, "A"), rec(2, 2, "B"), rec(3, 2, "C")});
    ASSERT_EQ(db().remove_ticket(2, nullptr), S::Removed::REMOVED);
    ASSERT_EQ(db().remove_flight(1, nullptr), S::Removed::REMOVED);
    // Without bytes behind its texts: a removal clears them in the records
    // it keeps, and the undo of a booking asks for the record as booked.
    Passenger booked = cleaned(rec(0, 4, "D"));
    ASSERT_EQ(db().book(booked, nullptr), S::Booking::BOOKED);
    std::vector<Passenger> group = {rec(0, 5, "G")};
    ASSERT_EQ(db().store_group(group, nullptr), S::Group::STORED);
    std::vector<JournalEntry> got = entries();
    ASSERT_GE(got.size(), 4u);
    const std::uint64_t cancel = got[got.size() - 4].seq, deletion = got[got.size() - 3].seq,
                        booking = got[got.size() - 2].seq, import = got.back().seq;
    std::string why;

    // Refusals first: nothing changes, no entry is written.
    ASSERT_TRUE(db().add_passenger(rec(2, 6, "TAKES TWO")));
    const auto refused = [&](std::uint64_t seq, S::Undo want, const char* says) {
        SCOPED_TRACE(seq);
        const std::vector<std::string> before = stored();
        const std::size_t entries_before = entries().size();
        why.clear();
        EXPECT_EQ(db().undo(seq, why), want) << db().error();
        no_failure();
        if (says) {
            EXPECT_NE(why.find(says), std::string::npos) << why;
        }
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(entries().size(), entries_before);
    };
    refused(cancel, S::Undo::TAKEN, "2");
    refused(import, S::Undo::NOT_UNDOABLE, nullptr);
    refused(import + 1000, S::Undo::NO_ENTRY, nullptr);
    ASSERT_EQ(db().remove_ticket(2, nullptr), S::Removed::REMOVED);

    // Flight 1 full meanwhile: the deletion cannot come back.
    std::vector<Passenger> full(rules::SEATS_PER_FLIGHT, rec(0, 1, "F"));
    ASSERT_EQ(db().store_group(full, nullptr), S::Group::STORED);
    refused(deletion, S::Undo::FLIGHT_FULL, "1");
    ASSERT_EQ(db().remove_flight(1, nullptr), S::Removed::REMOVED);

    // Now each is put back.
    const std::size_t n = entries().size();
    why.clear();
    EXPECT_EQ(db().undo(cancel, why), S::Undo::UNDONE) << db().error() << why;
    EXPECT_EQ(db().undo(deletion, why), S::Undo::UNDONE) << db().error() << why;
    EXPECT_EQ(db().undo(booking, why), S::Undo::UNDONE) << db().error() << why;
    no_failure();
    std::vector<std::string> now = stored();
    std::sort(now.begin(), now.end());
    std::vector<std::string> want = bytes(Ps{cleaned(rec(1, 1, "A")), cleaned(rec(2, 2, "B")),
                                             cleaned(rec(3, 2, "C")), cleaned(group[0])});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(now, want);
    got = entries();
    ASSERT_EQ(got.size(), n + 3);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(got[n + i].operation, Operation::UNDO);
    EXPECT_EQ(got[n].refers, cancel);
    EXPECT_EQ(got[n + 1].refers, deletion);
    EXPECT_EQ(got[n + 2].refers, booking);
    EXPECT_EQ(bytes(got[n + 2].removed), bytes(Ps{booked}));

    // Once only; an undo is no change to undo.
    refused(cancel, S::Undo::ALREADY, nullptr);
    refused(got[n].seq, S::Undo::NOT_UNDOABLE, nullptr);
    // The records put back went last: the next booking gets the number
    // after the highest, not one a record carries.
    Passenger next = rec(0, 7, "NEXT");
    ASSERT_EQ(db().book(next, nullptr), S::Booking::BOOKED);
    EXPECT_EQ(tno_of(next), 6);
}

// A booking changed or gone since is not cancelled by its undo.
TEST_P(StoreContract, UndoOfABookingChangedSinceIsRefused) {
    const OriginFor origin;
    put({});
    Passenger booked = rec(0, 2, "B");
    ASSERT_EQ(db().book(booked, nullptr), S::Booking::BOOKED);
    const std::vector<JournalEntry> made = entries();
    ASSERT_FALSE(made.empty());
    const std::uint64_t booking = made.back().seq;
    ASSERT_EQ(db().remove_ticket(tno_of(booked), nullptr), S::Removed::REMOVED);
    ASSERT_TRUE(db().add_passenger(rec(tno_of(booked), 2, "OTHER")));
    std::string why;
    EXPECT_EQ(db().undo(booking, why), S::Undo::CHANGED);
    EXPECT_EQ(stored(), bytes(Ps{rec(tno_of(booked), 2, "OTHER")}));
}

// A prune takes away the entries before its time and says so in its own
// entry; the rest keep their numbers.
TEST_P(StoreContract, PruneTakesAwayOlderEntriesAndSaysSo) {
    const OriginFor origin;
    put({});
    Passenger p = rec(0, 1, "A");
    ASSERT_EQ(db().book(p, nullptr), S::Booking::BOOKED);
    const std::vector<JournalEntry> before = entries();
    ASSERT_GE(before.size(), 2u);
    std::uint64_t removed = 99;
    ASSERT_EQ(db().prune_before(before.back().time_us, removed), S::Prune::PRUNED) << db().error();
    no_failure();
    EXPECT_EQ(removed, before.size() - 1);
    std::vector<JournalEntry> after = entries();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].seq, before.back().seq);
    EXPECT_EQ(after[1].operation, Operation::PRUNE);
    EXPECT_EQ(after[1].refers, before.back().seq);
    EXPECT_GT(after[1].seq, before.back().seq);
    std::string why;
    EXPECT_EQ(db().undo(before[0].seq, why), S::Undo::NO_ENTRY);

    ASSERT_EQ(db().prune_before(0, removed), S::Prune::PRUNED);
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(entries().size(), 3u);
}

// A fill carries another store's journal: its entries follow this store's
// own, numbered on (an undo still naming the entry it put back), and the
// fill's own entry follows them.
TEST_P(StoreContract, LoadCarriesTheHistory) {
    const OriginFor origin;
    EXPECT_EQ(db().create_flights(), S::Create::CREATED);
    const std::vector<JournalEntry> first = entries();
    ASSERT_EQ(first.size(), 1u);
    const std::uint64_t own = first.back().seq;
    JournalEntry booking, undo;
    booking.seq = 40;
    booking.time_us = 1798761600000000;
    booking.operation = Operation::BOOK;
    booking.who.user = "elsewhere";
    booking.sno = 2;
    booking.tickets = {7};
    booking.added = {rec(7, 2, "OLD")};
    undo = booking;
    undo.seq = 41;
    undo.operation = Operation::UNDO;
    undo.refers = 40;
    undo.added.clear();
    undo.removed = {rec(7, 2, "OLD")};
    const std::vector<Passenger> ps = {rec(1, 1, "A")};
    ASSERT_EQ(db().load(nullptr, store::source_of(ps), {booking, undo}), S::Load::LOADED)
        << db().error();
    const std::vector<JournalEntry> got = entries();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1].seq, own + 1);
    EXPECT_EQ(got[1].who.user, "elsewhere");
    EXPECT_EQ(got[1].time_us, booking.time_us);
    EXPECT_EQ(bytes(got[1].added), bytes(booking.added));
    EXPECT_EQ(got[2].operation, Operation::UNDO);
    EXPECT_EQ(got[2].refers, own + 1);
    EXPECT_EQ(got[3].operation, Operation::COPY);
    EXPECT_EQ(got[3].who.user, "clerk");
}

// ---- failures ---------------------------------------------------------------

// The changes of a store, each made so that it would change the store
// put() made ({1, 1, "A"}, {2, 2, "B"}): true when it failed as a failure
// must, leaving the record it was given as it was.
struct Change {
    const char* what;
    std::function<bool(S&)> failed;
};
std::vector<Change> changes() {
    return {
        {store::op::ADD_PASSENGER, [](S& s) { return !s.add_passenger(rec(3, 1)); }},
        {store::op::ADD_FLIGHT, [](S& s) { return !s.add_flight(Flight{}); }},
        {store::op::BOOK,
         [](S& s) {
             Passenger p = rec(0, 1, "NEW");
             return s.book(p, nullptr) == S::Booking::NOT_SAVED &&
                    bytes(p) == bytes(rec(0, 1, "NEW"));
         }},
        {store::op::REMOVE_TICKET,
         [](S& s) { return s.remove_ticket(1, nullptr) == S::Removed::FAILED; }},
        {store::op::REMOVE_SHOWN,
         [](S& s) { return s.remove_shown(1, rec(1, 1, "A"), nullptr) == S::Cancel::FAILED; }},
        {store::op::REMOVE_FLIGHT,
         [](S& s) { return s.remove_flight(2, nullptr) == S::Removed::FAILED; }},
        {store::op::STORE_GROUP,
         [](S& s) {
             std::vector<Passenger> g = {rec(0, 1)};
             return s.store_group(g, nullptr) == S::Group::FAILED;
         }},
    };
}

// Every change fails, storing nothing, while another copy holds the lock
// past the bound (shortened here), as BUSY, told why and told to the sink
// once; the next operation clears it.
TEST_P(StoreContract, ALockHeldElsewhereFailsAsBusy) {
    put({rec(1, 1, "A"), rec(2, 2, "B")});
    const std::vector<std::string> before = stored();
    for (const Change& c : changes()) {
        SCOPED_TRACE(c.what);
        {
            const auto held = backend().hold_lock();
            KeptSink sink;
            store::FailureSink* before_sink = store::install_sink(&sink);
            EXPECT_TRUE(c.failed(db()));
            store::install_sink(before_sink);
            EXPECT_EQ(sink.told, std::vector<std::string>{c.what});
            EXPECT_EQ(db().failure(), Failure::BUSY) << db().error();
            EXPECT_NE(db().error(), "");
        }
        EXPECT_EQ(stored(), before);
        no_failure();
    }
}

// A change whose write fails stores nothing, says why, as IO, and is told
// to the sink once, as itself.
TEST_P(StoreContract, AFailedWriteStoresNothing) {
    put({rec(1, 1, "A"), rec(2, 2, "B")});
    const std::vector<std::string> before = stored();
    const std::size_t journal_before = entries().size();
    for (const Change& c : changes()) {
        SCOPED_TRACE(c.what);
        {
            const auto fault = backend().fail_writes();
            KeptSink sink;
            store::FailureSink* before_sink = store::install_sink(&sink);
            EXPECT_TRUE(c.failed(db()));
            store::install_sink(before_sink);
            EXPECT_EQ(sink.told, std::vector<std::string>{c.what});
            EXPECT_EQ(db().failure(), Failure::IO) << db().error();
            EXPECT_NE(db().error(), "");
        }
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(entries().size(), journal_before) << "an entry for a change not made";
        std::vector<Flight> fs;
        EXPECT_EQ(db().flights(fs), Read::READ);
        EXPECT_EQ(bytes(fs), bytes(default_flight_records()));
        no_failure();
    }
}

// A fill whose write fails leaves the store as it was, says why, as IO,
// and is told once, as itself.
TEST_P(StoreContract, AFailedLoadLeavesTheStoreAsItWas) {
    put({});
    std::vector<Flight> two = default_flight_records();
    two.resize(2);
    {
        const auto fault = backend().fail_writes();
        KeptSink sink;
        store::FailureSink* before_sink = store::install_sink(&sink);
        EXPECT_EQ(db().load(&two, store::source_of({rec(1, 1, "A")}), {}), S::Load::FAILED);
        store::install_sink(before_sink);
        EXPECT_EQ(sink.told, std::vector<std::string>{store::op::LOAD});
        EXPECT_EQ(db().failure(), Failure::IO) << db().error();
        EXPECT_NE(db().error(), "");
    }
    EXPECT_TRUE(stored().empty());
    std::vector<Flight> fs;
    EXPECT_EQ(db().flights(fs), Read::READ);
    EXPECT_EQ(bytes(fs), bytes(default_flight_records()));
    no_failure();
}

// The passengers of a fill come from a walk in blocks, run once, and are
// stored in the order given; a walk that fails part way, after blocks were
// given, leaves the store as it was (the flights too) and is told once.
TEST_P(StoreContract, AFillTakesItsPassengersFromOneWalkAllOrNothing) {
    put({});
    std::vector<Flight> two = default_flight_records();
    two.resize(2);
    // 3 blocks of 5000 records, numbers 1 to 15000 in turn on flights 1 and 2.
    Ps all;
    for (int i = 0; i < 15000; ++i) {
        const std::string name = "P" + std::to_string(i);
        all.push_back(rec(static_cast<std::int16_t>(i + 1), static_cast<std::int16_t>(i % 2 + 1),
                          name.c_str()));
    }
    const auto walk = [&all](Read end, int* runs) {
        return [&all, end, runs](const store::PassengerVisit& visit) {
            ++*runs;
            for (std::size_t at = 0; at < all.size(); at += 5000)
                if (!visit(all.data() + at, 5000))
                    break;
            return end;
        };
    };
    int runs = 0;
    {
        KeptSink sink;
        store::FailureSink* before_sink = store::install_sink(&sink);
        EXPECT_EQ(db().load(&two, walk(Read::FAILED, &runs), {}), S::Load::FAILED);
        store::install_sink(before_sink);
        EXPECT_EQ(sink.told, std::vector<std::string>{store::op::LOAD});
        EXPECT_EQ(db().failure(), Failure::IO);
        EXPECT_NE(db().error(), "");
    }
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(stored().empty());
    std::vector<Flight> fs;
    EXPECT_EQ(db().flights(fs), Read::READ);
    EXPECT_EQ(bytes(fs), bytes(default_flight_records()));

    runs = 0;
    EXPECT_EQ(db().load(&two, walk(Read::READ, &runs), {}), S::Load::LOADED) << db().error();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(stored(), bytes(all));
    EXPECT_EQ(db().flights(fs), Read::READ);
    EXPECT_EQ(bytes(fs), bytes(two));
    no_failure();
}

// A read that fails says so, says why, is counted, and is told to the
// sink once, as itself.
TEST_P(StoreContract, AFailedReadIsToldAndCounted) {
    put({rec(1, 1, "A"), rec(2, 2, "B")});
    struct Case {
        const char* what;
        std::function<bool(S&)> failed;
    };
    const std::vector<Case> cases = {
        {store::op::FLIGHTS,
         [](S& s) {
             std::vector<Flight> fs;
             return s.flights(fs) == Read::FAILED;
         }},
        {store::op::PASSENGERS,
         [](S& s) {
             return s.passengers([](const Passenger*, std::size_t) { return true; }) ==
                    Read::FAILED;
         }},
        {store::op::LAST_TICKETNO,
         [](S& s) {
             Read how = Read::READ;
             s.last_ticketno(nullptr, &how);
             return how == Read::FAILED;
         }},
        {store::op::SEATS,
         [](S& s) {
             Read how = Read::READ;
             s.seats(1, nullptr, &how);
             return how == Read::FAILED;
         }},
        {store::op::NEXT_TICKETNO,
         [](S& s) {
             Read how = Read::READ;
             s.next_ticketno(nullptr, &how);
             return how == Read::FAILED;
         }},
        {store::op::FIRST_OF,
         [](S& s) {
             Passenger p;
             return s.first_of(1, p) == S::Found::FAILED;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned long counted = db().read_failures();
        {
            const auto fault = backend().fail_reads();
            KeptSink sink;
            store::FailureSink* before_sink = store::install_sink(&sink);
            EXPECT_TRUE(c.failed(db()));
            store::install_sink(before_sink);
            EXPECT_EQ(sink.told, std::vector<std::string>{c.what});
            EXPECT_EQ(db().failure(), Failure::IO) << db().error();
            EXPECT_NE(db().error(), "");
        }
        EXPECT_GT(db().read_failures(), counted);
        EXPECT_EQ(db().last_ticketno(nullptr), 2);
        no_failure();
    }
}

INSTANTIATE_TEST_SUITE_P(, StoreContract, ::testing::Values(Kind::FILES, Kind::PG),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                             return param.param == Kind::FILES ? "files" : "pg";
                         });

} // namespace
