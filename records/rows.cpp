/*
 * Turns the rows of an import into passenger records and collects the reasons a row cannot be
 * taken. The header is read first and notes where each needed column stands; the rows after it are
 * read through those positions, so their order in the file is free. A row goes on past a bad
 * field, so that one pass tells its faults together. Seats and ticket numbers come from a Places
 * shared by the rows, which must have counted the existing records before the first row asks.
 */
#include "records/rows.h"

#include "records/csv_writer.h"
#include "records/text.h"
#include "ticket/ticket.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace rec {

namespace {

// Names the needed columns as a header names them.
const char* const kColumns[COLUMNS] = {"sno", "class", "name", "address", "sex", "age"};

// Drops the blanks and tabs around a field.
std::string trimmed(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    // A field of nothing but blanks ends here; below, substr would throw for a start of npos.
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Turns the ASCII letters of a text into lower case.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Reads a whole number of at most six digits, blanks around it allowed.
bool whole_number(const std::string& field, long& value) {
    // On failure `value` keeps what the caller put there. Six digits fit a long on any platform.
    return whole_number_of(trimmed(field), 6, value);
}

// Reads a field of one letter, blanks around it allowed, as an upper-case
// letter; 0 for anything else.
char letter(const std::string& field) {
    const std::string t = trimmed(field);
    // The size is in bytes, so a letter outside ASCII, two bytes or more in UTF-8, gives 0 as
    // well.
    if (t.size() != 1)
        return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
}

} // namespace

bool RowCheck::header(const CsvRow& row, std::vector<std::string>& reasons) {
    // `reasons` may already hold entries of the caller, so success means that this call added
    // none.
    const std::size_t before = reasons.size();
    std::fill(column_, column_ + COLUMNS, -1);
    width_ = row.fields.size();
    if (!row.broken.empty()) {
        reasons.push_back(row.broken);
        return false;
    }
    for (std::size_t c = 0; c < row.fields.size(); ++c) {
        const std::string name = lower(trimmed(row.fields[c]));
        for (int k = 0; k < COLUMNS; ++k)
            if (name == kColumns[k]) {
                // Position 0 is a real column, so -1 marks one not seen yet. Names that are not
                // needed are passed over without a reason.
                if (column_[k] >= 0)
                    reasons.push_back("the header names the column " + name + " twice");
                column_[k] = static_cast<int>(c);
            }
    }
    std::string absent;
    for (int k = 0; k < COLUMNS; ++k)
        if (column_[k] < 0)
            absent += (absent.empty() ? "" : ", ") + std::string(kColumns[k]);
    if (!absent.empty())
        reasons.push_back("the header names no column " + absent);
    return reasons.size() == before;
}

void RowCheck::row(const CsvRow& row, PASSANGER& p, Places& places,
                   std::vector<std::string>& reasons) const {
    p = PASSANGER(); // every byte zero, the bytes after the texts too
    if (!row.broken.empty()) {
        reasons.push_back(row.broken);
        return;
    }
    // Besides telling a malformed row, this keeps the positions noted by header() inside
    // row.fields for the lookups below.
    if (row.fields.size() != width_) {
        reasons.push_back("the row has " + std::to_string(row.fields.size()) +
                          (row.fields.size() == 1 ? " field" : " fields") + ", the header " +
                          std::to_string(width_));
        return;
    }
    // Gives the field of a needed column.
    auto f = [&](int k) -> const std::string& {
        return row.fields[static_cast<std::size_t>(column_[k])];
    };
    long sno = 0;
    const std::string sno_text = trimmed(f(SNO));
    // Only a Sno that passes both tests asks for a seat, so a mistyped one uses up no place. Text
    // that is no number leaves sno at 0.
    if (!whole_number(sno_text, sno) || !rules::valid_sno(sno))
        reasons.push_back("Sno '" + shown(sno_text) + "' is not a flight from 1 to " +
                          std::to_string(FLIGHTS));
    else if (static_cast<std::size_t>(sno) > flights_)
        reasons.push_back("Sno " + std::to_string(sno) + " has no flight record");
    else
        places.seat(static_cast<std::int16_t>(sno), reasons);
    // Stored even when refused, and a six-digit value may not fit 16 bits; by then `reasons` tells
    // that the row fails.
    p.slno = static_cast<std::int16_t>(sno);

    const char cls = letter(f(CLASS));
    if (!rules::valid_class(cls))
        reasons.push_back("class '" + shown(trimmed(f(CLASS))) + "' is not E or X");
    p.Class = cls == 'E' ? 'E' : 'X';

    struct Text {
        int col;
        const char* what;
        char* into;
        std::size_t max;
    };
    // Each text gives at most one reason, the first that applies. The length is measured after the
    // conversion, in code page 437 bytes: an e with an acute accent is two bytes in UTF-8 but
    // counts as one here. No end mark is copied, as the record was zeroed above.
    for (const Text& t : {Text{NAME, "name", p.name, rules::NAME_MAX},
                          Text{ADDRESS, "address", p.address, rules::ADDRESS_MAX}}) {
        std::string text = f(t.col), bytes, why;
        formula_unmark(text);
        if (!to_cp437(text, bytes, why))
            reasons.push_back(std::string("the ") + t.what + " " + why);
        else if (bytes.empty())
            reasons.push_back(std::string("the ") + t.what + " is empty");
        else if (bytes.size() > t.max)
            reasons.push_back(std::string("the ") + t.what + " has " +
                              std::to_string(bytes.size()) + " characters, more than " +
                              std::to_string(t.max));
        else
            std::memcpy(t.into, bytes.data(), bytes.size());
    }

    const char sex = letter(f(SEX));
    if (!rules::valid_sex(sex))
        reasons.push_back("sex '" + shown(trimmed(f(SEX))) + "' is not M or F");
    p.sex = sex == 'M' ? 'M' : 'F';

    long age = 0;
    const std::string age_text = trimmed(f(AGE));
    if (!whole_number(age_text, age) || !rules::valid_age(age))
        reasons.push_back("age '" + shown(age_text) + "' is not from " +
                          std::to_string(rules::AGE_MIN) + " to " + std::to_string(rules::AGE_MAX));
    p.age = static_cast<std::int16_t>(age);

    // Outside the checks above, so a row with a bad field still uses up a number and the rows
    // after it get later ones.
    places.number(p, reasons);
}

// ---- seats and numbers

void Places::count(const PASSANGER& p) {
    // A record on no known flight takes no seat, but its ticket number is still in use and must be
    // counted.
    if (p.slno >= 1 && static_cast<std::size_t>(p.slno) <= taken_.size())
        ++taken_[static_cast<std::size_t>(p.slno - 1)];
    numbers_.add(p.ticketno);
}

std::string no_seat_left(std::int16_t sno) {
    return "flight " + std::to_string(sno) + " has no seat left (" +
           std::to_string(rules::SEATS_PER_FLIGHT) + " taken)";
}

std::string no_number_left() {
    return "no ticket number is left (the last is " + std::to_string(rules::LAST_TICKET) + ")";
}

void Places::seat(std::int16_t sno, std::vector<std::string>& reasons) {
    if (sno < 1 || static_cast<std::size_t>(sno) > taken_.size())
        return;
    // The rule is asked with the seats taken before this row, and the count goes up even when the
    // seat is refused. With 3 taken it gets 3 and leaves 4 for the next row.
    if (!rules::seat_left(static_cast<long long>(taken_[static_cast<std::size_t>(sno - 1)]++)))
        reasons.push_back(no_seat_left(sno));
}

void Places::number(PASSANGER& p, std::vector<std::string>& reasons) {
    // As the next booking would be numbered, by the rules' numbering.
    const int n = numbers_.next();
    // Tested as an int, before the casts to 16 bits below. When none is left the record keeps the
    // ticket number it came with.
    if (!rules::number_left(n)) {
        reasons.push_back(no_number_left());
        return;
    }
    // Noted at once, so that the next row is numbered after this one.
    numbers_.add(static_cast<std::int16_t>(n));
    p.ticketno = static_cast<std::int16_t>(n);
}

} // namespace rec
