// export, flights and report beyond the fixture: empty files, the widths of
// the fields as the screens show them, every byte as its glyph, quoting, and
// the counts of a report.
#include "console/picture.h"
#include "tests/records_run.h"

#include <sys/stat.h>

namespace {

// Runs export, flights and report against small record files and compares what they print, for the
// most part byte for byte. Each test first writes TICKET.DAT and PASS.DAT, or leaves them out,
// then passes the arguments to records_run and looks at the status, out and err of the Outcome.
// The files are the only state that passes from a test to the commands, so they have to be written
// before the run that reads them. Expected texts are built from the same records or spelled out,
// so a change to a column, a message or the quoting has to be made here too.
class ExportCommand : public InTempDir {};

// With no records to show, this line and its CRLF are the whole CSV output.
const std::string PASSENGER_HEADER =
    "ticket,sno,flight,from,to,class,name,address,sex,age,fare\r\n";

// The header, the help of export and the keys of a JSON row name the same
// columns in the same order.
TEST_F(ExportCommand, TheHelpAndTheJsonKeysNameTheHeadersColumns) {
    make_fixture();
    // The CRLF is cut off so that the last name is "fare" and the list can be found inside the
    // sentence of the help.
    const std::string names = PASSENGER_HEADER.substr(0, PASSENGER_HEADER.size() - 2);
    EXPECT_NE(records_run({"export", "--help"}).out.find("the columns " + names + ".\n"),
              std::string::npos);
    // The keys of the first row, in order, each after the row's brace or a
    // value's comma.
    const std::string json = records_run({"export", "--format", "json"}).out;
    std::size_t at = json.find('{');
    ASSERT_NE(at, std::string::npos);
    // For the last name find gives npos, which min turns into names.size(). Begin then becomes
    // size + 1 and the loop ends, so "fare" is still checked.
    for (std::size_t begin = 0, end; begin <= names.size(); begin = end + 1) {
        end = std::min(names.find(',', begin), names.size());
        const std::string key =
            (begin == 0 ? "{\"" : ", \"") + names.substr(begin, end - begin) + "\": ";
        // The search goes on from the previous key, so a key that is present but out of order is
        // not found. A missing key gives npos, which fails the comparison below, as does a key
        // found only in a later row.
        at = json.find(key, at);
        ASSERT_LT(at, json.find('}')) << key;
    }
}

TEST_F(ExportCommand, EmptyAndMissingFiles) {
    // The first pass runs with neither file, the second with an empty TICKET.DAT and a PASS.DAT of
    // one byte, shorter than a record. Both must give the same output.
    for (bool present : {false, true}) {
        SCOPED_TRACE(present);
        if (present) {
            write_file("TICKET.DAT", "");
            write_file("PASS.DAT", "x"); // a piece, no record
        }
        EXPECT_EQ(records_run({"export"}).out, PASSENGER_HEADER);
        EXPECT_EQ(records_run({"export", "--format", "json"}).out, "[]\n");
        EXPECT_EQ(records_run({"flights"}).out,
                  "sno,flight,from,to,economy_fare,executive_fare\r\n");
        EXPECT_EQ(records_run({"flights", "--format", "json"}).out, "[]\n");
        EXPECT_EQ(
            records_run({"report", "--format", "csv"}).out,
            "sno,flight,from,to,economy_passengers,executive_passengers,seats_left,takings\r\n");
        EXPECT_EQ(records_run({"report", "--format", "json"}).out,
                  "{\n  \"flights\": [],\n  \"other\": {\"passengers\": 0},\n"
                  "  \"total\": {\"passengers\": 0, \"takings\": 0}\n}\n");
        const Outcome text = records_run({"report"});
        EXPECT_EQ(text.status, 0);
        // The text report keeps its heading and its totals even when there is no flight to list
        // between them.
        EXPECT_EQ(text.out, "Sno Flight    Route                 Eco  Exe Left  Takings  Full\n\n"
                            "Passengers on no flight: 0\nTotal: 0 passengers, takings 0\n");
    }
    EXPECT_FALSE(file_exists("temp.dat"));
}

TEST_F(ExportCommand, OneFlightsRecords) {
    make_fixture();
    const std::string all = records_run({"export"}).out;
    auto rows_of = [&](const char* sno) {
        const Outcome got = records_run({"export", "--flight", sno});
        EXPECT_EQ(got.status, 0);
        return got.out;
    };
    // Rows 1 and 2 are flight 1's, row 6 the foreign Sno's.
    std::vector<std::string> rows;
    // Each piece keeps its CRLF, so rows can be joined again and compared with a whole output. The
    // header is rows[0], which makes the index of a row its place in PASS.DAT counted from 1.
    for (std::size_t at = 0, end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2)
        rows.push_back(all.substr(at, end + 2 - at));
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows_of("1"), rows[0] + rows[1] + rows[2]);
    // Flight 5 exists but has no passengers: the header alone and status 0, unlike the Snos below.
    EXPECT_EQ(rows_of("5"), rows[0]);
    // A Sno that no flight has (the record of Sno 14 is in the full export
    // only) is a mistake in the command.
    EXPECT_NE(all.find(rows[6]), std::string::npos);
    // 14 stands in a passenger's record, 13 is one past the 12 flights, and 0 and -1 lie below the
    // first. The -1 must be taken as the value of --flight and not as another option.
    for (const char* sno : {"14", "13", "0", "-1"}) {
        SCOPED_TRACE(sno);
        const Outcome got = records_run({"export", "--flight", sno});
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, std::string("airticket-records: export: no flight has the Sno ") + sno +
                               " (TICKET.DAT has 12 flights)\n"
                               "usage: airticket-records export [--flight SNO] [--format "
                               "csv|json] [--bom]\n");
    }
    EXPECT_EQ(records_run({"export", "--flight", "3", "--format", "json"}).out,
              "[\n  {\"ticket\": 3, \"sno\": 3, \"flight\": \"KL156\", \"from\": \"DELHI\", "
              "\"to\": \"CALCUTTA\", \"class\": \"E\", \"name\": \"MÜLLER\", \"address\": "
              "\"KÖLN\", \"sex\": \"M\", \"age\": 67, \"fare\": 1700}\n]\n");
}

TEST_F(ExportCommand, FieldsAreReadAsTheScreensShowThem) {
    // Texts that fill their fields without a terminator are cut where the
    // screens cut them; bytes after a terminator are not read; quotes and
    // commas in a flight file made elsewhere are quoted.
    TICKET t;
    std::memset(t.fltno, 'F', sizeof t.fltno);
    std::memset(t.from, 'A', sizeof t.from);
    // Six characters put the terminator at index 6, so the Z at index 8 lies behind it and must
    // not show up in any output.
    std::strcpy(t.to, "B,\"C\"\\");
    t.to[8] = 'Z'; // after the terminator
    t.ecofair = -100;
    t.exefair = 32767;
    write_file("TICKET.DAT", bytes_of(t));
    // The lowest 16-bit ticket number, a negative age and a zero byte for the sex, which must come
    // out as an empty column.
    PASSANGER p = passenger(-32768, 1, "", 'e', "", '\0', -1);
    std::memset(p.name, 'N', sizeof p.name);
    std::memset(p.address, 'D', sizeof p.address);
    // The highest 16-bit ticket number, with a zero byte for the class. "after" ends at index 5,
    // so the Z at index 7 is not part of the address.
    PASSANGER q = passenger(32767, 1, "Q", '\0', "after", 'F', 0);
    q.address[7] = 'Z';
    write_file("PASS.DAT", records({p, q}));

    const std::string F9(9, 'F'), A14(14, 'A'), N25(25, 'N'), D35(35, 'D');
    // CSV doubles the quotes inside a quoted field and leaves the backslash alone. Both passengers
    // pay 32767, since neither 'e' nor a zero byte is 'E'.
    EXPECT_EQ(records_run({"export"}).out, PASSENGER_HEADER + "-32768,1," + F9 + "," + A14 +
                                               ",\"B,\"\"C\"\"\\\",e," + N25 + "," + D35 +
                                               ",,-1,32767\r\n" + "32767,1," + F9 + "," + A14 +
                                               ",\"B,\"\"C\"\"\\\",,Q,after,F,0,32767\r\n");
    // JSON escapes both the quote and the backslash with a backslash, and the comma needs nothing.
    EXPECT_EQ(records_run({"flights", "--format", "json"}).out,
              "[\n  {\"sno\": 1, \"flight\": \"" + F9 + "\", \"from\": \"" + A14 +
                  "\", \"to\": \"B,\\\"C\\\"\\\\\", \"economy_fare\": -100, \"executive_fare\": "
                  "32767}\n]\n");
    // Class 'e' is not 'E': the executive fare, an executive passenger.
    EXPECT_EQ(
        records_run({"report", "--format", "csv"}).out,
        "sno,flight,from,to,economy_passengers,executive_passengers,seats_left,takings\r\n1," + F9 +
            "," + A14 + ",\"B,\"\"C\"\"\\\",0,2,248,65534\r\n");
}

TEST_F(ExportCommand, EveryByteIsItsGlyph) {
    // Names and addresses holding every byte from 1 to 255.
    write_file("TICKET.DAT", default_flights());
    std::vector<PASSANGER> ps;
    std::string expected;
    // A name holds 25 bytes, so the records start at 1, 26, 51 and so on up to 251, and the last
    // one holds only the five bytes 251 to 255.
    for (int from = 1; from < 256; from += 25) {
        PASSANGER p = passenger(static_cast<std::int16_t>(from), 1);
        // The zeros end that short last name. The other names fill the field and have no
        // terminator.
        std::memset(p.name, 0, sizeof p.name);
        std::string glyphs;
        for (int b = from; b < from + 25 && b < 256; ++b) {
            p.name[b - from] = static_cast<char>(b);
            glyphs += con::utf8(con::glyph(static_cast<unsigned char>(b)));
        }
        ps.push_back(p);
        expected += glyphs + "\n";
    }
    write_file("PASS.DAT", records(ps));
    const Outcome json = records_run({"export", "--format", "json"});
    std::string names;
    for (std::size_t at = 0; (at = json.out.find("\"name\": \"", at)) != std::string::npos;) {
        // 9 is the length of the text searched for, so at now stands on the first character of the
        // name.
        at += 9;
        // A quote inside a name is written with a backslash before it, so this text cannot match
        // before the name has ended.
        const std::size_t end = json.out.find("\", \"address\"", at);
        names += json.out.substr(at, end - at) + "\n";
    }
    // In JSON the quote and the backslash are escaped, nothing else.
    auto unescape = [](std::string s) {
        // Good enough here because the quote and the backslash occur once each among the names,
        // far apart. It is no general JSON decoder.
        for (const char* e : {"\\\"", "\\\\"}) {
            for (std::size_t at; (at = s.find(e)) != std::string::npos;)
                s.erase(at, 1);
        }
        return s;
    };
    EXPECT_EQ(unescape(names), expected);
    for (const Outcome& got : {json, records_run({"export"}), records_run({"report"})})
        for (char c : got.out)
            EXPECT_TRUE(c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 32)
                << "control byte " << int(c);
}

TEST_F(ExportCommand, AReportCountsSeatsAndTakings) {
    write_file("TICKET.DAT", default_flights());
    std::vector<PASSANGER> ps;
    // Every fifth passenger is an 'X', which gives 25 executive and 100 economy, 125 of the 250
    // seats.
    for (int i = 0; i < 125; ++i) // half of flight 2, in both classes
        ps.push_back(passenger(static_cast<std::int16_t>(i + 1), 2, "N", i % 5 == 0 ? 'X' : 'E'));
    // The overbooked flight must show 0 seats left and 100%, not -1 or more, while its takings
    // count all 251 passengers.
    for (int i = 0; i < 251; ++i) // one more than flight 9's seats
        ps.push_back(passenger(static_cast<std::int16_t>(200 + i), 9, "N", 'E'));
    // Sno 0 and Sno 13 lie just outside the flights 1 to 12. These two count as passengers but
    // bring no takings.
    ps.push_back(passenger(600, 0));
    ps.push_back(passenger(601, 13));
    write_file("PASS.DAT", records(ps));
    const std::string text = records_run({"report"}).out;
    EXPECT_NE(
        text.find(
            "\n  2 KL146     MUMBAI to DELHI       100   25  125   192500  #####.....  50%\n"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find(
            "\n  9 KL186     MUMBAI to MADRAS      251    0    0   451800  ########## 100%\n"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find(
            "\n  1 KL146     DELHI to MUMBAI         0    0  250        0  ..........   0%\n"),
        std::string::npos)
        << text;
    // 125 + 251 + 2 = 378 passengers, and 192500 + 451800 = 644300.
    EXPECT_NE(text.find("\nPassengers on no flight: 2\nTotal: 378 passengers, takings 644300\n"),
              std::string::npos)
        << text;
    const std::string json = records_run({"report", "--format", "json"}).out;
    EXPECT_NE(json.find("{\"sno\": 9, \"flight\": \"KL186\", \"from\": \"MUMBAI\", \"to\": "
                        "\"MADRAS\", \"economy_passengers\": 251, \"executive_passengers\": 0, "
                        "\"seats_left\": 0, "
                        "\"takings\": 451800}"),
              std::string::npos);
    EXPECT_NE(json.find("\"other\": {\"passengers\": 2},\n  \"total\": {\"passengers\": 378, "
                        "\"takings\": 644300}\n}\n"),
              std::string::npos);
}

TEST_F(ExportCommand, AFileThatCannotBeReadIsAFailure) {
    // A directory in the file's place can be opened for reading but not read, and that holds for
    // root too, which a test with file permissions would not.
    ASSERT_EQ(::mkdir("TICKET.DAT", 0755), 0);
    for (const char* command : {"export", "flights", "report"}) {
        SCOPED_TRACE(command);
        const Outcome got = records_run({command});
        EXPECT_EQ(got.status, 2);
        // Not even a header may be written before the flights have been read.
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, "airticket-records: cannot read TICKET.DAT: Is a directory\n");
    }
    // With TICKET.DAT gone, which counts as no flights, the only thing left to fail is PASS.DAT.
    ASSERT_EQ(::rmdir("TICKET.DAT"), 0);
    ASSERT_EQ(::mkdir("PASS.DAT", 0755), 0);
    for (const char* command : {"export", "report"}) {
        SCOPED_TRACE(command);
        const Outcome got = records_run({command});
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.err, "airticket-records: cannot read PASS.DAT: Is a directory\n");
    }
}

} // namespace
