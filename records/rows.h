// Checks the rows of an import and makes each into a passenger record as the
// reservation makes one, with a seat and a ticket number handed out as
// bookings one after another would get them.
#pragma once

#include "passanger/passanger.h"
#include "passanger/rules.h"
#include "records/csv.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rec {

// Names the columns an import needs, in the order of kColumns.
enum Column { SNO, CLASS, NAME, ADDRESS, SEX, AGE, COLUMNS };

// Checks each row as the reservation checks what is typed.
class RowCheck {
  public:
    // Takes how many flights the flight file has (Snos 1 to that many, at
    // most FLIGHTS, have a flight record).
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

} // namespace rec
