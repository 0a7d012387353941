// The two prompts every screen shares, the Sno prompt and the ticket-number
// prompt, run on each screen that has one: what the operator sees on the
// line is always what is used.
#include "reserve.h"
#include "support.h"

#include <functional>
#include <string>

namespace {

struct Screen {
    const char* name;
    std::function<void(RESERVE&)> run;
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

const Screen kScreens[] = {
    {"reservation", [](RESERVE& r) { r.RESERVATION(); }, true, 30, 4, "ENTER CORRECTLY", 3, 21,
     "By which Class you want to travel : ", "\r"},
    {"passenger list", [](RESERVE& r) { r.LIST(); }, true, 71, 9, "ENTER CORRECTLY", 3, 3,
     "Flight no. KL146", " "},
    {"delete", [](RESERVE& r) { r.DELETE_ALL(); }, true, 76, 4, "ENTER CORRECTLY", 3, 23,
     "Records deleted.", " "},
    {"cancellation", [](RESERVE& r) { r.CANCELLATION(); }, false, 57, 9, "Record not found", 33, 6,
     "Ticket no. 1 ", "n"},
    {"passenger information", [](RESERVE& r) { r.DISPLAY_TICKET(); }, false, 37, 9,
     "Record not found", 33, 6, "Ticket no. 1 ", " "},
};

// Tickets 1 to 3, ticket 1 on flight 1.
const std::string kFile =
    records({passenger(1, 1, "ASHA"), passenger(2, 5, "BOB"), passenger(3, 3, "CHITRA")});

class Prompts : public InTempDir {
  protected:
    void SetUp() override {
        InTempDir::SetUp();
        write_file("TICKET.DAT", default_flights());
    }
    // Runs the screen on `script`; true when it returned having read every
    // key and no other.
    bool run(const Screen& s, const std::string& script) {
        write_file("PASS.DAT", kFile);
        rec.screens.clear();
        rec.type(script);
        try {
            RESERVE r;
            s.run(r);
        } catch (const con::OutOfKeys& e) {
            ADD_FAILURE() << e.what();
            return false;
        }
        return rec.pending() == 0;
    }
    // The keys that leave the prompt.
    static std::string leave(const Screen& s) { return s.sno ? "\r" : "0\r"; }
    // The typed line's room on row 20 and the cell after it: column 80 is
    // the frame's border on the Sno screens, which draw on the flight list.
    static std::string room_of(const con::Model& m, const Screen& s) {
        return text_of(m, s.column, 20, s.room + (s.column + s.room == 80 ? 1 : 0));
    }
    static std::string room_with(const Screen& s, const std::string& typed) {
        std::string r = typed + std::string(s.room - typed.size(), ' ');
        return s.column + s.room == 80 ? r + "\xb3" : r;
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
            EXPECT_EQ(read_file("PASS.DAT"), kFile);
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
    EXPECT_EQ(read_file("PASS.DAT"), records({passenger(2, 5, "BOB"), passenger(3, 3, "CHITRA")}));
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
            EXPECT_EQ(read_file("PASS.DAT"), kFile);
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

} // namespace
