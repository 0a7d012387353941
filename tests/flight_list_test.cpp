// The flight list screen.
#include "screens/lists.h"
#include "tests/fixtures.h"

namespace {

using FlightList = InTempDir;

// The flight list of the default flights, and its colours: the title
// blinking green on black ('b'), the column header green on light grey
// ('g'), everything else light grey on black.
const char* const FLIGHT_LIST = R"(

┌──────────────────────────────────────────────────────────────────────────────┐
│                            LIST OF THE FLIGHTS                               │
│──────────────────────────────────────────────────────────────────────────────│
│ Sno. FLIGHT NO.   FROM         TO          ECONOMIC FAIR     EXECUTIVE FAIR  │
│──────────────────────────────────────────────────────────────────────────────│
│  1    KL146      DELHI         MUMBAI            1500           1700         │
│  2    KL146      MUMBAI        DELHI             1500           1700         │
│  3    KL156      DELHI         CALCUTTA          1700           1900         │
│  4    KL156      CALCUTTA      DELHI             1700           1900         │
│  5    KL166      DELHI         MADRAS            2100           2300         │
│  6    KL166      MADRAS        DELHI             2100           2300         │
│  7    KL176      MUMBAI        CALCUTTA          1900           2100         │
│  8    KL176      CALCUTTA      MUMBAI            1900           2100         │
│  9    KL186      MUMBAI        MADRAS            1800           2000         │
│  10   KL186      MADRAS        MUMBAI            1800           2000         │
│  11   KL196      CALCUTTA      MADRAS            1600           1800         │
│  12   KL196      MADRAS        CALCUTTA          1600           1800         │
│                                                                              │
│                                                                              │
│                                                                              │
│──────────────────────────────────────────────────────────────────────────────│
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘

)";
// A row left empty here is still checked: it says that each of its cells has attribute 0x07,
// because any attribute outside the legend would show as '?'.
const char* const FLIGHT_LIST_COLOURS = R"(


                             bbbbbbbbbbbbbbbbbbb

 gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg




















)";

// Besides the picture, this pins what the listing leaves behind: the cursor, the drawing attribute
// and the caller's TICKET.
TEST_F(FlightList, ShowsTheDefaultFlights) {
    teststore::put_flights(default_flights());
    TICKET t;
    ENQUIRY(t);
    EXPECT_TRUE(looks_like(con::model(), FLIGHT_LIST));
    // 130 is 0x82, the blink bit 0x80 plus green (2) on black; 0x72 is the same green on
    // background 7, light grey.
    EXPECT_TRUE(same_picture(colours(con::model(), {{0x07, ' '}, {130, 'b'}, {0x72, 'g'}}),
                             FLIGHT_LIST_COLOURS));
    EXPECT_EQ(con::model().attr, 7);
    // The cursor rests just after the last fare: flight 12 is on row 18 and its 1800 fills columns
    // 67 to 70.
    EXPECT_EQ(con::model().x, 71);
    EXPECT_EQ(con::model().y, 18);
    // The caller's record holds the last flight listed, number 12.
    EXPECT_STREQ(t.fltno, "KL196");
}

TEST_F(FlightList, NoFlightsAndLongFlightFiles) {
    TICKET t;
    ENQUIRY(t); // missing file: frame, title and header only
    // Row 7 is where the first flight would go; columns 2 to 79 are the cells between the frame's
    // sides.
    EXPECT_EQ(text_at(2, 7, 78), std::string(78, ' '));
    // With no rows drawn, the cursor stays behind the column header, whose last letter is in
    // column 77 of row 5.
    EXPECT_EQ(con::model().x, 78);
    EXPECT_EQ(con::model().y, 5);
    // More flights than the frame holds: the rows stop inside it.
    std::string many;
    for (int i = 0; i < 3; ++i)
        many += default_flights();
    // Three copies make 36 flights of 44 bytes each, and the cut leaves 30, twice what the frame
    // can show.
    teststore::put_flights(many.substr(0, 44 * 30));
    ENQUIRY(t);
    // Flights start on row 7, so row 21, the last one above the rule, holds number 15.
    EXPECT_EQ(text_at(4, 21, 2), "15");
    // 196 is the horizontal line of code page 437: the rule on row 22 has not been overwritten by
    // a sixteenth flight.
    EXPECT_EQ(con::model().at(2, 22).ch, 196);
    // Reading goes on to the end of the file although drawing stops: 30 is 2 * 12 + 6, and the
    // sixth flight leaves from MADRAS, whereas flight 15, the last one shown, leaves from DELHI.
    EXPECT_STREQ(t.from, "MADRAS"); // flight 30 is the sixth default flight
}

} // namespace
