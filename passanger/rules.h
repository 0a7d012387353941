// The rules over the passenger records, written once: what a booking may
// hold, how tickets are numbered, what a ticket costs and how many seats a
// flight has.  The reservation, the stores, the records tool's import,
// check, ticket, export and report all follow them.
#pragma once

#include "ticket/ticket.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// What a deletion leaves in every record it keeps: zeros behind the
// terminator of the name and of the address (`field`, `size` bytes); a text
// without its terminator is kept as it is.
inline void clear_spare(char* field, std::size_t size) {
    void* end = std::memchr(field, '\0', size);
    if (end) {
        char* e = static_cast<char*>(end);
        std::memset(e, 0, size - static_cast<std::size_t>(e - field));
    }
}

// The numbering of tickets.  Given the ticket numbers of the records in
// stored order, the next ticket gets one above the last record's, or, when
// that number is already taken or below 1 (records made elsewhere, not in
// ascending order or with numbers below 1), one above the highest, and never
// below 1; 1 when there is none; above LAST_TICKET when no numbers are left.
//
// What the rule asks of the records: a store answers from a walk over every
// record (Numbers) or from its indexes.
class TicketNumbers {
  public:
    virtual ~TicketNumbers() = default;
    virtual bool any() const = 0;          // whether there is a record
    virtual std::int16_t last() const = 0; // the last record's number
    virtual bool taken(int tno) const = 0; // whether a record carries `tno`
    virtual int highest() const = 0;       // the highest number of any record
};

// The number the next ticket gets.
inline int next_ticketno(const TicketNumbers& records) {
    if (!records.any())
        return 1;
    const int next = records.last() + 1;
    if (next > LAST_TICKET)
        return next;
    if (next < 1 || records.taken(next))
        return records.highest() + 1 > 1 ? records.highest() + 1 : 1;
    return next;
}

// The numbers of a walk over every record; a number given is added as taken.
class Numbers : public TicketNumbers {
  public:
    Numbers() : seen_(65536 / 8, 0) {}
    void add(std::int16_t tno) {
        any_ = true;
        last_ = tno;
        highest_ = highest_ > tno ? highest_ : tno;
        const unsigned bit = static_cast<std::uint16_t>(tno);
        seen_[bit / 8] = static_cast<unsigned char>(seen_[bit / 8] | (1u << (bit % 8)));
    }
    int next() const { return next_ticketno(*this); }
    bool any() const override { return any_; }
    std::int16_t last() const override { return last_; }
    bool taken(int tno) const override {
        if (tno < INT16_MIN || tno > INT16_MAX)
            return false;
        const unsigned bit = static_cast<std::uint16_t>(tno);
        return (seen_[bit / 8] & (1u << (bit % 8))) != 0;
    }
    int highest() const override { return highest_; }

  private:
    // Which numbers are taken, one bit each.
    std::vector<unsigned char> seen_;
    bool any_ = false;
    std::int16_t last_ = 0;
    int highest_ = INT16_MIN;
};

} // namespace rules
