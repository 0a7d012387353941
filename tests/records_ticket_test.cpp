// `ticket TNO` against the passenger information screen's own ticket box,
// drawn on the headless console from the same files.
#include "console/picture.h"
#include "screens/reserve.h"
#include "tests/records_run.h"

namespace {

class TicketCommand : public InTempDir {
  protected:
    // The ticket box as the screen shows it for `tno`: rows 5 to 21 of the
    // screen that waits for the last key.
    std::string screen_ticket(std::int16_t tno) {
        RESERVE r;
        Recorder rec;
        rec.line(std::to_string(tno)).key('k');
        r.DISPLAY_TICKET();
        EXPECT_EQ(rec.pending(), 0u);
        return con::picture(rec.screens.back(), 5, 21);
    }
};

TEST_F(TicketCommand, IsTheScreensTicketBox) {
    make_fixture();
    // Accents, control bytes, the first of two records with one number, a
    // Sno with no flight (the screen's walk ends on the last flight).
    for (std::int16_t tno : {1, 2, 3, 4, 6}) {
        SCOPED_TRACE(tno);
        const std::string screen = screen_ticket(tno);
        const Outcome got = records_run({"ticket", std::to_string(tno)});
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.out, screen);
    }
    // Ticket 3 is the first record that carries 3, with its control bytes
    // as glyphs; no control character reaches the output.
    const std::string three = records_run({"ticket", "3"}).out;
    EXPECT_NE(three.find("Passanger Name : BEL\u2022LA \u2190[31mRED  "), std::string::npos);
    EXPECT_EQ(three.find("MÜLLER"), std::string::npos);
    for (char c : three)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 32) << int(c);
    EXPECT_EQ(three, read_file(std::string(RECORDS_FIXTURE) + "/ticket-3.txt"));
}

TEST_F(TicketCommand, EdgesOfTheBoxAreTheScreens) {
    // Longest texts, a negative number and age, class letters other than E,
    // a flight file that is short of the Sno, and none at all.
    std::string flights = flight_record("123456789", "ABCDEFGHIJKLMN", "OPQRSTUVWXYZAB", -5, 32767);
    flights += flight_record("KL2", "FROM", "TO", 100, 200);
    write_file("TICKET.DAT", flights);
    write_file("PASS.DAT", records({passenger(-7, 1, "NNNNNNNNNNNNNNNNNNNNNNNNN", 'e',
                                              "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 'F', -1),
                                    passenger(32767, 1, "E", 'E', "A", 'M', 150),
                                    passenger(5, 9, "FAR", 'X', "AWAY", 'M', 20)}));
    for (std::int16_t tno : {-7, 32767, 5}) {
        SCOPED_TRACE(tno);
        const Outcome got = records_run({"ticket", std::to_string(tno)});
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.out, screen_ticket(tno));
    }
    EXPECT_NE(records_run({"ticket", "-7"}).out.find("Total Fair: 32767"), std::string::npos);
    ::unlink("TICKET.DAT");
    EXPECT_EQ(records_run({"ticket", "5"}).out, screen_ticket(5));
}

TEST_F(TicketCommand, ASnoThatNamesNoFlightShowsNoFlightAndNoFare) {
    write_file("TICKET.DAT", default_flights());
    write_file("PASS.DAT", records({passenger(8, -5, "NOWHERE", 'X')}));
    const Outcome got = records_run({"ticket", "8"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, screen_ticket(8));
    // Flight 12, where the walk of the flight file ends, does not show.
    for (const char* twelve : {"MADRAS", "CALCUTTA", "KL196", "1800"})
        EXPECT_EQ(got.out.find(twelve), std::string::npos) << twelve;
    EXPECT_NE(got.out.find("*  to "), std::string::npos);
    EXPECT_NE(got.out.find("Total Fair:      "), std::string::npos);
}

TEST_F(TicketCommand, ANumberNoRecordCarriesIsNoTicket) {
    make_fixture();
    // 7 is only in the trailing piece, which is no record.
    for (const char* tno : {"5", "7", "0", "-1"}) {
        SCOPED_TRACE(tno);
        const Outcome got = records_run({"ticket", tno});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, std::string("airticket-records: no ticket ") + tno + "\n");
    }
    ::unlink("PASS.DAT");
    EXPECT_EQ(records_run({"ticket", "1"}).status, 1);
}

TEST_F(TicketCommand, APassengerFileThatCannotBeReadIsAFailure) {
    ASSERT_EQ(::mkdir("PASS.DAT", 0755), 0);
    const Outcome got = records_run({"ticket", "1"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "airticket-records: cannot read PASS.DAT: Is a directory\n");
}

} // namespace
