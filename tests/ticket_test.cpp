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

// The flight list of the default flights, and its colours: the title
// blinking green on black ('b'), the column header green on light grey
// ('g'), everything else light grey on black.
const char* const FLIGHT_LIST = R"(

┌──────────────────────────────────────────────────────────────────────────────┐
│                            LIST OF THE FLIGHTS                               │
│──────────────────────────────────────────────────────────────────────────────│
│ Sno. FLIGHT NO.   FROM         TO          ECONOMIC FAIR     EXECUTIVE FAIR  │
│──────────────────────────────────────────────────────────────────────────────│
│  1    KL146      DELHI         MUMBAI            1500           1700         │
│  2    KL146      MUMBAI        DELHI             1500           1700         │
│  3    KL156      DELHI         CALCUTTA          1700           1900         │
│  4    KL156      CALCUTTA      DELHI             1700           1900         │
│  5    KL166      DELHI         MADRAS            2100           2300         │
│  6    KL166      MADRAS        DELHI             2100           2300         │
│  7    KL176      MUMBAI        CALCUTTA          1900           2100         │
│  8    KL176      CALCUTTA      MUMBAI            1900           2100         │
│  9    KL186      MUMBAI        MADRAS            1800           2000         │
│  10   KL186      MADRAS        MUMBAI            1800           2000         │
│  11   KL196      CALCUTTA      MADRAS            1600           1800         │
│  12   KL196      MADRAS        CALCUTTA          1600           1800         │
│                                                                              │
│                                                                              │
│                                                                              │
│──────────────────────────────────────────────────────────────────────────────│
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘

)";
const char* const FLIGHT_LIST_COLOURS = R"(


                             bbbbbbbbbbbbbbbbbbb

 gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg




















)";

TEST_F(FlightList, ShowsTheDefaultFlights) {
    write_file("TICKET.DAT", default_flights());
    TICKET t;
    t.ENQUIRY();
    EXPECT_TRUE(looks_like(con::model(), FLIGHT_LIST));
    EXPECT_TRUE(same_picture(colours(con::model(), {{0x07, ' '}, {130, 'b'}, {0x72, 'g'}}),
                             FLIGHT_LIST_COLOURS));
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
