/*
 * Checks how PASSANGER reads, appends and deletes records in PASS.DAT, byte for byte, and what is
 * left on disk when a system call fails, is refused or is cut short. The larger tests are tables:
 * put_state lays down a file, the operation runs on an object preset by sentinel(), and then the
 * result, the object's bytes and the files are compared. The object matters because scans read
 * records straight over it. Failures come from classes derived from fio::Sys, which a UseSys
 * object puts in place for its scope.
 */
#include "tests/fixtures.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <unistd.h>

namespace {

using PassengerFile = InTempDir;

// A file's contents, or nothing when it does not exist.
using State = std::optional<std::string>;

// A missing file and an empty one are different states, nullopt and "". The deletion tests rely on
// this, since deleting from a missing file is expected to leave an empty one.
State state(const char* path) {
    if (!file_exists(path))
        return std::nullopt;
    return read_file(path);
}

// The old file goes first in either case, so that nullopt really leaves no file behind from the
// case before.
void put_state(const char* path, const State& s) {
    ::unlink(path);
    if (s)
        write_file(path, *s);
}

// Sizes are enough for a message; the records hold zeros and control characters that would garble
// it.
std::string show(const State& s) {
    return s ? std::to_string(s->size()) + " bytes" : std::string("missing");
}

// Compares two files' states, telling sizes and the first differing byte
// rather than printing whole files.
::testing::AssertionResult same(const State& got, const State& want) {
    if (got == want)
        return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure() << "got " << show(got) << ", want " << show(want);
    if (got && want) {
        // When one file is the beginning of the other, i stops at the shorter size: 140 bytes
        // against the same 140 and 30 more gives byte 140.
        std::size_t i = 0;
        while (i < got->size() && i < want->size() && (*got)[i] == (*want)[i])
            ++i;
        r << ", first difference at byte " << i;
    }
    return r;
}

// Flight 2 has ANNA and CARL, flight 5 only BEN, so deleting ticket 2 and deleting flight 5 must
// leave the same file.
PASSANGER rec_a() { return passenger(1, 2, "ANNA", 'E', "ONE STREET", 'F', 31); }
PASSANGER rec_b() { return passenger(2, 5, "BEN", 'X', "TWO STREET", 'M', 42); }
PASSANGER rec_c() { return passenger(3, 2, "CARL", 'E', "THREE STREET", 'M', 53); }

// Records whose numbers and texts hold the bytes 10, 13 and 26.
PASSANGER odd(std::int16_t tno, std::int16_t age) {
    // The ticket number serves as the flight number too, which puts these bytes into more fields.
    // DOS text mode translates 13 10 and ends a file at 26, so the records come back whole only
    // when the file is handled as raw bytes.
    return passenger(tno, tno, "L\nF\rS\x1a", 'E', "\x1a\r\n", 'F', age);
}

// What an object holds before a test runs an operation on it: every byte
// set, the bytes behind the terminators included, so that any byte an
// operation changes shows.
PASSANGER sentinel() {
    // strcpy writes the text and one zero, so the rest of both fields keeps 0x7E and an operation
    // that wrote only as far as a terminator would show.
    PASSANGER p = filled<PASSANGER>(0x7E);
    std::strcpy(p.name, "SENTINEL");
    std::strcpy(p.address, "NOWHERE");
    return p;
}

// The first 30 bytes of a record cut short by a crash.
std::string piece() { return bytes_of(passenger(4, 2, "TORN", 'X', "CUT", 'F', 20)).substr(0, 30); }

// Replaces as many bytes as tail has, so the length stays that of a record. With piece(), bytes 0
// to 29 change and bytes 30 to 69 stay, the ticket number at byte 68 among them.
std::string overlay(std::string object, const std::string& tail) {
    return object.replace(0, tail.size(), tail);
}

// A scan leaves in the object whatever it read last: the matching record when it stops at one, the
// end of the file otherwise, and the untouched sentinel when there was nothing to read. The object
// column of the table states this case by case.
TEST_F(PassengerFile, ScansReadWholeRecordsOverTheObject) {
    const std::string abc = records({rec_a(), rec_b(), rec_c()});
    const std::string a = bytes_of(rec_a()), b = bytes_of(rec_b()), c = bytes_of(rec_c());
    const std::string s = bytes_of(sentinel());
    // Ticket 5 is there twice under different names, since the number alone would not tell which
    // of the two a scan stopped at.
    const std::string dups =
        records({passenger(5, 1, "FIRST"), passenger(5, 1, "SECOND"), passenger(6, 1, "THIRD")});
    const std::string odds = records({odd(10, 13), odd(13, 26), odd(26, 10)});
    // 32770 records of flight 1 are three more than an int16_t can count, so SEATS has to stop at
    // 32767 and not wrap round. The changed number in the last record shows that the scan still
    // reads to the end.
    std::vector<PASSANGER> many(32770, passenger(1, 1));
    many.back().ticketno = 2;
    const std::string full = records(many);
    // A file read in more than one block, no two records alike: record 937
    // lies across the 64 KB mark (bytes 65520 to 65589), record 1873 across
    // the 128 KB one (bytes 131040 to 131109).
    std::vector<PASSANGER> blocks;
    // i % 12 + 1 spreads the records over flights 1 to 12. Flight 3 gets i = 2, 14 and so on up to
    // 1994, which makes the 167 seats expected below.
    for (int i = 1; i <= 2000; ++i)
        blocks.push_back(passenger(static_cast<std::int16_t>(i),
                                   static_cast<std::int16_t>(i % 12 + 1),
                                   ("BLOCK " + std::to_string(i)).c_str()));
    const std::string across = records(blocks);

    using Op = std::function<int(PASSANGER&)>;
    // The operations return different types; each is wrapped to give an int so that they fit one
    // table.
    Op last = [](PASSANGER& p) { return p.LAST_TICKETNO(); };
    auto seats = [](std::int16_t sno) { return Op([sno](PASSANGER& p) { return p.SEATS(sno); }); };
    // FOUND gives 1 when it found the ticket.
    auto found = [](std::int16_t tno) {
        return Op(
            [tno](PASSANGER& p) { return p.FOUND(tno) == store::Store::Found::FOUND ? 1 : 0; });
    };
    // NAME gives 1 when its pointer is the object's own name field; the
    // object's bytes then tell which name it is.
    auto name = [](std::int16_t tno) {
        // No case expects -99, so a pointer to anywhere else fails the test.
        return Op([tno](PASSANGER& p) { return p.NAME(tno) == p.name ? 1 : -99; });
    };
    // file is the state before the operation, result what it returns, and object the 70 bytes it
    // must leave in the object.
    struct {
        const char* what;
        State file;
        Op op;
        int result;
        std::string object;
    } cases[] = {
        {"missing: last", std::nullopt, last, 0, s},
        {"missing: seats", std::nullopt, seats(2), 0, s},
        {"missing: found", std::nullopt, found(1), 0, s},
        {"missing: name", std::nullopt, name(1), 1, s},
        {"empty: last", "", last, 0, s},
        {"empty: name", "", name(1), 1, s},
        {"last", abc, last, 3, c},
        {"seats", abc, seats(2), 2, c},
        {"seats of no flight", abc, seats(7), 0, c},
        {"found", abc, found(2), 1, b},
        {"found first", abc, found(1), 1, a},
        {"not found", abc, found(9), 0, c},
        {"name", abc, name(2), 1, b},
        {"name, no match: the last record's", abc, name(9), 1, c},
        // The piece is not a record, but it lands over the object's first bytes.
        {"torn: last", abc + piece(), last, 3, overlay(c, piece())},
        {"torn: seats", abc + piece(), seats(2), 2, overlay(c, piece())},
        {"torn: found before the piece", abc + piece(), found(3), 1, c},
        {"torn: the piece's number is not found", abc + piece(), found(4), 0, overlay(c, piece())},
        {"torn: a lone piece", piece(), last, 0, overlay(s, piece())},
        {"duplicates: found stops at the first", dups, found(5), 1, dups.substr(0, 70)},
        {"duplicates: name stops at the first", dups, name(5), 1, dups.substr(0, 70)},
        {"bytes 10/13/26: last", odds, last, 26, odds.substr(140)},
        {"bytes 10/13/26: ticket 10", odds, found(10), 1, odds.substr(0, 70)},
        {"bytes 10/13/26: ticket 13", odds, found(13), 1, odds.substr(70, 70)},
        {"bytes 10/13/26: flight 26", odds, seats(26), 1, odds.substr(140)},
        {"seats stop at 32767", full, seats(1), 32767, bytes_of(many.back())},
        {"last after many", full, last, 2, bytes_of(many.back())},
        {"blocks: found across 64 KB", across, found(937), 1, bytes_of(blocks[936])},
        {"blocks: name across 64 KB", across, name(937), 1, bytes_of(blocks[936])},
        {"blocks: found across 128 KB", across, found(1873), 1, bytes_of(blocks[1872])},
        {"blocks: found in a later block", across, found(1999), 1, bytes_of(blocks[1998])},
        {"blocks: not found", across, found(2001), 0, bytes_of(blocks.back())},
        {"blocks: last", across, last, 2000, bytes_of(blocks.back())},
        {"blocks: seats", across, seats(3), 167, bytes_of(blocks.back())},
        {"blocks, torn: last", across + piece(), last, 2000,
         overlay(bytes_of(blocks.back()), piece())},
        {"blocks, torn: not found", across + piece(), found(2001), 0,
         overlay(bytes_of(blocks.back()), piece())},
    };
    for (const auto& k : cases) {
        put_state("PASS.DAT", k.file);
        // A new sentinel for each case, so that bytes left by the scan before cannot pass for this
        // one's.
        PASSANGER p = sentinel();
        EXPECT_EQ(k.op(p), k.result) << k.what;
        EXPECT_EQ(bytes_of(p), k.object) << k.what;
        EXPECT_TRUE(same(state("PASS.DAT"), k.file)) << k.what; // a scan changes no file
        EXPECT_FALSE(file_exists("temp.dat")) << k.what;
    }
}

// A record as it must lie in the file, built field by field over the bytes
// the object held before: every field is written, the texts with zeros
// behind their terminators, so nothing of the earlier bytes is left.
std::string laid_out(std::string before, char cls, const char* name, const char* address, char sex,
                     std::int16_t sno, std::int16_t age, std::int16_t tno) {
    // The writes cover the whole record: 1 + 26 + 36 + 1 bytes and three numbers of 2 bytes make
    // 70. before is a copy, so the caller's string does not change.
    before[0] = cls;
    // The zeros fill the field up to 26 bytes: "AB" gets 24 of them, a name of 25 characters just
    // its terminator.
    before.replace(1, 26, std::string(name) + std::string(26 - std::strlen(name), '\0'));
    before.replace(27, 36, std::string(address) + std::string(36 - std::strlen(address), '\0'));
    before[63] = sex;
    // Numbers lie low byte first, so 0x1A0D is stored as 0D 1A. The cast to uint16_t makes
    // negative values plain bit patterns: -2 is 0xFFFE, stored as FE FF.
    auto le = [&before](std::size_t at, std::int16_t v) {
        before[at] = static_cast<char>(static_cast<std::uint16_t>(v) & 0xFF);
        before[at + 1] = static_cast<char>(static_cast<std::uint16_t>(v) >> 8);
    };
    le(64, sno);
    le(66, age);
    le(68, tno);
    return before;
}

// Every start state gets the same four appends through one object, so each record is laid out over
// the bytes of the one before.
TEST_F(PassengerFile, AddRecordAppendsWholeRecordsOnARecordBoundary) {
    const std::string ab = records({rec_a(), rec_b()});
    struct {
        const char* what;
        State file;
        std::string kept; // the whole records before the append
    } starts[] = {
        {"missing", std::nullopt, ""}, {"empty", "", ""},
        {"two records", ab, ab},       {"two records and a torn piece", ab + piece(), ab},
        {"a lone piece", piece(), ""},
    };
    // The longest texts that fit their fields of 26 and 36 bytes together with the terminator.
    const char* longname = "ABCDEFGHIJKLMNOPQRSTUVWXY";           // 25
    const char* longaddr = "0123456789012345678901234567890123X"; // 35
    // The numbers carry the bytes 10, 13 and 26 as well: 0x1A0D lies in the file as 13, 26 and the
    // age 0x0A0D as 13, 10.
    struct {
        std::int16_t tno, sno;
        const char *name, *address;
        std::int16_t age;
        char sex, cls;
    } adds[] = {
        {10, 13, "L\nF\rS\x1a", "\r\n\x1a", 13, 'M', 'E'},
        {13, 26, "AB", "C", 26, 'F', 'X'},
        {26, 10, longname, longaddr, -2, 'M', 'E'},
        {0x1A0D, 12, "", "", 0x0A0D, 'F', 'X'},
    };
    for (const auto& st : starts) {
        put_state("PASS.DAT", st.file);
        PASSANGER p = sentinel();
        // Starts from the whole records only. A torn piece must be cut off before the first
        // append, or every record behind it would lie 30 bytes off its boundary.
        std::string expect = st.kept;
        std::string object = bytes_of(p);
        for (const auto& a : adds) {
            EXPECT_TRUE(p.ADD_RECORD(a.tno, a.sno, a.name, a.address, a.age, a.sex, a.cls))
                << st.what << " " << a.tno;
            // Carried from one append to the next, as p itself is.
            object = laid_out(object, a.cls, a.name, a.address, a.sex, a.sno, a.age, a.tno);
            EXPECT_EQ(bytes_of(p), object) << st.what << " " << a.tno;
            expect += object;
        }
        EXPECT_TRUE(same(read_file("PASS.DAT"), expect)) << st.what;
        // Read back byte for byte.
        PASSANGER q;
        // Read through a second object, so that nothing p still holds can pass for data from the
        // file.
        EXPECT_EQ(q.LAST_TICKETNO(), 0x1A0D) << st.what;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(q.FOUND(adds[i].tno), store::Store::Found::FOUND)
                << st.what << " " << adds[i].tno;
            // The added records begin behind the kept ones: with two kept, the one at i = 1 starts
            // at byte 140 + 70 = 210.
            EXPECT_EQ(bytes_of(q), expect.substr(st.kept.size() + 70 * i, 70)) << st.what;
        }
        // 26 is also an age and a ticket number in these records, but only one has it as its
        // flight.
        EXPECT_EQ(q.SEATS(26), 1) << st.what;
    }
}

// A deletion rewrites the file even when nothing matches: NONE still drops a torn piece and turns
// a missing file into an empty one.
TEST_F(PassengerFile, DeletionsRewriteThroughTheScratchFile) {
    const PASSANGER a = rec_a(), b = rec_b(), c = rec_c();
    const std::string s = bytes_of(sentinel());
    using R = store::Store::Removed;
    using Op = std::function<R(PASSANGER&)>;
    auto ticket = [](std::int16_t tno) {
        return Op([tno](PASSANGER& p) { return p.DELETE_TICKET(tno); });
    };
    auto flight = [](std::int16_t sno) {
        return Op([sno](PASSANGER& p) { return p.DELETE_FLIGHT(sno); });
    };
    const PASSANGER d = passenger(4, 2, "DORA");
    const std::string odds = records({odd(10, 13), odd(13, 26), odd(26, 10)});
    struct {
        const char* what;
        State file;
        Op op;
        R result;
        std::string after;
        // Normally the last record that stays. When none stays it is what the scan of the old file
        // left: c, or c with the torn piece over its first bytes.
        std::string object;
        int last; // LAST_TICKETNO afterwards: the next ticket is one more
    } cases[] = {
        {"missing: ticket", std::nullopt, ticket(1), R::NONE, "", s, 0},
        {"missing: flight", std::nullopt, flight(1), R::NONE, "", s, 0},
        {"empty: flight", "", flight(2), R::NONE, "", s, 0},
        {"the last ticket", records({a, b, c}), ticket(3), R::REMOVED, records({a, b}), bytes_of(b),
         2},
        {"a middle ticket", records({a, b, c}), ticket(2), R::REMOVED, records({a, c}), bytes_of(c),
         3},
        {"the first ticket", records({a, b, c}), ticket(1), R::REMOVED, records({b, c}),
         bytes_of(c), 3},
        {"no such ticket", records({a, b, c}), ticket(9), R::NONE, records({a, b, c}), bytes_of(c),
         3},
        {"duplicates both go", records({passenger(5, 1, "X"), b, passenger(5, 1, "Y")}), ticket(5),
         R::REMOVED, records({b}), bytes_of(b), 2},
        {"a flight's three records", records({a, b, c, d}), flight(2), R::REMOVED, records({b}),
         bytes_of(b), 2},
        {"a flight without records", records({a, b, c}), flight(7), R::NONE, records({a, b, c}),
         bytes_of(c), 3},
        {"every record of a flight", records({a, c}), flight(2), R::REMOVED, "", bytes_of(c), 0},
        {"the only ticket", records({b}), ticket(2), R::REMOVED, "", bytes_of(b), 0},
        {"torn: the piece is dropped", records({a, b, c}) + piece(), ticket(9), R::NONE,
         records({a, b, c}), bytes_of(c), 3},
        {"torn: a flight", records({a, b, c}) + piece(), flight(5), R::REMOVED, records({a, c}),
         bytes_of(c), 3},
        {"torn: nothing remains", records({a, c}) + piece(), flight(2), R::REMOVED, "",
         overlay(bytes_of(c), piece()), 0},
        {"bytes 10/13/26 around a deletion", odds, ticket(13), R::REMOVED,
         odds.substr(0, 70) + odds.substr(140), odds.substr(140), 26},
    };
    for (const auto& k : cases) {
        put_state("PASS.DAT", k.file);
        // Both leftovers are laid down for each case: the old temp.dat must be replaced and not
        // added to, and PASS.DAT.new must be gone afterwards, even when nothing was removed.
        write_file("temp.dat", "what the last deletion left");
        write_file("PASS.DAT.new", "left by a crash");
        PASSANGER p = sentinel();
        EXPECT_EQ(k.op(p), k.result) << k.what;
        EXPECT_TRUE(same(state("PASS.DAT"), k.after)) << k.what;
        EXPECT_TRUE(same(state("temp.dat"), k.after)) << k.what; // a copy stays behind
        EXPECT_FALSE(file_exists("PASS.DAT.new")) << k.what;
        EXPECT_EQ(bytes_of(p), k.object) << k.what;
        // Deleting ticket 3 of 1 to 3 leaves 2 as the last number, so 3 is given out again;
        // deleting ticket 2 leaves 3.
        PASSANGER q;
        EXPECT_EQ(q.LAST_TICKETNO(), k.last) << k.what;
    }
}

// The states a failed or finished operation may leave: the old file (or
// the old file's whole records, when an append has cut a torn piece off
// first) or the new one.
struct Outcome {
    // For a missing file old_file is nullopt while old_records is "", because an append may have
    // created the file before it failed.
    State old_file;
    State old_records;
    std::string new_file;
};

void check_after_fault(const Outcome& o, const State& now, const std::string& where) {
    // Compared as State, a missing file does not equal an empty one, so PASS.DAT may be missing
    // only if it was missing before.
    const bool old = now == o.old_file || now == o.old_records;
    EXPECT_TRUE(old || now == State(o.new_file)) << where << ": PASS.DAT is " << show(now);
    // The old file may end in a torn piece of its own, as 170 bytes leave 30 over two records. Any
    // other content must be whole records.
    if (now && now != o.old_file) {
        EXPECT_EQ(now->size() % PASSENGER_SIZE, 0u) << where << ": a torn record";
    }
    EXPECT_FALSE(file_exists("PASS.DAT.new")) << where;
}

TEST_F(PassengerFile, AnAppendIsStoredWholeOrReportedAsNotStored) {
    const std::string ab = records({rec_a(), rec_b()});
    struct {
        const char* what;
        State file;
        std::string kept;
    } starts[] = {
        {"missing", std::nullopt, ""},
        {"empty", "", ""},
        {"two records", ab, ab},
        {"two records and a torn piece", ab + piece(), ab},
    };
    for (const auto& st : starts) {
        // The body can run many times, so it lays down the file and the object itself; nothing a
        // run left may reach the next.
        each_fault([&](FaultySys& faulty) {
            const std::string where = st.what;
            put_state("PASS.DAT", st.file);
            PASSANGER p = sentinel();
            bool ok;
            {
                // The block ends before the checks, so that these do not run into the fault
                // themselves.
                UseSys use(&faulty);
                ok = p.ADD_RECORD(7, 3, "NEW", "NEW ADDRESS", 40, 'M', 'E');
            }
            const State now = state("PASS.DAT");
            // ADD_RECORD lays the record out in its object, so the expected file is built from p
            // after the call, whether or not the record was stored.
            const std::string fresh = st.kept + bytes_of(p);
            check_after_fault({st.file, st.kept, fresh}, now, where);
            // Told stored exactly when it is.
            EXPECT_EQ(ok, now == State(fresh)) << where;
            // Without this, an ADD_RECORD that stored nothing and returned false each time would
            // pass.
            if (!faulty.failed) {
                EXPECT_TRUE(ok) << where;
            }
        });
    }
}

TEST_F(PassengerFile, ADeletionIsDoneWholeOrReportedAsNotDone) {
    const PASSANGER a = rec_a(), b = rec_b(), c = rec_c();
    std::vector<PASSANGER> many;
    // 1000 records are 70000 bytes, more than 64 KB, so the faults also meet a file longer than
    // the small cases.
    for (int i = 1; i <= 1000; ++i)
        many.push_back(passenger(static_cast<std::int16_t>(i), static_cast<std::int16_t>(i % 12)));
    std::vector<PASSANGER> rest = many;
    // Tickets count from 1, so index 499 holds ticket 500.
    rest.erase(rest.begin() + 499);
    using R = store::Store::Removed;
    using Op = std::function<R(PASSANGER&)>;
    struct {
        const char* what;
        State file;
        Op op;
        R result;
        std::string after;
    } cases[] = {
        {"a middle ticket", records({a, b, c}), [](PASSANGER& p) { return p.DELETE_TICKET(2); },
         R::REMOVED, records({a, c})},
        {"a flight", records({a, b, c}), [](PASSANGER& p) { return p.DELETE_FLIGHT(2); },
         R::REMOVED, records({b})},
        {"every record", records({a, c}), [](PASSANGER& p) { return p.DELETE_FLIGHT(2); },
         R::REMOVED, ""},
        {"no match", records({a, b, c}), [](PASSANGER& p) { return p.DELETE_FLIGHT(7); }, R::NONE,
         records({a, b, c})},
        {"missing file", std::nullopt, [](PASSANGER& p) { return p.DELETE_TICKET(1); }, R::NONE,
         ""},
        {"a ticket of a thousand", records(many), [](PASSANGER& p) { return p.DELETE_TICKET(500); },
         R::REMOVED, records(rest)},
    };
    for (const auto& k : cases) {
        each_fault([&](FaultySys& faulty) {
            const std::string where = k.what;
            put_state("PASS.DAT", k.file);
            write_file("temp.dat", "what the last deletion left");
            PASSANGER p = sentinel();
            R r;
            {
                UseSys use(&faulty);
                r = k.op(p);
            }
            const State now = state("PASS.DAT");
            // The old file is given twice because a deletion does not cut PASS.DAT in place: only
            // the untouched file or the finished new one will do, torn piece or not.
            check_after_fault({k.file, k.file, k.after}, now, where);
            if (r == R::FAILED) {
                // Reported as failed: nothing was changed.
                EXPECT_TRUE(same(now, k.file)) << where;
            } else {
                // A fault may hit a call that the outcome does not depend on. Then result and
                // files must be those of a run without faults. temp.dat is compared only here, so
                // a failed deletion may leave anything in it.
                EXPECT_EQ(r, k.result) << where;
                EXPECT_TRUE(same(now, k.after)) << where;
                EXPECT_TRUE(same(state("temp.dat"), k.after)) << where;
            }
            // Rules out FAILED when no call was made to fail.
            if (!faulty.failed) {
                EXPECT_EQ(r, k.result) << where;
            }
        });
    }
}

// Keeps a log of the file calls that change or sync something, each with the
// name its descriptor was opened under: "new" for a file made without a name
// until it is linked; the unguessable ending of a scratch name shows as "*".
class LoggingSys : public fio::Sys {
  public:
    std::vector<std::string> log;
    int open(const char* path, int flags, mode_t m) override {
        int fd = Sys::open(path, flags, m);
        // On Linux O_TMPFILE contains the O_DIRECTORY bit, so all its bits are compared; testing
        // for any of them would take a folder opened with O_DIRECTORY for a nameless file.
        const bool nameless = (flags & O_TMPFILE) == O_TMPFILE;
        const std::string name = nameless ? "new" : shown(path);
        // Descriptor numbers are used again after a close. The new name overwrites the old one
        // here, which is why close() removes nothing.
        if (fd >= 0)
            names_[fd] = name;
        // O_RDWR counts as "open w" too, so the absence of "open w PASS.DAT" rules out both ways
        // of writing. Opens that fail are logged as well.
        log.push_back(std::string((flags & O_ACCMODE) == O_RDONLY ? "open r " : "open w ") + name);
        return fd;
    }
    int link_open(int fd, int dirfd, const char* to) override {
        // From here on the same descriptor is logged under its linked name, so a file shows up
        // first in "write new" and later in "close PASS.DAT.new.*".
        names_[fd] = shown(to);
        log.push_back("link " + names_[fd]);
        return Sys::link_open(fd, dirfd, to);
    }
    // Every rename here is in the working folder.
    int renameat(int dirfd, const char* from, const char* to) override {
        // Logged in the same form as rename(), so the expected events do not depend on which of
        // the two was called.
        log.push_back("rename " + shown(from) + " " + to);
        return Sys::renameat(dirfd, from, to);
    }
    static std::string shown(const std::string& path) {
        // The stems end in a dot, so temp.dat itself stays as it is while temp.dat.x7 becomes
        // "temp.dat.*".
        for (const char* stem : {"temp.dat.", "PASS.DAT.new."})
            if (path.rfind(stem, 0) == 0)
                return std::string(stem) + "*";
        return path;
    }
    ssize_t write(int fd, const void* buf, std::size_t n) override {
        note("write", fd);
        return Sys::write(fd, buf, n);
    }
    int fsync(int fd) override {
        note("fsync", fd);
        return Sys::fsync(fd);
    }
    int ftruncate(int fd, off_t len) override {
        note("ftruncate", fd);
        return Sys::ftruncate(fd, len);
    }
    int rename(const char* from, const char* to) override {
        log.push_back("rename " + shown(from) + " " + to);
        return Sys::rename(from, to);
    }
    int close(int fd) override {
        note("close", fd);
        return Sys::close(fd);
    }
    // Whether `events` come in the log in this order (others may come between).
    ::testing::AssertionResult has_in_order(const std::vector<std::string>& events) const {
        // i is the event awaited next. Taking the earliest match for each is enough: in A B A C
        // the events A, C are found with the first A.
        std::size_t i = 0;
        for (const auto& e : log)
            if (i < events.size() && e == events[i])
                ++i;
        if (i == events.size())
            return ::testing::AssertionSuccess();
        // i is below events.size() here, so this names the first event that did not come in its
        // turn.
        auto r = ::testing::AssertionFailure() << "missing \"" << events[i] << "\" in:";
        for (const auto& e : log)
            r << "\n  " << e;
        return r;
    }
    bool has(const std::string& e) const {
        return std::find(log.begin(), log.end(), e) != log.end();
    }

  private:
    // A descriptor that was not opened through this object has no name, and the entry then ends
    // after the blank.
    void note(const char* what, int fd) { log.push_back(std::string(what) + " " + names_[fd]); }
    std::map<int, std::string> names_;
};

TEST_F(PassengerFile, WritesAreSyncedBeforeTheyCount) {
    {
        LoggingSys logging;
        UseSys use(&logging);
        PASSANGER p;
        EXPECT_TRUE(p.ADD_RECORD(1, 2, "N", "A", 20, 'M', 'E'));
        // A new file's name is made to last too.
        EXPECT_TRUE(logging.has_in_order({"write PASS.DAT", "fsync PASS.DAT", "fsync ."}));
    }
    // BEN holds ticket 2 and is alone on flight 5, so both deletions must give the same log and
    // the same file.
    for (bool ticket : {true, false}) {
        write_file("PASS.DAT", records({rec_a(), rec_b(), rec_c()}));
        LoggingSys logging;
        UseSys use(&logging);
        PASSANGER p;
        // The rename puts the new file in place in one step, so PASS.DAT is the old file or the
        // new one at any moment; syncing the folder afterwards makes the new name last.
        EXPECT_EQ(ticket ? p.DELETE_TICKET(2) : p.DELETE_FLIGHT(5), store::Store::Removed::REMOVED);
        // Each new file is whole and synced before it gets a name; the copy
        // becomes temp.dat, the new passenger file replaces PASS.DAT.
        EXPECT_TRUE(
            logging.has_in_order({"open w new", "write new", "fsync new", "link temp.dat.*",
                                  "rename temp.dat.* temp.dat", "open w new", "write new",
                                  "fsync new", "link PASS.DAT.new.*", "close PASS.DAT.new.*",
                                  "rename PASS.DAT.new.* PASS.DAT", "fsync ."}))
            << ticket;
        // PASS.DAT itself is only ever read: it is replaced, never cut.
        EXPECT_FALSE(logging.has("open w PASS.DAT")) << ticket;
        EXPECT_EQ(read_file("PASS.DAT"), records({rec_a(), rec_c()})) << ticket;
    }
}

// Refuses to open PASS.DAT in one access mode, as for a file without the
// permission (tests run as root, where file modes do not stop anything).
class DeniedSys : public fio::Sys {
  public:
    explicit DeniedSys(int mode) : mode_(mode) {}
    int open(const char* path, int flags, mode_t m) override {
        // O_RDONLY is 0 and cannot be tested as a flag, so the access bits are masked out and
        // compared. An open with O_RDWR matches neither mode used below and goes through.
        if (std::strcmp(path, "PASS.DAT") == 0 && (flags & O_ACCMODE) == mode_) {
            errno = EACCES;
            return -1;
        }
        return Sys::open(path, flags, m);
    }

  private:
    int mode_;
};

TEST_F(PassengerFile, AFileThatCannotBeOpenedIsNeverReplaced) {
    const std::string abc = records({rec_a(), rec_b(), rec_c()});
    const std::string s = bytes_of(sentinel());
    write_file("PASS.DAT", abc);
    {
        DeniedSys denied(O_RDONLY);
        UseSys use(&denied);
        PASSANGER p = sentinel();
        // FAILED and not NONE, even for flight 7, which has no records: taking the unreadable file
        // for an empty one would put an empty file in place of three records.
        EXPECT_EQ(p.DELETE_TICKET(1), store::Store::Removed::FAILED);
        EXPECT_EQ(p.DELETE_FLIGHT(2), store::Store::Removed::FAILED);
        EXPECT_EQ(p.DELETE_FLIGHT(7), store::Store::Removed::FAILED);
        // To the scans it is an empty file.
        EXPECT_EQ(p.LAST_TICKETNO(), 0);
        EXPECT_EQ(p.SEATS(2), 0);
        EXPECT_NE(p.FOUND(1), store::Store::Found::FOUND);
        EXPECT_EQ(p.NAME(1), p.name);
        // No read came through, so the sentinel is whole and NAME pointed at its unchanged name
        // field.
        EXPECT_EQ(bytes_of(p), s);
    }
    EXPECT_EQ(read_file("PASS.DAT"), abc);
    EXPECT_FALSE(file_exists("PASS.DAT.new"));
    {
        // Now only opening for writing alone is refused; the append has to report it and leave the
        // three records as they were.
        DeniedSys denied(O_WRONLY);
        UseSys use(&denied);
        PASSANGER p;
        EXPECT_FALSE(p.ADD_RECORD(4, 1, "N", "A", 20, 'M', 'E'));
    }
    EXPECT_EQ(read_file("PASS.DAT"), abc);
}

// Interrupts every other read and write before it moves a byte, and lets
// the others move at most 33 bytes.
class InterruptingSys : public fio::Sys {
  public:
    ssize_t read(int fd, void* buf, std::size_t n) override {
        // Reads and writes share the counter. Odd calls fail and even ones go through, so a caller
        // that simply tries again gets on at its next call.
        if (++calls_ % 2) {
            errno = EINTR;
            return -1;
        }
        // With 33 bytes at most, a record of 70 takes at least three moves: 33, 33 and 4.
        return Sys::read(fd, buf, std::min<std::size_t>(n, 33));
    }
    ssize_t write(int fd, const void* buf, std::size_t n) override {
        if (++calls_ % 2) {
            errno = EINTR;
            return -1;
        }
        return Sys::write(fd, buf, std::min<std::size_t>(n, 33));
    }

  private:
    int calls_ = 0;
};

TEST_F(PassengerFile, InterruptedAndShortCallsAreCarriedOn) {
    const PASSANGER a = rec_a(), b = rec_b(), c = rec_c();
    InterruptingSys interrupting;
    // Stays in place to the end of the test, so the scans and deletions below meet the same
    // interruptions as the appends.
    UseSys use(&interrupting);
    PASSANGER p;
    for (const PASSANGER& r : {a, b, c})
        EXPECT_TRUE(p.ADD_RECORD(r.ticketno, r.slno, r.name, r.address, r.age, r.sex, r.Class));
    // A short write must be carried on from where it stopped. Starting the record again would
    // leave its first 33 bytes in the file twice.
    EXPECT_EQ(read_file("PASS.DAT"), records({a, b, c}));
    EXPECT_EQ(p.SEATS(2), 2);
    EXPECT_EQ(p.DELETE_TICKET(2), store::Store::Removed::REMOVED);
    EXPECT_EQ(read_file("PASS.DAT"), records({a, c}));
    EXPECT_EQ(read_file("temp.dat"), records({a, c}));
    // ANNA and CARL, the two that remain, are both on flight 2, so no record is left.
    EXPECT_EQ(p.DELETE_FLIGHT(2), store::Store::Removed::REMOVED);
    EXPECT_EQ(read_file("PASS.DAT"), "");
}

} // namespace
