// The numbering rule of tickets, written once for every store: the next
// ticket gets one above the last record's number, or, when that number is
// already taken or below 1 (records made elsewhere), one above the highest
// number there is, and never below 1.  1 when there is no record; above
// LAST_TICKET when no numbers are left.
#pragma once

#include <cstdint>

// What the rule asks of the records, in stored order.  A store answers from
// a walk over every record or from its indexes.
class TicketNumbers {
  public:
    virtual ~TicketNumbers() = default;
    // Whether there is any record.
    virtual bool any() const = 0;
    // The number of the last record (only asked when there is one).
    virtual std::int16_t last() const = 0;
    // Whether a record carries number `tno`.
    virtual bool taken(int tno) const = 0;
    // The highest number any record carries.
    virtual int highest() const = 0;
};

// The number the next ticket gets.
int next_ticketno(const TicketNumbers& records);
