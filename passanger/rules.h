// The rules over the passenger records, written once: what a booking may
// hold, how tickets are numbered, what a ticket costs and how many seats a
// flight has.  The reservation, the stores, the records tool's import,
// check, ticket, export and report all follow them.
#pragma once

#include "ticket/ticket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rules {

// Seats of every flight: a flight with this many records is full.
constexpr int SEATS_PER_FLIGHT = 250;
// The highest ticket number a 16-bit ticket field holds: once the last
// ticket carries it, no ticket numbers are left.
constexpr std::int16_t LAST_TICKET = 32767;

// The fields of a booking, each from 1 to its limit.
constexpr std::size_t NAME_MAX = 25;    // characters of the name
constexpr std::size_t ADDRESS_MAX = 35; // characters of the address
constexpr long AGE_MIN = 1, AGE_MAX = 150;

// What a valid booking holds, field by field.  A Sno must also name a flight
// that is there.
inline bool valid_sno(long sno) { return sno >= 1 && sno <= FLIGHTS; }
inline bool valid_class(char c) { return c == 'E' || c == 'X'; }
inline bool valid_sex(char c) { return c == 'M' || c == 'F'; }
inline bool valid_age(long age) { return age >= AGE_MIN && age <= AGE_MAX; }
// A text of `length` characters for a field of at most `max`.
inline bool valid_text(std::size_t length, std::size_t max) { return length >= 1 && length <= max; }

// The fare a passenger pays on a flight, as the ticket shows it: the
// economic fare for class 'E', the executive fare for any other letter.
inline std::int16_t fare(const TICKET& t, char cls) { return cls == 'E' ? t.ecofair : t.exefair; }

// The numbering of tickets.  Given the ticket numbers of the records in
// stored order, the next ticket gets one above the last record's, or, when
// that number is already taken or below 1 (records made elsewhere, not in
// ascending order or with numbers below 1), one above the highest, and never
// below 1; 1 when there is none; above LAST_TICKET when no numbers are left.
// A number given is added as taken.
class Numbers {
  public:
    Numbers() : seen_(65536 / 8, 0) {}
    void add(std::int16_t tno) {
        any_ = true;
        last_ = tno;
        highest_ = highest_ > tno ? highest_ : tno;
        const unsigned bit = static_cast<std::uint16_t>(tno);
        seen_[bit / 8] = static_cast<unsigned char>(seen_[bit / 8] | (1u << (bit % 8)));
    }
    int next() const {
        if (!any_)
            return 1;
        const int next = last_ + 1;
        if (next > LAST_TICKET)
            return next;
        const unsigned bit = static_cast<std::uint16_t>(next);
        if (next < 1 || (seen_[bit / 8] & (1u << (bit % 8))))
            return highest_ + 1 > 1 ? highest_ + 1 : 1;
        return next;
    }

  private:
    // Which numbers are taken, one bit each.
    std::vector<unsigned char> seen_;
    bool any_ = false;
    std::int16_t last_ = 0;
    int highest_ = INT16_MIN;
};

} // namespace rules
