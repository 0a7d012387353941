/*
 * Runs the screen that deletes all passengers of one flight, and checks what it shows and which
 * records stay in the stored file. Each test sets up the passenger file, queues the input and only
 * then calls DELETE_ALL, which takes its answers from that queue. Where several moments matter, a
 * Recorder keeps one screen for each key read; the other tests look at most at the last screen.
 */
#include "screens/reserve.h"
#include "tests/fixtures.h"

#include <unistd.h>

namespace {

const std::string PROMPT =
    "Enter Sno. of the FLIGHT for which all passanger records to be deleted : ";
const std::string DELETED = "Records deleted. Press any key to continue...";
const std::string NOT_FOUND = "Records not found. Press any key to continue...";

// Tickets 1 to 4 are on flights 5, 3, 5 and 7. The two records of flight 5 have another between
// them, so deleting that flight must close a gap and keep the rest in order.
const PASSANGER A = passenger(1, 5, "ASHA");
const PASSANGER B = passenger(2, 3, "BOB");
const PASSANGER C = passenger(3, 5, "CHITRA");
const PASSANGER D = passenger(4, 7, "DEV");

class DeleteAll : public OnDefaultFlights {
  protected:
    RESERVE r;
};

TEST_F(DeleteAll, RemovesEveryRecordOfTheFlight) {
    teststore::put_passengers(records({A, B, C, D}));
    Recorder rec;
    rec.line("5").key('k');
    r.DELETE_ALL();
    EXPECT_EQ(rec.pending(), 0u);
    // Typing 5 and Enter gives screens 0 and 1, and the k that answers the message gives screen 2,
    // each taken before its key acts.
    ASSERT_EQ(rec.screens.size(), 3u);
    // The prompt over the flight list, the typed line right behind it.
    const con::Model& ask = rec.screens[0];
    EXPECT_EQ(text_of(ask, 9, 7, 5), "KL146");
    EXPECT_EQ(text_of(ask, 1, 20, 80), "\xb3 " + PROMPT + "    \xb3");
    // The prompt starts at column 3 and has 73 characters, so the cursor waits at column 76.
    EXPECT_EQ(ask.x, 76);
    EXPECT_EQ(ask.y, 20);
    EXPECT_EQ(text_of(ask, 2, 23, 78), std::string(78, ' '));

    const con::Model& done = rec.screens[2];
    EXPECT_EQ(text_of(done, 3, 23, DELETED.size() + 1), DELETED + " ");
    EXPECT_EQ(done.bells, 1u);
    EXPECT_EQ(text_of(done, 9, 7, 5), "KL146"); // the list stays underneath
    EXPECT_EQ(teststore::stored_passengers(), records({B, D}));
}

TEST_F(DeleteAll, AnEmptyLineLeavesAtOnce) {
    teststore::put_passengers(records({A, B}));
    keys.line("");
    r.DELETE_ALL();
    EXPECT_EQ(keys.pending(), 0u);
    EXPECT_EQ(con::model().bells, 0u);
    EXPECT_EQ(teststore::stored_passengers(), records({A, B}));
}

TEST_F(DeleteAll, OnlyOneToTwelveIsASno) {
    teststore::put_passengers(records({A, B}));
    for (const char* line : {"0", "13", "-2", "abc", " ", "-0", "99"}) {
        SCOPED_TRACE(std::string("'") + line + "'");
        Recorder rec;
        // The k dismisses the message, and the empty line then leaves the prompt that comes back;
        // without it DELETE_ALL would still want input.
        rec.line(line).key('k').line("");
        r.DELETE_ALL();
        EXPECT_EQ(rec.pending(), 0u);
        // One screen per character plus one for Enter come before the message. For abc, wait is 4:
        // screen 4 is the message, screen 5 the new prompt, and 6 are taken in all.
        const std::size_t wait = std::string(line).size() + 1;
        ASSERT_EQ(rec.screens.size(), wait + 2);
        const con::Model& msg = rec.screens[wait];
        EXPECT_EQ(text_of(msg, 3, 23, 16), "ENTER CORRECTLY ");
        EXPECT_EQ(msg.bells, 1u);
        // The message line is blanked and the prompt asked again.
        const con::Model& again = rec.screens[wait + 1];
        EXPECT_EQ(text_of(again, 3, 23, 30), std::string(30, ' '));
        EXPECT_EQ(text_of(again, 3, 20, PROMPT.size()), PROMPT);
        EXPECT_EQ(again.x, 76);
        EXPECT_EQ(teststore::stored_passengers(), records({A, B}));
    }
}

TEST_F(DeleteAll, NumberLinesOfFiveSelectFlightFive) {
    for (const char* line : {"5 ", "05", " 5", "+5"}) {
        SCOPED_TRACE(line);
        teststore::put_passengers(records({A, B, C}));
        keys.line(line).key('k');
        r.DELETE_ALL();
        EXPECT_EQ(keys.pending(), 0u);
        EXPECT_EQ(text_at(3, 23, DELETED.size()), DELETED);
        EXPECT_EQ(teststore::stored_passengers(), records({B}));
    }
}

TEST_F(DeleteAll, NothingToDeleteIsNotFound) {
    const std::string two = records({A, B});
    // No passenger is on flight 1 although ticket 1 exists, so a match by ticket number instead of
    // flight would show up here. A missing file and an empty one must both end in the same
    // message.
    struct Case {
        bool exists;
        std::string content;
        const char* sno;
    } cases[] = {{true, two, "12"}, {true, two, "1"}, {true, "", "5"}, {false, "", "5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exists ? "" : "no file, ") + "flight " + c.sno);
        // Without this the last case would still find the file of the case before.
        teststore::drop_passengers();
        if (c.exists)
            teststore::put_passengers(c.content);
        keys.line(c.sno).key('k');
        r.DELETE_ALL();
        EXPECT_EQ(keys.pending(), 0u);
        EXPECT_EQ(text_at(3, 23, NOT_FOUND.size() + 1), NOT_FOUND + " ");
        EXPECT_EQ(teststore::stored_passengers(), c.content);
    }
}

TEST_F(DeleteAll, OneRecordOrTwoHundredGiveTheSameMessage) {
    for (int count : {1, 200}) {
        SCOPED_TRACE(count);
        // Ticket 1 on flight 1 must survive; the others get tickets 2 to count + 1, at most 201,
        // and are on flight 9.
        std::vector<PASSANGER> ps{passenger(1, 1, "KEEP")};
        for (int i = 0; i < count; ++i)
            ps.push_back(passenger(static_cast<std::int16_t>(i + 2), 9, "GO"));
        teststore::put_passengers(records(ps));
        keys.line("9").key('k');
        r.DELETE_ALL();
        EXPECT_EQ(text_at(3, 23, DELETED.size() + 1), DELETED + " ");
        EXPECT_EQ(teststore::stored_passengers(), records({ps[0]}));
    }
}

TEST_F(DeleteAll, DeletingTheNewestTicketsResetsTheNumbering) {
    // Deleting flight 5 takes tickets 1 and 3 and leaves 2 as the highest; deleting flight 3 takes
    // only ticket 2, so 3 stays; flight 7 matches none.
    struct Case {
        const char* sno;
        std::int16_t last;
    } cases[] = {{"5", 2}, {"3", 3}, {"7", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sno);
        teststore::put_passengers(records({A, B, C}));
        keys.line(c.sno).key('k');
        r.DELETE_ALL();
        PASSANGER p;
        EXPECT_EQ(p.LAST_TICKETNO(), c.last);
    }
    // Removing every record starts again at 1.
    teststore::put_passengers(records({A, C}));
    keys.line("5").key('k');
    r.DELETE_ALL();
    EXPECT_EQ(teststore::stored_passengers(), "");
    PASSANGER p;
    EXPECT_EQ(p.LAST_TICKETNO(), 0);
}

} // namespace
