// `--bom`: a UTF-8 byte-order mark before a CSV output, nothing else
// changed; without it the output is as it always was.
#include "tests/records_run.h"

namespace {

// The mark is three bytes long, which is why the import test below compares exactly the first
// three bytes of the output with it.
const std::string BOM = "\xEF\xBB\xBF";

class ByteOrderMark : public OnDefaultFlights {};

TEST_F(ByteOrderMark, ComesFirstAndChangesNothingElse) {
    make_fixture();
    // Each pair asks for the same output twice. The marked form also moves `--bom` about and swaps
    // `--flight 12` for `--flight=12`, so neither the place of the option nor the spelling of the
    // others may matter.
    struct Case {
        std::vector<std::string> plain, marked;
    };
    for (const Case& c : {Case{{"export"}, {"export", "--bom"}},
                          Case{{"export", "--flight", "12"}, {"export", "--bom", "--flight=12"}},
                          Case{{"export", "--format", "csv"}, {"export", "--format=csv", "--bom"}},
                          Case{{"find", "müller"}, {"find", "--bom", "müller"}},
                          Case{{"find", "a"}, {"find", "a", "--bom", "--format", "csv"}}}) {
        SCOPED_TRACE(c.marked[0] + " " + c.marked[1]);
        const Outcome plain = records_run(c.plain);
        const Outcome marked = records_run(c.marked);
        ASSERT_EQ(plain.status, 0) << plain.err;
        // Pins the plain output to start at its header. Without this an empty output would pass
        // too, since the marked one would then only have to equal the mark.
        EXPECT_EQ(plain.out.compare(0, 7, "ticket,"), 0);
        EXPECT_EQ(marked.status, 0) << marked.err;
        EXPECT_EQ(marked.err, "");
        EXPECT_EQ(marked.out, BOM + plain.out);
    }
}

TEST_F(ByteOrderMark, AMarkedExportImportsAsTheSameBookings) {
    // The texts are cp437 bytes, \x90 for É and \xA5 for Ñ, and the literals are split because a
    // following E or e would be read as one more hex digit. The address holds a comma and quotes,
    // so it must also survive CSV quoting.
    const std::vector<PASSANGER> ps = {passenger(1, 3,
                                                 "JOS\x90 NU\xA5"
                                                 "EZ",
                                                 'E',
                                                 "Stra\xE1"
                                                 "e 5, \"Hof\""),
                                       passenger(2, 12, "ANIL", 'X', "12 MG ROAD", 'F', 150)};
    write_file("PASS.DAT", records(ps));
    const Outcome exported = records_run({"export", "--bom"});
    ASSERT_EQ(exported.status, 0);
    ASSERT_EQ(exported.out.compare(0, 3, BOM), 0);
    write_file("group.csv", exported.out);
    // Empties the passenger file, so the records compared at the end can only have come from the
    // import.
    write_file("PASS.DAT", "");
    const Outcome got = records_run({"import", "group.csv"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(read_file("PASS.DAT"), records(ps));
}

TEST_F(ByteOrderMark, FindWithoutAMatchWritesTheMarkAndTheHeader) {
    make_fixture();
    const Outcome plain = records_run({"find", "nobody"});
    const Outcome marked = records_run({"find", "--bom", "nobody"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(marked.status, 1);
    EXPECT_EQ(marked.out, BOM + plain.out);
    EXPECT_EQ(marked.err, plain.err);
}

TEST_F(ByteOrderMark, IsNoPartOfJson) {
    // JSON has no byte-order mark: asking for one is a usage error.
    for (const char* command : {"export", "find"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, "--format", "json", "--bom"};
        // `find` gets a text to look for, so that a missing one cannot be what is refused.
        if (std::string(command) == "find")
            args.push_back("x");
        const Outcome got = records_run(args);
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.out, "");
        // Compares the first line only, its newline included. With no newline at all, npos + 1
        // wraps to 0, the left side is empty and the check fails.
        EXPECT_EQ(got.err.substr(0, got.err.find('\n') + 1),
                  std::string("airticket-records: ") + command + ": --bom is for CSV output\n");
    }
}

} // namespace
