#include "draw.h"
#include "support.h"

#include <map>

namespace {

using con::model;

// Every cell of the screen that drawing changed from a blank, as a map of
// (column, row) to character.
std::map<std::pair<int, int>, unsigned char> drawn() {
    std::map<std::pair<int, int>, unsigned char> m;
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c)
            if (model().at(c, r).ch != ' ')
                m[{c, r}] = model().at(c, r).ch;
    return m;
}

std::map<std::pair<int, int>, unsigned char> border(int c1, int r1, int c2, int r2,
                                                    unsigned char tl, unsigned char tr,
                                                    unsigned char bl, unsigned char br,
                                                    unsigned char h, unsigned char v) {
    std::map<std::pair<int, int>, unsigned char> m;
    for (int c = c1 + 1; c < c2; ++c)
        m[{c, r1}] = m[{c, r2}] = h;
    for (int r = r1 + 1; r < r2; ++r)
        m[{c1, r}] = m[{c2, r}] = v;
    m[{c1, r1}] = tl;
    m[{c2, r1}] = tr;
    m[{c1, r2}] = bl;
    m[{c2, r2}] = br;
    return m;
}

TEST(Draw, Boxes) {
    struct Case {
        int c1, r1, c2, r2;
        unsigned char ch;
        std::map<std::pair<int, int>, unsigned char> want;
    } cases[] = {
        {19, 6, 62, 20, 218, border(19, 6, 62, 20, 218, 191, 192, 217, 196, 179)},
        {15, 5, 66, 21, '*', border(15, 5, 66, 21, '*', '*', '*', '*', '*', '*')},
        {2, 2, 9, 9, 196, border(2, 2, 9, 9, 196, 196, 196, 196, 196, 196)},
        {2, 2, 9, 9, 191, border(2, 2, 9, 9, 191, 191, 191, 191, 191, 191)},
        {3, 3, 4, 4, 218, border(3, 3, 4, 4, 218, 191, 192, 217, 196, 179)},
        // One column wide: the second corner of each row wins.
        {5, 2, 5, 5, 218, {{{5, 2}, 191}, {{5, 3}, 179}, {{5, 4}, 179}, {{5, 5}, 217}}},
    };
    for (const Case& c : cases) {
        con::Headless keys;
        DRAW d;
        d.BOX(c.c1, c.r1, c.c2, c.r2, static_cast<char>(c.ch));
        EXPECT_EQ(drawn(), c.want) << "BOX(" << c.c1 << "," << c.r1 << "," << c.c2 << "," << c.r2
                                   << "," << int(c.ch) << ")";
    }
}

TEST(Draw, LinesAndColours) {
    con::Headless keys;
    DRAW d;
    d.LINE_HOR(5, 4, 3, 'x');
    d.LINE_VER(5, 4, 3, 'x');
    EXPECT_TRUE(drawn().empty());
    d.LINE_HOR(5, 5, 3, 'x');
    d.LINE_VER(7, 9, 10, 'y');
    std::map<std::pair<int, int>, unsigned char> want = {
        {{5, 3}, 'x'}, {{10, 7}, 'y'}, {{10, 8}, 'y'}, {{10, 9}, 'y'}};
    EXPECT_EQ(drawn(), want);
    // Drawing sets no colour: the cell keeps the one it had.
    con::textbackground(15);
    con::clrscr();
    con::textbackground(0);
    d.LINE_HOR(1, 3, 1, '-');
    EXPECT_EQ(model().at(2, 1).attr, 0x77);
    EXPECT_EQ(model().attr, 7);
}

TEST(Draw, PageFrame) {
    con::Headless keys;
    DRAW d;
    PAGE_FRAME(d);
    auto want = border(1, 2, 80, 24, 218, 191, 192, 217, 196, 179);
    for (int r : {4, 6, 22})
        for (int c = 2; c <= 79; ++c)
            want[{c, r}] = 196;
    EXPECT_EQ(drawn(), want);
}

TEST(TicketBox, LayoutAndFare) {
    con::Headless keys;
    TICKET_BOX(-12, "DELHI", "MUMBAI", 1500, 1700, "KL146", "ABCDEFGHIJKLMNOPQRSTUVWXY",
               "12345678901234567890123456789012345", 'F', -3, 'E', "Age : ");
    auto row = [](int r) { return con::row_text(r); };
    EXPECT_EQ(row(5), std::string(14, ' ') + std::string(52, '*') + std::string(14, ' '));
    EXPECT_EQ(row(7), row(5));
    EXPECT_EQ(row(21), row(5));
    EXPECT_EQ(row(6).substr(32, 14), "Ticket no. -12");
    EXPECT_EQ(row(9).substr(16, 15), "DELHI to MUMBAI");
    EXPECT_EQ(row(9).substr(44, 16), "Flight no. KL146");
    EXPECT_EQ(row(11).substr(19, 42), "Passanger Name : ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(row(13).substr(19, 45), "Address : 12345678901234567890123456789012345");
    EXPECT_EQ(row(15).substr(19, 7), "Sex : F");
    EXPECT_EQ(row(17).substr(19, 9), "Age : -3 ");
    EXPECT_EQ(row(19).substr(44, 17), "Total Fair: 1500 ");
    for (int r : {8, 10, 12, 14, 16, 18, 20})
        EXPECT_EQ(row(r),
                  std::string(14, ' ') + "*" + std::string(50, ' ') + "*" + std::string(14, ' '))
            << r;
    EXPECT_EQ(model().x, 61);
    EXPECT_EQ(model().y, 19);

    for (auto [cls, fare] : {std::pair{'X', "1700"}, {'e', "1700"}, {'E', "1500"}, {'?', "1700"}}) {
        con::Headless k;
        TICKET_BOX(1, "A", "B", 1500, 1700, "F", "N", "A", 'M', 30, cls, "Age :");
        EXPECT_EQ(con::row_text(19).substr(44, 16), std::string("Total Fair: ") + fare) << cls;
        EXPECT_EQ(con::row_text(17).substr(19, 8), "Age :30 ");
    }
}

TEST(TicketBox, ALongRouteIsCoveredByTheFlightNumber) {
    con::Headless keys;
    TICKET_BOX(1, "ABCDEFGHIJKLMN", "OPQRSTUVWXYZ12", 1, 2, "KL1", "N", "A", 'M', 1, 'E', "Age : ");
    EXPECT_EQ(con::row_text(9).substr(16, 28), "ABCDEFGHIJKLMN to OPQRSTUVWX");
    EXPECT_EQ(con::row_text(9).substr(44, 14), "Flight no. KL1");
}

TEST(TicketBox, ANumberWrittenAnewLeavesNoDigitOfTheOld) {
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
        TICKET_BOX(c.shown, "A", "B", 1500, 1700, "F", "N", "A", 'M', 30, 'E', "Age : ");
        TICKET_BOX_NUMBER(c.shown, c.tno);
        EXPECT_EQ(con::row_text(6), c.row6 + std::string(14, ' ')) << c.shown << " to " << c.tno;
        EXPECT_EQ(con::row_text(5),
                  std::string(14, ' ') + std::string(52, '*') + std::string(14, ' '));
        EXPECT_EQ(con::row_text(7), con::row_text(5));
        // The cursor stays behind the fare.
        EXPECT_EQ(model().x, 61);
        EXPECT_EQ(model().y, 19);
    }
}

} // namespace
