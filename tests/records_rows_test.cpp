// The rows of an import read in pieces, the separators a header shows, texts
// that look like formulas going out and coming back, find, and what the
// exit status of an import tells.
#include "records/csv.h"
#include "tests/records_run.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Every row of `csv` fed in pieces of `piece` bytes, as "LINE:field|field"
// (a broken row as "LINE!reason:field|field"), and the separator found.
std::string rows_of(const std::string& csv, std::size_t piece, char* sep = nullptr) {
    std::string got;
    rec::CsvReader reader([&](const rec::CsvRow& row) {
        got += std::to_string(row.line) + (row.broken.empty() ? ":" : "!" + row.broken + ":");
        for (std::size_t i = 0; i < row.fields.size(); ++i)
            got += (i ? "|" : "") + row.fields[i];
        got += "\n";
    });
    // piece must not be 0, or the loop would never move on. The last piece is cut to what is left.
    for (std::size_t at = 0; at < csv.size(); at += piece)
        reader.feed(csv.data() + at, std::min(piece, csv.size() - at));
    // end hands over a last row that has no line end, such as 1;x, and tells of a quote still
    // open.
    reader.end();
    if (sep)
        *sep = reader.separator();
    return got;
}

TEST(CsvReader, RowsAndSeparatorsWhateverThePieces) {
    struct Case {
        std::string csv, rows;
        char sep;
    };
    const std::vector<Case> cases = {
        {"a,b;c\r\n1,\"x\r\ny\",3", "1:a|b;c\n2:1|x\r\ny|3\n", ','},
        {"a;b;c,d\n1;2,5;\"q;\"\"r\"\"\"\n", "1:a|b|c,d\n2:1|2,5|q;\"r\"\n", ';'},
        {"a\tb\tc\n\n1\t2;3\t4,5\n", "1:a|b|c\n3:1|2;3|4,5\n", '\t'},
        {"\xEF\xBB\xBF\r\n\r\nsno;name\r1;x", "3:sno|name\n4:1|x\n", ';'},
        {"\xEF\xBB"
         "x,y\n",
         "1:\xEF\xBB"
         "x|y\n",
         ','},
        {"\"a;b\",c\n", "1:a;b|c\n", ','}, // a separator in quotes does not count
        {"single\n", "1:single\n", ','},
        {"", "", ','},
        {"a,b\n\"open,\n", "1:a|b\n2!a quoted field is not closed:open,\n\n", ','},
        {"a,b\n\"x\"y,z\n", "1:a|b\n2!a quoted field goes on after its closing quote:xy|z\n", ','},
    };
    for (const Case& k : cases) {
        // One byte at a time splits CR LF, the byte-order mark and doubled quotes between two
        // feeds. The size plus one gives the whole text at once and is not 0 for the empty text.
        for (std::size_t piece :
             {std::size_t(1), std::size_t(2), std::size_t(7), k.csv.size() + 1}) {
            SCOPED_TRACE(k.csv + " in pieces of " + std::to_string(piece));
            char sep = 0;
            const std::string got = rows_of(k.csv, piece, &sep);
            EXPECT_EQ(got, k.rows);
            EXPECT_EQ(sep, k.sep);
        }
    }
}

TEST(CsvReader, AnOverlongRowEndsTheReading) {
    // Each row of the input is held at most once, and never past MAX_ROW.
    std::string csv = "a,b\n1," + std::string(rec::MAX_ROW, 'x') + "\n2,ok\n";
    // The overlong row is told without its fields, and 2,ok after it does not come.
    EXPECT_EQ(rows_of(csv, 4096), "1:a|b\n2!the row is longer than 1024 bytes:\n");
    // One byte less is a row.
    csv = "a,b\n1," + std::string(rec::MAX_ROW - 3, 'x') + "\n2,ok\n";
    EXPECT_EQ(rows_of(csv, 4096),
              "1:a|b\n2:1|" + std::string(rec::MAX_ROW - 3, 'x') + "\n3:2|ok\n");
}

TEST(CsvReader, TheLineEndsOfAQuotedFieldCountTowardsTheRowsLength) {
    // Each CR LF in quotes is two bytes of the row, kept in the field: a
    // row of them is held no further than any other row.  The row's own
    // line end counts too.
    const auto row = [](std::size_t pairs) {
        std::string r = "1,\"x";
        for (std::size_t i = 0; i < pairs; ++i)
            r += "\r\n";
        return r + "\"\n";
    };
    // A row without pairs is 6 bytes, so (1024 - 6) / 2 = 509 pairs fit. The assertion below
    // checks that the division left no byte over, so that the row sits right on the limit.
    const std::size_t fit = (rec::MAX_ROW - row(0).size()) / 2;
    ASSERT_EQ(row(fit).size(), rec::MAX_ROW);
    // Drops the 1, the comma and the opening quote in front (3 bytes) and the closing quote and LF
    // behind (2), which leaves the field: x and the pairs.
    const std::string field = row(fit).substr(3, row(fit).size() - 5);
    EXPECT_EQ(rows_of("a,b\n" + row(fit), 4096), "1:a|b\n2:1|" + field + "\n");
    EXPECT_EQ(rows_of("a,b\n" + row(fit + 1) + "2,ok\n", 4096),
              "1:a|b\n2!the row is longer than 1024 bytes:\n");
}

class ImportRows : public OnDefaultFlights {
  protected:
    Outcome import_text(const std::string& csv) {
        write_file("group.csv", csv);
        return records_run({"import", "group.csv"});
    }
};

TEST_F(ImportRows, TheSummaryNamesTheSeparator) {
    struct Case {
        std::string csv, sep;
    };
    // Each file holds another separator inside its texts, which must not count once the header has
    // settled on one. Among semicolons, C;D needs its quotes.
    const std::vector<Case> cases = {
        {"sno,class,name,address,sex,age\n1,E,A;B,C D,M,30\n", "commas"},
        {"sno;class;name;address;sex;age\r\n1;E;A,B;\"C;D\";M;30\r\n", "semicolons"},
        {"sno\tclass\tname\taddress\tsex\tage\n1\tE\tA,B\tC;D\tM\t30\n", "tabs"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sep);
        ::unlink("PASS.DAT");
        const Outcome got = import_text(k.csv);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, "group.csv:2: ticket 1\n");
        EXPECT_EQ(got.err, "airticket-records: 1 row of group.csv stored (fields separated by " +
                               k.sep + ")\n");
        // An assertion, not an expectation: the copy after the loop reads 70 bytes, one record.
        ASSERT_EQ(read_file("PASS.DAT").size(), 70u);
    }
    // The fields of the semicolon file are split at the semicolons only.
    PASSANGER p;
    std::memcpy(&p, read_file("PASS.DAT").data(), 70);
    EXPECT_STREQ(p.name, "A,B");
    EXPECT_STREQ(p.address, "C;D");
}

TEST_F(ImportRows, FormulasAreMarkedInCsvAndReadBackAsTheSameBytes) {
    // Texts a spreadsheet would run, texts that begin with the mark itself,
    // and texts the mark leaves alone.
    write_file("TICKET.DAT",
               flight_record("=F1", "@HOME", "-TOWN", 100, 200) + default_flights().substr(44));
    // The mark is a single quote before a text that begins with =, +, - or @, or with quotes
    // followed by one of these. '=QUOTED gets a second quote, or reading it back would take off
    // its own; 'PLAIN and a lone ' stay as they are, and so does A=B, whose = is not in front.
    const std::vector<PASSANGER> ps = {
        passenger(1, 1, "=HYPERLINK(\"http://x\")", 'E', "+1+cmd|calc", 'M', 30),
        passenger(2, 2, "@SUM(A1)", 'X', "-2,3", 'F', 40),
        passenger(3, 1, "'=QUOTED", 'E', "''+TWICE", 'M', 50),
        passenger(4, 3, "'PLAIN", 'E', "A=B", 'F', 60),
        passenger(5, 3, "'", 'X', "=", 'M', 70),
    };
    write_file("PASS.DAT", records(ps));
    const Outcome csv = records_run({"export"});
    ASSERT_EQ(csv.status, 0);
    // Marking comes before CSV quoting: -2,3 becomes '-2,3 and is then quoted for its comma. The
    // flight's texts are marked too. The fare follows the class: KL156 costs 1700 in E and 1900 in
    // X.
    EXPECT_EQ(csv.out,
              "ticket,sno,flight,from,to,class,name,address,sex,age,fare\r\n"
              "1,1,'=F1,'@HOME,'-TOWN,E,\"'=HYPERLINK(\"\"http://x\"\")\",'+1+cmd|calc,M,30,100\r\n"
              "2,2,KL146,MUMBAI,DELHI,X,'@SUM(A1),\"'-2,3\",F,40,1700\r\n"
              "3,1,'=F1,'@HOME,'-TOWN,E,''=QUOTED,'''+TWICE,M,50,100\r\n"
              "4,3,KL156,DELHI,CALCUTTA,E,'PLAIN,A=B,F,60,1700\r\n"
              "5,3,KL156,DELHI,CALCUTTA,X,','=,M,70,1900\r\n");
    // Unless the mark was not added: ' then = stays.
    const std::string csv_flights = records_run({"flights"}).out;
    EXPECT_EQ(csv_flights.substr(0, csv_flights.find("\r\n2,")),
              "sno,flight,from,to,economy_fare,executive_fare\r\n1,'=F1,'@HOME,'-TOWN,100,200");
    EXPECT_NE(records_run({"report", "--format", "csv"}).out.find("\r\n1,'=F1,'@HOME,'-TOWN,"),
              std::string::npos);
    // JSON has no formulas: the texts as they are.
    const std::string json = records_run({"export", "--format", "json"}).out;
    EXPECT_NE(json.find("\"flight\": \"=F1\", \"from\": \"@HOME\", \"to\": \"-TOWN\""),
              std::string::npos);
    EXPECT_NE(json.find("\"name\": \"'=QUOTED\", \"address\": \"''+TWICE\""), std::string::npos);

    // Back in, in a folder of its own: the same records, byte for byte.
    ::unlink("PASS.DAT");
    // The export goes back in with its extra columns, such as flight and fare, which an import
    // does not need.
    const Outcome got = import_text(csv.out);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(read_file("PASS.DAT"), records(ps));
    // The same as a spreadsheet of a semicolon locale saves it.
    ::unlink("PASS.DAT");
    // '-2,3 needs no quotes here, as the comma no longer separates.
    Outcome again = import_text(
        "ticket;sno;flight;from;to;class;name;address;sex;age;fare\r\n"
        "1;1;'=F1;'@HOME;'-TOWN;E;\"'=HYPERLINK(\"\"http://x\"\")\";'+1+cmd|calc;M;30;100\r\n"
        "2;2;KL146;MUMBAI;DELHI;X;'@SUM(A1);'-2,3;F;40;1700\r\n"
        "3;1;'=F1;'@HOME;'-TOWN;E;''=QUOTED;'''+TWICE;M;50;100\r\n"
        "4;3;KL156;DELHI;CALCUTTA;E;'PLAIN;A=B;F;60;1700\r\n"
        "5;3;KL156;DELHI;CALCUTTA;X;';'=;M;70;1900\r\n");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file("PASS.DAT"), records(ps));
    EXPECT_EQ(records_run({"export"}).out, csv.out);
}

TEST_F(ImportRows, AFolderWithoutFlightsGetsThoseOfAFirstStart) {
    ::unlink("TICKET.DAT");
    // A group that is refused makes nothing.
    Outcome got = import_text("sno,class,name,address,sex,age\n3,E,N,A,M,0\n");
    // Age 0 makes the row fail, while the same row with 30 is taken below. The group must
    // therefore be judged before the flights are made.
    EXPECT_EQ(got.status, 1);
    EXPECT_FALSE(file_exists("TICKET.DAT"));
    got = import_text("sno,class,name,address,sex,age\n3,E,N,A,M,30\n");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "group.csv:2: ticket 1\n");
    EXPECT_EQ(got.err, "airticket-records: TICKET.DAT was missing: made it with the twelve "
                       "flights of a first start\n"
                       "airticket-records: 1 row of group.csv stored (fields separated by "
                       "commas)\n");
    EXPECT_EQ(read_file("TICKET.DAT"), default_flights());
}

TEST_F(ImportRows, AtAHundredFailingRowsTheRestIsNotRead) {
    std::string csv = "sno,class,name,address,sex,age\n";
    for (int i = 0; i < 5000; ++i)
        csv += ",\n";
    const Outcome got = import_text(csv);
    EXPECT_EQ(got.status, 1);
    // One line for each of the 100 failed rows and one for the summary.
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 101);
    const std::string tail = "airticket-records: import refused: 100 of 100 rows failed, the rest "
                             "of the input was not read; nothing was stored\n";
    // Guards the subtraction below, which would wrap round if the output were shorter than the
    // tail.
    ASSERT_GE(got.err.size(), tail.size());
    EXPECT_EQ(got.err.substr(got.err.size() - tail.size()), tail);
    EXPECT_FALSE(file_exists("PASS.DAT"));
}

TEST_F(ImportRows, TheStatusTellsStoredFromNotStored) {
    // Standard output that cannot be written: the rows are stored all the
    // same and the status says so.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    write_file("group.csv", "sno,class,name,address,sex,age\n1,E,N,A,M,30\n");
    char a0[] = "airticket-records", a1[] = "import", a2[] = "group.csv";
    char* argv[] = {a0, a1, a2, nullptr};
    int status;
    std::string err;
    {
        // out writes to the descriptor, while errs has none and keeps its text to be read back.
        // Both end with the braces, before full is closed, since an Output may still write when it
        // is destroyed.
        rec::Output out(full), errs;
        rec::Io io{out, errs, 0};
        status = rec::run(3, argv, io);
        errs.flush();
        err = errs.text();
    }
    ::close(full);
    // 3 is neither the 1 of a refused group nor the 2 of records that cannot be stored, so a
    // caller can tell that the rows are in and need no second import.
    EXPECT_EQ(status, 3);
    EXPECT_EQ(err, "airticket-records: 1 row of group.csv stored (fields separated by commas)\n"
                   "airticket-records: cannot write the output: No space left on device; the rows "
                   "were stored\n");
    EXPECT_EQ(read_file("PASS.DAT").size(), 70u);
}

TEST_F(ImportRows, FindMatchesNamesAndAddressesInEitherCase) {
    // The texts are bytes of code page 437. The split after \x80 is needed: E is a hex digit and
    // would be taken into the escape.
    const std::vector<PASSANGER> ps = {
        passenger(1, 1,
                  "M\x9A"
                  "LLER",
                  'E', "K\x99LN", 'M', 30), // MÜLLER, KÖLN
        passenger(2, 2,
                  "\x80"
                  "ELIK",
                  'X', "\xE4\xE8 STREET", 'F', 40),           // ÇELIK, ΣΦ STREET
        passenger(3, 14, "ASHA", 'E', "12 MG ROAD", 'F', 50), // no flight
        passenger(4, 3,
                  "\x01"
                  "ODD",
                  'E', "mg road", 'M', 60), // byte 1, shown as ☺
    };
    write_file("PASS.DAT", records(ps));
    const std::string all = records_run({"export"}).out;
    std::vector<std::string> rows;
    // Cuts the export after each CR LF, so rows[0] is the header and rows[r] is record r, counted
    // from 1. This holds because no text in ps has a line end in it.
    for (std::size_t at = 0, end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2)
        rows.push_back(all.substr(at, end + 2 - at));
    ASSERT_EQ(rows.size(), 5u);
    struct Case {
        std::string text;
        std::vector<int> found; // records, from 1
    };
    // Case is folded beyond ASCII (müller finds MÜLLER), accents are not dropped (muller finds
    // nothing) and blanks count (ASHA with one after it finds nothing). U+263B and 日本 are good
    // UTF-8 that no record holds: nothing found, not a usage error.
    const std::vector<Case> cases = {
        {"müller", {1}},     {"MÜLL", {1}},  {"köln", {1}}, {"çelik", {2}},   {"σφ", {2}},
        {"Mg Road", {3, 4}}, {"A", {3, 4}},  {"☺o", {4}},   {" ", {2, 3, 4}}, {"muller", {}},
        {"ASHA ", {}},       {"\u263B", {}}, {"日本", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        const Outcome got = records_run({"find", k.text});
        std::string want = rows[0];
        for (int r : k.found)
            want += rows[static_cast<std::size_t>(r)];
        EXPECT_EQ(got.out, want);
        EXPECT_EQ(got.status, k.found.empty() ? 1 : 0);
        EXPECT_EQ(got.err, k.found.empty()
                               ? "airticket-records: no name or address holds '" + k.text + "'\n"
                               : "");
    }
    // No flight has sno 14, so the flight's fields and the fare are null. The ticket is 3, the
    // record's place in the file, not its place among those found.
    EXPECT_EQ(records_run({"find", "asha", "--format", "json"}).out,
              "[\n  {\"ticket\": 3, \"sno\": 14, \"flight\": null, \"from\": null, \"to\": null, "
              "\"class\": \"E\", \"name\": \"ASHA\", \"address\": \"12 MG ROAD\", \"sex\": \"F\", "
              "\"age\": 50, \"fare\": null}\n]\n");
    EXPECT_EQ(records_run({"find", "nobody", "--format", "json"}).out, "[]\n");
    struct Usage {
        std::vector<std::string> args;
        std::string err;
    };
    for (const Usage& u : std::vector<Usage>{
             {{"find"}, "find: no text given"},
             {{"find", ""}, "find: the text is empty"},
             {{"find", "a\xFF"}, "find: 'a\\xFF' is not UTF-8 text"},
             {{"find", "a", "b"}, "find: unexpected argument 'b'"},
             {{"find", "a", "--format", "text"}, "find: unknown format 'text'"},
         }) {
        SCOPED_TRACE(u.err);
        const Outcome got = records_run(u.args);
        // 2 is for a command that cannot be taken, apart from the 1 of a search without a match.
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.err,
                  "airticket-records: " + u.err +
                      "\nusage: airticket-records find TEXT [--format csv|json] [--bom]\n");
    }
}

} // namespace
