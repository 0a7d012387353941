// The rows of an import: CSV bytes in, rows out, and each row checked and
// made into a passenger record as the reservation makes one.  No file is
// read here and memory stays bounded whatever the input: bytes are fed in
// pieces of any size, rows come out one at a time as they end, and no row
// is held past MAX_ROW bytes.
#pragma once

#include "passanger/passanger.h"
#include "passanger/rules.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rec {

// The longest row read: an exported row is at most about 350 bytes.
constexpr std::size_t MAX_ROW = 1024;

struct CsvRow {
    unsigned long line = 0; // the line the row begins on, from 1
    std::vector<std::string> fields;
    std::string broken; // why the row could not be read as CSV (empty: it could)
};

// RFC 4180 rows: fields split by the separator, rows by CRLF, LF or CR; a
// field in double quotes may hold separators, line ends and doubled quotes.
// Empty lines are no rows.  A byte order mark at the start is skipped.  A
// row longer than MAX_ROW bytes is given at once, broken, and ends the
// reading: where it ends cannot be told for sure (an unclosed quote), and
// an input without line ends would never end it.  The
// separator is the one of ',', ';' and tab that the header (the first row)
// holds most often outside quotes; ',' when it holds none.
class CsvReader {
  public:
    using Each = std::function<void(const CsvRow&)>;
    explicit CsvReader(Each each) : each_(std::move(each)) {}
    // The next bytes of the input; every row they end is given to `each`.
    void feed(const char* data, std::size_t n);
    // The end of the input: the last row, if any, is given to `each`.
    void end();
    // The separator, once the header row has been seen (0 before).
    char separator() const { return sep_; }
    // An overlong row ended the reading: the rest of the input is not read.
    bool stopped() const { return stopped_; }
    // Ends the reading (from `each`): no more rows are given.
    void stop() { stopped_ = true; }

  private:
    void byte(char c);
    // Counts a byte of the row; true, with the row given broken and the
    // reading ended, when the row is longer than MAX_ROW.
    bool overlong();
    void decide();
    void put(char c);
    void end_field();
    void end_row();
    enum State { START, PLAIN, QUOTED, QUOTE };
    Each each_;
    char sep_ = 0;
    std::size_t bom_ = 0;   // bytes of a byte order mark matched so far
    bool bom_done_ = false; // the start has been looked at
    std::string head_;      // the header's bytes while the separator is open
    bool head_quoted_ = false;
    State state_ = START;
    bool in_row_ = false;
    bool after_cr_ = false;
    bool stopped_ = false;
    unsigned long line_ = 1;
    std::size_t row_bytes_ = 0;
    CsvRow row_;
    std::string field_;
};

// The columns an import needs, in the order of kColumns.
enum Column { SNO, CLASS, NAME, ADDRESS, SEX, AGE, COLUMNS };

// The checks of one row, as the reservation checks what is typed.
class RowCheck {
  public:
    // `flights`: how many flights the flight file has (Snos 1 to that many,
    // at most FLIGHTS, have a flight record).
    explicit RowCheck(std::size_t flights) : flights_(flights) {}
    // Reads the header row: false, with the reasons, when it is not usable.
    bool header(const CsvRow& row, std::vector<std::string>& reasons);
    // Makes the record of a row (every byte zero but the fields), with a
    // seat and a ticket number from `places` (a row with a Sno of a flight
    // takes a seat, a row of the header's width a number, whatever else it
    // breaks); the reasons it fails, if any, are added to `reasons`.
    void row(const CsvRow& row, PASSANGER& p, class Places& places,
             std::vector<std::string>& reasons) const;

  private:
    std::size_t flights_;
    std::size_t width_ = 0; // fields of the header
    int column_[COLUMNS] = {};
};

// Seats and ticket numbers as the records of the passenger file leave them,
// then given to the rows of a group in order, as bookings one after another
// would get them.
class Places {
  public:
    explicit Places(std::size_t flights) : taken_(flights, 0) {}
    // A record of the file.
    void count(const PASSANGER& p);
    // A seat on flight `sno` (1 to the flights given); the reason when none
    // is left.  A row is told every limit of rules.h it meets; the store,
    // which admits the group, refuses it for the first by the admission rule.
    void seat(std::int16_t sno, std::vector<std::string>& reasons);
    // The next ticket number into `p`; the reason when none is left.
    void number(PASSANGER& p, std::vector<std::string>& reasons);

  private:
    std::vector<unsigned long long> taken_;
    rules::Numbers numbers_;
};

// Why a row gets no seat on flight `sno`, and why it gets no number.
std::string no_seat_left(std::int16_t sno);
std::string no_number_left();

// A text of a CSV field as written by export: a field that a spreadsheet
// would take for a formula gets a leading "'" (formula_mark), which the
// import takes off again (formula_unmark), so that every text reads back as
// the same bytes.  A field is marked when it begins with '=', '+', '-', '@',
// a tab or a carriage return, after any number of "'" (so that a text that
// itself begins with "'=" reads back as it was).
bool needs_formula_mark(const char* s, std::size_t n);
void formula_unmark(std::string& field);

} // namespace rec
