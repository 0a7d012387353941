// One set of booking rules: the reservation screen and `import` take and
// refuse the same bookings, field by field, at the limits of each rule.
#include "passanger/rules.h"
#include "screens/reserve.h"
#include "tests/records_run.h"

#include <string>

namespace {

struct Row {
    const char* what;
    std::string sno, cls, name, address, sex, age;
    bool valid;
};

const std::string N25(rules::NAME_MAX, 'N');
const std::string A35(rules::ADDRESS_MAX, 'A');

const Row kRows[] = {
    {"a plain booking", "3", "E", "ASHA", "1 PARK STREET", "F", "28", true},
    {"executive, a man", "12", "X", "BOB", "12 HILL ROAD", "M", "41", true},
    {"the longest name", "1", "E", N25, "A", "M", "30", true},
    {"a name too long", "1", "E", N25 + "N", "A", "M", "30", false},
    {"no name", "1", "E", "", "A", "M", "30", false},
    {"the longest address", "1", "X", "N", A35, "F", "30", true},
    {"an address too long", "1", "X", "N", A35 + "A", "F", "30", false},
    {"no address", "1", "X", "N", "", "F", "30", false},
    {"the youngest", "2", "E", "N", "A", "M", "1", true},
    {"the oldest", "2", "E", "N", "A", "M", "150", true},
    {"too old", "2", "E", "N", "A", "M", "151", false},
    {"no age", "2", "E", "N", "A", "M", "-3", false},
    {"an age that is no number", "2", "E", "N", "A", "M", "4x", false},
    {"the last flight", "12", "E", "N", "A", "F", "30", true},
    {"a flight past the last", "13", "E", "N", "A", "F", "30", false},
    {"a flight before the first", "-1", "E", "N", "A", "F", "30", false},
    {"a class that is none", "4", "Q", "N", "A", "F", "30", false},
    {"a sex that is none", "4", "E", "N", "A", "Q", "30", false},
};

class BookingRules : public OnDefaultFlights {};

// Whether an age line is an age the rules take: digits, in range.
bool age_taken(const std::string& age) {
    if (age.empty() || age.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return rules::valid_age(std::stol(age));
}

// The reservation screen on the row's fields, typed as an operator types
// them: a field it refuses is answered with a key and left ('0', Enter at
// the class, an empty line at the Sno).  True when it stored the booking.
bool screen_books(const Row& r) {
    const std::string before = read_file("PASS.DAT");
    con::Headless keys;
    // A refused line field: its message waits for a key, then the screen
    // leaves on the line "0".
    const std::string leave = "k0\r";
    std::string script = r.sno + "\r";
    if (!rules::valid_sno(std::stol(r.sno)))
        script += "k\r";
    script += r.cls;
    if (!rules::valid_class(r.cls[0]))
        script += "\r";
    script += r.name + "\r";
    if (!rules::valid_text(r.name.size(), rules::NAME_MAX))
        script += leave;
    script += r.address + "\r";
    if (!rules::valid_text(r.address.size(), rules::ADDRESS_MAX))
        script += leave;
    script += r.sex;
    if (!rules::valid_sex(r.sex[0]))
        script += "0";
    script += r.age + "\r";
    script += age_taken(r.age) ? " " : leave; // the key after the ticket
    keys.type(script);
    RESERVE res;
    try {
        res.RESERVATION();
    } catch (const con::OutOfKeys&) {
        ADD_FAILURE() << r.what << ": the screen waited past its keys";
    }
    return read_file("PASS.DAT") != before;
}

// `import` on a group of that one row.  True when it stored it.
bool import_books(const Row& r) {
    write_file("group.csv", "sno,class,name,address,sex,age\n" + r.sno + "," + r.cls + "," +
                                r.name + "," + r.address + "," + r.sex + "," + r.age + "\n");
    const std::string before = read_file("PASS.DAT");
    const Outcome got = records_run({"import", "group.csv"});
    const bool stored = read_file("PASS.DAT") != before;
    EXPECT_EQ(got.status, stored ? rec::OK : rec::PROBLEMS) << r.what << ": " << got.err;
    return stored;
}

TEST_F(BookingRules, TheReservationAndImportTakeAndRefuseTheSameRows) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        ::unlink("PASS.DAT");
        EXPECT_EQ(screen_books(r), r.valid);
        ::unlink("PASS.DAT");
        EXPECT_EQ(import_books(r), r.valid);
    }
}

} // namespace
