// `import`: a CSV group checked as the reservation checks a booking, stored
// all together under the data lock, or not at all.
#include "filestore/file_store.h"
#include "os/lock.h"
#include "store/store.h"
#include "tests/records_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string HEADER = "sno,class,name,address,sex,age\n";

// A test lays out the data files in the working folder, runs the command there and compares the
// status, both outputs and the bytes of PASS.DAT. Status 0 means the whole group was stored.
// Status 1 means it was refused, for its rows, its header or a lock held too long. Status 2 means
// that a file could not be read or written, or that the store's answer was lost.
class ImportCommand : public OnDefaultFlights {
  protected:
    // group.csv is replaced on each call, so one test can run several imports in turn. PASS.DAT
    // stays as the run before left it unless the test replaces it.
    Outcome import_text(const std::string& csv) {
        write_file("group.csv", csv);
        return records_run({"import", "group.csv"});
    }
    // Tickets of every row, as the import tells them.
    static std::string told(const std::vector<std::pair<int, int>>& line_ticket) {
        // A pair is the line in the CSV file and the ticket given to the row that starts there:
        // {{2, 3}, {4, 4}} becomes "group.csv:2: ticket 3" and "group.csv:4: ticket 4", each with
        // a line end.
        std::string s;
        for (auto& lt : line_ticket)
            s += "group.csv:" + std::to_string(lt.first) + ": ticket " + std::to_string(lt.second) +
                 "\n";
        return s;
    }
};

// A record as the import stores it: every byte after a text is zero.
PASSANGER stored(std::int16_t tno, std::int16_t sno, const char* name, char cls,
                 const char* address, char sex, std::int16_t age) {
    // The files are compared byte for byte, so what lies behind the end of a short name or address
    // counts as much as the text itself.
    return passenger(tno, sno, name, cls, address, sex, age);
}

TEST_F(ImportCommand, StoresTheRowsAfterTheRecordsInTheFile) {
    const std::string before = records({passenger(1, 1), passenger(2, 2)});
    // The 13 odd bytes have to go before the first new record is written. Left in place, they
    // would push each record after them off its boundary.
    write_file("PASS.DAT", before + "half a record"); // a trailing piece is cut off
    // Columns in any order, others ignored, letters in either case, CRLF
    // line ends, a byte order mark, quoted fields with commas and quotes,
    // accents of code page 437, blank lines skipped, blanks around numbers.
    const std::string csv = "\xEF\xBB\xBF"
                            "Age,NAME,extra,Sex,address,class,sno\r\n"
                            "28,Asha Rao,ignored,f,\"1 Park St, Pune\",e,3\r\n"
                            "\r\n"
                            "41,JOSÉ NUÑEZ,,M,\"Straße 5, \"\"Hof\"\"\",X, 12 \r\n"
                            " 150 ,Ü,x,m,Köln,x,1";
    const Outcome got = import_text(csv);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err,
              "airticket-records: 3 rows of group.csv stored (fields separated by commas)\n");
    EXPECT_EQ(got.out, told({{2, 3}, {4, 4}, {5, 5}}));
    // The texts are stored with one byte a character: É is \x90, Ñ \xA5, ß \xE1, Ü \x9A and ö
    // \x94. A literal is split where the next letter is a hex digit, because "\xA5EZ" would be
    // read as the single escape \xA5E.
    EXPECT_EQ(read_file("PASS.DAT"),
              before + records({stored(3, 3, "Asha Rao", 'E', "1 Park St, Pune", 'F', 28),
                                stored(4, 12,
                                       "JOS\x90 NU\xA5"
                                       "EZ",
                                       'X',
                                       "Stra\xE1"
                                       "e 5, \"Hof\"",
                                       'M', 41),
                                stored(5, 1, "\x9A", 'X', "K\x94ln", 'M', 150)}));
}

TEST_F(ImportCommand, LimitsOfTheTextsAreThoseOfTheReservation) {
    // 25 and 35 code page 437 characters, each two bytes of UTF-8.
    std::string name, address;
    for (int i = 0; i < 25; ++i)
        name += "é";
    for (int i = 0; i < 35; ++i)
        address += "ñ";
    // The name is 50 bytes long here and the address 70. A limit applied to the bytes of the CSV
    // file would refuse the row, so the characters have to be counted.
    const Outcome got = import_text(HEADER + "1,E," + name + "," + address + ",F,1\n");
    EXPECT_EQ(got.status, 0) << got.err;
    // Both texts fill their limit exactly: 25 bytes of \x82 for é and 35 bytes of \xA4 for ñ.
    EXPECT_EQ(read_file("PASS.DAT"), records({stored(1, 1, std::string(25, '\x82').c_str(), 'E',
                                                     std::string(35, '\xA4').c_str(), 'F', 1)}));
}

TEST_F(ImportCommand, NumbersAsTheReservationNumbers) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> file; // ticket numbers in the file, in order
        int rows;
        std::vector<int> tickets; // what the rows get
    };
    // The next number is one above the last record's; if that is taken, it is one above the
    // highest. With 10 and 8 in the file the first row gets 9. The second would get 10, which is
    // taken, so it gets 11, and the third follows with 12. With -5 and -2 both ways give -1, which
    // is raised to 1.
    const std::vector<Case> cases = {
        {"no file", {}, 2, {1, 2}},
        {"one above the last record", {1, 2, 5}, 2, {6, 7}},
        {"the last is not the highest", {10, 3}, 2, {4, 5}},
        {"one above the last is taken: one above the highest", {7, 6}, 2, {8, 9}},
        {"taken on the way", {10, 8}, 3, {9, 11, 12}},
        // Never below 1, as a booking after such a file is numbered.
        {"negative numbers: one above the highest, never below 1", {-5, -2}, 3, {1, 2, 3}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ::unlink("PASS.DAT");
        // This list is the whole file as expected: first the records put there, later the imported
        // ones behind them.
        std::vector<PASSANGER> ps;
        // These records are on flight 2 and the imported rows on flight 1, so the cases also show
        // that tickets are numbered over the whole file and not for each flight.
        for (std::int16_t t : k.file)
            ps.push_back(passenger(t, 2));
        // With no records the file is not created at all, so the first case is about a missing
        // PASS.DAT, not an empty one.
        if (!ps.empty())
            write_file("PASS.DAT", records(ps));
        std::string csv = HEADER;
        std::vector<std::pair<int, int>> lines;
        for (int r = 0; r < k.rows; ++r) {
            csv += "1,E,N,A,M,30\n";
            lines.push_back({r + 2, k.tickets[static_cast<std::size_t>(r)]});
        }
        const Outcome got = import_text(csv);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, told(lines));
        for (int t : k.tickets)
            ps.push_back(stored(static_cast<std::int16_t>(t), 1, "N", 'E', "A", 'M', 30));
        EXPECT_EQ(read_file("PASS.DAT"), records(ps));
    }
}

TEST_F(ImportCommand, RefusesEveryRowThatBreaksARule) {
    struct Case {
        std::string row;
        std::string reason;
    };
    // Some rows are less plain than they look. Two blanks are no blank line but a row of one
    // field. U+263A and U+007F are refused like control codes. The field that is never closed
    // swallows the rest of the input and is still told at the line where its row began. The escape
    // byte in the class is written out as \x1B in the message and does not reach the terminal raw.
    const std::vector<Case> cases = {
        {"0,E,N,A,M,30", "Sno '0' is not a flight from 1 to 12"},
        {"13,E,N,A,M,30", "Sno '13' is not a flight from 1 to 12"},
        {"-1,E,N,A,M,30", "Sno '-1' is not a flight from 1 to 12"},
        {"x,E,N,A,M,30", "Sno 'x' is not a flight from 1 to 12"},
        {",E,N,A,M,30", "Sno '' is not a flight from 1 to 12"},
        {"1.5,E,N,A,M,30", "Sno '1.5' is not a flight from 1 to 12"},
        {"1,Q,N,A,M,30", "class 'Q' is not E or X"},
        {"1,,N,A,M,30", "class '' is not E or X"},
        {"1,EX,N,A,M,30", "class 'EX' is not E or X"},
        {"1,É,N,A,M,30", "class 'É' is not E or X"},
        {"1,E,,A,M,30", "the name is empty"},
        {"1,E," + std::string(26, 'N') + ",A,M,30", "the name has 26 characters, more than 25"},
        {"1,E,N,,M,30", "the address is empty"},
        {"1,E,N," + std::string(36, 'A') + ",M,30", "the address has 36 characters, more than 35"},
        {"1,E,João,A,M,30", "the name holds U+00E3, not a character of code page 437 text"},
        {"1,E,N,\"A\tB\",M,30", "the address holds U+0009, not a character of code page 437 text"},
        {"1,E,\"N\nM\",A,M,30", "the name holds U+000A, not a character of code page 437 text"},
        {"1,E,\u263A,A,M,30", "the name holds U+263A, not a character of code page 437 text"},
        {"1,E,\x7F,A,M,30", "the name holds U+007F, not a character of code page 437 text"},
        {"1,E,N,A,X,30", "sex 'X' is not M or F"},
        {"1,E,N,A,,30", "sex '' is not M or F"},
        {"1,E,N,A,male,30", "sex 'male' is not M or F"},
        {"1,E,N,A,M,0", "age '0' is not from 1 to 150"},
        {"1,E,N,A,M,151", "age '151' is not from 1 to 150"},
        {"1,E,N,A,M,", "age '' is not from 1 to 150"},
        {"1,E,N,A,M,30 years", "age '30 years' is not from 1 to 150"},
        {"1,E,N,A,M,9999999", "age '9999999' is not from 1 to 150"},
        {"1,E,N,A,M", "the row has 5 fields, the header 6"},
        {"1,E,N,A,M,30,7", "the row has 7 fields, the header 6"},
        {"  ", "the row has 1 field, the header 6"},
        {"1,E,\"N\"x,A,M,30", "a quoted field goes on after its closing quote"},
        {"1,E,\"N,A,M,30", "a quoted field is not closed"},
        {"1,\x1B[31m,N,A,M,30", "class '\\x1B[31m' is not E or X"},
    };
    // A record is there beforehand, so a refused import that rewrote, cut or emptied the file
    // would show.
    write_file("PASS.DAT", records({passenger(1, 1)}));
    const std::string before = read_file("PASS.DAT");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.row);
        // A good row before it: nothing at all is stored.
        const Outcome got = import_text(HEADER + "2,X,GOOD,ROW,F,40\n" + k.row + "\n");
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, "group.csv:3: " + k.reason +
                               "\nairticket-records: import refused: 1 of 2 rows failed; "
                               "nothing was stored\n");
        EXPECT_EQ(read_file("PASS.DAT"), before);
    }
}

TEST_F(ImportCommand, TellsEveryFailingRowAndReason) {
    // A row may break several rules; lines count from the start of a row,
    // a quoted line end included.
    const Outcome got = import_text(HEADER + "1,E,\"TWO\nLINES\",A,M,30\n"
                                             "1,E,OK,A,M,30\n"
                                             "0,Q,,A,Z,0\n");
    EXPECT_EQ(got.status, 1);
    // The last row breaks five rules and each gets its own line; its address is fine and is not
    // mentioned. The closing line counts rows, not reasons: six reasons, but 2 of 3 rows.
    EXPECT_EQ(got.err,
              "group.csv:2: the name holds U+000A, not a character of code page 437 text\n"
              "group.csv:5: Sno '0' is not a flight from 1 to 12\n"
              "group.csv:5: class 'Q' is not E or X\n"
              "group.csv:5: the name is empty\n"
              "group.csv:5: sex 'Z' is not M or F\n"
              "group.csv:5: age '0' is not from 1 to 150\n"
              "airticket-records: import refused: 2 of 3 rows failed; nothing was stored\n");
    // A refused import must not leave an empty passenger file behind where there was none.
    EXPECT_FALSE(file_exists("PASS.DAT"));
}

TEST_F(ImportCommand, ASnoNeedsItsFlightRecord) {
    // A flight record takes 44 bytes, so eleven are left. Sno 12 still lies in the range from 1 to
    // 12 and passes that rule; it is the missing record that refuses the row, with a reason of its
    // own.
    write_file("TICKET.DAT", default_flights().substr(0, 44 * 11));
    const Outcome got = import_text(HEADER + "12,E,N,A,M,30\n");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err,
              "group.csv:2: Sno 12 has no flight record\n"
              "airticket-records: import refused: 1 of 1 row failed; nothing was stored\n");
}

TEST_F(ImportCommand, AGroupLargerThanTheSeatsLeftIsRefused) {
    std::vector<PASSANGER> ps;
    for (int i = 1; i <= 248; ++i)
        ps.push_back(passenger(static_cast<std::int16_t>(i), 4));
    // This record is on flight 5 and takes no seat on flight 4, where 248 of 250 are taken.
    ps.push_back(passenger(249, 5));
    write_file("PASS.DAT", records(ps));
    const std::string before = read_file("PASS.DAT");
    // Two seats are left on flight 4; the rows count with the rows before.
    const std::string rows =
        "4,E,A,A,M,30\n5,E,B,B,M,30\n4,X,C,C,F,30\n4,E,D,D,M,30\n4,E,E,E,M,30\n";
    Outcome got = import_text(HEADER + rows);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err,
              "group.csv:5: flight 4 has no seat left (250 taken)\n"
              "group.csv:6: flight 4 has no seat left (250 taken)\n"
              "airticket-records: import refused: 2 of 5 rows failed; nothing was stored\n");
    EXPECT_EQ(read_file("PASS.DAT"), before);
    // Exactly the seats that are left: all stored.
    got = import_text(HEADER + "4,E,A,A,M,30\n4,X,C,C,F,30\n");
    EXPECT_EQ(got.status, 0) << got.err;
    // The last record in the file is ticket 249, so the numbers go on with 250 and 251. They are
    // not seat numbers and may exceed the 250 seats of a flight.
    EXPECT_EQ(got.out, told({{2, 250}, {3, 251}}));
    // The import before filled the flight, so now even a single row is refused.
    got = import_text(HEADER + "4,E,A,A,M,30\n");
    EXPECT_EQ(got.status, 1);
}

TEST_F(ImportCommand, NoTicketNumbersAfterTheLast) {
    // The first row could still have 32767, the highest value of a 16-bit number, so just the
    // second row is told as failing.
    write_file("PASS.DAT", records({passenger(32766, 1)}));
    Outcome got = import_text(HEADER + "1,E,A,A,M,30\n1,E,B,B,M,30\n");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err,
              "group.csv:3: no ticket number is left (the last is 32767)\n"
              "airticket-records: import refused: 1 of 2 rows failed; nothing was stored\n");
    // One above the last is taken and the highest is the last number.
    write_file("PASS.DAT", records({passenger(5, 1), passenger(32767, 1), passenger(4, 1)}));
    // The last record is 4 and 5 is taken, so the number would have to be one above 32767. The row
    // is refused although numbers such as 1 and 6 are free: gaps are not searched.
    got = import_text(HEADER + "1,E,A,A,M,30\n");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err,
              "group.csv:2: no ticket number is left (the last is 32767)\n"
              "airticket-records: import refused: 1 of 1 row failed; nothing was stored\n");
}

TEST_F(ImportCommand, TheHeaderMustNameTheColumns) {
    struct Case {
        std::string csv;
        std::string err;
        int status;
    };
    // Blank lines before the header are skipped, and a file of nothing else has no header. Column
    // names are compared without regard to case, so "Name" repeats "name". A good header without
    // rows is refused without naming a line. The limit of 1024 bytes holds for the header too, and
    // the good row after the long one is not looked at.
    const std::vector<Case> cases = {
        {"",
         "group.csv:1: no header row\n"
         "airticket-records: import refused: no header row; nothing was stored\n",
         1},
        {"\n\r\n",
         "group.csv:1: no header row\n"
         "airticket-records: import refused: no header row; nothing was stored\n",
         1},
        {"sno,name,address\n1,N,A\n",
         "group.csv:1: the header names no column class, sex, age\n"
         "airticket-records: import refused: the header row is not usable; nothing was stored\n",
         1},
        {"sno,class,name,address,sex,age,Name\n",
         "group.csv:1: the header names the column name twice\n"
         "airticket-records: import refused: the header row is not usable; nothing was stored\n",
         1},
        {HEADER, "airticket-records: group.csv has no rows; nothing was stored\n", 1},
        {"\n\nsno,class,name,address,sex,age\r\n\r\n",
         "airticket-records: group.csv has no rows; nothing was stored\n", 1},
        {"sno,class,name,address,sex,age," + std::string(2000, 'x') + "\n1,E,N,A,M,30\n",
         "group.csv:1: the row is longer than 1024 bytes\n"
         "airticket-records: import refused: the header row is not usable; nothing was stored\n",
         1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.csv);
        const Outcome got = import_text(k.csv);
        EXPECT_EQ(got.status, k.status);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, k.err);
        EXPECT_FALSE(file_exists("PASS.DAT"));
    }
}

TEST_F(ImportCommand, ReadsStandardInputAndTellsAFileThatCannotBeRead) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string csv = HEADER + "7,X,PIPE,LINE,F,33\n";
    // The text is short enough to fit in the pipe's buffer, so it can be written before anyone
    // reads. The writing end is closed before the import runs; otherwise the reader would never
    // see the end of the input.
    ASSERT_EQ(::write(fds[1], csv.data(), csv.size()), static_cast<ssize_t>(csv.size()));
    ::close(fds[1]);
    Outcome got = records_run({"import", "-"}, fds[0]);
    ::close(fds[0]);
    EXPECT_EQ(got.status, 0) << got.err;
    // The rows are told under the name given on the command line, here "-".
    EXPECT_EQ(got.out, "-:2: ticket 1\n");
    EXPECT_EQ(read_file("PASS.DAT"), records({stored(1, 7, "PIPE", 'X', "LINE", 'F', 33)}));

    got = records_run({"import", "missing.csv"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "airticket-records: cannot read missing.csv: No such file or directory\n");
    // An input without end is not read without end.
    got = records_run({"import", "/dev/zero"});
    // /dev/zero has neither a line end nor an end of file, so it is the limit on the length of a
    // row that stops the reading.
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "/dev/zero:1: the row is longer than 1024 bytes\n"
                       "airticket-records: import refused: the header row is not usable; nothing "
                       "was stored\n");
    // A folder can be opened for reading, and it is the read that then fails. This holds for root
    // as well, whom file permissions would not stop.
    ASSERT_EQ(::mkdir("folder.csv", 0755), 0);
    got = records_run({"import", "folder.csv"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "airticket-records: cannot read folder.csv: Is a directory\n");
    // A passenger file that cannot be read is never appended to.
    ::unlink("PASS.DAT");
    ASSERT_EQ(::mkdir("PASS.DAT", 0755), 0);
    got = import_text(HEADER + "1,E,A,A,M,30\n");
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err,
              "airticket-records: cannot read PASS.DAT: Is a directory; nothing was stored\n");
}

// Every write fails, as on a full disk.
struct FullDisk : fio::Sys {
    // errno has to be set along with the -1, since the message of the import ends in the text for
    // that error. The other calls of fio::Sys are left as they are.
    ssize_t write(int, const void*, std::size_t) override {
        errno = ENOSPC;
        return -1;
    }
};

TEST_F(ImportCommand, AnAppendThatFailsStoresNothing) {
    const std::string before = records({passenger(1, 1), passenger(2, 1)});
    write_file("PASS.DAT", before);
    FullDisk full;
    // "full" is declared first and therefore outlives "use". group.csv is also written while the
    // failing calls are in force, which works only as long as write_file does not go through
    // fio::Sys.
    UseSys use(&full);
    const Outcome got = import_text(HEADER + "1,E,A,A,M,30\n1,E,B,B,M,30\n");
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "airticket-records: cannot store the records in PASS.DAT: No space left "
                       "on device; nothing was stored\n");
    EXPECT_EQ(read_file("PASS.DAT"), before);
}

// Another process holds the data lock for `ms` milliseconds; returns its pid
// once it holds it.
pid_t hold_lock(int ms) {
    // The child reports through this pipe whether it got the lock. The parent blocks on the read
    // until then, so it needs no guess at how long the child takes to start.
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        fio::DataLock lock(PASSENGER_FILE);
        char c = lock.held() ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1)
            _exit(1);
        ::usleep(static_cast<useconds_t>(ms) * 1000);
        // _exit leaves the child at once, without running the destructors or the exit handlers of
        // the test program it was forked from.
        _exit(0);
    }
    char c = 0;
    const bool held = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
    // The caller has to end and reap the child whose pid it gets. On -1 there is no holder to
    // count on.
    return held ? pid : -1;
}

TEST_F(ImportCommand, WaitsForTheDataLockAndStoresAfterTheOtherChange) {
    // The other holder books a ticket under the lock; the import, started
    // meanwhile, waits and numbers its rows after it.
    write_file("PASS.DAT", records({passenger(1, 1)}));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        fio::DataLock lock(PASSENGER_FILE);
        char c = 'y';
        if (::write(ready[1], &c, 1) != 1)
            _exit(1);
        ::usleep(300 * 1000);
        PASSANGER p;
        // The lock object still exists here, so the booking is stored before the lock is let go.
        // The exit status carries the result of the booking to the parent.
        _exit(p.ADD_RECORD(2, 3, "OTHER", "COUNTER", 50, 'F', 'X') ? 0 : 1);
    }
    char c = 0;
    // The import may start only after this byte: the child sends it once it has the lock, so the
    // import is sure to meet the other change and not to overtake it.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    const Outcome got = import_text(HEADER + "1,E,A,A,M,30\n");
    int status = 0;
    // Status 0 means that the child ended by itself and that its booking succeeded.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(got.status, 0) << got.err;
    // Ticket 1 was in the file and the child took 2, so the row gets 3. An import that read the
    // last number before waiting for the lock would give out 2 a second time.
    EXPECT_EQ(got.out, told({{2, 3}}));
    EXPECT_EQ(read_file("PASS.DAT"),
              records({passenger(1, 1), stored(2, 3, "OTHER", 'X', "COUNTER", 'F', 50),
                       stored(3, 1, "A", 'E', "A", 'M', 30)}));
}

TEST_F(ImportCommand, GivesUpWhenTheLockIsHeldTooLong) {
    const std::string before = records({passenger(1, 1)});
    write_file("PASS.DAT", before);
    const LockWait wait(400);
    // The holder sleeps two seconds longer than the wait in force, so the import gives up first.
    const pid_t pid = hold_lock(fio::lock_wait_ms() + 2000);
    // A pid of -1 must not get as far as the kill below, where it would mean every process the
    // user may signal.
    ASSERT_GT(pid, 0);
    const Outcome got = import_text(HEADER + "1,E,A,A,M,30\n");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // A busy lock is status 1, not 2: nothing is broken and the same import may succeed later.
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "airticket-records: the data is locked by another program; nothing was "
                       "stored\n");
    EXPECT_EQ(read_file("PASS.DAT"), before);
}

TEST_F(ImportCommand, AnExportReadsBackAsTheSameBookings) {
    // The records hold what a CSV file could spoil: quotes, commas, accents, a blank at the start
    // and one at the end of a text. The ages 150 and 1 are the ends of their range.
    const std::vector<PASSANGER> ps = {
        stored(1, 1, "ANIL, \"KUMAR\"", 'E', "12 MG ROAD, DELHI", 'M', 34),
        stored(2, 12,
               "JOS\x90 NU\xA5"
               "EZ",
               'X',
               "Stra\xE1"
               "e 5",
               'F', 150),
        stored(3, 7, " LEADING", 'X', "TRAILING ", 'M', 1)};
    write_file("PASS.DAT", records(ps));
    const Outcome exported = records_run({"export"});
    ASSERT_EQ(exported.status, 0);
    ::unlink("PASS.DAT");
    const Outcome got = import_text(exported.out);
    EXPECT_EQ(got.status, 0) << got.err;
    // The tickets agree as well because PASS.DAT was removed: the rows are numbered afresh from 1
    // in their order, just as the list above is.
    EXPECT_EQ(read_file("PASS.DAT"), records(ps));
}

// A database that took the group but whose answer was lost: the import
// says the rows may be stored, so that nobody imports them twice.
class LostGroup : public filestore::FileStore {
  public:
    // The group and the pointer are left untouched. It is Failure::UNKNOWN that makes the command
    // say the rows may have been stored, where other failures say that nothing was.
    Group store_group(std::vector<store::Passenger>&, std::size_t*) override {
        return fail(Group::FAILED, store::Failure::UNKNOWN, "the answer was lost");
    }
};

TEST_F(ImportCommand, AGroupWhoseAnswerWasLostMayHaveBeenStored) {
    LostGroup lost;
    store::install(&lost);
    const Outcome o = import_text("sno,class,name,address,sex,age\n1,E,A B,C D,M,30\n");
    // The file store is put back before "lost" goes out of scope, and before the checks, so a
    // failing one cannot leave a dead store installed.
    filestore::install();
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "airticket-records: the answer was lost; the rows may have been stored: look "
                     "(export, find) before importing them again\n");
}

} // namespace
