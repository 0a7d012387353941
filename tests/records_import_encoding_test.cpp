// `import --encoding`: a group list in the encoding a spreadsheet saved it
// in, the same bookings as its UTF-8 twin; a file that is no text of its
// encoding refused as a whole, each bad line told once.
#include "tests/records_run.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

const std::string HEADER = "sno,class,name,address,sex,age\r\n";

class ImportEncoding : public OnDefaultFlights {
  protected:
    // The options go between the word import and the file name. They are taken by value, so the
    // list of a caller's case is not changed by the two insertions.
    Outcome import_bytes(const std::string& bytes, std::vector<std::string> options = {}) {
        write_file("group.csv", bytes);
        options.insert(options.begin(), "import");
        options.push_back("group.csv");
        return records_run(options);
    }
};

// The group in UTF-8, and the same group as windows-1252 and iso-8859-1
// write it: every letter one byte.
const std::string kUtf8 = HEADER + "3,E,JOSÉ NÑEZ,\"Calle Ñ 5, Madrid\",M,40\r\n"
                                   "4,X,MÜLLER \"ÄNNE\",Straße 1 Köln,F,33\r\n"
                                   "5,E,ÇA VA,à la gare £5 ½,M,7\r\n";
// The literals are broken after some bytes because a hex escape takes in every hex digit that
// follows: "\xD1EZ" would read the E as part of the number. Keep the breaks when editing.
const std::string k8bit = HEADER + "3,E,JOS\xC9 N\xD1"
                                   "EZ,\"Calle \xD1 5, Madrid\",M,40\r\n"
                                   "4,X,M\xDCLLER \"\xC4NNE\",Stra\xDF"
                                   "e 1 K\xF6ln,F,33\r\n"
                                   "5,E,\xC7"
                                   "A VA,\xE0 la gare \xA3"
                                   "5 \xBD,M,7\r\n";

TEST_F(ImportEncoding, AnEightBitGroupStoresWhatItsUtf8TwinStores) {
    const Outcome twin = import_bytes(kUtf8);
    ASSERT_EQ(twin.status, 0) << twin.err;
    const std::string want = read_file("PASS.DAT");
    // Three bookings of 70 bytes each, one record for a row.
    ASSERT_EQ(want.size(), 3 * 70u);
    // The name as code page 437 bytes: É 0x90, Ñ 0xA5.
    EXPECT_EQ(want.substr(1, 11), std::string("JOS\x90 N\xA5"
                                              "EZ\0\0",
                                              11));
    // One set of bytes serves all four names, because windows-1252 and iso-8859-1 differ only from
    // 0x80 to 0x9F and the group has no byte there.
    for (const char* encoding : {"windows-1252", "CP1252", "iso-8859-1", "latin1"}) {
        SCOPED_TRACE(encoding);
        ::unlink("PASS.DAT");
        // PASS.DAT has just been removed, so ticket numbers and records start as they did for the
        // twin and can be compared whole.
        const Outcome got = import_bytes(k8bit, {"--encoding", encoding});
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, twin.out);
        EXPECT_EQ(got.err, twin.err);
        EXPECT_EQ(read_file("PASS.DAT"), want);
    }
    // Code page 437 itself, the bytes the records hold.
    ::unlink("PASS.DAT");
    // The same three rows once more, with the option and its value joined by an equals sign.
    // Decoding these bytes and encoding them for the records has to give them back unchanged.
    const Outcome got = import_bytes(HEADER + "3,E,JOS\x90 N\xA5"
                                              "EZ,\"Calle \xA5 5, Madrid\",M,40\r\n"
                                              "4,X,M\x9ALLER \"\x8ENNE\",Stra\xE1"
                                              "e 1 K\x94ln,F,33\r\n"
                                              "5,E,\x80"
                                              "A VA,\x85 la gare \x9C"
                                              "5 \xAB,M,7\r\n",
                                     {"--encoding=cp437"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(read_file("PASS.DAT"), want);
}

TEST_F(ImportEncoding, WithoutTheOptionAFileThatIsNoUtf8SaysOnceWhatToDo) {
    // A record that is already there shows that a refused import leaves the old bytes as they
    // were, not only that it adds nothing.
    write_file("PASS.DAT", records({passenger(1, 1)}));
    const std::string before = read_file("PASS.DAT");
    struct Case {
        std::string bytes, told;
    };
    const std::string hint = "; save it as \"CSV UTF-8\", or give --encoding windows-1252 when a "
                             "spreadsheet saved it in its own 8-bit encoding; nothing was stored\n";
    const std::vector<Case> cases = {
        // The spreadsheet's group: every line with a letter told once, by its
        // first byte that is no UTF-8.
        {k8bit, "group.csv:2: byte 0xC9 is not UTF-8 text\n"
                "group.csv:3: byte 0xDC is not UTF-8 text\n"
                "group.csv:4: byte 0xC7 is not UTF-8 text\n"
                "airticket-records: import refused: group.csv is not UTF-8 text (3 lines)" +
                    hint},
        {HEADER + "2,X,GOOD,ROW,F,40\n1,E,N\xFF,A,M,30\n",
         "group.csv:3: byte 0xFF is not UTF-8 text\n"
         "airticket-records: import refused: group.csv is not UTF-8 text (1 line)" +
             hint},
        // Cut short at the end of the file; an overlong form.
        {HEADER + "2,X,GOOD,ROW,F,40\n1,E,N\xC3", "group.csv:3: byte 0xC3 is not UTF-8 text\n"
                                                  "airticket-records: import refused: group.csv "
                                                  "is not UTF-8 text (1 line)" +
                                                      hint},
        {HEADER + "2,X,GOOD,ROW,F,40\n1,E,\xC0\xAE,A,M,30\n",
         "group.csv:3: byte 0xC0 is not UTF-8 text\n"
         "airticket-records: import refused: group.csv is not UTF-8 text (1 line)" +
             hint},
        // A line end inside quotes counts as the line it ends.
        {HEADER + "2,X,\"GOOD\r\nROW\",x\xE9,F,40\r\n", "group.csv:3: byte 0xE9 is not UTF-8 text\n"
                                                        "airticket-records: import refused: "
                                                        "group.csv is not UTF-8 text (1 line)" +
                                                            hint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const Outcome got = import_bytes(c.bytes);
        // A file that is refused gives status 1.
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, c.told);
        EXPECT_EQ(read_file("PASS.DAT"), before);
    }
}

const std::string kHint = "; save it as \"CSV UTF-8\", or give --encoding windows-1252 when a "
                          "spreadsheet saved it in its own 8-bit encoding; nothing was stored\n";

TEST_F(ImportEncoding, RowsBeforeTheFirstBadByteAreCheckedTheRestOnlyDecoded) {
    // Rows of every flight, past the first block the import reads (64 kB),
    // then a failing row, the first bad byte, a row that would fail and is
    // not checked, another bad byte.
    std::string csv = HEADER;
    // A row has at least 33 bytes, so 2800 of them make over 92000, well past 65536. Spread over
    // 12 flights they put at most 234 passengers on one, below its 250 seats.
    const int good = 2800;
    for (int i = 0; i < good; ++i)
        csv += std::to_string(1 + i % 12) + ",E,PASSENGER " + std::to_string(i) +
               ",AN ADDRESS,M,40\r\n";
    // Guards the premise of the test: if the rows are made shorter or fewer, this fails before the
    // import runs.
    ASSERT_GT(csv.size(), 65536u);
    csv += "13,E,A,B,M,40\r\n"
           "3,E,JOS\xC9,B,M,40\r\n"
           "99,Q,,,,\r\n"
           "4,E,N\xD1,B,M,40\r\n";
    const Outcome got = import_bytes(csv);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    const std::string at = "group.csv:";
    EXPECT_EQ(got.err, at + std::to_string(good + 2) + ": Sno '13' is not a flight from 1 to 12\n" +
                           at + std::to_string(good + 3) + ": byte 0xC9 is not UTF-8 text\n" + at +
                           std::to_string(good + 5) + ": byte 0xD1 is not UTF-8 text\n" +
                           "airticket-records: import refused: group.csv is not UTF-8 text (2 "
                           "lines)" +
                           kHint);
    // The 2800 good rows in front of the fault were not stored.
    EXPECT_FALSE(file_exists("PASS.DAT"));
}

TEST_F(ImportEncoding, ABadByteInTheHeaderIsToldAsSuch) {
    // The byte makes one of the column names unreadable, yet the message must speak of the
    // encoding and not of a column. The row below it is valid and is still not imported.
    const Outcome got = import_bytes("sno,cl\xE9ss,name,address,sex,age\r\n3,E,A,B,M,40\r\n");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "group.csv:1: byte 0xE9 is not UTF-8 text\n"
                       "airticket-records: import refused: group.csv is not UTF-8 text (1 line)" +
                           kHint);
}

TEST_F(ImportEncoding, AfterAHundredBadLinesTheRestIsNotRead) {
    std::string csv = HEADER;
    for (int i = 0; i < 5000; ++i)
        csv += "3,E,JOS\xC9,B,M,40\r\n";
    const Outcome got = import_bytes(csv);
    EXPECT_EQ(got.status, 1);
    // One hundred messages and the closing line make 101 line ends.
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 101);
    EXPECT_NE(got.err.find("group.csv:101: byte 0xC9 is not UTF-8 text\n"), std::string::npos);
    EXPECT_EQ(got.err.find("group.csv:102:"), std::string::npos);
    EXPECT_NE(
        got.err.find("airticket-records: import refused: group.csv is not UTF-8 text (more than "
                     "100 lines, the rest of the input was not read)" +
                     kHint),
        std::string::npos);
}

TEST_F(ImportEncoding, ByteTheNamedEncodingLacksIsToldWithoutTheHint) {
    // windows-1252 has no byte 0x81 or 0x8D.
    const Outcome got = import_bytes(HEADER + "3,E,A\x81,B,M,40\r\n3,E,A,B\x8D,M,40\r\n",
                                     {"--encoding", "windows-1252"});
    EXPECT_EQ(got.status, 1);
    // The advice to name an encoding is left out because one was named. The messages carry that
    // name in place of UTF-8.
    EXPECT_EQ(got.err, "group.csv:2: byte 0x81 is not windows-1252 text\n"
                       "group.csv:3: byte 0x8D is not windows-1252 text\n"
                       "airticket-records: import refused: group.csv is not windows-1252 text (2 "
                       "lines); nothing was stored\n");
    EXPECT_FALSE(file_exists("PASS.DAT"));
}

TEST_F(ImportEncoding, AStatefulEncodingCutShortAtTheEndRefusesTheWholeFile) {
    struct Case {
        const char* encoding;
        std::string bytes, told;
    };
    const std::vector<Case> cases = {
        {"UTF-7", HEADER + "3,E,A,B,M,40\r\n2,E,A,B,M,30+AD",
         "group.csv:3: the file ends inside a character or a shift of UTF-7\n"},
        {"ISO-2022-JP", HEADER + "3,E,A,B,M,40\r\n2,E,A,B,M,30\x1B$B$\"",
         "group.csv:3: the file ends inside a character or a shift of ISO-2022-JP\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        const Outcome got = import_bytes(c.bytes, {"--encoding", c.encoding});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, c.told + "airticket-records: import refused: group.csv is not " +
                               c.encoding + " text (1 line); nothing was stored\n");
        EXPECT_FALSE(file_exists("PASS.DAT"));
    }
}

TEST_F(ImportEncoding, ACharacterWithoutACodePage437GlyphIsRefusedWithItsLine) {
    // The euro sign and a Ú are windows-1252 letters, but no code page 437 ones.
    const Outcome got = import_bytes(HEADER + "3,E,GOOD,ROW,M,40\r\n3,E,\x80URO,B,M,40\r\n"
                                              "3,E,A,\xDA"
                                              "BEDA,F,9\r\n",
                                     {"--encoding", "windows-1252"});
    EXPECT_EQ(got.status, 1);
    // Both bytes decode well, so these are faults of single rows: the message names the field and
    // the code point, and the closing line counts rows, 2 of 3, instead of calling the file no
    // text of its encoding. The GOOD row is refused with them.
    EXPECT_EQ(got.err,
              "group.csv:3: the name holds U+20AC, not a character of code page 437 text\n"
              "group.csv:4: the address holds U+00DA, not a character of code page 437 text\n"
              "airticket-records: import refused: 2 of 3 rows failed; nothing was stored\n");
    EXPECT_FALSE(file_exists("PASS.DAT"));
}

TEST_F(ImportEncoding, AByteOrderMarkSaysTheEncoding) {
    const Outcome twin = import_bytes(kUtf8);
    ASSERT_EQ(twin.status, 0) << twin.err;
    const std::string want = read_file("PASS.DAT");
    // A UTF-8 mark whatever is named; a UTF-16 one (a spreadsheet's
    // "Unicode text") when nothing is.
    std::string utf16 = "\xFF\xFE";
    // Writes the group again as UTF-16 with the low byte first, the order that the mark 0xFF 0xFE
    // announces. Each turn decodes one character and moves i on by the bytes it took.
    for (std::size_t i = 0; i < kUtf8.size();) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(kUtf8.data()) + i;
        char32_t u;
        const unsigned char* q = p;
        ASSERT_TRUE(con::next_utf8(q, p + (kUtf8.size() - i), u));
        // One unit of two bytes is enough for each character, as the group has none above U+FFFF.
        // A character beyond that would need a surrogate pair, which this loop does not make.
        utf16 += static_cast<char>(u & 0xFF);
        utf16 += static_cast<char>(u >> 8);
        i += static_cast<std::size_t>(q - p);
    }
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
    };
    // In the second case the mark has to win over the named encoding: read as windows-1252 its
    // three bytes would be letters in front of "sno". In the last case the name alone leaves the
    // byte order open and the mark settles it.
    for (const Case& c :
         {Case{"UTF-8 mark", "\xEF\xBB\xBF" + kUtf8, {}},
          Case{"UTF-8 mark, windows-1252 named",
               "\xEF\xBB\xBF" + kUtf8,
               {"--encoding", "windows-1252"}},
          Case{"UTF-16 mark", utf16, {}}, Case{"UTF-16 named", utf16, {"--encoding", "UTF-16"}}}) {
        SCOPED_TRACE(c.what);
        ::unlink("PASS.DAT");
        const Outcome got = import_bytes(c.bytes, c.options);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, twin.out);
        // Equal bytes also show that the mark itself did not end up in a field.
        EXPECT_EQ(read_file("PASS.DAT"), want);
    }
}

TEST_F(ImportEncoding, StandardInputInTheNamedEncoding) {
    write_file("in.csv", k8bit);
    // The file is handed over as an open descriptor, which records_run gives the command as its
    // standard input. The argument "-" makes import read from there.
    const int fd = ::open("in.csv", O_RDONLY);
    ASSERT_GE(fd, 0);
    const Outcome got = records_run({"import", "--encoding", "windows-1252", "-"}, fd);
    ::close(fd);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "-:2: ticket 1\n-:3: ticket 2\n-:4: ticket 3\n");
    EXPECT_EQ(read_file("PASS.DAT").size(), 3 * 70u);
}

} // namespace
