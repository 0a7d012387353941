// The screens on the files alone: what only the file store does under them
// (its scratch file temp.dat, a missing passenger file made an empty one)
// and the screens under file calls that fail one by one.  The screens'
// other tests run on every store (support/teststore.h).
#include "screens/reserve.h"
#include "tests/fixtures.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Cancelling ticket 2 takes P2 and keeps P1 and P3 in that order, which is what the expected
// contents below rely on.
const PASSANGER P1 = asha(), P2 = bob(5), P3 = chitra();

// Ticket number, then flight number: A and C are both on flight 5, so deleting flight 5 must take
// tickets 1 and 3 and keep B and D.
const PASSANGER A = passenger(1, 5, "ASHA");
const PASSANGER B = passenger(2, 3, "BOB");
const PASSANGER C = passenger(3, 5, "CHITRA");
const PASSANGER D = passenger(4, 7, "DEV");
const std::string DELETED = "Records deleted. Press any key to continue...";
const std::string NOT_FOUND = "Records not found. Press any key to continue...";

class ScratchFile : public OnDefaultFlights {
  protected:
    RESERVE r;
};

// A change leaves the records it kept in the scratch file it wrote them to.
TEST_F(ScratchFile, AChangeLeavesTheKeptRecordsThere) {
    write_file("PASS.DAT", records({P1, P2, P3}));
    keys.line("2").key('y').key('k');
    r.CANCELLATION();
    EXPECT_EQ(keys.pending(), 0u);
    EXPECT_EQ(read_file("temp.dat"), records({P1, P3}));

    write_file("PASS.DAT", records({A, B, C, D}));
    keys.line("5").key('k');
    r.DELETE_ALL();
    EXPECT_EQ(keys.pending(), 0u);
    EXPECT_EQ(read_file("temp.dat"), records({B, D}));
}

// A screen that changes nothing makes no scratch file.
TEST_F(ScratchFile, NoneIsMadeWhenNothingChanges) {
    struct Case {
        const char* what;
        void (RESERVE::*screen)();
        const char* keys;
    };
    // A script holds the whole visit. For ticket 99, which none of the records has, it goes on
    // after the miss with a key for the message and then the answer 0.
    const std::vector<Case> cases = {
        {"cancellation answered n", &RESERVE::CANCELLATION, "3\rn"},
        {"cancellation answered N", &RESERVE::CANCELLATION, "3\rN"},
        {"cancellation of no ticket", &RESERVE::CANCELLATION, "99\rk0\r"},
        {"passenger information", &RESERVE::DISPLAY_TICKET, "2\rk"},
        {"passenger information of no ticket", &RESERVE::DISPLAY_TICKET, "99\rk0\r"},
        {"delete all left at once", &RESERVE::DELETE_ALL, "\r"},
        {"delete all of Sno 0", &RESERVE::DELETE_ALL, "0\rk\r"},
        {"delete all of Sno 13", &RESERVE::DELETE_ALL, "13\rk\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are reset for each case, so a temp.dat left by an earlier case cannot be
        // mistaken for one this screen made.
        write_file("PASS.DAT", records({P1, P2, P3}));
        ::unlink("temp.dat");
        Recorder rec;
        EXPECT_TRUE(rec.runs(c.keys, [&] { (r.*c.screen)(); }));
        EXPECT_EQ(read_file("PASS.DAT"), records({P1, P2, P3}));
        EXPECT_FALSE(file_exists("temp.dat"));
    }
}

// Nothing to delete: a missing file ends up as an empty one, with an empty
// scratch file.
TEST_F(ScratchFile, NothingToDeleteLeavesTheFileAndAScratchFile) {
    const std::string two = records({A, B});
    // The content serves twice, as what PASS.DAT starts with and as what temp.dat must hold
    // afterwards. Flights 12 and 1 have no passenger in A (flight 5) or B (flight 3), so both
    // records are kept.
    struct Case {
        bool exists;
        std::string content;
        const char* sno;
    } cases[] = {{true, two, "12"}, {true, two, "1"}, {true, "", "5"}, {false, "", "5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exists ? "" : "no file, ") + "flight " + c.sno);
        ::unlink("PASS.DAT");
        ::unlink("temp.dat");
        // The round before leaves a PASS.DAT behind, so the missing file of the last case depends
        // on the unlink above as well as on this test.
        if (c.exists)
            write_file("PASS.DAT", c.content);
        keys.line(c.sno).key('k');
        r.DELETE_ALL();
        EXPECT_EQ(keys.pending(), 0u);
        // One column more than the message is compared, so a character left over right behind it
        // would show.
        EXPECT_EQ(text_at(3, 23, NOT_FOUND.size() + 1), NOT_FOUND + " ");
        ASSERT_TRUE(file_exists("PASS.DAT"));
        ASSERT_TRUE(file_exists("temp.dat"));
        EXPECT_EQ(read_file("temp.dat"), c.content);
    }
}

// ---- the screens under failing file calls ------------------------------------

class CancellationOnFiles : public OnDefaultFlights {
  protected:
    RESERVE r;
};

TEST_F(CancellationOnFiles, AFailedDeletionSaysSoAndChangesNothing) {
    const std::string three = records({P1, P2, P3});
    // The file calls made before the answer is read.
    int before;
    {
        write_file("PASS.DAT", three);
        FaultySys counting;
        UseSys use(&counting);
        keys.line("2");
        // With only the ticket number typed, the screen runs out of keys at its question. The
        // count then covers the look-up alone, and the faults below start at the next call: after
        // 6 counted calls, at the 7th.
        EXPECT_THROW(r.CANCELLATION(), con::OutOfKeys);
        before = counting.calls;
    }
    int failures[2] = {0, 0}; // calls failed, calls short
    each_fault(
        [&](FaultySys& faulty) {
            write_file("PASS.DAT", three);
            ::unlink("temp.dat");
            Recorder rec;
            rec.line("2").key('y').key('k');
            {
                // The faulty calls are in force only for the screen itself. The set-up before this
                // block and the file checks after it need working calls.
                UseSys use(&faulty);
                r.CANCELLATION();
            }
            EXPECT_EQ(rec.pending(), 0u);
            const std::string message = row_of(con::model(), 25);
            // A fault need not stop the change, so the file decides which outcome is due. Either
            // the old records stand and the failure is told, or ticket 2 is gone and the success
            // is told; a mix of the two fails.
            if (read_file("PASS.DAT") == three) {
                EXPECT_EQ(message, line_at(10, "Cancellation failed. Nothing was changed."));
                ++failures[faulty.short_io];
            } else {
                EXPECT_EQ(read_file("PASS.DAT"), records({P1, P3}));
                EXPECT_EQ(message, line_at(10, "Ticket Cancelled"));
            }
            EXPECT_EQ(con::model().bells, 1u);
        },
        before + 1);
    // Without these two checks the test would also pass if every fault left the cancellation
    // successful, and the failure message would never have been seen.
    EXPECT_GT(failures[0], 0);
    EXPECT_GT(failures[1], 0);
}

class DeleteAllOnFiles : public OnDefaultFlights {
  protected:
    RESERVE r;
};

TEST_F(DeleteAllOnFiles, AFailedDeletionSaysSoAndChangesNothing) {
    const std::string four = records({A, B, C, D});
    write_file("PASS.DAT", four);
    // The file calls of the flight list, made before any deletion.
    int before;
    {
        FaultySys counting;
        UseSys use(&counting);
        // An empty flight number leaves the screen at once, so this run ends normally, with no
        // exception to expect as in the cancellation test.
        keys.line("");
        r.DELETE_ALL();
        before = counting.calls;
    }
    int failures[2] = {0, 0}; // calls failed, calls short
    each_fault(
        [&](FaultySys& faulty) {
            write_file("PASS.DAT", four);
            ::unlink("temp.dat");
            keys.line("5").key('k');
            {
                UseSys use(&faulty);
                r.DELETE_ALL();
            }
            EXPECT_EQ(keys.pending(), 0u);
            // The message starts in column 3, hence offset 2. The failure text with its blank
            // fills the 50 characters; the success text has 45 and is followed by 5 blanks, so no
            // rest of a longer message may remain.
            const std::string message = row(23).substr(2, 50);
            if (read_file("PASS.DAT") == four) {
                EXPECT_EQ(message, "Records not deleted. Press any key to continue... ");
                ++failures[faulty.short_io];
            } else {
                EXPECT_EQ(read_file("PASS.DAT"), records({B, D}));
                EXPECT_EQ(message, DELETED + "     ");
            }
        },
        before + 1);
    EXPECT_GT(failures[0], 0);
    EXPECT_GT(failures[1], 0);
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }

struct Booking {
    std::string sno = "7", cls = "e", name = "Ravi Kumar", address = "12 Park Street", sex = "m",
                age = "42";
    std::string keys() const {
        // Class and sex are single keys without a return; the other fields end with one. The
        // defaults give 7, return, e, Ravi Kumar, return, 12 Park Street, return, m, 42, return,
        // and a space as the last key.
        return sno + "\r" + cls + name + "\r" + address + "\r" + sex + age + "\r ";
    }
};

// The highest ticket, 9, is not the last one stored, so the new booking must get 6, one past the
// last record's 5, and not 10.
const std::vector<PASSANGER> kPrior = {passenger(9, 2, "Highest", 'X', "Far away", 'F', 60),
                                       passenger(5, 7, "ABCDEFGHIJKLMNOPQRSTUVWXY", 'E',
                                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678", 'M', 33)};

class ReservationOnFiles : public OnDefaultFlights {
  protected:
    // The screens are cleared first so that the last one recorded belongs to this run, and a new
    // RESERVE is made each time so that no run inherits an earlier one's state.
    bool run(const std::string& script) {
        rec.screens.clear();
        return rec.runs(script, [] {
            RESERVE r;
            r.RESERVATION();
        });
    }
    Recorder rec;
};

TEST_F(ReservationOnFiles, FailedAppendIsReported) {
    const std::string prior = records(kPrior);
    const Booking b;
    // The keys typed are e and m, but the record expected holds E and M. It is built from the last
    // prior record's bytes as well as the booking's own values.
    const std::string want =
        prior + record(bytes_of(kPrior.back()), 'E', b.name, b.address, 'M', 7, 42, 6);
    // Count the file calls before the store and up to the last key.
    FaultySys counting;
    std::vector<int> calls;
    write_file("PASS.DAT", prior);
    {
        UseSys use(&counting);
        rec.at_key = [&] { calls.push_back(counting.calls); };
        ASSERT_TRUE(run(b.keys()));
        // The hook refers to local variables and would go on adding counts in the faulty runs, so
        // it is taken off once the counting run is done.
        rec.at_key = nullptr;
    }
    ASSERT_EQ(read_file("PASS.DAT"), want);
    // The store happens between the last two keys, the return after the age and the closing space.
    // If the counts there were 10 and 25, calls 11 to 25 would be made to fail.
    const int first = calls[calls.size() - 2] + 1, last = calls.back();
    int reported[2] = {0, 0}; // calls failed, calls short
    each_fault(
        [&](FaultySys& faulty) {
            // Every run as the one counted: the journal made anew.
            write_file("PASS.DAT", prior);
            ::unlink("airticket.journal");
            {
                UseSys use(&faulty);
                ASSERT_TRUE(run(b.keys()));
            }
            // The range was counted on an identical run, so the chosen call must have been
            // reached; otherwise the round would have tested nothing.
            EXPECT_TRUE(faulty.failed);
            const std::string now = read_file("PASS.DAT");
            const con::Model& shown = rec.screens.back();
            const std::string msg = "Ticket not saved. Press any key to continue...";
            if (now == prior) {
                ++reported[faulty.short_io];
                // The whole row is compared: 9 blanks, the 46 characters of the message and 25
                // blanks make 80.
                EXPECT_EQ(text_of(shown, 1, 23, 80), blanks(9) + msg + blanks(71 - msg.size()));
                // The screen before the last serves as the base, so exactly one bell must have
                // come with the message.
                EXPECT_EQ(shown.bells, rec.screens[rec.screens.size() - 2].bells + 1);
                EXPECT_EQ(text_of(shown, 33, 6, 12), "Ticket no. 6"); // the ticket stays
            } else {
                // A fault that did not prevent the store must leave the complete new record and no
                // message; a partly written record matches neither branch.
                EXPECT_EQ(now, want);
                EXPECT_EQ(row_of(shown, 23), blanks(80));
            }
        },
        first, last);
    EXPECT_GE(reported[0], 4);
    EXPECT_GE(reported[1], 4);
}

} // namespace
