/*
 * Turns the bytes of a CSV file, in pieces of whatever size, into rows, and a row into a passenger
 * record or a list of reasons against it. CsvReader::feed drops a byte order mark and holds the
 * header back until decide has picked the separator; byte then builds fields in a small state
 * machine, and end_row hands the row to each_. After the last feed, end must be called, or a last
 * row without a line end is lost. RowCheck::header must accept the header before RowCheck::row is
 * used, as it sets the column positions row reads by. Places carries the seat and ticket number
 * tallies from one row to the next.
 */
#include "records/csv.h"

#include "records/text.h"
#include "ticket/ticket.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace rec {

// ---- the reader

void CsvReader::feed(const char* data, std::size_t n) {
    static const char kBom[] = "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < n && !stopped_; ++i) {
        const char c = data[i];
        if (!bom_done_) {
            if (c == kBom[bom_]) {
                bom_done_ = ++bom_ == 3;
                continue;
            }
            // Not a byte order mark: what looked like one is text.
            bom_done_ = true;
            // The bytes held back equal the start of kBom, so they are replayed from there. With
            // bom_done_ already set the nested call cannot come back here: for EF BB 41, EF and BB
            // go in as text, then 41 follows below.
            const std::size_t matched = bom_;
            bom_ = 0;
            feed(kBom, matched);
        }
        // Blank lines before the header go straight to byte, which only counts them, so that row
        // line numbers stay right.
        if (sep_ != 0 || (head_.empty() && (c == '\r' || c == '\n'))) {
            byte(c);
            continue;
        }
        // The header row is gathered whole before its separator is known.
        head_ += c;
        // A doubled quote flips the flag twice, so a line end inside a quoted column name does not
        // end the header. The length limit keeps an unclosed quote from gathering the whole file;
        // the replay in decide then reports the row as too long.
        if (c == '"')
            head_quoted_ = !head_quoted_;
        if (((c == '\r' || c == '\n') && !head_quoted_) || head_.size() > MAX_ROW)
            decide();
    }
}

// Picks the separator seen most often outside quotes in the header, then replays the header
// through byte. On a tie the comma wins, then the semicolon: "sno;class;name" has two semicolons
// and no comma, so ';' is taken, and a header with no separator at all gets ','.
void CsvReader::decide() {
    std::size_t comma = 0, semicolon = 0, tab = 0;
    bool quoted = false;
    for (char c : head_) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted)
            comma += c == ',', semicolon += c == ';', tab += c == '\t';
    }
    sep_ = ',';
    if (semicolon > comma && semicolon >= tab)
        sep_ = ';';
    else if (tab > comma && tab > semicolon)
        sep_ = '\t';
    std::string head;
    head.swap(head_);
    for (std::size_t i = 0; i < head.size() && !stopped_; ++i)
        byte(head[i]);
}

void CsvReader::put(char c) { field_ += c; }

void CsvReader::end_field() {
    row_.fields.push_back(field_);
    field_.clear();
}

// The row is handed over before it is emptied. field_ is cleared as well because an overlong row
// ends in the middle of a field, whose text would otherwise begin the next one.
void CsvReader::end_row() {
    each_(row_);
    field_.clear();
    row_.fields.clear();
    row_.broken.clear();
    in_row_ = false;
    state_ = START;
}

// Counts one more byte of the row, quotes, separators and the line end included. Past the limit
// the row goes out with a reason and no fields, and stopped_ makes feed and end ignore the rest of
// the input; the caller must return without using the byte.
bool CsvReader::overlong() {
    if (++row_bytes_ <= MAX_ROW)
        return false;
    row_.broken = "the row is longer than " + std::to_string(MAX_ROW) + " bytes";
    row_.fields.clear();
    end_row();
    stopped_ = true;
    return true;
}

void CsvReader::byte(char c) {
    // after_cr_ outlives the call, so a CR and LF that arrive in two separate feeds still count as
    // one line end.
    const bool lf_of_crlf = c == '\n' && after_cr_;
    after_cr_ = c == '\r';
    if (lf_of_crlf) {
        // The line was counted, and a row ended, at the CR; in a quoted
        // field the LF is kept, and counts towards the row's length.
        if (in_row_ && state_ == QUOTED && !overlong())
            put(c);
        return;
    }
    const bool line_end = c == '\r' || c == '\n';
    if (!in_row_) {
        if (line_end) {
            ++line_;
            return;
        }
        in_row_ = true;
        // The line a row starts on is kept, since a quoted field can run over several lines.
        row_.line = line_;
        row_bytes_ = 0;
        state_ = START;
    }
    if (overlong())
        return;
    switch (state_) {
    case QUOTED:
        if (c == '"') {
            state_ = QUOTE;
            return;
        }
        if (line_end)
            ++line_;
        put(c);
        return;
    case QUOTE: // a quote in a quoted field: doubled, or its end
        if (c == '"') {
            put(c);
            state_ = QUOTED;
            return;
        }
        // Parsing goes on as plain text after this, so the row still ends at its own line end and
        // the next rows are read normally.
        if (c != sep_ && !line_end && row_.broken.empty())
            row_.broken = "a quoted field goes on after its closing quote";
        break;
    case START:
        if (c == '"') {
            state_ = QUOTED;
            return;
        }
        break;
    case PLAIN:
        break;
    }
    // A field that did not open with a quote is plain, and later quotes in it are ordinary
    // characters. A separator or line end straight after another separator gives an empty field:
    // "a,,b" has three.
    state_ = PLAIN;
    if (c == sep_) {
        end_field();
        state_ = START;
    } else if (line_end) {
        end_field();
        end_row();
        ++line_;
    } else {
        put(c);
    }
}

// Flushes what feed still holds: a partial byte order mark, a header without a line end, then an
// unfinished last row.
void CsvReader::end() {
    if (stopped_)
        return;
    if (!bom_done_) {
        bom_done_ = true;
        const std::size_t matched = bom_;
        bom_ = 0;
        feed("\xEF\xBB\xBF", matched);
    }
    if (sep_ == 0)
        decide();
    if (in_row_) {
        if (state_ == QUOTED && row_.broken.empty())
            row_.broken = "a quoted field is not closed";
        end_field();
        end_row();
    }
}

// ---- the checks

namespace {

// Lower case, as header lowers the names it compares; the order must match the SNO to AGE indexes
// that row uses.
const char* const kColumns[COLUMNS] = {"sno", "class", "name", "address", "sex", "age"};

std::string trimmed(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A whole number of at most six digits, blanks around it allowed.
bool whole_number(const std::string& field, long& value) {
    const std::string t = trimmed(field);
    // A sign is allowed and not counted among the six digits, which keep std::stol from
    // overflowing. value is left alone on failure.
    std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i == t.size() || t.size() - i > 6)
        return false;
    for (std::size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9')
            return false;
    value = std::stol(t);
    return true;
}

// A field of one letter, blanks around it allowed, as an upper-case letter;
// 0 for anything else.
char letter(const std::string& field) {
    const std::string t = trimmed(field);
    if (t.size() != 1)
        return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
}

} // namespace

// Finds each needed column by name, in any order and letter case. Other columns are accepted and
// ignored, but count in width_. Returns true only if it added no reason.
bool RowCheck::header(const CsvRow& row, std::vector<std::string>& reasons) {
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
    // Equal widths keep every index in column_ inside this row's fields.
    if (row.fields.size() != width_) {
        reasons.push_back("the row has " + std::to_string(row.fields.size()) +
                          (row.fields.size() == 1 ? " field" : " fields") + ", the header " +
                          std::to_string(width_));
        return;
    }
    // The field of a needed column.
    auto f = [&](int k) -> const std::string& {
        return row.fields[static_cast<std::size_t>(column_[k])];
    };
    long sno = 0;
    const std::string sno_text = trimmed(f(SNO));
    if (!whole_number(sno_text, sno) || !rules::valid_sno(sno))
        reasons.push_back("Sno '" + shown(sno_text) + "' is not a flight from 1 to " +
                          std::to_string(FLIGHTS));
    else if (static_cast<std::size_t>(sno) > flights_)
        reasons.push_back("Sno " + std::to_string(sno) + " has no flight record");
    else
        places.seat(static_cast<std::int16_t>(sno), reasons);
    // After a refused Sno this value means nothing; the reason added above is what marks the
    // record as unusable.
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
    for (const Text& t : {Text{NAME, "name", p.name, rules::NAME_MAX},
                          Text{ADDRESS, "address", p.address, rules::ADDRESS_MAX}}) {
        // Works on a copy, unmarked before conversion so that the mark does not count towards the
        // length. The limit applies to the converted bytes, one per character in code page 437.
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

    // Reached even when the checks above gave reasons, so such a row uses up a ticket number too;
    // a broken row or one of the wrong width has returned earlier and takes none.
    places.number(p, reasons);
}

// ---- seats and numbers

void Places::count(const PASSANGER& p) {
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
    // The test sees the count before this passenger, and the count rises even when the seat is
    // refused.
    if (!rules::seat_left(static_cast<long long>(taken_[static_cast<std::size_t>(sno - 1)]++)))
        reasons.push_back(no_seat_left(sno));
}

void Places::number(PASSANGER& p, std::vector<std::string>& reasons) {
    // As the next booking would be numbered, by the rules' numbering.
    const int n = numbers_.next();
    if (!rules::number_left(n)) {
        reasons.push_back(no_number_left());
        return;
    }
    // Added at once, so the next row's number takes this one into account.
    numbers_.add(static_cast<std::int16_t>(n));
    p.ticketno = static_cast<std::int16_t>(n);
}

// ---- formulas

bool needs_formula_mark(const char* s, std::size_t n) {
    // Leading apostrophes are skipped so that a text such as '=A1, which already looks marked, is
    // marked again and comes back whole from formula_unmark.
    std::size_t i = 0;
    while (i < n && s[i] == '\'')
        ++i;
    // The test for zero is needed because std::strchr also finds the zero that ends its list.
    return i < n && s[i] != 0 && std::strchr("=+-@\t\r", s[i]) != nullptr;
}

// Takes off one apostrophe, and only where the rest would have needed it: '=1+1 becomes =1+1 and
// ''=1 becomes '=1, while 'Brien stays as it is.
void formula_unmark(std::string& field) {
    if (field.size() >= 2 && field[0] == '\'' &&
        needs_formula_mark(field.data() + 1, field.size() - 1))
        field.erase(0, 1);
}

} // namespace rec
