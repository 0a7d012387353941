/*
 * Plays scripted keys to the passenger list screen and compares what it draws with pages built
 * here from the same passengers. Each test stores its records, runs the screen, and then looks at
 * the recorded screens, where the one at index k is what stood while the script's key k was
 * awaited. The keys that type the flight's number therefore come first, and the page waits follow
 * the Enter. The screen left after the return is read from the live console model instead. Pages
 * are checked cell by cell against computed rows, and two of them also against drawn pictures.
 */
#include "screens/lists.h"
#include "tests/fixtures.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each tab fills one cell here, so this header is 30 cells long and covers columns 2 to 31. Its
// length also sets how far the coloured bar is expected to reach.
const std::string kFirstHeader = " TICKET NO.   NAME\t\t\t\tCLASS\t\t\t";
const std::string kLaterHeader = " TICKET NO.\tNAME\t\tFLIGHT NO.\t\tCLASS\t\t";
const std::string kBreak = "Press any key to continue or Press <ESC> to exit";
const std::string kFinal = "Press any key to continue...";

class PassengerList : public OnDefaultFlights {
  protected:
    // Runs the screen; true when it returned having read every scripted key
    // and no other.
    bool run(const std::string& script) {
        // Because the script must be used up exactly, a page that waits once too often or not at
        // all fails the run, before any screen is compared.
        return rec.runs(script, [this] { LIST(p); });
    }
    // Tests that run the screen more than once clear the recorded screens in between, so that
    // indexes count from the first key of the latest script.
    Recorder rec;
    PASSANGER p;
};

// A page as it must look: the frame, the first page's top line or not, the
// header, the passenger lines and the text on row 23.
struct Page {
    bool first;
    // At most 15, for rows 7 to 21; row 22 holds a ruling.
    std::vector<PASSANGER> lines;
    std::string bottom; // row 23 from column 5
    bool not_found = false;
};

// A page of the passengers ours(n): the first or a later one, those from
// `from` to before `to`, and the text on row 23 (B the page break, F the
// last page's, N the last page's with "Records not found", - none).
struct Shown {
    bool first;
    // Indexes count from 0, so 15 to 16 is passenger 16 alone, and equal ends make a page without
    // passengers.
    std::size_t from, to;
    char bottom;
};

// Columns count from 1 as on the screen, so column 3 is index 2. The text must fit within the
// row's 80 characters, or the row would grow and match nothing.
void put(std::string& row, int column, const std::string& s) {
    row.replace(static_cast<std::size_t>(column - 1), s.size(), s);
}

void expect_screen(const con::Model& m, const Page& pg, const std::string& what) {
    // Row 0 is a spare, so that an index is the screen's own row number.
    std::vector<std::string> rows(26, std::string(80, ' '));
    for (std::size_t r = 3; r <= 23; ++r)
        rows[r][0] = rows[r][79] = '\xB3';
    // The rulings fill columns 2 to 79 and leave the side bars of rows 4, 6 and 22 in place. Rows
    // 2 and 24 have no bars and get their corners next.
    for (std::size_t r : {2u, 4u, 6u, 22u, 24u})
        rows[r].replace(1, 78, 78, '\xC4');
    rows[2][0] = '\xDA';
    rows[2][79] = '\xBF';
    rows[24][0] = '\xC0';
    rows[24][79] = '\xD9';
    if (pg.first) {
        put(rows[3], 3, "Flight no. KL176");
        put(rows[3], 32, "LIST OF PASSANGER");
    }
    const std::string& header = pg.first ? kFirstHeader : kLaterHeader;
    put(rows[5], 2, header); // colour output: the tabs are characters
    std::size_t r = 7;
    for (const PASSANGER& ps : pg.lines) {
        put(rows[r], 5, std::to_string(ps.ticketno));
        put(rows[r], 17, ps.name);
        // Just the capital X counts as Executive; any other byte, a small x too, is expected as
        // Economic.
        put(rows[r], 49, ps.Class == 'X' ? "Executive" : "Economic");
        ++r;
    }
    if (pg.not_found)
        put(rows[10], 5, "Records not found");
    put(rows[23], 5, pg.bottom);
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(row_of(m, row), rows[static_cast<std::size_t>(row)]) << what << ", row " << row;
    // Only the cells under the first page's header take its colours.
    for (int row = 1; row <= 25; ++row)
        for (int c = 1; c <= 80; ++c) {
            // On a first page this holds for columns 2 to 31 of row 5, and on later pages for no
            // cell.
            bool bar = pg.first && row == 5 && c >= 2 && c < 2 + int(header.size());
            // An assertion, so that a wrongly coloured screen stops at its first bad cell instead
            // of reporting up to 2000.
            ASSERT_EQ(m.at(c, row).attr, bar ? 0x70 : 0x07)
                << what << " at (" << c << ", " << row << ")";
        }
}

// `n` passengers of flight 7, in booking order, with records of other
// flights between them.
std::vector<PASSANGER> ours(int n) {
    std::vector<PASSANGER> v;
    // Indexed by i % 4, so passengers 4, 8, 12 and 16 are Executive and the rest take the three
    // other bytes in turn.
    const char classes[] = {'X', 'E', 'x', 'Q'};
    for (int i = 1; i <= n; ++i) {
        std::string name = "Passenger " + std::to_string(i);
        if (i == 2)
            name = "ABCDEFGHIJKLMNOPQRSTUVWXY"; // 25 characters, up to column 41
        // Tickets 3 and 4 try a negative number and the largest 16-bit one; the rest are 100 + i,
        // so passenger 16 has ticket 116.
        std::int16_t tno = static_cast<std::int16_t>(i == 3 ? -7 : i == 4 ? 32767 : 100 + i);
        v.push_back(passenger(tno, 7, name.c_str(), classes[i % 4]));
    }
    return v;
}

std::string file_of(const std::vector<PASSANGER>& v) {
    // Records of other flights stand first, last and after the 2nd, 5th, 8th and so on of the
    // given passengers, so the screen has to pick out its own. Even for an empty list the result
    // holds two records, neither of flight 7.
    std::vector<PASSANGER> all{passenger(1, 8, "Other")};
    for (std::size_t i = 0; i < v.size(); ++i) {
        all.push_back(v[i]);
        if (i % 3 == 1)
            all.push_back(passenger(static_cast<std::int16_t>(500 + i), 3, "Elsewhere", 'X'));
    }
    all.push_back(passenger(999, 12, "Last"));
    return records(all);
}

std::vector<PASSANGER> part(const std::vector<PASSANGER>& v, std::size_t a, std::size_t b) {
    // Takes a up to but not including b; b must not exceed the list's size.
    return {v.begin() + static_cast<std::ptrdiff_t>(a), v.begin() + static_cast<std::ptrdiff_t>(b)};
}

TEST_F(PassengerList, PagesOfFifteen) {
    struct Case {
        int n;
        std::string sno;          // the line typed
        std::string keys;         // one at each wait
        std::string tail;         // after the records: a piece shorter than a record
        std::vector<Shown> waits; // the page at each wait
        Shown after;              // the screen once it has returned
    };
    // One byte short of a whole record, yet of flight 7, so it would show up as an extra passenger
    // if the screen took it for a record.
    const std::string torn = bytes_of(passenger(77, 7, "Torn")).substr(0, 69);
    const Shown first15{true, 0, 15, 'B'}, second15{false, 15, 30, 'B'};
    // With 16 passengers and two keys, the first wait shows 1 to 15 with the page break, and the
    // second shows passenger 16 with the final text, which stays after the return. With Escape at
    // the first wait no second page is drawn, so the first one stays. Blanks around the typed
    // number make no difference.
    const Case cases[] = {
        {0, " 7", " ", "", {{true, 0, 0, 'N'}}, {true, 0, 0, 'N'}},
        {1, "7 ", " ", "", {{true, 0, 1, 'F'}}, {true, 0, 1, 'F'}},
        {14, "7", " ", torn, {{true, 0, 14, 'F'}}, {true, 0, 14, 'F'}},
        // A full last page: the next page stays empty and the screen returns
        // at once.
        {15, "7", " ", "", {first15}, {false, 15, 15, '-'}},
        {15, "7", "\x1b", "", {first15}, first15},
        {16, "7", "  ", "", {first15, {false, 15, 16, 'F'}}, {false, 15, 16, 'F'}},
        {16, "7", "\x1b", "", {first15}, first15},
        {30, "7", "  ", torn, {first15, second15}, {false, 30, 30, '-'}},
        {30, "7", " \x1b", "", {first15, second15}, second15},
        {31, "7", "   ", "", {first15, second15, {false, 30, 31, 'F'}}, {false, 30, 31, 'F'}},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.n) + " passengers, keys \"" + c.keys + "\"";
        SCOPED_TRACE(what);
        const std::vector<PASSANGER> v = ours(c.n);
        const std::string file = file_of(v) + c.tail;
        teststore::put_passengers(file);
        rec.screens.clear();
        ASSERT_TRUE(run(c.sno + "\r" + c.keys));

        auto page = [&v](const Shown& s) {
            // F and N share the final text; N differs by the "Records not found" line.
            const std::string bottom = s.bottom == 'B' ? kBreak : s.bottom == '-' ? "" : kFinal;
            return Page{s.first, part(v, s.from, s.to), bottom, s.bottom == 'N'};
        };
        // The typed line and its Enter use up this many screens: " 7" takes three, so the first
        // page's wait is at index 3.
        const std::size_t at = c.sno.size() + 1;
        ASSERT_EQ(c.waits.size(), c.keys.size());
        // Asserted before indexing, as a missing screen would put the loop past the end.
        ASSERT_EQ(rec.screens.size(), at + c.keys.size());
        for (std::size_t w = 0; w < c.keys.size(); ++w)
            expect_screen(rec.screens[at + w], page(c.waits[w]), "wait " + std::to_string(w + 1));
        // No key is awaited once the screen has returned, so this last picture is not among the
        // recorded ones.
        expect_screen(con::model(), page(c.after), "after the return");
        // Listing must leave the stored passengers as they were.
        EXPECT_EQ(teststore::stored_passengers(), teststore::as_stored(file, PASSENGER_SIZE));
    }
}

// The first two pages of sixteen passengers as the operator sees them, and
// their colours: only the first page's column header is black on light grey
// ('#'); its tabs, written by colour output, show as the character of byte 9.
const char* const FIRST_PAGE = R"(

┌──────────────────────────────────────────────────────────────────────────────┐
│ Flight no. KL176             LIST OF PASSANGER                               │
│──────────────────────────────────────────────────────────────────────────────│
│ TICKET NO.   NAME○○○○CLASS○○○                                                │
│──────────────────────────────────────────────────────────────────────────────│
│   101         Passenger 1                     Economic                       │
│   102         ABCDEFGHIJKLMNOPQRSTUVWXY       Economic                       │
│   -7          Passenger 3                     Economic                       │
│   32767       Passenger 4                     Executive                      │
│   105         Passenger 5                     Economic                       │
│   106         Passenger 6                     Economic                       │
│   107         Passenger 7                     Economic                       │
│   108         Passenger 8                     Executive                      │
│   109         Passenger 9                     Economic                       │
│   110         Passenger 10                    Economic                       │
│   111         Passenger 11                    Economic                       │
│   112         Passenger 12                    Executive                      │
│   113         Passenger 13                    Economic                       │
│   114         Passenger 14                    Economic                       │
│   115         Passenger 15                    Economic                       │
│──────────────────────────────────────────────────────────────────────────────│
│   Press any key to continue or Press <ESC> to exit                           │
└──────────────────────────────────────────────────────────────────────────────┘

)";
// Thirty marks from column 2 of row 5, as long as the first header.
const char* const FIRST_PAGE_COLOURS = R"(




 ##############################




















)";
// Row 3 is empty here, since the flight and the title belong to the first page alone.
const char* const SECOND_PAGE = R"(

┌──────────────────────────────────────────────────────────────────────────────┐
│                                                                              │
│──────────────────────────────────────────────────────────────────────────────│
│ TICKET NO.○NAME○○FLIGHT NO.○○CLASS○○                                         │
│──────────────────────────────────────────────────────────────────────────────│
│   116         Passenger 16                    Executive                      │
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
│   Press any key to continue...                                               │
└──────────────────────────────────────────────────────────────────────────────┘

)";

TEST_F(PassengerList, TheFirstPageAndTheNext) {
    teststore::put_passengers(file_of(ours(16)));
    // Four keys, so four screens: the digit, the Enter, then the waits on the first and second
    // page.
    ASSERT_TRUE(run("7\r  "));
    ASSERT_EQ(rec.screens.size(), 4u);
    const std::map<unsigned char, char> legend = {{0x07, ' '}, {0x70, '#'}};
    EXPECT_TRUE(looks_like(rec.screens[2], FIRST_PAGE));
    EXPECT_TRUE(same_picture(colours(rec.screens[2], legend), FIRST_PAGE_COLOURS));
    EXPECT_TRUE(looks_like(rec.screens[3], SECOND_PAGE));
    // No colours anywhere on the later page: 25 blank rows.
    EXPECT_TRUE(same_picture(colours(rec.screens[3], legend), "\n" + std::string(25, '\n')));
}

TEST_F(PassengerList, RecordsNotFoundRingsTheBell) {
    teststore::put_passengers(file_of({}));
    ASSERT_TRUE(run("7\r "));
    const con::Model& wait = rec.screens.back();
    // The bell count is a running total, so it is compared with the screen at the Enter: exactly
    // one ring between the two.
    EXPECT_EQ(wait.bells, rec.screens[rec.screens.size() - 2].bells + 1);
    // The cursor rests just behind the 28 characters that start in column 5, at column 33.
    EXPECT_EQ(wait.x, 5 + int(kFinal.size()));
    EXPECT_EQ(wait.y, 23);
    // A missing file is the same as one without the flight's records.
    teststore::drop_passengers();
    rec.screens.clear();
    ASSERT_TRUE(run("7\r "));
    expect_screen(con::model(), {true, {}, kFinal, true}, "missing file");
    // Listing from a missing file must not create it.
    EXPECT_FALSE(teststore::has_passengers());
}

TEST_F(PassengerList, SnoPrompt) {
    teststore::put_passengers(records(ours(3)));
    const std::string prompt =
        "Enter Sno. of the FLIGHT for which you want to see list of passanger";
    // An empty line returns at once, the flight list still on the screen.
    ASSERT_TRUE(run("\r"));
    EXPECT_EQ(text_at(9, 7, 5), "KL146");
    EXPECT_EQ(text_at(9, 18, 5), "KL196");
    // One cell more than the prompt is compared, to show a blank where typing starts.
    EXPECT_EQ(text_at(3, 20, prompt.size() + 1), prompt + " ");
    EXPECT_EQ(text_at(3, 23, 22), "PRESS <ENTER> TO EXIT ");
    EXPECT_EQ(con::model().bells, 0u);

    // Lines that name no flight: the message, a key, and the prompt again.
    for (const std::string line :
         {"0", "13", "-1", "abc", "   ", "65541", "65543", "-65535", "123456789012"}) {
        // Cut to 16 bits, 65541, 65543 and -65535 would become 5, 7 and 1 and open a real flight's
        // list, so they must be refused at full width. The last one does not fit in 32 bits
        // either. A line of blanks is refused too, unlike the empty line, which leaves.
        SCOPED_TRACE("line \"" + line + "\"");
        rec.screens.clear();
        // After the line's Enter, the blank answers the message and the second Enter, on an empty
        // line, leaves the screen: three keys beyond the line itself.
        ASSERT_TRUE(run(line + "\r \r"));
        ASSERT_EQ(rec.screens.size(), line.size() + 3);
        const con::Model& first = rec.screens[0];
        EXPECT_EQ(text_of(first, 3, 20, prompt.size() + 1), prompt + " ");
        EXPECT_EQ(first.x, 3 + int(prompt.size()));
        EXPECT_EQ(first.y, 20);
        const con::Model& enter = rec.screens[line.size()];
        const con::Model& wait = rec.screens[line.size() + 1];
        // The message has 15 characters and the exit hint it replaces has 22, so the blanks behind
        // it show that nothing of the hint is left.
        EXPECT_EQ(text_of(wait, 3, 23, 30), "ENTER CORRECTLY" + std::string(15, ' '));
        EXPECT_EQ(wait.bells, enter.bells + 1);
        const con::Model& again = rec.screens[line.size() + 2];
        EXPECT_EQ(text_of(again, 3, 23, 22), "PRESS <ENTER> TO EXIT ");
        EXPECT_EQ(again.x, 3 + int(prompt.size()));
        EXPECT_EQ(again.y, 20);
        EXPECT_EQ(text_at(9, 7, 5), "KL146"); // never left the flight list
    }
}

TEST_F(PassengerList, ClassWords) {
    std::vector<PASSANGER> v;
    // Tickets run from 1 to 6 in this order, and the expected words below must keep to it. Six
    // passengers fit one page, so a single key ends the list.
    for (char cls : {'X', 'E', 'x', 'e', 'Q', '\0'})
        v.push_back(passenger(static_cast<std::int16_t>(v.size() + 1), 7, "P", cls));
    teststore::put_passengers(records(v));
    ASSERT_TRUE(run("7\r "));
    const char* want[] = {"Executive", "Economic", "Economic", "Economic", "Economic", "Economic"};
    // Ten cells are compared from column 49, the word and its blanks, so a longer word or leftover
    // letters would show. The class is reported as a number because the zero byte cannot be
    // printed.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(text_at(49, 7 + static_cast<int>(i), 10),
                  std::string(want[i]) + std::string(10 - std::strlen(want[i]), ' '))
            << "class byte " << int(v[i].Class);
}

} // namespace
