/*
 * Runs MAIN_MENU on scripted keys and checks the screens it shows on the way. Each test queues its
 * keys in a Recorder, calls MAIN_MENU and then looks at rec.screens, which holds one screen for
 * each key read, so a screen's index is the number of keys consumed before it. The queue has to
 * end with a key that quits the main menu. Expected screens are drawn as text pictures, one for
 * the characters and one for the colours, and the expect_ helpers compare them together with the
 * cursor place and the current attribute.
 */
#include "main/menu.h"
#include "tests/fixtures.h"

#include <map>
#include <vector>

namespace {

// The main menu and the passenger records submenu as they wait for the
// choice, and their colours: the inside of the panel black on light grey
// ('#'), the box around it and everything else light grey on black.
const char* const MAIN = R"(





                  ┌──────────────────────────────────────────┐
                  │                                          │
                  │                                          │
                  │         AIR TICKET RESERVATION           │
                  │         ~~~~~~~~~~~~~~~~~~~~~~           │
                  │          1 : RESERVATION                 │
                  │          2 : CANCELLATION                │
                  │          3 : PASSANGER RECORDS ->        │
                  │          4 : ENQUIRY                     │
                  │          5 : LIST OF PASSANGERS          │
                  │          6 : QUIT                        │
                  │                                          │
                  │          ENTER YOUR CHOICE               │
                  │                                          │
                  └──────────────────────────────────────────┘





)";
// The submenu fills the same box as MAIN, so one colour picture serves both. Its prompt stands two
// rows higher, on row 16 instead of 18.
const char* const SUB = R"(





                  ┌──────────────────────────────────────────┐
                  │                                          │
                  │                                          │
                  │                                          │
                  │         EDIT PASSANGER RECORD            │
                  │         ~~~~~~~~~~~~~~~~~~~~~            │
                  │             1 : PASSANGER INFORMATION    │
                  │             2 : DELETE                   │
                  │             0 : EXIT                     │
                  │                                          │
                  │           ENTER YOUR CHOICE              │
                  │                                          │
                  │                                          │
                  │                                          │
                  └──────────────────────────────────────────┘





)";
// One character per screen cell, written with the characters of LEGEND: 13 rows of 42 '#', which
// are rows 7 to 19 and columns 20 to 61, just inside the box.
const char* const MENU_COLOURS = R"(






                   ##########################################
                   ##########################################
                   ##########################################
                   ##########################################
                   ##########################################
                   ##########################################
                   ##########################################
                   ##########################################
                   ##########################################
                   ##########################################
                   ##########################################
                   ##########################################
                   ##########################################






)";
// The high half of an attribute is the background and the low half the text colour, so 0x70 is
// black on light grey and 0x07 light grey on black.
const std::map<unsigned char, char> LEGEND = {{0x07, ' '}, {0x70, '#'}};

// Uses EXPECT throughout, so that one run reports wrong text, colours and cursor together.
void expect_menu(const con::Model& m, const char* picture, int x, int y) {
    EXPECT_TRUE(looks_like(m, picture));
    EXPECT_TRUE(same_picture(colours(m, LEGEND), MENU_COLOURS));
    // The key is echoed here, in the panel's colours.
    EXPECT_EQ(m.x, x);
    EXPECT_EQ(m.y, y);
    EXPECT_EQ(m.attr, 0x70);
}

// Both menus wait in column 48, although MAIN's prompt ends in column 46 and SUB's in column 47;
// only the row differs.
void expect_main(const con::Model& m) { expect_menu(m, MAIN, 48, 18); }
void expect_sub(const con::Model& m) { expect_menu(m, SUB, 48, 16); }

// The end of the program: a blank screen in light grey on black, the cursor
// at the top left.
void expect_cleared() {
    // Looks at the live console and not at a recorded screen, because the clearing comes after the
    // last key read.
    const con::Model& m = con::model();
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            // ASSERT stops at the first wrong cell instead of reporting up to 2000 of them. It
            // leaves only this helper; the calling test goes on.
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
    // The file is read while the menu waits for its key, which shows that it was filled by then
    // and not just before the program ended.
    rec.at_key = [&] { flights.push_back(teststore::stored_flights()); };
    rec.key('6');
    MAIN_MENU();
    ASSERT_EQ(rec.screens.size(), 1u);
    EXPECT_EQ(flights[0], default_flights());
    expect_main(rec.screens[0]);
}

TEST_F(Menu, EscOrSixEndsOnAClearedScreen) {
    // int{'6'} makes both elements int; the braced list needs one element type.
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
    // 3 and 6 are choices in the main menu but not here, so they show that the submenu does not
    // pass its keys on.
    const std::vector<int> sub_keys = {'6', '3', '9', con::KEY_ENTER, 'x', con::KEY_NOCHAR};
    for (int k : main_keys)
        rec.key(k);
    rec.key('3');
    for (int k : sub_keys)
        rec.key(k);
    // Esc leaves the submenu, 3 opens it again, 0 leaves it and 6 quits.
    rec.key(con::KEY_ESC).key('3').key('0').key('6');
    MAIN_MENU();
    EXPECT_EQ(rec.pending(), 0u);
    const std::size_t m = main_keys.size(), s = sub_keys.size();
    // One screen per key: 9 main menu keys, the 3, 6 submenu keys and the 4 closing keys make 20.
    ASSERT_EQ(rec.screens.size(), m + s + 5);
    // Screens 0 to 9: the nine keys without effect and the 3 are all read at the main menu, hence
    // the <=.
    for (std::size_t i = 0; i <= m; ++i) {
        SCOPED_TRACE("main menu read " + std::to_string(i));
        expect_main(rec.screens[i]);
    }
    // Screens 10 to 16: the six keys without effect and the Esc.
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
    // The z answers the wait under the list, so screens[1] is the list as it stood when z was
    // read.
    rec.key('4').key('z').key('6');
    MAIN_MENU();
    ASSERT_EQ(rec.screens.size(), 3u);
    const con::Model& list = rec.screens[1];
    EXPECT_EQ(text_of(list, 30, 3, 19), "LIST OF THE FLIGHTS");
    EXPECT_EQ(text_of(list, 9, 18, 5), "KL196");
    const std::string wait = "Press any key to continue...";
    // The message's 28 characters fill columns 2 to 29, between the border in column 1 and the
    // blank in column 30 where the cursor waits.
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
        // The text is followed by Enter, so an empty leave is Enter alone.
        rec.line(c.leave);
        if (c.in_sub)
            rec.key('0');
        rec.key('6');
        MAIN_MENU();
        EXPECT_EQ(rec.pending(), 0u);
        const std::size_t first = c.choose.size();
        // For 3, 1 and "0" this is 2 + 1 + 3 = 6 screens: main menu, submenu, two reads at the
        // prompt, submenu, main menu.
        ASSERT_EQ(rec.screens.size(), first + c.leave.size() + (c.in_sub ? 3 : 2));
        const con::Model& screen = rec.screens[first];
        EXPECT_EQ(text_of(screen, 3, 20, c.prompt.size()), c.prompt);
        // Entered in light grey on black, with nothing of the menu left.
        EXPECT_EQ(screen.attr, 0x07);
        // This is the inside of the menu's panel, where a screen drawn without clearing first
        // would still show 0x70.
        for (int row = 7; row <= 19; ++row)
            for (int column = 20; column <= 61; ++column)
                ASSERT_NE(screen.at(column, row).attr, 0x70) << column << ", " << row;
        // The 1 is the Enter behind the text. In the example of 3, 1 and "0", screen 4 is the
        // submenu and screen 5 the main menu.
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
