// The passenger-file operations that look again under the data lock, so that
// several counters can book and cancel on one set of files.
#include "store/store.h"
#include "tests/fixtures.h"
#include "tests/support/admission_cases.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <unistd.h>

namespace {

using Counters = InTempDir;

// A file of records with these ticket numbers, all of flight 1.
std::string numbered(std::initializer_list<int> tnos) {
    std::vector<PASSANGER> v;
    for (int t : tnos)
        v.push_back(passenger(static_cast<std::int16_t>(t), 1));
    return records(v);
}

// `n` records of flight `sno`, numbered from `first`.
std::vector<PASSANGER> of_flight(int n, std::int16_t sno, int first) {
    std::vector<PASSANGER> v;
    for (int i = 0; i < n; ++i)
        v.push_back(passenger(static_cast<std::int16_t>(first + i), sno));
    return v;
}

PASSANGER last_record(const std::string& file) {
    PASSANGER p;
    file.copy(reinterpret_cast<char*>(&p), PASSENGER_SIZE, file.size() - PASSENGER_SIZE);
    return p;
}

// What an object holds before an operation, every byte set.
PASSANGER filled() {
    PASSANGER p;
    std::memset(static_cast<void*>(&p), 0x5A, sizeof p);
    return p;
}

// A file interface on which no lock can be had.
struct NoLock : fio::Sys {
    int flock(int, int) override {
        errno = ENOLCK;
        return -1;
    }
};

TEST_F(Counters, NextTicketNumberIsNeverOneTheFileHolds) {
    struct Case {
        const char* what;
        bool missing;
        std::string file;
        int next;
    } cases[] = {
        {"no file", true, "", 1},
        {"empty file", false, "", 1},
        {"ascending", false, numbered({1, 2, 3}), 4},
        {"after the last, not the highest", false, numbered({9, 4}), 5},
        {"after cancellations", false, numbered({5, 100, 9}), 10},
        {"out of order: the last + 1 is taken", false, numbered({2, 1}), 3},
        {"taken further back: the highest + 1", false, numbered({3, 7, 20, 6}), 21},
        {"the highest is the last number", false, numbered({3, 7, 32767, 6}), 32768},
        {"the last is the last number", false, numbered({1, 32767}), 32768},
        {"up to the last number", false, numbered({32766}), 32767},
        // Never below 1: numbers below it come from files made elsewhere.
        {"negative", false, numbered({-5}), 1},
        {"negative, the last + 1 taken", false, numbered({-3, -4}), 1},
        {"after -1, not 0", false, numbered({-1}), 1},
        {"after -1, the highest + 1", false, numbered({5, -1}), 6},
        {"after 0", false, numbered({0}), 1},
        {"wrapped past the last number: none left", false, numbered({32766, 32767, -32768}), 32768},
        {"a trailing piece is no record", false,
         numbered({9}) + bytes_of(passenger(20, 1)).substr(0, 69), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink("PASS.DAT");
        if (!c.missing)
            write_file("PASS.DAT", c.file);
        PASSANGER p = filled(), q = filled();
        EXPECT_EQ(p.NEXT_TICKETNO(), c.next);
        // The object ends as after LAST_TICKETNO.
        q.LAST_TICKETNO();
        EXPECT_EQ(bytes_of(p), bytes_of(q));
        EXPECT_EQ(file_exists("PASS.DAT"), !c.missing);
    }
}

TEST_F(Counters, BookingNumbersAndCountsAgainWhenItStores) {
    using B = store::Store::Booking;
    std::vector<PASSANGER> full = of_flight(250, 7, 1), nearly = of_flight(249, 7, 1);
    nearly.push_back(passenger(250, 3)); // other flights take no seat of flight 7
    struct Case {
        const char* what;
        std::string file;
        std::int16_t shown; // the number on the screen
        B want;
        std::int16_t stored;
    } cases[] = {
        {"empty file", "", 1, B::BOOKED, 1},
        {"the number shown", numbered({1, 2}), 3, B::BOOKED, 3},
        {"taken meanwhile", numbered({1, 2, 3}), 3, B::BOOKED, 4},
        {"given back meanwhile", numbered({1}), 3, B::BOOKED, 2},
        {"out of order", numbered({5, 4}), 5, B::BOOKED, 6},
        {"the last seat", records(nearly), 251, B::BOOKED, 251},
        {"taken meanwhile: full", records(full), 251, B::FLIGHT_FULL, 251},
        {"another flight full", records(of_flight(250, 3, 1)), 251, B::BOOKED, 251},
        {"no number left", numbered({1, 32767}), 32767, B::NO_NUMBERS, 32767},
        {"full and no number left", records(full) + numbered({32767}), 32767, B::NO_NUMBERS, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("PASS.DAT", c.file);
        PASSANGER p;
        std::int16_t tno = c.shown;
        EXPECT_EQ(p.BOOK(tno, 7, "NEW NAME", "NEW ADDRESS", 33, 'F', 'X'), c.want);
        EXPECT_EQ(tno, c.stored);
        const std::string now = read_file("PASS.DAT");
        if (c.want != B::BOOKED) {
            EXPECT_EQ(now, c.file);
            continue;
        }
        ASSERT_EQ(now.size(), c.file.size() + PASSENGER_SIZE);
        EXPECT_EQ(now.substr(0, c.file.size()), c.file);
        const PASSANGER r = last_record(now);
        EXPECT_EQ(r.ticketno, c.stored);
        EXPECT_EQ(r.slno, 7);
        EXPECT_STREQ(r.name, "NEW NAME");
        EXPECT_STREQ(r.address, "NEW ADDRESS");
        EXPECT_EQ(r.age, 33);
        EXPECT_EQ(r.sex, 'F');
        EXPECT_EQ(r.Class, 'X');
    }
}

// The admission of one booking: the numbers first, then the seats, which
// are counted only when a number is left; and of a group, booking by
// booking after the ones before it.
TEST(Admission, NumbersFirstThenSeats) {
    using A = rules::Admission;
    const int last = rules::LAST_TICKET, seats = rules::SEATS_PER_FLIGHT;
    const struct {
        int next;
        long long taken;
        A want;
    } one[] = {
        {1, 0, A::ADMITTED},
        {last, seats - 1, A::ADMITTED},
        {last + 1, 0, A::NO_NUMBERS},
        {1, seats, A::FLIGHT_FULL},
        {last + 1, seats, A::NO_NUMBERS},
        {1, seats + 1, A::FLIGHT_FULL},
    };
    for (const auto& c : one) {
        SCOPED_TRACE(std::to_string(c.next) + " " + std::to_string(c.taken));
        EXPECT_EQ(rules::admit(c.next, c.taken), c.want);
        int counted = 0;
        EXPECT_EQ(rules::admit(c.next, [&] { return ++counted, c.taken; }), c.want);
        EXPECT_EQ(counted, c.next > last ? 0 : 1);
    }

    // A group of flights 1, 2, 1 after records whose last number is `last`
    // and which take `taken` seats of flight 1 and none of flight 2.
    const struct {
        std::int16_t last;
        long long taken;
        A want;
        std::size_t at;
        std::vector<std::int16_t> numbers; // given to the bookings admitted
        int counts;                        // flights counted
    } group[] = {
        {0, 0, A::ADMITTED, 0, {1, 2, 3}, 2},
        {5, seats - 2, A::ADMITTED, 0, {6, 7, 8}, 2},
        {5, seats - 1, A::FLIGHT_FULL, 2, {6, 7}, 2},
        {5, seats, A::FLIGHT_FULL, 0, {}, 1},
        {static_cast<std::int16_t>(last - 2), 0, A::NO_NUMBERS, 2, {32766, 32767}, 2},
        {static_cast<std::int16_t>(last - 2), seats - 1, A::NO_NUMBERS, 2, {32766, 32767}, 2},
        {rules::LAST_TICKET, seats, A::NO_NUMBERS, 0, {}, 0},
    };
    const std::vector<std::int16_t> snos = {1, 2, 1};
    for (const auto& c : group) {
        SCOPED_TRACE(std::to_string(c.last) + " " + std::to_string(c.taken));
        rules::Numbers numbers;
        if (c.last)
            numbers.add(c.last);
        std::vector<std::int16_t> given;
        int counts = 0;
        const rules::GroupAdmission got = rules::admit_group(
            snos.size(), numbers, [&](std::size_t k) { return snos[k]; },
            [&](std::int16_t sno) { return ++counts, sno == 1 ? c.taken : 0; },
            [&](std::size_t k, std::int16_t tno) {
                EXPECT_EQ(k, given.size());
                given.push_back(tno);
            });
        EXPECT_FALSE(got.stopped);
        EXPECT_EQ(got.admission, c.want);
        if (c.want != A::ADMITTED) {
            EXPECT_EQ(got.at, c.at);
        }
        EXPECT_EQ(given, c.numbers);
        EXPECT_EQ(counts, c.counts);
    }

    // A count that cannot be had stops the group.
    rules::Numbers numbers;
    const rules::GroupAdmission got = rules::admit_group(
        2, numbers, [](std::size_t k) { return static_cast<std::int16_t>(k + 1); },
        [](std::int16_t sno) { return sno == 2 ? -1 : 0; }, [](std::size_t, std::int16_t) {});
    EXPECT_TRUE(got.stopped);
    EXPECT_EQ(got.at, 1u);
}

// A group is admitted booking by booking as one booking is: a booking that
// meets both limits is refused for the numbers, as on PostgreSQL.
TEST_F(Counters, AGroupIsRefusedByTheAdmissionRule) {
    for (const GroupAdmissionCase& c : group_admission_cases()) {
        SCOPED_TRACE(c.what);
        write_file("PASS.DAT", records(c.there));
        std::vector<store::Passenger> group;
        for (std::int16_t sno : c.snos) {
            const PASSANGER p = passenger(0, sno);
            group.emplace_back();
            std::memcpy(group.back().bytes, static_cast<const void*>(&p), PASSENGER_SIZE);
        }
        const std::vector<store::Passenger> sent = group;
        std::size_t at = 99;
        const store::Store::Group got = store::current().store_group(group, &at);
        EXPECT_EQ(got, c.want == rules::Admission::NO_NUMBERS ? store::Store::Group::NO_NUMBERS
                                                              : store::Store::Group::FLIGHT_FULL);
        EXPECT_EQ(at, c.at);
        EXPECT_EQ(read_file("PASS.DAT"), records(c.there));
        for (std::size_t k = 0; k < group.size(); ++k)
            EXPECT_EQ(std::memcmp(group[k].bytes, sent[k].bytes, PASSENGER_SIZE), 0) << k;
    }
}

TEST_F(Counters, ACancellationRemovesOnlyTheRecordShown) {
    const PASSANGER a = asha(), b = bob(5), c = chitra();
    // Ticket 2 again, booked by another counter after b was cancelled.
    const PASSANGER again = passenger(2, 5, "DEV", 'X', "12 HILL ROAD", 'M', 41);
    // The same fields, other bytes behind a terminator.
    PASSANGER spare = b;
    spare.name[20] = 'Q';
    using C = store::Store::Cancel;
    struct Case {
        const char* what;
        bool missing;
        std::string file;
        store::Store::Cancel want;
        std::string after;
    } cases[] = {
        {"unchanged", false, records({a, b, c}), C::REMOVED, records({a, c})},
        {"others changed", false, records({a, b}), C::REMOVED, records({a})},
        {"with a duplicate", false, records({b, a, again}), C::REMOVED, records({a})},
        {"cancelled meanwhile", false, records({a, c}), C::CHANGED, records({a, c})},
        {"cancelled and rebooked", false, records({a, c, again}), C::CHANGED,
         records({a, c, again})},
        {"another first record", false, records({again, a, b}), C::CHANGED, records({again, a, b})},
        {"other spare bytes", false, records({a, spare}), C::CHANGED, records({a, spare})},
        {"no file", true, "", C::CHANGED, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ::unlink("PASS.DAT");
        if (!k.missing)
            write_file("PASS.DAT", k.file);
        PASSANGER p = filled();
        EXPECT_EQ(p.DELETE_SHOWN(2, b), k.want);
        EXPECT_EQ(file_exists("PASS.DAT"), !k.missing);
        EXPECT_EQ(read_file("PASS.DAT"), k.after);
    }
}

// Runs `op` on a passenger file holding `prior`: once with no lock to be
// had, then with each file call in turn failing, or coming up short.  `op`
// returns true when it reported a failure; each such run must leave `prior`
// as it was, and some must come.
void each_failure(const std::string& prior, const std::function<bool()>& op) {
    {
        NoLock nolock;
        UseSys use(&nolock);
        write_file("PASS.DAT", prior);
        EXPECT_TRUE(op()) << "without the lock";
        EXPECT_EQ(read_file("PASS.DAT"), prior);
    }
    int failures[2] = {0, 0}; // calls failed, calls short
    each_fault([&](FaultySys& faulty) {
        write_file("PASS.DAT", prior);
        bool failed;
        {
            UseSys use(&faulty);
            failed = op();
        }
        if (failed) {
            ++failures[faulty.short_io];
            EXPECT_EQ(read_file("PASS.DAT"), prior);
        }
    });
    EXPECT_GT(failures[0], 0);
    EXPECT_GT(failures[1], 0);
}

TEST_F(Counters, AnOperationThatCannotLookAgainChangesNothing) {
    // Ticket 1 is taken and the last record's: only a whole scan finds 4.
    const PASSANGER a = passenger(1, 1, "ASHA"), b = passenger(2, 5, "BOB");
    const PASSANGER c = passenger(3, 3, "CHITRA");
    const std::string prior = records({a, b, c});
    {
        SCOPED_TRACE("booking");
        each_failure(prior, [&] {
            PASSANGER p;
            std::int16_t tno = 1;
            const store::Store::Booking got = p.BOOK(tno, 7, "NEW", "ADDR", 20, 'M', 'E');
            if (got == store::Store::Booking::NOT_SAVED) {
                EXPECT_EQ(tno, 1);
                return true;
            }
            // Never a number from a scan cut short.
            EXPECT_EQ(got, store::Store::Booking::BOOKED);
            EXPECT_EQ(tno, 4);
            const std::string now = read_file("PASS.DAT");
            EXPECT_EQ(now.size(), prior.size() + PASSENGER_SIZE);
            EXPECT_EQ(last_record(now).ticketno, 4);
            return false;
        });
    }
    {
        SCOPED_TRACE("cancellation");
        each_failure(prior, [&] {
            PASSANGER p;
            const store::Store::Cancel got = p.DELETE_SHOWN(2, b);
            // A file that could not be read is not a ticket changed elsewhere.
            if (got == store::Store::Cancel::FAILED)
                return true;
            EXPECT_EQ(got, store::Store::Cancel::REMOVED);
            EXPECT_EQ(read_file("PASS.DAT"), records({a, c}));
            return false;
        });
    }
}

} // namespace
