/*
 * Checks the drawing code against a screen held in memory: boxes and lines first, then the page
 * frame and the ticket box. Each test creates a con::Headless, draws, and reads characters,
 * colours and the cursor back through con::model() or con::row_text(). Columns and rows count from
 * 1, but substr on a row counts from 0, so column 45 is offset 44. Larger layouts are kept as
 * pictures with one text line per screen row, starting after the first line break.
 */
#include "draw/draw.h"
#include "passanger/rules.h"
#include "tests/fixtures.h"

#include <map>

namespace {

using con::model;

// Every cell of the screen that drawing changed from a blank, as a map of
// (column, row) to character.
std::map<std::pair<int, int>, unsigned char> drawn() {
    // A blank that was drawn cannot be told from an untouched cell, and colour is not looked at,
    // so the map serves only for visible characters.
    std::map<std::pair<int, int>, unsigned char> m;
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c)
            if (model().at(c, r).ch != ' ')
                m[{c, r}] = model().at(c, r).ch;
    return m;
}

// Rows first to last of the screen are blank.
::testing::AssertionResult blank(int first, int last) {
    // An empty range, with first above last, counts as blank; otherwise the failure names the
    // first row that holds something.
    for (int r = first; r <= last; ++r)
        if (con::row_text(r) != std::string(80, ' '))
            return ::testing::AssertionFailure() << "row " << r << " is not blank";
    return ::testing::AssertionSuccess();
}

// The first two numbers are the top left corner and the next two the bottom right, both part of
// the box. Of the codes tried, 218 gives matching corners and sides; the others, even 196 and 191,
// which are frame pieces themselves, are repeated around the whole edge. The sizes go down to 2 by
// 2, which is corners only, and to a single column.
TEST(Draw, Boxes) {
    struct Case {
        int c1, r1, c2, r2;
        // Unsigned because 218 does not fit a signed char; the cast at the call hands BOX the same
        // byte.
        unsigned char ch;
        const char* picture; // rows 1 to r2; the rows below stay blank
    } cases[] = {
        {19, 6, 62, 20, 218, R"(





                  ┌──────────────────────────────────────────┐
                  │                                          │
                  │                                          │
                  │                                          │
                  │                                          │
                  │                                          │
                  │                                          │
                  │                                          │
                  │                                          │
                  │                                          │
                  │                                          │
                  │                                          │
                  │                                          │
                  │                                          │
                  └──────────────────────────────────────────┘
)"},
        {15, 5, 66, 21, '*', R"(




              ****************************************************
              *                                                  *
              *                                                  *
              *                                                  *
              *                                                  *
              *                                                  *
              *                                                  *
              *                                                  *
              *                                                  *
              *                                                  *
              *                                                  *
              *                                                  *
              *                                                  *
              *                                                  *
              *                                                  *
              *                                                  *
              ****************************************************
)"},
        {2, 2, 9, 9, 196, R"(

 ────────
 ─      ─
 ─      ─
 ─      ─
 ─      ─
 ─      ─
 ─      ─
 ────────
)"},
        {2, 2, 9, 9, 191, R"(

 ┐┐┐┐┐┐┐┐
 ┐      ┐
 ┐      ┐
 ┐      ┐
 ┐      ┐
 ┐      ┐
 ┐      ┐
 ┐┐┐┐┐┐┐┐
)"},
        {3, 3, 4, 4, 218, R"(


  ┌┐
  └┘
)"},
        // One column wide: the second corner of each row wins.
        {5, 2, 5, 5, 218, R"(

    ┐
    │
    │
    ┘
)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("BOX(" + std::to_string(c.c1) + "," + std::to_string(c.r1) + "," +
                     std::to_string(c.c2) + "," + std::to_string(c.r2) + "," +
                     std::to_string(c.ch) + ")");
        // Each case needs a blank screen: a box that ends in row 9 is checked for empty rows 10 to
        // 25, where the case before may have drawn down to row 21.
        con::Headless keys;
        DRAW d;
        d.BOX(c.c1, c.r1, c.c2, c.r2, static_cast<char>(c.ch));
        EXPECT_TRUE(looks_like(model(), c.picture, 1, c.r2));
        EXPECT_TRUE(blank(c.r2 + 1, 25));
    }
}

TEST(Draw, LinesAndColours) {
    con::Headless keys;
    DRAW d;
    // An end before the start draws nothing, not a line backwards.
    d.LINE_HOR(5, 4, 3, 'x');
    d.LINE_VER(5, 4, 3, 'x');
    EXPECT_TRUE(drawn().empty());
    // Both ends belong to the line: 5 to 5 is one cell and 7 to 9 is three. LINE_HOR takes columns
    // and then the row, LINE_VER rows and then the column.
    d.LINE_HOR(5, 5, 3, 'x');
    d.LINE_VER(7, 9, 10, 'y');
    std::map<std::pair<int, int>, unsigned char> want = {
        {{5, 3}, 'x'}, {{10, 7}, 'y'}, {{10, 8}, 'y'}, {{10, 9}, 'y'}};
    EXPECT_EQ(drawn(), want);
    // Drawing sets no colour: the cell keeps the one it had.
    con::textbackground(15);
    // Clearing fills the cells with the colour in force. Background 15 keeps only its low three
    // bits, which is 7, and with foreground 7 that makes 0x77.
    con::clrscr();
    con::textbackground(0);
    d.LINE_HOR(1, 3, 1, '-');
    EXPECT_EQ(model().at(2, 1).attr, 0x77);
    EXPECT_EQ(model().attr, 7);
}

// The frame under the flight list and the passenger list.
const char* const PAGE_FRAME_PICTURE = R"(

┌──────────────────────────────────────────────────────────────────────────────┐
│                                                                              │
│──────────────────────────────────────────────────────────────────────────────│
│                                                                              │
│──────────────────────────────────────────────────────────────────────────────│
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│──────────────────────────────────────────────────────────────────────────────│
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘

)";

// The rules in rows 4, 6 and 22 run between the side lines and leave them whole, and rows 1 and 25
// stay empty.
TEST(Draw, PageFrame) {
    con::Headless keys;
    DRAW d;
    PAGE_FRAME(d);
    EXPECT_TRUE(looks_like(model(), PAGE_FRAME_PICTURE));
}

// A ticket with fields that fill their widths and negative numbers.
const char* const TICKET_PICTURE = R"(




              ****************************************************
              *                 Ticket no. -12                   *
              ****************************************************
              *                                                  *
              * DELHI to MUMBAI             Flight no. KL146     *
              *                                                  *
              *    Passanger Name : ABCDEFGHIJKLMNOPQRSTUVWXY    *
              *                                                  *
              *    Address : 12345678901234567890123456789012345 *
              *                                                  *
              *    Sex : F                                       *
              *                                                  *
              *    Age : -3                                      *
              *                                                  *
              *                             Total Fair: 1500     *
              *                                                  *
              ****************************************************




)";

TEST(TicketBox, LayoutAndFare) {
    con::Headless keys;
    // The name has 25 letters and the address 35 characters; the address runs from column 30 to
    // 64, which leaves one blank before the border at 66.
    TICKET_BOX(-12, "DELHI", "MUMBAI", 1500, "KL146", "ABCDEFGHIJKLMNOPQRSTUVWXY",
               "12345678901234567890123456789012345", 'F', -3, "Age : ");
    EXPECT_TRUE(looks_like(model(), TICKET_PICTURE));
    // The cursor rests right behind the fare, whose label and number fill columns 45 to 60.
    EXPECT_EQ(model().x, 61);
    EXPECT_EQ(model().y, 19);

    // The fare of the class, by the rules' fare.
    const TICKET t = flight("F", "A", "B", 1500, 1700);
    // Of these classes only the capital E gets the first fare, 1500; lower case e and an unknown
    // class get the second, 1700, as X does.
    for (auto [cls, fare] : {std::pair{'X', "1700"}, {'e', "1700"}, {'E', "1500"}, {'?', "1700"}}) {
        con::Headless k;
        TICKET_BOX(1, "A", "B", rules::fare(t, cls), "F", "N", "A", 'M', 30, "Age :");
        EXPECT_EQ(con::row_text(19).substr(44, 16), std::string("Total Fair: ") + fare) << cls;
        // The age label comes from the caller, and so does any blank after its colon; this one has
        // none, so the number follows at once.
        EXPECT_EQ(con::row_text(17).substr(19, 8), "Age :30 ");
    }
}

TEST(TicketBox, ALongRouteIsCoveredByTheFlightNumber) {
    con::Headless keys;
    // The route starts at column 17 and needs 14 + 4 + 14 = 32 characters, up to column 48. The
    // flight number starts at 45 and covers the last four, YZ12, so it has to be written after the
    // route.
    TICKET_BOX(1, "ABCDEFGHIJKLMN", "OPQRSTUVWXYZ12", 1, "KL1", "N", "A", 'M', 1, "Age : ");
    EXPECT_EQ(con::row_text(9).substr(16, 28), "ABCDEFGHIJKLMN to OPQRSTUVWX");
    EXPECT_EQ(con::row_text(9).substr(44, 14), "Flight no. KL1");
}

TEST(TicketBox, ANumberWrittenAnewLeavesNoDigitOfTheOld) {
    // The number on the screen is shown, and tno is the one that replaces it. Going from 10 to 6,
    // one old character must be blanked, and from -32768 to 1, five; going from 1 to 32767, the
    // number grows into the blanks behind it without moving the border.
    struct Case {
        std::int16_t shown, tno;
        const char* row6;
    } cases[] = {
        {6, 7, "              *                 Ticket no. 7                     *"},
        {10, 6, "              *                 Ticket no. 6                     *"},
        {9, 10, "              *                 Ticket no. 10                    *"},
        {-32768, 1, "              *                 Ticket no. 1                     *"},
        {1, 32767, "              *                 Ticket no. 32767                 *"},
    };
    for (const Case& c : cases) {
        con::Headless keys;
        TICKET_BOX(c.shown, "A", "B", 1500, "F", "N", "A", 'M', 30, "Age : ");
        TICKET_BOX_NUMBER(c.shown, c.tno);
        EXPECT_EQ(con::row_text(6), c.row6 + std::string(14, ' ')) << c.shown << " to " << c.tno;
        EXPECT_EQ(con::row_text(5),
                  std::string(14, ' ') + std::string(52, '*') + std::string(14, ' '));
        // The star lines above and below the number must come through untouched.
        EXPECT_EQ(con::row_text(7), con::row_text(5));
        // The cursor stays behind the fare.
        EXPECT_EQ(model().x, 61);
        EXPECT_EQ(model().y, 19);
    }
}

} // namespace
