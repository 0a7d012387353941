#include "menu.h"
#include "support.h"

#include <vector>

namespace {

struct Text {
    int column, row;
    std::string text;
};

const std::vector<Text> MAIN = {
    {29, 9, "AIR TICKET RESERVATION"},    {29, 10, "~~~~~~~~~~~~~~~~~~~~~~"},
    {30, 11, "1 : RESERVATION"},          {30, 12, "2 : CANCELLATION"},
    {30, 13, "3 : PASSANGER RECORDS ->"}, {30, 14, "4 : ENQUIRY"},
    {30, 15, "5 : LIST OF PASSANGERS"},   {30, 16, "6 : QUIT"},
    {30, 18, "ENTER YOUR CHOICE "},
};
const std::vector<Text> SUB = {
    {29, 10, "EDIT PASSANGER RECORD"},
    {29, 11, "~~~~~~~~~~~~~~~~~~~~~"},
    {33, 12, "1 : PASSANGER INFORMATION"},
    {33, 13, "2 : DELETE"},
    {33, 14, "0 : EXIT"},
    {31, 16, "ENTER YOUR CHOICE"},
};

// The whole screen, cell for cell, as a menu leaves it while it waits for
// the choice: a single-line box (19, 6)-(62, 20) in light grey on black, its
// inside black on light grey with the texts, everything else blank.
void expect_menu(const con::Model& m, const std::vector<Text>& texts, int x, int y) {
    con::Cell want[25][80];
    for (auto& row : want)
        for (auto& c : row)
            c = {' ', 0x07};
    auto put = [&](int column, int row, unsigned char ch, unsigned char attr) {
        want[row - 1][column - 1] = {ch, attr};
    };
    for (int column = 20; column <= 61; ++column) {
        put(column, 6, 196, 0x07);
        put(column, 20, 196, 0x07);
    }
    for (int row = 7; row <= 19; ++row) {
        put(19, row, 179, 0x07);
        put(62, row, 179, 0x07);
        for (int column = 20; column <= 61; ++column)
            put(column, row, ' ', 0x70);
    }
    put(19, 6, 218, 0x07);
    put(62, 6, 191, 0x07);
    put(19, 20, 192, 0x07);
    put(62, 20, 217, 0x07);
    for (const Text& t : texts)
        for (std::size_t i = 0; i < t.text.size(); ++i)
            put(t.column + static_cast<int>(i), t.row, static_cast<unsigned char>(t.text[i]), 0x70);
    int wrong = 0;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            const con::Cell& got = m.at(column, row);
            const con::Cell& w = want[row - 1][column - 1];
            if ((got.ch != w.ch || got.attr != w.attr) && ++wrong <= 5)
                ADD_FAILURE() << "cell (" << column << ", " << row << "): " << int(got.ch) << "/"
                              << int(got.attr) << ", wanted " << int(w.ch) << "/" << int(w.attr);
        }
    EXPECT_EQ(wrong, 0);
    // The key is echoed here, in the panel's colours.
    EXPECT_EQ(m.x, x);
    EXPECT_EQ(m.y, y);
    EXPECT_EQ(m.attr, 0x70);
}

void expect_main(const con::Model& m) { expect_menu(m, MAIN, 48, 18); }
void expect_sub(const con::Model& m) { expect_menu(m, SUB, 48, 16); }

// The end of the program: a blank screen in light grey on black, the cursor
// at the top left.
void expect_cleared() {
    const con::Model& m = con::model();
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            ASSERT_EQ(m.at(column, row).ch, ' ') << column << ", " << row;
            ASSERT_EQ(m.at(column, row).attr, 0x07) << column << ", " << row;
        }
    EXPECT_EQ(m.x, 1);
    EXPECT_EQ(m.y, 1);
    EXPECT_EQ(m.attr, 0x07);
}

using Menu = InTempDir;

TEST_F(Menu, SeedsTheFlightFileThenShowsTheMainMenu) {
    Recorder rec;
    std::vector<std::string> flights;
    rec.at_key = [&] { flights.push_back(read_file("TICKET.DAT")); };
    rec.key('6');
    MAIN_MENU();
    ASSERT_EQ(rec.screens.size(), 1u);
    EXPECT_EQ(flights[0], default_flights());
    expect_main(rec.screens[0]);
}

TEST_F(Menu, EscOrSixEndsOnAClearedScreen) {
    for (int k : {int{'6'}, con::KEY_ESC}) {
        SCOPED_TRACE(k);
        Recorder rec;
        rec.key(k);
        MAIN_MENU();
        EXPECT_EQ(rec.pending(), 0u);
        EXPECT_EQ(rec.screens.size(), 1u);
        expect_cleared();
    }
}

TEST_F(Menu, KeysThatAreNoChoiceRedrawTheMenu) {
    Recorder rec;
    const std::vector<int> main_keys = {
        '0', '7', '8', '9', con::KEY_ENTER, 'a', 'Q', ' ', con::KEY_NOCHAR};
    const std::vector<int> sub_keys = {'6', '3', '9', con::KEY_ENTER, 'x', con::KEY_NOCHAR};
    for (int k : main_keys)
        rec.key(k);
    rec.key('3');
    for (int k : sub_keys)
        rec.key(k);
    rec.key(con::KEY_ESC).key('3').key('0').key('6');
    MAIN_MENU();
    EXPECT_EQ(rec.pending(), 0u);
    const std::size_t m = main_keys.size(), s = sub_keys.size();
    ASSERT_EQ(rec.screens.size(), m + s + 5);
    for (std::size_t i = 0; i <= m; ++i) {
        SCOPED_TRACE("main menu read " + std::to_string(i));
        expect_main(rec.screens[i]);
    }
    for (std::size_t i = m + 1; i <= m + s + 1; ++i) {
        SCOPED_TRACE("submenu read " + std::to_string(i));
        expect_sub(rec.screens[i]);
    }
    // Esc in the submenu goes back to the main menu, so does 0.
    expect_main(rec.screens[m + s + 2]);
    expect_sub(rec.screens[m + s + 3]);
    expect_main(rec.screens[m + s + 4]);
    expect_cleared();
}

TEST_F(Menu, EnquiryWaitsUnderTheFlightList) {
    Recorder rec;
    rec.key('4').key('z').key('6');
    MAIN_MENU();
    ASSERT_EQ(rec.screens.size(), 3u);
    const con::Model& list = rec.screens[1];
    EXPECT_EQ(text_of(list, 30, 3, 19), "LIST OF THE FLIGHTS");
    EXPECT_EQ(text_of(list, 9, 18, 5), "KL196");
    const std::string wait = "Press any key to continue...";
    EXPECT_EQ(text_of(list, 1, 23, 30), "\xb3" + wait + " ");
    for (int column = 2; column <= 29; ++column)
        EXPECT_EQ(list.at(column, 23).attr, 0x07) << column;
    EXPECT_EQ(list.x, 30);
    EXPECT_EQ(list.y, 23);
    EXPECT_EQ(list.attr, 0x07);
    // The key is not echoed and the menu comes back whole.
    expect_main(rec.screens[2]);
}

TEST_F(Menu, EachChoiceRunsItsScreenAndTheMenuComesBack) {
    struct Case {
        std::vector<int> choose;
        std::string prompt; // at (3, 20) on the screen's first key read
        std::string leave;  // the line that leaves the screen
        bool in_sub;
    } cases[] = {
        {{'1'}, "ENTER Sno. of the FLIGHT : ", "", false},
        {{'2'}, "Enter Ticket no. of the Passanger to cancel the Ticket", "0", false},
        {{'5'}, "Enter Sno. of the FLIGHT for which you want to see list of passanger", "", false},
        {{'3', '1'}, "Enter Ticket no. of the Passanger ", "0", true},
        {{'3', '2'},
         "Enter Sno. of the FLIGHT for which all passanger records to be deleted : ",
         "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt);
        Recorder rec;
        for (int k : c.choose)
            rec.key(k);
        rec.line(c.leave);
        if (c.in_sub)
            rec.key('0');
        rec.key('6');
        MAIN_MENU();
        EXPECT_EQ(rec.pending(), 0u);
        const std::size_t first = c.choose.size();
        ASSERT_EQ(rec.screens.size(), first + c.leave.size() + (c.in_sub ? 3 : 2));
        const con::Model& screen = rec.screens[first];
        EXPECT_EQ(text_of(screen, 3, 20, c.prompt.size()), c.prompt);
        // Entered in light grey on black, with nothing of the menu left.
        EXPECT_EQ(screen.attr, 0x07);
        for (int row = 7; row <= 19; ++row)
            for (int column = 20; column <= 61; ++column)
                ASSERT_NE(screen.at(column, row).attr, 0x70) << column << ", " << row;
        const std::size_t back = first + c.leave.size() + 1;
        if (c.in_sub) {
            expect_sub(rec.screens[back]);
            expect_main(rec.screens[back + 1]);
        } else {
            expect_main(rec.screens[back]);
        }
        expect_cleared();
    }
}

} // namespace
