/*
 * Runs the screen that looks up a ticket by its number and compares what it draws with the
 * expected text. A test stores passenger records, queues the typed number and a closing key in a
 * Recorder, calls DISPLAY_TICKET and then picks screens by counting the keys read before them. The
 * cases cover several ways to type a number, a lookup that finds nothing, tickets whose flight
 * does not exist, and duplicate numbers. The missing flight is also tried through CANCELLATION,
 * which draws the same box.
 */
#include "screens/reserve.h"
#include "tests/fixtures.h"

#include <unistd.h>

namespace {

const std::string HINT = "PRESS <ENTER> TO SEE LIST or 0 TO EXIT";
const std::string PROMPT = "Enter Ticket no. of the Passanger ";

// BOB on the last flight.
const PASSANGER P1 = asha(), P2 = bob(12), P3 = chitra();

class PassengerInformation : public OnDefaultFlights {
  protected:
    RESERVE r;
};

TEST_F(PassengerInformation, ShowsTheTicketAndChangesNoFile) {
    const std::string three = records({P1, P2, P3});
    // Number lines of 2 all name ticket 2.
    for (const char* line : {"2", " 2", "+2", "2 "}) {
        SCOPED_TRACE(line);
        teststore::put_passengers(three);
        Recorder rec;
        rec.line(line).key('k');
        r.DISPLAY_TICKET();
        EXPECT_EQ(rec.pending(), 0u);
        // One screen per character and one for Enter come first, so the box is at index n: for 2
        // that is screen 2 of 0 to 2, for +2 it is screen 3 of 0 to 3.
        const std::size_t n = std::string(line).size() + 1;
        ASSERT_EQ(rec.screens.size(), n + 1);

        const con::Model& ask = rec.screens[0];
        EXPECT_EQ(row_of(ask, 23), line_at(3, HINT));
        EXPECT_EQ(row_of(ask, 20), line_at(3, PROMPT));
        EXPECT_EQ(ask.x, 3 + static_cast<int>(PROMPT.size())); // behind the blank
        EXPECT_EQ(ask.y, 20);

        const con::Model& box = rec.screens[n];
        // The picture holds rows 5 to 21; the line break right after the opening bracket is not a
        // row.
        EXPECT_TRUE(looks_like(box, R"(
              ****************************************************
              *                 Ticket no. 2                     *
              ****************************************************
              *                                                  *
              * MADRAS to CALCUTTA          Flight no. KL196     *
              *                                                  *
              *    Passanger Name : BOB                          *
              *                                                  *
              *    Address : 12 HILL ROAD                        *
              *                                                  *
              *    Sex : M                                       *
              *                                                  *
              *    Age :41                                       *
              *                                                  *
              *                             Total Fair: 1800     *
              *                                                  *
              ****************************************************
)",
                               5, 21));
        EXPECT_EQ(row_of(box, 23), std::string(80, ' '));
        EXPECT_EQ(row_of(box, 25), line_at(10, "Press any Key to continue..."));
        EXPECT_EQ(box.bells, 0u);

        EXPECT_EQ(teststore::stored_passengers(), three);
        EXPECT_EQ(teststore::stored_flights(), default_flights());
    }
}

TEST_F(PassengerInformation, ALineOfBlanksFindsATicketNumberedZeroALineOfLettersNothing) {
    teststore::put_passengers(records({P1, passenger(0, 2, "ZERO")}));
    Recorder rec;
    // The letters and Enter take screens 0 to 3, the message is screen 4, the three blanks and
    // Enter take 5 to 8, and the box is screen 9. A miss asks again, a hit ends the call. Ticket 0
    // is in the file, so letters taken for 0 would wrongly find it.
    rec.line("abc").key('k').line("   ").key('k');
    r.DISPLAY_TICKET();
    EXPECT_EQ(rec.pending(), 0u);
    ASSERT_EQ(rec.screens.size(), 10u);
    EXPECT_EQ(text_of(rec.screens[4], 3, 23, 16), "Record not found");
    EXPECT_EQ(text_of(rec.screens[9], 33, 6, 12), "Ticket no. 0");
    EXPECT_EQ(text_of(rec.screens[9], 20, 11, 22), "Passanger Name : ZERO ");
}

TEST_F(PassengerInformation, ATicketOfASnoThatNamesNoFlightShowsNoFlight) {
    // Sno -5 and 13 name no flight of the file; the walk of the file ends on
    // flight 12, whose fields must not show.  Both screens that show a
    // ticket draw it the same.
    const std::string file =
        records({P1, passenger(2, -5, "NOWHERE", 'X'), passenger(3, 13, "BEYOND", 'E')});
    for (const bool cancel : {false, true}) {
        for (const char* line : {"2", "3"}) {
            SCOPED_TRACE(std::string(cancel ? "cancellation" : "information") + ", " + line);
            teststore::put_passengers(file);
            Recorder rec;
            // Answering n keeps the ticket, so the cancellation must leave the file as it was,
            // just as the plain display does.
            rec.line(line).key(cancel ? 'n' : 'k');
            if (cancel)
                r.CANCELLATION();
            else
                r.DISPLAY_TICKET();
            EXPECT_EQ(rec.pending(), 0u);
            const con::Model& box = rec.screens.back();
            // Columns 16 to 44 hold the route, and 45 to 65 the flight number or the fare, up to
            // the border at 66. The full widths are compared so that leftovers of flight 12 cannot
            // hide at the end.
            EXPECT_EQ(text_of(box, 16, 9, 29), "  to " + std::string(24, ' '));
            EXPECT_EQ(text_of(box, 45, 9, 21), "Flight no. " + std::string(10, ' '));
            EXPECT_EQ(text_of(box, 45, 19, 21), "Total Fair: " + std::string(9, ' '));
            EXPECT_EQ(text_of(box, 20, 11, 17), "Passanger Name : ");
            EXPECT_EQ(teststore::stored_passengers(), file);
        }
    }
    // Flight 12 itself stays as it is.
    teststore::put_passengers(records({passenger(4, 12, "TWELVE", 'X')}));
    // Here the matching flight is also the last one in the file, so having reached the end must
    // not by itself blank the fields.
    Recorder rec;
    rec.line("4").key('k');
    r.DISPLAY_TICKET();
    EXPECT_EQ(text_of(rec.screens.back(), 17, 9, 18), "MADRAS to CALCUTTA");
    EXPECT_EQ(text_of(rec.screens.back(), 45, 19, 17), "Total Fair: 1800 ");
}

TEST_F(PassengerInformation, DuplicatesShowTheFirst) {
    // Both tickets 7 differ in every other field and have another record between them, so a name,
    // address or age taken from the second would show.
    teststore::put_passengers(records({passenger(7, 2, "FIRST", 'E', "A", 'M', 20), P1,
                                       passenger(7, 3, "SECOND", 'X', "C", 'F', 40)}));
    Recorder rec;
    rec.line("7").key('k');
    r.DISPLAY_TICKET();
    ASSERT_EQ(rec.screens.size(), 3u);
    const con::Model& box = rec.screens[2];
    EXPECT_EQ(text_of(box, 17, 9, 16), "MUMBAI to DELHI ");
    EXPECT_EQ(text_of(box, 20, 11, 23), "Passanger Name : FIRST ");
    EXPECT_EQ(text_of(box, 20, 13, 12), "Address : A ");
    EXPECT_EQ(text_of(box, 20, 17, 8), "Age :20 ");
    EXPECT_EQ(text_of(box, 45, 19, 17), "Total Fair: 1500 ");
}

} // namespace
