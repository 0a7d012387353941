#include "reserve.h"
#include "support.h"

#include <unistd.h>

namespace {

const std::string HINT = "PRESS <ENTER> TO SEE LIST or 0 TO EXIT";
const std::string PROMPT = "Enter Ticket no. of the Passanger ";

const PASSANGER P1 = passenger(1, 1, "ASHA", 'E', "1 PARK STREET", 'F', 28);
const PASSANGER P2 = passenger(2, 12, "BOB", 'X', "12 HILL ROAD", 'M', 41);
const PASSANGER P3 = passenger(3, 3, "CHITRA", 'E', "7 LAKE VIEW", 'F', 63);

class PassengerInformation : public InTempDir {
  protected:
    void SetUp() override {
        InTempDir::SetUp();
        write_file("TICKET.DAT", default_flights());
    }
    RESERVE r;
};

TEST_F(PassengerInformation, ShowsTheTicketAndChangesNoFile) {
    const std::string three = records({P1, P2, P3});
    // Lines that begin with the number 2 all name ticket 2.
    for (const char* line : {"2", " 2", "+2", "2x"}) {
        SCOPED_TRACE(line);
        write_file("PASS.DAT", three);
        Recorder rec;
        rec.line(line).key('k');
        r.DISPLAY_TICKET();
        EXPECT_EQ(rec.pending(), 0u);
        const std::size_t n = std::string(line).size() + 1;
        ASSERT_EQ(rec.screens.size(), n + 1);

        const con::Model& ask = rec.screens[0];
        EXPECT_EQ(row_of(ask, 23), line_at(3, HINT));
        EXPECT_EQ(row_of(ask, 20), line_at(3, PROMPT));
        EXPECT_EQ(ask.x, 3 + static_cast<int>(PROMPT.size())); // behind the blank
        EXPECT_EQ(ask.y, 20);

        const con::Model& box = rec.screens[n];
        EXPECT_EQ(text_of(box, 15, 21, 52), std::string(52, '*'));
        EXPECT_EQ(text_of(box, 33, 6, 12), "Ticket no. 2");
        EXPECT_EQ(text_of(box, 17, 9, 21), "MADRAS to CALCUTTA   ");
        EXPECT_EQ(text_of(box, 45, 9, 17), "Flight no. KL196 ");
        EXPECT_EQ(text_of(box, 20, 11, 21), "Passanger Name : BOB ");
        EXPECT_EQ(text_of(box, 20, 13, 23), "Address : 12 HILL ROAD ");
        EXPECT_EQ(text_of(box, 20, 15, 8), "Sex : M ");
        EXPECT_EQ(text_of(box, 20, 17, 8), "Age :41 ");
        EXPECT_EQ(text_of(box, 45, 19, 17), "Total Fair: 1800 ");
        EXPECT_EQ(text_of(box, 16, 20, 50), std::string(50, ' '));
        EXPECT_EQ(row_of(box, 23), std::string(80, ' '));
        EXPECT_EQ(row_of(box, 25), line_at(10, "Press any Key to continue..."));
        EXPECT_EQ(box.bells, 0u);

        EXPECT_EQ(read_file("PASS.DAT"), three);
        EXPECT_EQ(read_file("TICKET.DAT"), default_flights());
        EXPECT_FALSE(file_exists("temp.dat"));
    }
}

TEST_F(PassengerInformation, ALineBeginningWithZeroLeavesWithoutOpeningAFile) {
    write_file("PASS.DAT", records({P1}));
    for (const char* line : {"0", "00", "01", "0abc"}) {
        SCOPED_TRACE(line);
        FaultySys counting;
        UseSys use(&counting);
        keys.line(line);
        r.DISPLAY_TICKET();
        EXPECT_EQ(keys.pending(), 0u);
        EXPECT_EQ(counting.calls, 0);
    }
}

TEST_F(PassengerInformation, AnEmptyLineShowsThePassengerListThenAsksAgain) {
    write_file("PASS.DAT", records({P1, P2, P3}));
    Recorder rec;
    rec.line("").line("").line("0");
    r.DISPLAY_TICKET();
    EXPECT_EQ(rec.pending(), 0u);
    ASSERT_EQ(rec.screens.size(), 4u);
    EXPECT_EQ(text_of(rec.screens[1], 3, 20, 13), "Enter Sno. of");
    // A cleared screen with the hint and the prompt; no "Record not found".
    const con::Model& again = rec.screens[2];
    for (int row = 1; row <= 25; ++row) {
        std::string want = row == 20   ? line_at(3, PROMPT)
                           : row == 23 ? line_at(3, HINT)
                                       : std::string(80, ' ');
        EXPECT_EQ(row_of(again, row), want) << "row " << row;
    }
    EXPECT_EQ(again.bells, 0u);
}

TEST_F(PassengerInformation, ANumberNoRecordCarriesIsNotFoundAndAskedAgain) {
    const std::string three = records({P1, P2, P3});
    struct Case {
        bool exists;
        std::string content;
        const char* line;
    } cases[] = {
        {false, "", "1"},           {true, "", "1"},        {true, three, "4"},
        {true, three, "abc"},       {true, three, "65537"}, {true, three, "-65534"},
        {true, three, "999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exists ? "" : "no file, ") + "line " + c.line);
        ::unlink("PASS.DAT");
        if (c.exists)
            write_file("PASS.DAT", c.content);
        Recorder rec;
        rec.line(c.line).key('k').line("0");
        r.DISPLAY_TICKET();
        EXPECT_EQ(rec.pending(), 0u);
        const std::size_t wait = std::string(c.line).size() + 1;
        ASSERT_EQ(rec.screens.size(), wait + 3);
        const con::Model& msg = rec.screens[wait];
        EXPECT_EQ(row_of(msg, 23), line_at(3, "Record not found"));
        EXPECT_EQ(msg.bells, 1u);
        const con::Model& again = rec.screens[wait + 1];
        EXPECT_EQ(row_of(again, 23), line_at(3, HINT));
        EXPECT_EQ(row_of(again, 20), line_at(3, PROMPT));
        EXPECT_EQ(file_exists("PASS.DAT"), c.exists);
        EXPECT_FALSE(file_exists("temp.dat"));
    }
}

TEST_F(PassengerInformation, ALineOfLettersFindsATicketNumberedZero) {
    write_file("PASS.DAT", records({P1, passenger(0, 2, "ZERO")}));
    Recorder rec;
    rec.line("abc").key('k');
    r.DISPLAY_TICKET();
    ASSERT_EQ(rec.screens.size(), 5u);
    EXPECT_EQ(text_of(rec.screens[4], 33, 6, 12), "Ticket no. 0");
    EXPECT_EQ(text_of(rec.screens[4], 20, 11, 22), "Passanger Name : ZERO ");
}

TEST_F(PassengerInformation, DuplicatesShowTheFirst) {
    write_file("PASS.DAT", records({passenger(7, 2, "FIRST", 'E', "A", 'M', 20), P1,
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
