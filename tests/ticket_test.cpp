/*
 * Checks how TICKET creates, searches and extends the flight file, by the bytes in TICKET.DAT and
 * by the fields left in the object. Tests that need flights write the file themselves, mostly from
 * default_flights(). Failures of the file calls are brought in through UseSys.
 */
#include "tests/fixtures.h"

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
    // An empty file, one of a single record's length and one 6 bytes longer: being there is enough
    // for the file to be left alone, whatever it holds.
    for (const std::string& content : {std::string(), std::string(44, 'x'), std::string(50, 'y')}) {
        write_file("TICKET.DAT", content);
        TICKET t;
        t.ADDITION();
        EXPECT_EQ(read_file("TICKET.DAT"), content);
    }
    // Not even when it cannot be read.
    write_file("TICKET.DAT", "abc");
    ::chmod("TICKET.DAT", 0);
    // Mode 0 does not keep root from reading. The check holds for root too, since the bytes must
    // stay the same either way.
    TICKET t;
    t.ADDITION();
    ::chmod("TICKET.DAT", 0644);
    // The mode is put back first, because read_file() would give an empty string for a file it
    // cannot open.
    EXPECT_EQ(read_file("TICKET.DAT"), "abc");
}

TEST_F(Flights, CreationIsAllOrNothing) {
    // Fail every file call in turn: afterwards there is either no flight
    // file (and the next start tries again) or the whole one.
    each_fault([](FaultySys& faulty) {
        ::unlink("TICKET.DAT");
        {
            // The inner block ends the faults before the checks, which then run on the real file
            // interface.
            UseSys use(&faulty);
            TICKET t;
            t.ADDITION();
        }
        if (file_exists("TICKET.DAT")) {
            EXPECT_EQ(read_file("TICKET.DAT"), default_flights());
        }
        EXPECT_FALSE(file_exists("TICKET.DAT.new"));
        // The run in which no call failed must have made the whole file; no file at all is
        // accepted just after a fault.
        if (!faulty.failed) {
            EXPECT_EQ(read_file("TICKET.DAT"), default_flights());
        }
    });
}

TEST_F(Flights, FlightnoWalks) {
    write_file("TICKET.DAT", default_flights());
    // Flights count from 1. A number that is not found, be it 13, 0 or -1, leaves the object with
    // the last flight of the file, KL196.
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
        // A fresh object, so that FLIGHT's answer owes nothing to the walk before.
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
        // The empty text is that of a new TICKET: neither call found a record to put into it.
        EXPECT_STREQ(k.FLIGHTNO(1), "");
    }
    // A trailing piece is not a flight.
    write_file("TICKET.DAT", default_flights().substr(0, 44 * 2 + 20));
    // The file holds 108 bytes, two flights and 20 bytes of a third. The search for the third
    // fails and the object keeps the second, from MUMBAI.
    TICKET k;
    EXPECT_FALSE(k.FLIGHT(3));
    EXPECT_STREQ(k.from, "MUMBAI");
}

TEST_F(Flights, AddRecordAppends) {
    TICKET t;
    EXPECT_TRUE(t.ADD_RECORD("AB1", "FROM", "TO", -5, 300));
    std::string r = read_file("TICKET.DAT");
    // Stops the test here if the size is wrong, as the checks below index up to byte 43.
    ASSERT_EQ(r.size(), 44u);
    EXPECT_EQ(r, bytes_of(t));
    // The length is given so that the terminator after AB1 is compared too.
    EXPECT_EQ(r.substr(0, 4), std::string("AB1\0", 4));
    // The fares lie low byte first: -5 is 0xFFFB, stored as FB FF, and 300 is 0x012C, stored as 2C
    // 01.
    EXPECT_EQ(static_cast<unsigned char>(r[40]), 0xFB);
    EXPECT_EQ(static_cast<unsigned char>(r[41]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(r[42]), 0x2C);
    EXPECT_EQ(static_cast<unsigned char>(r[43]), 0x01);
}

} // namespace
