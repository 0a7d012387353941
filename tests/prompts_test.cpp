// The two prompts every screen shares, the Sno prompt and the ticket-number
// prompt, run on each screen that has one: what the operator sees on the
// line is always what is used.
#include "screens/reserve.h"
#include "tests/fixtures.h"

#include <functional>
#include <string>

namespace {

struct Screen {
    const char* name;
    std::function<void(RESERVE&)> run;
    const char* hint;    // on row 23 from column 3 as the prompt is asked
    const char* prompt;  // on row 20 from column 3
    bool sno;            // a Sno prompt; else a ticket-number prompt
    int column;          // where the typed line starts on row 20
    std::size_t room;    // characters the line holds
    const char* refusal; // the message on row 23 from column 3
    // After a line naming flight or ticket 1: a text that shows the screen
    // went on with 1, and the keys that then end the screen.
    int went_column, went_row;
    const char* went_on;
    const char* finish;
};

const char* const kSnoHint = "PRESS <ENTER> TO EXIT";
const char* const kTicketHint = "PRESS <ENTER> TO SEE LIST or 0 TO EXIT";

const Screen kScreens[] = {
    {"reservation", [](RESERVE& r) { r.RESERVATION(); }, kSnoHint, "ENTER Sno. of the FLIGHT : ",
     true, 30, 4, "ENTER CORRECTLY", 3, 21, "By which Class you want to travel : ", "\r"},
    {"passenger list", [](RESERVE& r) { r.LIST(); }, kSnoHint,
     "Enter Sno. of the FLIGHT for which you want to see list of passanger", true, 71, 9,
     "ENTER CORRECTLY", 3, 3, "Flight no. KL146", " "},
    {"delete", [](RESERVE& r) { r.DELETE_ALL(); }, "",
     "Enter Sno. of the FLIGHT for which all passanger records to be deleted : ", true, 76, 4,
     "ENTER CORRECTLY", 3, 23, "Records deleted.", " "},
    {"cancellation", [](RESERVE& r) { r.CANCELLATION(); }, kTicketHint,
     "Enter Ticket no. of the Passanger to cancel the Ticket", false, 57, 9, "Record not found", 33,
     6, "Ticket no. 1 ", "n"},
    {"passenger information", [](RESERVE& r) { r.DISPLAY_TICKET(); }, kTicketHint,
     "Enter Ticket no. of the Passanger ", false, 37, 9, "Record not found", 33, 6, "Ticket no. 1 ",
     " "},
};
const Screen* const kTicketScreens[] = {&kScreens[3], &kScreens[4]};

// Tickets 1 to 3, ticket 1 on flight 1.
const std::string kFile =
    records({passenger(1, 1, "ASHA"), passenger(2, 5, "BOB"), passenger(3, 3, "CHITRA")});

class Prompts : public OnDefaultFlights {
  protected:
    // Runs the screen on `script`; true when it returned having read every
    // key and no other.
    bool run(const Screen& s, const std::string& script) {
        teststore::put_passengers(kFile);
        return run_on_files(s, script);
    }
    // The same on the files as they are.
    bool run_on_files(const Screen& s, const std::string& script) {
        rec.screens.clear();
        return rec.runs(script, [&s] {
            RESERVE r;
            s.run(r);
        });
    }
    // The keys that leave the prompt.
    static std::string leave(const Screen& s) { return s.sno ? "\r" : "0\r"; }
    // The typed line's room on row 20 and the cell after it: column 80 is
    // the frame's border on the Sno screens, which draw on the flight list.
    static bool ends_at_border(const Screen& s) {
        return static_cast<std::size_t>(s.column) + s.room == 80;
    }
    static std::string room_of(const con::Model& m, const Screen& s) {
        return text_of(m, s.column, 20, s.room + (ends_at_border(s) ? 1 : 0));
    }
    static std::string room_with(const Screen& s, const std::string& typed) {
        std::string r = typed + std::string(s.room - typed.size(), ' ');
        return ends_at_border(s) ? r + "\xb3" : r;
    }
    static std::string refusal_of(const con::Model& m, const Screen& s) {
        return text_of(m, 3, 23, std::string(s.refusal).size() + 1);
    }
    Recorder rec;
};

TEST_F(Prompts, AskedAgainTheyShowOnlyWhatIsTypedNow) {
    for (const Screen& s : kScreens) {
        for (const std::string bad : {"13", "9999999999"}) {
            SCOPED_TRACE(std::string(s.name) + ", first \"" + bad + "\"");
            // The refused line, a key for the message, then 1 and a
            // Backspace, and leave.
            ASSERT_TRUE(run(s, bad + "\r " + "1\b" + leave(s)));
            const auto& m = rec.screens;
            const std::size_t again = bad.size() + 2;
            ASSERT_GT(m.size(), again + 2);
            EXPECT_EQ(refusal_of(m[again - 1], s), std::string(s.refusal) + " ");
            EXPECT_EQ(room_of(m[again], s), room_with(s, ""));
            EXPECT_EQ(m[again].x, s.column);
            EXPECT_EQ(room_of(m[again + 1], s), room_with(s, "1"));
            EXPECT_EQ(room_of(m[again + 2], s), room_with(s, ""));
            EXPECT_EQ(teststore::stored_passengers(), kFile);
        }
    }
}

TEST_F(Prompts, WhatIsSeenIsWhatIsUsed) {
    // Flight 13 refused, then 1: flight 1's passengers go, and the line
    // showed "1" alone when Enter was pressed.
    const Screen& del = kScreens[2];
    ASSERT_TRUE(run(del, "13\r 1\r "));
    EXPECT_EQ(room_of(rec.screens[5], del), room_with(del, "1"));
    EXPECT_EQ(text_of(rec.screens.back(), 3, 23, 16), "Records deleted.");
    EXPECT_EQ(teststore::stored_passengers(),
              records({passenger(2, 5, "BOB"), passenger(3, 3, "CHITRA")}));
}

TEST_F(Prompts, ALineThatDidNotFitIsRefusedWhole) {
    for (const Screen& s : kScreens) {
        const std::string blanks(s.room - 1, ' '), zeros(s.room - 2, '0');
        // Each of these names 12 (no ticket carries it); what fitted of
        // each reads as 1.
        std::vector<std::string> lines = {blanks + "12", "+" + zeros + "12"};
        if (s.sno)
            lines.push_back("0" + zeros + "12"); // a ticket line beginning with 0 leaves
        for (const std::string& line : lines) {
            SCOPED_TRACE(std::string(s.name) + ", \"" + line + "\"");
            ASSERT_TRUE(run(s, line + "\r " + leave(s)));
            const auto& m = rec.screens;
            ASSERT_EQ(m.size(), line.size() + 2 + leave(s).size());
            const con::Model& enter = m[line.size()];
            // The part that fitted stands on the line; the rest rang.
            EXPECT_EQ(room_of(enter, s), room_with(s, line.substr(0, s.room)));
            EXPECT_EQ(enter.bells - m[0].bells, line.size() - s.room);
            const con::Model& msg = m[line.size() + 1];
            EXPECT_EQ(refusal_of(msg, s), std::string(s.refusal) + " ");
            EXPECT_EQ(msg.bells, enter.bells + 1);
            EXPECT_NE(text_of(msg, s.went_column, s.went_row, std::string(s.went_on).size()),
                      s.went_on);
            EXPECT_EQ(room_of(m[line.size() + 2], s), room_with(s, ""));
            EXPECT_EQ(teststore::stored_passengers(), kFile);
        }
    }
}

TEST_F(Prompts, ABackspaceAfterARefusedKeyCorrectsTheLine) {
    for (const Screen& s : kScreens) {
        // "12" fills the room, 3 is refused, the Backspace leaves "1".
        const std::string line = std::string(s.room - 2, ' ') + "123\b";
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(run(s, line + "\r" + s.finish));
        const auto& m = rec.screens;
        ASSERT_EQ(m.size(), line.size() + 2);
        EXPECT_EQ(room_of(m[line.size()], s), room_with(s, std::string(s.room - 2, ' ') + "1"));
        const con::Model& next = m[line.size() + 1];
        const std::string went = s.went_on;
        EXPECT_EQ(text_of(next, s.went_column, s.went_row, went.size()), went);
    }
}

TEST_F(Prompts, OnlyANumberLineIsReadAsANumber) {
    struct Line {
        const char* typed;
        bool names_one; // a number line of 1; else refused whole
    } lines[] = {{"1x", false}, {" 1x", false}, {"1 1", false}, {"- 1", false},
                 {"1.", false}, {"+", false},   {"1+", false},  {"+1", true},
                 {" 1 ", true}, {"1  ", true},  {"  +1", true}};
    for (const Screen& s : kScreens) {
        for (const Line& l : lines) {
            const std::string line = l.typed;
            SCOPED_TRACE(std::string(s.name) + ", \"" + line + "\"");
            const std::string went = s.went_on;
            if (l.names_one) {
                ASSERT_TRUE(run(s, line + "\r" + s.finish));
                const con::Model& next = rec.screens[line.size() + 1];
                EXPECT_EQ(text_of(next, s.went_column, s.went_row, went.size()), went);
                continue;
            }
            ASSERT_TRUE(run(s, line + "\r " + leave(s)));
            const auto& m = rec.screens;
            ASSERT_EQ(m.size(), line.size() + 2 + leave(s).size());
            const con::Model& msg = m[line.size() + 1];
            EXPECT_EQ(refusal_of(msg, s), std::string(s.refusal) + " ");
            EXPECT_EQ(msg.bells, m[line.size()].bells + 1);
            EXPECT_NE(text_of(msg, s.went_column, s.went_row, went.size()), went);
            EXPECT_EQ(room_of(m[line.size() + 2], s), room_with(s, ""));
            EXPECT_EQ(teststore::stored_passengers(), kFile);
        }
    }
}

// The ticket-number prompt, on both screens that have it.

TEST_F(Prompts, ATicketLineBeginningWithZeroLeavesWithoutOpeningAFile) {
    for (const Screen* s : kTicketScreens) {
        for (const char* line : {"0", "00", "01", "012", "0abc"}) {
            SCOPED_TRACE(std::string(s->name) + ", line " + line);
            FaultySys counting;
            UseSys use(&counting);
            ASSERT_TRUE(run_on_files(*s, line + std::string("\r")));
            EXPECT_EQ(counting.calls, 0);
        }
    }
    EXPECT_FALSE(teststore::has_passengers());
}

TEST_F(Prompts, AnEmptyTicketLineShowsThePassengerListThenAsksAgain) {
    for (const Screen* s : kTicketScreens) {
        SCOPED_TRACE(s->name);
        ASSERT_TRUE(run(*s, "\r\r0\r"));
        const auto& m = rec.screens;
        ASSERT_EQ(m.size(), 4u);
        // The list's own Sno prompt, over the flight list.
        EXPECT_EQ(text_of(m[1], 3, 20, 13), "Enter Sno. of");
        EXPECT_EQ(text_of(m[1], 9, 7, 5), "KL146");
        // Back on a cleared screen with the hint and the prompt, no message.
        for (int row = 1; row <= 25; ++row) {
            const std::string want = row == 20   ? line_at(3, s->prompt)
                                     : row == 23 ? line_at(3, s->hint)
                                                 : std::string(80, ' ');
            EXPECT_EQ(row_of(m[2], row), want) << "row " << row;
        }
        EXPECT_EQ(m[2].x, s->column);
        EXPECT_EQ(m[2].y, 20);
        EXPECT_EQ(m[2].bells, 0u);
        EXPECT_EQ(teststore::stored_passengers(), kFile);
    }
}

TEST_F(Prompts, ATicketNumberNoRecordCarriesIsNotFoundAndAskedAgain) {
    struct Case {
        bool exists;
        std::string content;
        const char* line;
    } cases[] = {
        {false, "", "1"},           {true, "", "1"},
        {true, kFile, "4"},         {true, kFile, "7"},
        {true, kFile, "-1"},        {true, kFile, "abc"},
        {true, kFile, "65537"},     {true, kFile, "65538"},
        {true, kFile, "-65534"},    {true, kFile, "-65535"},
        {true, kFile, "999999999"},
    };
    for (const Screen* s : kTicketScreens) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(s->name) + (c.exists ? "" : ", no file") + ", line " + c.line);
            teststore::drop_passengers();
            if (c.exists)
                teststore::put_passengers(c.content);
            ASSERT_TRUE(run_on_files(*s, c.line + std::string("\rk0\r")));
            const std::size_t wait = std::string(c.line).size() + 1;
            const auto& m = rec.screens;
            ASSERT_EQ(m.size(), wait + 3);
            const con::Model& msg = m[wait];
            EXPECT_EQ(row_of(msg, 23), line_at(3, "Record not found"));
            EXPECT_EQ(msg.bells, m[0].bells + 1);
            for (int row = 1; row <= 22; ++row) // no ticket box
                EXPECT_EQ(row_of(msg, row).find('*'), std::string::npos) << "row " << row;
            // The hint replaces the message; the prompt stands on a cleared row.
            const con::Model& again = m[wait + 1];
            EXPECT_EQ(row_of(again, 23), line_at(3, s->hint));
            EXPECT_EQ(row_of(again, 20), line_at(3, s->prompt));
            EXPECT_EQ(again.x, s->column);
            EXPECT_EQ(teststore::has_passengers(), c.exists);
            if (c.exists) {
                EXPECT_EQ(teststore::stored_passengers(), c.content);
            }
        }
    }
}

} // namespace
