#include "support.h"

#include <sys/stat.h>

namespace {

using Flights = InTempDir;

TEST_F(Flights, FirstStartCreatesTheTwelveDefaultFlights) {
    TICKET t;
    t.ADDITION();
    EXPECT_EQ(read_file("TICKET.DAT"), default_flights());
    EXPECT_STREQ(t.fltno, "KL196"); // the object holds the twelfth flight
    EXPECT_STREQ(t.from, "MADRAS");
    EXPECT_FALSE(file_exists("TICKET.DAT.new"));
}

TEST_F(Flights, AnExistingFlightFileIsNeverTouched) {
    for (const std::string& content : {std::string(), std::string(44, 'x'), std::string(50, 'y')}) {
        write_file("TICKET.DAT", content);
        TICKET t;
        t.ADDITION();
        EXPECT_EQ(read_file("TICKET.DAT"), content);
    }
    // Not even when it cannot be read.
    write_file("TICKET.DAT", "abc");
    ::chmod("TICKET.DAT", 0);
    TICKET t;
    t.ADDITION();
    ::chmod("TICKET.DAT", 0644);
    EXPECT_EQ(read_file("TICKET.DAT"), "abc");
}

TEST_F(Flights, CreationIsAllOrNothing) {
    // Fail every file call in turn: afterwards there is either no flight
    // file (and the next start tries again) or the whole one.
    for (int n = 1;; ++n) {
        FaultySys faulty;
        faulty.fail_at = n;
        {
            UseSys use(&faulty);
            TICKET t;
            t.ADDITION();
        }
        if (file_exists("TICKET.DAT")) {
            EXPECT_EQ(read_file("TICKET.DAT"), default_flights()) << "call " << n;
        }
        EXPECT_FALSE(file_exists("TICKET.DAT.new")) << "call " << n;
        if (!faulty.failed) {
            EXPECT_EQ(read_file("TICKET.DAT"), default_flights());
            break;
        }
        ::unlink("TICKET.DAT");
    }
}

TEST_F(Flights, FlightnoWalks) {
    write_file("TICKET.DAT", default_flights());
    struct {
        std::int16_t sno;
        const char *fltno, *from;
        bool found;
    } cases[] = {{1, "KL146", "DELHI", true},   {12, "KL196", "MADRAS", true},
                 {5, "KL166", "DELHI", true},   {13, "KL196", "MADRAS", false},
                 {0, "KL196", "MADRAS", false}, {-1, "KL196", "MADRAS", false}};
    for (auto c : cases) {
        TICKET t;
        char* r = t.FLIGHTNO(c.sno);
        EXPECT_EQ(r, t.fltno);
        EXPECT_STREQ(r, c.fltno) << c.sno;
        EXPECT_STREQ(t.from, c.from) << c.sno;
        TICKET u;
        EXPECT_EQ(u.FLIGHT(c.sno), c.found) << c.sno;
    }
    TICKET t;
    t.FLIGHTNO(12);
    EXPECT_EQ(t.ecofair, 1600);
    EXPECT_EQ(t.exefair, 1800);
    // An empty or missing file leaves the object as it was.
    for (bool missing : {true, false}) {
        if (missing)
            ::unlink("TICKET.DAT");
        else
            write_file("TICKET.DAT", "");
        TICKET k;
        k.FLIGHTNO(3);
        EXPECT_STREQ(k.FLIGHTNO(1), "");
    }
    // A trailing piece is not a flight.
    write_file("TICKET.DAT", default_flights().substr(0, 44 * 2 + 20));
    TICKET k;
    EXPECT_FALSE(k.FLIGHT(3));
    EXPECT_STREQ(k.from, "MUMBAI");
}

TEST_F(Flights, AddRecordAppends) {
    TICKET t;
    EXPECT_TRUE(t.ADD_RECORD("AB1", "FROM", "TO", -5, 300));
    std::string r = read_file("TICKET.DAT");
    ASSERT_EQ(r.size(), 44u);
    EXPECT_EQ(r, bytes_of(t));
    EXPECT_EQ(r.substr(0, 4), std::string("AB1\0", 4));
    EXPECT_EQ(static_cast<unsigned char>(r[40]), 0xFB);
    EXPECT_EQ(static_cast<unsigned char>(r[41]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(r[42]), 0x2C);
    EXPECT_EQ(static_cast<unsigned char>(r[43]), 0x01);
}

using FlightList = InTempDir;

TEST_F(FlightList, ShowsTheDefaultFlights) {
    write_file("TICKET.DAT", default_flights());
    TICKET t;
    t.ENQUIRY();
    EXPECT_EQ(text_at(30, 3, 19), "LIST OF THE FLIGHTS");
    for (int c = 30; c <= 48; ++c)
        EXPECT_EQ(attr(c, 3), 130);
    EXPECT_EQ(attr(29, 3), 7);
    const std::string header =
        " Sno. FLIGHT NO.   FROM         TO          ECONOMIC FAIR     EXECUTIVE FAIR";
    ASSERT_EQ(header.size(), 76u);
    EXPECT_EQ(text_at(2, 5, 78), header + "  ");
    for (int c = 2; c <= 79; ++c)
        EXPECT_EQ(attr(c, 5), 0x72) << c;
    EXPECT_EQ(attr(1, 5), 7);
    EXPECT_EQ(attr(80, 5), 7);
    EXPECT_EQ(con::model().at(1, 5).ch, 179);
    EXPECT_EQ(row(7), "\xb3  1    KL146      DELHI         MUMBAI            1500           1700"
                      "         \xb3");
    EXPECT_EQ(text_at(4, 18, 2), "12");
    EXPECT_EQ(text_at(20, 18, 32), "MADRAS        CALCUTTA          ");
    for (int r : {19, 20, 21, 23})
        EXPECT_EQ(text_at(2, r, 78), std::string(78, ' ')) << r;
    EXPECT_EQ(con::model().attr, 7);
    EXPECT_EQ(con::model().x, 71);
    EXPECT_EQ(con::model().y, 18);
    EXPECT_STREQ(t.fltno, "KL196");
}

TEST_F(FlightList, NoFlightsAndLongFlightFiles) {
    TICKET t;
    t.ENQUIRY(); // missing file: frame, title and header only
    EXPECT_EQ(text_at(2, 7, 78), std::string(78, ' '));
    EXPECT_EQ(con::model().x, 78);
    EXPECT_EQ(con::model().y, 5);
    // More flights than the frame holds: the rows stop inside it.
    std::string many;
    for (int i = 0; i < 3; ++i)
        many += default_flights();
    write_file("TICKET.DAT", many.substr(0, 44 * 30));
    t.ENQUIRY();
    EXPECT_EQ(text_at(4, 21, 2), "15");
    EXPECT_EQ(con::model().at(2, 22).ch, 196);
    EXPECT_STREQ(t.from, "MADRAS"); // flight 30 is the sixth default flight
}

} // namespace
