// `check`: every kind of problem on its own, each told on one line with the
// record's place, then the summary; nothing is changed.
#include "tests/records_run.h"

#include <sys/stat.h>

namespace {

class CheckCommand : public InTempDir {};

// Twelve records of 44 bytes each, 528 in all. The cases cut this string, add to it or overwrite
// parts of it by byte offset.
std::string twelve() { return default_flights(); }

// n records of flight `sno`, numbered from `from` on.
std::vector<PASSANGER> on_flight(int n, std::int16_t sno, std::int16_t from) {
    std::vector<PASSANGER> v;
    // Tickets run upwards without gaps or repeats, so a list from here raises no duplicate or
    // order problem: on_flight(251, 6, 1) has tickets 1 to 251 and only the seats of flight 6 are
    // told.
    for (int i = 0; i < n; ++i)
        v.push_back(passenger(static_cast<std::int16_t>(from + i), sno));
    return v;
}

// Takes the record by value, so the a, b and c shared by the cases stay as they were. The change
// is a plain function pointer, which a lambda converts to only if it captures nothing.
PASSANGER with(PASSANGER p, void (*change)(PASSANGER&)) {
    change(p);
    return p;
}

TEST_F(CheckCommand, TellsEachProblemWithItsPlace) {
    const PASSANGER a = passenger(1, 1), b = passenger(2, 2), c = passenger(3, 3);
    std::string unterminated_flight = twelve();
    // Record 5 starts at 44 * 4 = 176, as records are counted from 1 and offsets from 0. Filling
    // the whole field leaves no zero byte in it to end the text.
    std::memset(&unterminated_flight[44 * 4], 'F', 10); // flight 5's number, all 10 bytes
    std::string long_from = twelve();
    // The departure city follows the 10 bytes of the flight number and is 15 bytes long; in record
    // 12 it starts at 44 * 11 + 10 = 494.
    std::memset(&long_from[44 * 11 + 10], 'C', 15);
    std::string long_to = twelve();
    // The destination city comes after the number and the departure city, at 10 + 15 = 25 in
    // record 1.
    std::memset(&long_to[25], 'T', 15);

    struct Case {
        const char* what;
        std::string flights, passengers;
        std::vector<std::string> lines;
    };
    // Lines are expected in the order given, those on the number of flights before those on
    // passenger records. A ticket is compared with the one just before it: in 3, 1, 2 only record
    // 2 is told, since 2 does follow 1. The Sno limit is the number of flights held, so Sno 12
    // fails with 11 flights and Sno 13 passes with 13. A class or sex byte is shown as a character
    // only if it has a visible one: 130 is é in cp437, while 0, 27 and the blank 32 are given as
    // numbers.
    const std::vector<Case> cases = {
        {"a trailing piece",
         twelve(),
         records({a, b}) + std::string(30, 'x'),
         {"PASS.DAT: a trailing piece of 30 bytes after record 2 is not a record"}},
        {"a piece of one byte, no record",
         twelve(),
         "E",
         {"PASS.DAT: a trailing piece of 1 byte after record 0 is not a record"}},
        {"a trailing piece of the flights",
         twelve() + "KL",
         records({a}),
         {"TICKET.DAT: a trailing piece of 2 bytes after record 12 is not a record"}},
        {"Snos of no flight",
         twelve(),
         records({a, passenger(2, 0), passenger(3, 13), passenger(4, -1)}),
         {"PASS.DAT record 2: Sno 0 matches no flight",
          "PASS.DAT record 3: Sno 13 matches no flight",
          "PASS.DAT record 4: Sno -1 matches no flight"}},
        {"a Sno past a short flight file",
         twelve().substr(0, 44 * 11),
         records({a, passenger(2, 12)}),
         {"TICKET.DAT: holds 11 flights, not 12", "PASS.DAT record 2: Sno 12 matches no flight"}},
        {"a duplicate, not out of order",
         twelve(),
         records({a, b, passenger(2, 4)}),
         {"PASS.DAT record 3: ticket 2 is also on record 2"}},
        {"a duplicate out of order",
         twelve(),
         records({a, b, c, passenger(1, 5)}),
         {"PASS.DAT record 4: ticket 1 is also on record 1",
          "PASS.DAT record 4: ticket 1 comes after ticket 3, out of ascending order"}},
        {"out of order",
         twelve(),
         records({c, a, b}),
         {"PASS.DAT record 2: ticket 1 comes after ticket 3, out of ascending order"}},
        {"a name and an address without terminators",
         twelve(),
         records({a, with(b, [](PASSANGER& p) { std::memset(p.name, 'N', sizeof p.name); }),
                  with(c, [](PASSANGER& p) { std::memset(p.address, 'A', sizeof p.address); })}),
         {"PASS.DAT record 2: the name has no terminator",
          "PASS.DAT record 3: the address has no terminator"}},
        {"flight texts without terminators",
         unterminated_flight,
         "",
         {"TICKET.DAT record 5: the flight number has no terminator"}},
        {"a departure city without its terminator",
         long_from,
         "",
         {"TICKET.DAT record 12: the departure city has no terminator"}},
        {"a destination city without its terminator",
         long_to,
         "",
         {"TICKET.DAT record 1: the destination city has no terminator"}},
        {"classes",
         twelve(),
         records({passenger(1, 1, "A", 'e'), passenger(2, 1, "B", 'Q'), passenger(3, 1, "C", '\0'),
                  passenger(4, 1, "D", '\x1b'), passenger(5, 1, "E", '\x82'),
                  passenger(6, 1, "F", 'X')}),
         {"PASS.DAT record 1: class 'e' (byte 101) is not E or X",
          "PASS.DAT record 2: class 'Q' (byte 81) is not E or X",
          "PASS.DAT record 3: class byte 0 is not E or X",
          "PASS.DAT record 4: class byte 27 is not E or X",
          "PASS.DAT record 5: class 'é' (byte 130) is not E or X"}},
        {"sexes",
         twelve(),
         records({passenger(1, 1, "A", 'E', "X", 'm'), passenger(2, 1, "B", 'E', "X", ' '),
                  passenger(3, 1, "C", 'E', "X", 'F')}),
         {"PASS.DAT record 1: sex 'm' (byte 109) is not M or F",
          "PASS.DAT record 2: sex byte 32 is not M or F"}},
        {"ages",
         twelve(),
         records({passenger(1, 1, "A", 'E', "X", 'M', 0), passenger(2, 1, "B", 'E', "X", 'M', 1),
                  passenger(3, 1, "C", 'E', "X", 'M', 150),
                  passenger(4, 1, "D", 'E', "X", 'M', 151),
                  passenger(5, 1, "E", 'E', "X", 'M', -3)}),
         {"PASS.DAT record 1: age 0 is outside 1 to 150",
          "PASS.DAT record 4: age 151 is outside 1 to 150",
          "PASS.DAT record 5: age -3 is outside 1 to 150"}},
        {"a full flight is no problem", twelve(), records(on_flight(250, 6, 1)), {}},
        {"a flight over its seats",
         twelve(),
         records(on_flight(251, 6, 1)),
         {"TICKET.DAT record 6: flight KL166 has 251 passengers, more than its 250 seats"}},
        {"a flight file of 13 flights",
         twelve() + flight_record("KL9", "A", "B", 1, 2),
         records({passenger(1, 13)}),
         {"TICKET.DAT: holds 13 flights, not 12"}},
        {"an empty flight file",
         "",
         records({a}),
         {"TICKET.DAT: holds 0 flights, not 12", "PASS.DAT record 1: Sno 1 matches no flight"}},
    };
    // Both files are written anew for each case, so nothing carries over from the case before.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        write_file("TICKET.DAT", k.flights);
        write_file("PASS.DAT", k.passengers);
        const Outcome got = records_run({"check"});
        std::string want;
        for (const std::string& line : k.lines)
            want += line + "\n";
        // Whole records only: the division drops a trailing piece. Two passengers of 70 bytes and
        // 30 more make 170, and 170 / 70 gives 2; 528 + 2 bytes of flights still give 12.
        const std::size_t n = k.passengers.size() / 70, f = k.flights.size() / 44;
        const std::string counted =
            " in " + std::to_string(n) +
            (n == 1 ? " passenger record and " : " passenger records and ") + std::to_string(f) +
            " flights\n";
        const std::size_t problems = k.lines.size();
        // The + binds tighter than the ?:, so each branch has to append the counts itself.
        want += problems == 0 ? "check: no problems" + counted
                              : "check: " + std::to_string(problems) +
                                    (problems == 1 ? " problem" : " problems") + counted;
        EXPECT_EQ(got.out, want);
        // Status 1 means that problems were found; status 2 is kept for files that cannot be read,
        // as the last test shows.
        EXPECT_EQ(got.status, problems == 0 ? 0 : 1);
        EXPECT_EQ(got.err, "");
        // It changes nothing.
        EXPECT_EQ(read_file("TICKET.DAT"), k.flights);
        // Comparing the whole contents also shows that a trailing piece is left in place, not
        // trimmed.
        EXPECT_EQ(read_file("PASS.DAT"), k.passengers);
    }
}

TEST_F(CheckCommand, TellsMissingFilesAndLeftovers) {
    // A missing passenger file is an empty one; a missing flight file is told.
    Outcome got = records_run({"check"});
    // A missing flight file has a line of its own, unlike an empty one, which is told as holding 0
    // flights. Either way the summary counts 0 flights.
    EXPECT_EQ(got.out, "TICKET.DAT: missing, so no flight is known\n"
                       "check: 1 problem in 0 passenger records and 0 flights\n");
    EXPECT_EQ(got.status, 1);
    // Looking must not create the files either.
    EXPECT_FALSE(file_exists("TICKET.DAT"));
    EXPECT_FALSE(file_exists("PASS.DAT"));

    write_file("TICKET.DAT", twelve());
    got = records_run({"check"});
    // The passenger file is still missing here, and that alone leaves the status at 0.
    EXPECT_EQ(got.out, "check: no problems in 0 passenger records and 12 flights\n");
    EXPECT_EQ(got.status, 0);

    // temp.dat stays after every deletion: no problem.  A new file left by a
    // rewrite that did not finish is one.
    write_file("temp.dat", records({passenger(1, 1)}));
    write_file("PASS.DAT", records({passenger(1, 1)}));
    write_file("PASS.DAT.new", "");
    // This leftover is a whole flight file and the other one is empty, yet both are told: it is
    // their being there that counts, not what they hold.
    write_file("TICKET.DAT.new", twelve());
    got = records_run({"check"});
    EXPECT_EQ(got.out, "PASS.DAT.new: left behind by a rewrite that did not finish\n"
                       "TICKET.DAT.new: left behind by a rewrite that did not finish\n"
                       "check: 2 problems in 1 passenger record and 12 flights\n");
    EXPECT_EQ(got.status, 1);
    // The leftover is told but not removed.
    EXPECT_TRUE(file_exists("PASS.DAT.new"));
}

TEST_F(CheckCommand, TheFixturesProblems) {
    make_fixture();
    const Outcome got = records_run({"check"});
    EXPECT_EQ(got.status, 1);
    // The output is held against the fixture's own file and against the text below, so neither can
    // change without the other.
    EXPECT_EQ(got.out, read_file(std::string(RECORDS_FIXTURE) + "/check.txt"));
    // Problems are counted, not records: record 5 gives two lines, as ticket 3 is both a repeat
    // and lower than the 4 before it. The trailing piece is told after the lines of the records.
    EXPECT_EQ(got.out, "PASS.DAT record 5: ticket 3 is also on record 3\n"
                       "PASS.DAT record 5: ticket 3 comes after ticket 4, out of ascending order\n"
                       "PASS.DAT record 6: Sno 14 matches no flight\n"
                       "PASS.DAT: a trailing piece of 30 bytes after record 6 is not a record\n"
                       "check: 4 problems in 6 passenger records and 12 flights\n");
}

TEST_F(CheckCommand, AFileThatCannotBeReadIsAFailure) {
    write_file("TICKET.DAT", twelve());
    // A folder under the file's name makes reading fail with EISDIR whoever runs the test, whereas
    // root would get past a file mode that forbids reading.
    ASSERT_EQ(::mkdir("PASS.DAT", 0755), 0);
    Outcome got = records_run({"check"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "airticket-records: cannot read PASS.DAT: Is a directory\n");
    // The folder has to go before the second half, so that the flight file is the only one that
    // cannot be read; a missing passenger file counts as empty.
    ASSERT_EQ(::rmdir("PASS.DAT"), 0);
    // mkdir fails on a name that exists, so the flight file is removed first.
    ASSERT_EQ(::unlink("TICKET.DAT"), 0);
    ASSERT_EQ(::mkdir("TICKET.DAT", 0755), 0);
    got = records_run({"check"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "airticket-records: cannot read TICKET.DAT: Is a directory\n");
}

} // namespace
