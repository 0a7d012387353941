#include "screens/reserve.h"
#include "tests/fixtures.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string kSnoPrompt = "ENTER Sno. of the FLIGHT : ";
const std::string kClassPrompt = "By which Class you want to travel : ";
const std::string kClassHint = "E=ECONOMIC, X=EXECUTIVE or PRESS <ENTER> TO EXIT";
const std::string kNameMsg = "Enter Correctly (Range: 1..25)";
const std::string kAddressMsg = "Enter Correctly (Range: 1..35)";

int int16_at(const std::string& rec, std::size_t off) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(rec[off]) |
                                     static_cast<unsigned char>(rec[off + 1]) << 8);
}
std::string blanks(std::size_t n) { return std::string(n, ' '); }
// The line that keys give on a line of `room` characters: keys past the room
// are refused, a Backspace takes the last character back.
std::string edited(const std::string& keys, std::size_t room) {
    std::string line;
    for (char k : keys)
        if (k == '\b') {
            if (!line.empty())
                line.pop_back();
        } else if (line.size() < room) {
            line += k;
        }
    return line;
}
void put(std::string& row, int column, const std::string& s) {
    row.replace(static_cast<std::size_t>(column - 1), s.size(), s);
}

// What the operator types for one booking, field by field.
struct Booking {
    std::string sno = "7", cls = "e", name = "Ravi Kumar", address = "12 Park Street", sex = "m",
                age = "42";
    // The keys of the whole booking, the key after the ticket included.
    std::string keys() const {
        return sno + "\r" + cls + name + "\r" + address + "\r" + sex + age + "\r ";
    }
};

// A default flight as the ticket shows it.
struct Flight {
    const char* fltno;
    std::string route;
    int eco, exe;
};
Flight flight(int sno) {
    const DefaultFlight& f = DEFAULT_FLIGHTS[sno - 1];
    return {f.fltno, std::string(f.from) + " to " + f.to, f.eco, f.exe};
}

// The ticket screen, row by row (index 1 to 25).
std::vector<std::string> ticket_rows(int tno, const Flight& f, const std::string& name,
                                     const std::string& address, char sex, int age, int fare) {
    std::vector<std::string> rows(26, blanks(80));
    for (std::size_t c = 15; c <= 66; ++c)
        rows[5][c - 1] = rows[21][c - 1] = '*';
    for (std::size_t r = 5; r <= 21; ++r)
        rows[r][14] = rows[r][65] = '*';
    for (std::size_t c = 16; c <= 65; ++c)
        rows[7][c - 1] = '*';
    put(rows[6], 33, "Ticket no. " + std::to_string(tno));
    put(rows[9], 17, f.route);
    put(rows[9], 45, std::string("Flight no. ") + f.fltno);
    put(rows[11], 20, "Passanger Name : " + name);
    put(rows[13], 20, "Address : " + address);
    put(rows[15], 20, std::string("Sex : ") + sex);
    put(rows[17], 20, "Age : " + std::to_string(age));
    put(rows[19], 45, "Total Fair: " + std::to_string(fare));
    return rows;
}

bool all_plain(const con::Model& m) {
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c)
            if (m.at(c, r).attr != 7)
                return false;
    return true;
}

class Reservation : public OnDefaultFlights {
  protected:
    // Runs the screen; true when it returned having read every scripted key
    // and no other.
    bool run(const std::string& script) {
        rec.screens.clear();
        return rec.runs(script, [] {
            RESERVE r;
            r.RESERVATION();
        });
    }
    Recorder rec;
};

// The records a booking is made on: the last one is not the highest number.
const std::vector<PASSANGER> kPrior = {passenger(9, 2, "Highest", 'X', "Far away", 'F', 60),
                                       passenger(5, 7, "ABCDEFGHIJKLMNOPQRSTUVWXY", 'E',
                                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678", 'M', 33)};

TEST_F(Reservation, BookingStoresTheRecordAndShowsTheTicket) {
    struct Case {
        Booking b;
        int sno;
        char cls, sex;
        int age;
    };
    auto with = [](auto change) {
        Booking b;
        change(b);
        return b;
    };
    const std::string n25(25, 'N'), a35(35, 'a');
    const Case cases[] = {
        {Booking{}, 7, 'E', 'M', 42},
        {with([](Booking& b) { b.cls = "X", b.sex = "F"; }), 7, 'X', 'F', 42},
        {with([](Booking& b) { b.cls = "x", b.sex = "f"; }), 7, 'X', 'F', 42},
        {with([](Booking& b) { b.cls = "E", b.sex = "M"; }), 7, 'E', 'M', 42},
        {with([&](Booking& b) { b.name = n25, b.address = a35, b.age = "150"; }), 7, 'E', 'M', 150},
        {with([](Booking& b) { b.age = " 7"; }), 7, 'E', 'M', 7},
        {with([](Booking& b) { b.age = " +7 "; }), 7, 'E', 'M', 7},
        {with([](Booking& b) { b.age = "1"; }), 7, 'E', 'M', 1},
        {with([](Booking& b) { b.age = "  150\b"; }), 7, 'E', 'M', 1}, // corrected: "  1"
        {with(
             [](Booking& b) { b.name = " van der Berg", b.address = "flat 0, 5th", b.sno = "12"; }),
         12, 'E', 'M', 42},
        {with([](Booking& b) { b.sno = " 7"; }), 7, 'E', 'M', 42},
        {with([](Booking& b) { b.sno = "7 "; }), 7, 'E', 'M', 42},
        {with([](Booking& b) { b.sno = "07"; }), 7, 'E', 'M', 42},
        {with([](Booking& b) { b.sno = "1"; }), 1, 'E', 'M', 42},
        {with([](Booking& b) { b.sno = "  123\b"; }), 1, 'E', 'M', 42}, // corrected: "  1"
        {with([](Booking& b) {
             b.name = std::string(30, 'n') + "\b"; // corrected: the 25 seen
             b.address = std::string(40, 'a') + "\b\b";
         }),
         7, 'E', 'M', 42},
    };
    for (const Case& c : cases) {
        const Booking& b = c.b;
        SCOPED_TRACE("keys \"" + b.keys() + "\"");
        const std::string prior = records(kPrior);
        teststore::put_passengers(prior);
        std::vector<std::string> files; // PASS.DAT at each key read
        rec.at_key = [&] { files.push_back(teststore::stored_passengers()); };
        ASSERT_TRUE(run(b.keys()));
        rec.at_key = nullptr;

        const Flight f = flight(c.sno);
        const std::string name = edited(b.name, 26), address = edited(b.address, 36);
        const std::string want =
            prior + record(bytes_of(kPrior.back()), c.cls, name, address, c.sex, c.sno, c.age, 6);
        EXPECT_EQ(teststore::stored_passengers(), want);
        // The ticket is drawn before the record is stored, the key wait after.
        ASSERT_GE(files.size(), 2u);
        EXPECT_EQ(files[files.size() - 2], prior);
        EXPECT_EQ(files.back(), want);

        const int fare = c.cls == 'E' ? f.eco : f.exe;
        const con::Model& shown = rec.screens.back();
        const auto rows = ticket_rows(6, f, name, address, c.sex, c.age, fare);
        for (int r = 1; r <= 25; ++r)
            EXPECT_EQ(row_of(shown, r), rows[static_cast<std::size_t>(r)]) << "row " << r;
        EXPECT_TRUE(all_plain(shown));
        EXPECT_EQ(shown.x, 45 + 12 + int(std::to_string(fare).size()));
        EXPECT_EQ(shown.y, 19);
    }
}

TEST_F(Reservation, ScreensOnTheWay) {
    teststore::put_passengers(records(kPrior));
    const Booking b;
    ASSERT_TRUE(run(b.keys()));
    const auto& s = rec.screens;

    // Sno prompt under the flight list.
    EXPECT_EQ(text_of(s[0], 9, 7, 5), "KL146");
    EXPECT_EQ(text_of(s[0], 9, 18, 5), "KL196");
    EXPECT_EQ(text_of(s[0], 2, 20, 30), " " + kSnoPrompt + "  ");
    EXPECT_EQ(text_of(s[0], 2, 23, 23), " PRESS <ENTER> TO EXIT ");
    EXPECT_EQ(s[0].x, 30);
    EXPECT_EQ(s[0].y, 20);

    // Class prompt: the hint on row 23 and the prompt on row 21.
    const con::Model& cls = s[b.sno.size() + 1];
    EXPECT_EQ(text_of(cls, 2, 23, 50), " " + kClassHint + " ");
    EXPECT_EQ(text_of(cls, 2, 21, 38), " " + kClassPrompt + " ");
    EXPECT_EQ(text_of(cls, 30, 20, 2), "7 ");
    EXPECT_EQ(cls.x, 39);
    EXPECT_EQ(cls.y, 21);
    EXPECT_EQ(cls.bells, 0u);

    // The details page: no frame, the labels, each field's hint on row 25
    // and its input place cleared from column 15.
    std::size_t i = b.sno.size() + 2;
    struct Field {
        int row;
        const std::string& typed;
        const char* hint;
    } fields[] = {{5, b.name, "ENTER NAME OFTHE PASSENGER"},
                  {6, b.address, "ENTER ADDRESS OF THE PASSENGER"},
                  {7, b.sex, "ENTER SEX OF THE PASSENGER"},
                  {8, b.age, "ENTER AGE OF THE PASSENGER"}};
    std::vector<std::string> rows(26, blanks(80));
    put(rows[2], 34, "RESERVATION");
    put(rows[3], 72, "<0>=EXIT");
    put(rows[5], 5, "NAME"); // its colon, at column 17, goes with the cleared input place
    put(rows[6], 5, "ADDRESS :");
    put(rows[7], 5, "SEX M/F :");
    put(rows[8], 5, "AGE :");
    for (const Field& f : fields) {
        SCOPED_TRACE(f.hint);
        const con::Model& m = s[i];
        rows[25] = blanks(80);
        put(rows[25], 5, f.hint);
        for (int r = 1; r <= 25; ++r)
            EXPECT_EQ(row_of(m, r), rows[static_cast<std::size_t>(r)]) << "row " << r;
        EXPECT_EQ(m.x, 15);
        EXPECT_EQ(m.y, f.row);
        EXPECT_TRUE(all_plain(m));
        put(rows[static_cast<std::size_t>(f.row)], 15, f.typed); // the echo stays
        i += f.typed.size() + (f.row == 7 ? 0 : 1);
    }
}

TEST_F(Reservation, LeavingStoresNothing) {
    const char* scripts[] = {
        "\r",                      // empty Sno line
        "13\r \r",                 // after a refusal
        "7\r\r",                   // Enter at the class prompt
        "7\r\x1b\r",               // Esc only asks again
        "7\re0\r",                 // name
        "7\re0Al\r",               //
        "7\re\r 0\r",              // an empty name is refused, then leave
        "7\reAl\r0\r",             // address
        "7\reAl\r0 Main Street\r", // an address cannot begin with 0
        "7\reAl\rMain\r0",         // sex
        "7\reAl\rMain\rq0",        //
        "7\reAl\rMain\rm0\r",      // age
        "7\reAl\rMain\rm05\r",     // an age typed with a leading zero
        "7\reAl\rMain\rm\r 0\r",   // an empty age is refused, then leave
    };
    for (bool missing : {true, false}) {
        for (const char* script : scripts) {
            SCOPED_TRACE(std::string("keys \"") + script + "\"" + (missing ? ", no file" : ""));
            const std::string prior = records(kPrior);
            if (missing)
                teststore::drop_passengers();
            else
                teststore::put_passengers(prior);
            ASSERT_TRUE(run(script));
            EXPECT_EQ(teststore::has_passengers(), !missing);
            if (!missing) {
                EXPECT_EQ(teststore::stored_passengers(), prior);
            }
            EXPECT_EQ(row_of(con::model(), 6).find("Ticket no."), std::string::npos);
        }
    }
}

TEST_F(Reservation, SnoRefusals) {
    struct Case {
        std::string line;
        const char* why;
    } cases[] = {{"0", ""},
                 {"13", ""},
                 {"-1", ""},
                 {"abc", "no number"},
                 {"   ", "blanks"},
                 {"65541", "not flight 5"},
                 {"-0", ""},
                 {"x7", "no leading number"},
                 {"   12", "did not fit: not flight 1"},
                 {"00012", "did not fit"},
                 {"12345", "did not fit"},
                 {"99999\b", "corrected, to 999"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("line \"" + c.line + "\" " + c.why);
        teststore::put_passengers(records(kPrior));
        ASSERT_TRUE(run(c.line + "\r \r"));
        const std::size_t typed = std::min<std::size_t>(c.line.size(), 4) + 1;
        const auto& s = rec.screens;
        // The typed line stands behind the prompt as the operator sees it.
        const std::string seen = edited(c.line, 4);
        EXPECT_EQ(text_of(s[c.line.size()], 30, 20, 5), seen + blanks(5 - seen.size()));
        ASSERT_EQ(s.size(), c.line.size() + 3);
        const con::Model& wait = s[c.line.size() + 1];
        EXPECT_EQ(text_of(wait, 2, 23, 23), " ENTER CORRECTLY" + blanks(7)) << typed;
        EXPECT_EQ(wait.bells, s[c.line.size()].bells + 1);
        const con::Model& again = s.back();
        EXPECT_EQ(text_of(again, 2, 23, 23), " PRESS <ENTER> TO EXIT ");
        // Asked again with nothing typed before left in view.
        EXPECT_EQ(text_of(again, 2, 20, 34), " " + kSnoPrompt + blanks(6));
        EXPECT_EQ(again.x, 30);
        EXPECT_EQ(again.y, 20);
        EXPECT_EQ(teststore::stored_passengers(), records(kPrior));
    }
}

TEST_F(Reservation, SnoMustNameAFlightOfTheFile) {
    // A flight file of six flights (and a trailing piece): 7 is no flight.
    teststore::put_flights(default_flights().substr(0, 6 * 44 + 20));
    Booking b;
    b.sno = "6";
    ASSERT_TRUE(run("7\r " + b.keys()));
    EXPECT_EQ(text_of(rec.screens[2], 3, 23, 15), "ENTER CORRECTLY");
    const std::string stored = teststore::stored_passengers();
    ASSERT_EQ(stored.size(), 70u);
    EXPECT_EQ(int16_at(stored, 64), 6);
    EXPECT_EQ(text_of(rec.screens.back(), 45, 9, 16), "Flight no. KL166");
    EXPECT_EQ(text_of(rec.screens.back(), 17, 9, 15), "MADRAS to DELHI");

    // Without a flight file no Sno is taken.
    teststore::drop_passengers();
    teststore::drop_flights();
    ASSERT_TRUE(run("1\r \r"));
    EXPECT_EQ(text_of(rec.screens[2], 3, 23, 15), "ENTER CORRECTLY");
    EXPECT_FALSE(teststore::has_passengers());
}

TEST_F(Reservation, FieldRefusals) {
    struct Case {
        int field; // 0 name, 1 address, 2 age
        std::string bad, message;
    } cases[] = {
        {0, "", kNameMsg},
        {0, std::string(26, 'n'), kNameMsg},
        {0, std::string(100, 'n'), kNameMsg},
        {1, "", kAddressMsg},
        {1, std::string(36, 'a'), kAddressMsg},
        {1, std::string(100, 'a'), kAddressMsg},
        {2, "", "ENTER CORRECTLY"},
        {2, "151", "ENTER CORRECTLY"},
        {2, "1500", "ENTER CORRECTLY"},
        {2, "65541", "ENTER CORRECTLY"},
        {2, "-5", "ENTER CORRECTLY"},
        {2, "abc", "ENTER CORRECTLY"},
        {2, "    ", "ENTER CORRECTLY"},
        {2, "  100", "ENTER CORRECTLY"}, // did not fit: not age 10
        {2, "  1500", "ENTER CORRECTLY"},
        {2, "1000", "ENTER CORRECTLY"},
        // Only a number line is an age: none of these is age 4 or 7.
        {2, "4x1", "ENTER CORRECTLY"},
        {2, " 7x", "ENTER CORRECTLY"},
        {2, "7 7", "ENTER CORRECTLY"},
        {2, "+", "ENTER CORRECTLY"},
    };
    const int rows[] = {5, 6, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE("field " + std::to_string(c.field) + ", line \"" + c.bad + "\"");
        const std::string prior = records(kPrior);
        teststore::put_passengers(prior);
        const Booking b;
        std::string before = b.sno + "\r" + b.cls;
        if (c.field >= 1)
            before += b.name + "\r";
        if (c.field >= 2)
            before += b.address + "\r" + b.sex;
        const std::string rest = b.keys().substr(before.size());
        ASSERT_TRUE(run(before + c.bad + "\r " + rest));

        const auto& s = rec.screens;
        const std::size_t wait = before.size() + c.bad.size() + 1;
        EXPECT_EQ(row_of(s[wait], 25), blanks(4) + c.message + blanks(76 - c.message.size()));
        EXPECT_EQ(s[wait].bells, s[wait - 1].bells + 1);
        // The same field again, its input place cleared, the labels whole.
        const con::Model& again = s[wait + 1];
        EXPECT_EQ(text_of(again, 15, rows[c.field], 66), blanks(66));
        EXPECT_EQ(again.x, 15);
        EXPECT_EQ(again.y, rows[c.field]);
        EXPECT_EQ(text_of(again, 1, 6, 14), "    ADDRESS : ");
        EXPECT_EQ(text_of(again, 1, 7, 14), "    SEX M/F : ");
        EXPECT_EQ(text_of(again, 1, 8, 14), "    AGE :     ");
        // The value typed on the second try is the one stored.
        EXPECT_EQ(teststore::stored_passengers(),
                  prior + record(bytes_of(kPrior.back()), 'E', b.name, b.address, 'M', 7, 42, 6));
    }
}

TEST_F(Reservation, WrongKeysOnlyAskAgain) {
    // Class prompt and sex field: no message, no key wait, no bell.
    const std::string wrong = "aq1 m0f\x1b\b\t-";
    struct Case {
        bool sex;
        std::string good;
        char cls, psex;
    } cases[] = {{false, "x", 'X', 'M'},
                 {false, "E", 'E', 'M'},
                 {true, "f", 'E', 'F'},
                 {true, "M", 'E', 'M'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sex ? "sex " : "class ") + c.good);
        const std::string prior = records(kPrior);
        teststore::put_passengers(prior);
        Booking b;
        // '0' leaves the sex field; at the class prompt it is a wrong key.
        const std::string w = c.sex ? "aq1 e\x1b\b\t-\r" : wrong + "\x1bM";
        (c.sex ? b.sex : b.cls) = w + c.good;
        ASSERT_TRUE(run(b.keys()));
        const auto& s = rec.screens;
        std::size_t i = b.sno.size() + 1 + (c.sex ? b.name.size() + b.address.size() + 3 : 0);
        for (std::size_t k = 1; k <= w.size(); ++k) {
            const con::Model& m = s[i + k];
            if (c.sex) {
                EXPECT_EQ(text_of(m, 5, 25, 27), "ENTER SEX OF THE PASSENGER ") << k;
                EXPECT_EQ(text_of(m, 15, 7, 66), blanks(66)) << k;
                EXPECT_EQ(m.x, 15);
            } else {
                // Asked again, with the key before no longer in view.
                EXPECT_EQ(text_of(m, 3, 21, 38), kClassPrompt + "  ") << k;
                EXPECT_EQ(text_of(m, 3, 23, 48), kClassHint) << k;
                EXPECT_EQ(m.x, 39);
            }
            EXPECT_EQ(m.bells, 0u) << k;
        }
        EXPECT_EQ(teststore::stored_passengers(),
                  prior +
                      record(bytes_of(kPrior.back()), c.cls, b.name, b.address, c.psex, 7, 42, 6));
    }
}

TEST_F(Reservation, FullFlight) {
    // 249 passengers of flight 7 among those of other flights: one more is taken.
    std::vector<PASSANGER> ps;
    for (int i = 1; i <= 249; ++i) {
        ps.push_back(passenger(static_cast<std::int16_t>(2 * i - 1), 7));
        ps.push_back(passenger(static_cast<std::int16_t>(2 * i), 3));
    }
    teststore::put_passengers(records(ps));
    ASSERT_TRUE(run(Booking{}.keys()));
    std::string full = teststore::stored_passengers();
    ASSERT_EQ(full.size(), 499u * 70);
    EXPECT_EQ(int16_at(full, full.size() - 2), 499);
    EXPECT_EQ(int16_at(full, full.size() - 6), 7);

    // With 250 the seat message comes right after the Sno, before the class.
    ASSERT_TRUE(run("7\r "));
    const con::Model& wait = rec.screens.back();
    EXPECT_EQ(text_of(wait, 3, 21, 34), "  Sorry! Seats are not available. ");
    EXPECT_EQ(wait.bells, rec.screens[rec.screens.size() - 2].bells + 1);
    EXPECT_EQ(text_of(wait, 2, 23, 23), " PRESS <ENTER> TO EXIT ");
    EXPECT_EQ(teststore::stored_passengers(), full);

    // Flight 3, with 249, still takes one.
    Booking b;
    b.sno = "3";
    ASSERT_TRUE(run(b.keys()));
    EXPECT_EQ(teststore::stored_passengers().size(), 500u * 70);
}

TEST_F(Reservation, TicketNumbers) {
    struct Case {
        const char* what;
        bool missing;
        std::string file;
        int tno;
    } cases[] = {
        {"no file", true, "", 1},
        {"empty file", false, "", 1},
        {"after the last record", false, records({passenger(9, 1), passenger(4, 2)}), 5},
        {"up to the last number", false, records({passenger(32766, 1)}), 32767},
        {"negative: never below 1", false, records({passenger(-5, 1)}), 1},
        {"after -1, not 0", false, records({passenger(7, 1), passenger(-1, 1)}), 8},
        {"torn tail", false, records({passenger(9, 1)}) + bytes_of(passenger(20, 1)).substr(0, 69),
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.missing)
            teststore::drop_passengers();
        else
            teststore::put_passengers(c.file);
        ASSERT_TRUE(run(Booking{}.keys()));
        const std::string stored = teststore::stored_passengers();
        ASSERT_EQ(stored.size() % 70, 0u);
        ASSERT_GE(stored.size(), 70u);
        EXPECT_EQ(int16_at(stored, stored.size() - 2), c.tno);
        const std::string title = "Ticket no. " + std::to_string(c.tno);
        EXPECT_EQ(text_of(rec.screens.back(), 33, 6, title.size() + 1), title + " ");
    }
    // On an empty file the record is exactly its fields, zero behind them.
    teststore::drop_passengers();
    ASSERT_TRUE(run(Booking{}.keys()));
    EXPECT_EQ(teststore::stored_passengers(),
              record(std::string(70, '\0'), 'E', "Ravi Kumar", "12 Park Street", 'M', 7, 42, 1));
}

TEST_F(Reservation, NoTicketNumbersLeft) {
    const std::string prior = records({passenger(100, 1), passenger(32767, 2)});
    teststore::put_passengers(prior);
    ASSERT_TRUE(run("7\r "));
    const con::Model& wait = rec.screens.back();
    EXPECT_EQ(text_of(wait, 3, 21, 37), "  Sorry! No ticket numbers are left. ");
    EXPECT_EQ(wait.bells, rec.screens[rec.screens.size() - 2].bells + 1);
    EXPECT_EQ(text_of(wait, 2, 23, 23), " PRESS <ENTER> TO EXIT ");
    EXPECT_EQ(teststore::stored_passengers(), prior);
    // An empty line still just leaves.
    ASSERT_TRUE(run("\r"));
    EXPECT_EQ(teststore::stored_passengers(), prior);
}

} // namespace
