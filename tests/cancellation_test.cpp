/*
 * Drives the ticket cancellation screen with scripted keys and checks both what it shows and which
 * records stay in the passenger file. Each test stores its records, queues the keys, and only then
 * calls CANCELLATION, because a read with no key left fails the test. Where the screens matter, a
 * Recorder supplies the keys and keeps the screen as it stood at each key read, so screen i is
 * what the user saw before pressing key i. The last test runs a reservation on the file a
 * cancellation left behind, to tie the two screens together.
 */
#include "screens/reserve.h"
#include "tests/fixtures.h"

#include <unistd.h>

namespace {

const std::string HINT = "PRESS <ENTER> TO SEE LIST or 0 TO EXIT";
const std::string PROMPT = "Enter Ticket no. of the Passanger to cancel the Ticket";
const std::string CONFIRM = "Cancel this ticket (y/n) : ";

const PASSANGER P1 = asha(), P2 = bob(5), P3 = chitra();

class Cancellation : public OnDefaultFlights {
  protected:
    // The ticket-number prompt on an otherwise cleared screen.
    static void expect_fresh_prompt(const con::Model& m) {
        // Whole 80-column rows are compared, so a leftover character anywhere on the screen fails
        // the test.
        for (int row = 1; row <= 25; ++row) {
            std::string want = row == 20   ? line_at(3, PROMPT)
                               : row == 23 ? line_at(3, HINT)
                                           : std::string(80, ' ');
            EXPECT_EQ(row_of(m, row), want) << "row " << row;
        }
        // The prompt starts in column 3 and has 54 letters, so input begins in column 57 with no
        // gap.
        EXPECT_EQ(m.x, 3 + static_cast<int>(PROMPT.size()));
        EXPECT_EQ(m.y, 20);
    }
    RESERVE r;
};

TEST_F(Cancellation, ShowsTheTicketAndRemovesItOnY) {
    teststore::put_passengers(records({P1, P2, P3}));
    Recorder rec;
    rec.line("2").key('y').key('k');
    r.CANCELLATION();
    EXPECT_EQ(rec.pending(), 0u);
    // ASSERT, not EXPECT: the checks below index screens 0 to 3 and would read out of bounds if
    // fewer were recorded.
    ASSERT_EQ(rec.screens.size(), 4u); // the '2', Enter, the answer, the last key

    expect_fresh_prompt(rec.screens[0]);
    // The typed number follows the prompt's last letter directly.
    EXPECT_EQ(text_of(rec.screens[1], 3, 20, 55), PROMPT + "2");

    // The ticket, the age right behind the colon; the screen was cleared
    // first: the prompt is gone.
    const con::Model& box = rec.screens[2];
    EXPECT_TRUE(looks_like(box, R"(
              ****************************************************
              *                 Ticket no. 2                     *
              ****************************************************
              *                                                  *
              * DELHI to MADRAS             Flight no. KL166     *
              *                                                  *
              *    Passanger Name : BOB                          *
              *                                                  *
              *    Address : 12 HILL ROAD                        *
              *                                                  *
              *    Sex : M                                       *
              *                                                  *
              *    Age :41                                       *
              *                                                  *
              *                             Total Fair: 2300     *
              *                                                  *
              ****************************************************
)",
                           5, 21));
    EXPECT_EQ(row_of(box, 23), line_at(10, CONFIRM));
    // CONFIRM is 27 characters long from column 10, which leaves the cursor in column 37.
    EXPECT_EQ(box.x, 37);
    EXPECT_EQ(box.bells, 0u);

    const con::Model& done = rec.screens[3];
    EXPECT_EQ(row_of(done, 23), line_at(10, CONFIRM + "y"));
    EXPECT_EQ(row_of(done, 25), line_at(10, "Ticket Cancelled"));
    EXPECT_EQ(done.bells, 1u);

    EXPECT_EQ(teststore::stored_passengers(), records({P1, P3}));
}

TEST_F(Cancellation, OnlyYAndNAnswerTheConfirmation) {
    const std::string three = records({P1, P2, P3});
    struct Case {
        int answer;
        bool removed;
    } cases[] = {{'y', true}, {'Y', true}, {'n', false}, {'N', false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.answer));
        // Stored afresh for each case, since a case answered with yes has removed ticket 3.
        teststore::put_passengers(three);
        Recorder rec;
        // Keys that are no answer only bring the prompt back, echo removed.
        rec.line("3");
        // The list needs a single element type, hence int{'x'} beside the int key codes.
        for (int k : {con::KEY_ENTER, con::KEY_ESC, int{'x'}, int{' '}, int{'1'}, con::KEY_NOCHAR})
            rec.key(k);
        rec.key(c.answer);
        if (c.removed)
            rec.key('k');
        r.CANCELLATION();
        EXPECT_EQ(rec.pending(), 0u);
        // Two reads for the number and Enter, six refused keys and the answer make 9; a removal
        // adds the wait for a last key.
        ASSERT_EQ(rec.screens.size(), c.removed ? 10u : 9u);
        // Screens 2 to 7 precede the six refused keys and screen 8 the answer, so each must show
        // the bare prompt.
        for (std::size_t i = 2; i <= 8; ++i) {
            EXPECT_EQ(row_of(rec.screens[i], 23), line_at(10, CONFIRM)) << "read " << i;
            EXPECT_EQ(rec.screens[i].x, 37);
        }
        if (c.removed) {
            EXPECT_EQ(row_of(rec.screens[9], 25), line_at(10, "Ticket Cancelled"));
            EXPECT_EQ(teststore::stored_passengers(), records({P1, P2}));
        } else {
            // N leaves at once: no message, no wait, no file touched.
            EXPECT_EQ(row_of(con::model(), 25), std::string(80, ' '));
            // Also shows that the six refused keys rang no bell.
            EXPECT_EQ(con::model().bells, 0u);
            EXPECT_EQ(teststore::stored_passengers(), three);
        }
    }
}

TEST_F(Cancellation, DuplicatesShowTheFirstAndAreRemovedTogether) {
    const PASSANGER first = passenger(4, 2, "FIRST", 'E', "A", 'M', 20);
    const PASSANGER other = passenger(5, 1, "OTHER", 'E', "B", 'F', 30);
    // Shares ticket number 4 but differs in every shown field, so the box reveals which record was
    // picked. The other ticket lies between the two, so removal cannot rely on duplicates being
    // adjacent.
    const PASSANGER second = passenger(4, 3, "SECOND", 'X', "C", 'F', 40);
    teststore::put_passengers(records({first, other, second}));
    Recorder rec;
    rec.line("4").key('Y').key('k');
    r.CANCELLATION();
    ASSERT_EQ(rec.screens.size(), 4u);
    const con::Model& box = rec.screens[2];
    EXPECT_EQ(text_of(box, 17, 9, 16), "MUMBAI to DELHI ");
    EXPECT_EQ(text_of(box, 20, 11, 23), "Passanger Name : FIRST ");
    EXPECT_EQ(text_of(box, 20, 17, 7), "Age :20");
    EXPECT_EQ(text_of(box, 45, 19, 16), "Total Fair: 1500");
    EXPECT_EQ(teststore::stored_passengers(), records({other}));
}

TEST_F(Cancellation, CancellingTheNewestTicketGivesItsNumberOutAgain) {
    struct Case {
        const char* cancel;
        std::int16_t next;
    } cases[] = {{"3", 3}, {"2", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancel);
        teststore::put_passengers(records({P1, P2, P3}));
        keys.line(c.cancel).key('y').key('k');
        r.CANCELLATION();
        // The next reservation numbers its ticket one above the last record.
        keys.line("4").key('E').line("NEW").line("ADDR").key('M').line("30").key('k');
        r.RESERVATION();
        // Both cases share this key queue, so a key left over here would be read by the next
        // cancellation.
        EXPECT_EQ(keys.pending(), 0u);
        const std::string file = teststore::stored_passengers();
        ASSERT_EQ(file.size(), 3 * PASSENGER_SIZE);
        PASSANGER last;
        // Copies the third record, the one just appended after the two that were left.
        file.copy(reinterpret_cast<char*>(&last), PASSENGER_SIZE, 2 * PASSENGER_SIZE);
        EXPECT_EQ(last.ticketno, c.next);
        EXPECT_STREQ(last.name, "NEW");
    }
}

} // namespace
