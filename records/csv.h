// Reads CSV bytes into rows.  No file is read here and memory stays bounded
// whatever the input: bytes are fed in pieces of any size, rows come out one
// at a time as they end, and no row is held past MAX_ROW bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace rec {

// Bounds the rows read: an exported row is at most about 350 bytes.
constexpr std::size_t MAX_ROW = 1024;

// Holds one row as read, with the line it begins on.
struct CsvRow {
    unsigned long line = 0; // the line the row begins on, from 1
    std::vector<std::string> fields;
    std::string broken; // why the row could not be read as CSV (empty: it could)
};

// Splits RFC 4180 rows: fields by the separator, rows by CRLF, LF or CR; a
// field in double quotes may hold separators, line ends and doubled quotes.
// Empty lines are no rows.  A byte order mark at the start is skipped.  A
// row longer than MAX_ROW bytes is given at once, broken, and ends the
// reading: where it ends cannot be told for sure (an unclosed quote), and
// an input without line ends would never end it.  Takes as the separator
// the one of ',', ';' and tab that the header (the first row) holds most
// often outside quotes; ',' when it holds none.
class CsvReader {
  public:
    using Each = std::function<void(const CsvRow&)>;
    explicit CsvReader(Each each) : each_(std::move(each)) {}
    // Reads the next bytes of the input; gives every row they end to `each`.
    void feed(const char* data, std::size_t n);
    // Ends the input: gives the last row, if any, to `each`.
    void end();
    // Tells the separator, once the header row has been seen (0 before).
    char separator() const { return sep_; }
    // Tells that an overlong row ended the reading: the rest of the input is
    // not read.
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

} // namespace rec
