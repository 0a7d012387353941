// The rules over the passenger records, written once: what a booking may
// hold, how tickets are numbered, what a ticket costs and how many seats a
// flight has, and which refusal a booking meets.  The reservation, the
// stores, the records tool's import, check, ticket, export and report all
// follow them.
#pragma once

#include "ticket/ticket.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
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

// The numbering of tickets (written a second time, in SQL, for one booking
// on a database: BOOK in pgstore/pgstore.cpp; the table of cases of
// BookingNumbersAndSeatsAsTheRuleSays in tests/pgstore_test.cpp runs
// through both).  Given the ticket numbers of the records in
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

// The admission of bookings (for one booking on a database also in SQL,
// beside the numbering).  A booking needs a ticket number and a seat of
// its flight; one that has neither is refused for the numbers: the numbers
// are asked first, and a flight's seats are counted only when a number is
// left.
enum class Admission {
    ADMITTED,
    NO_NUMBERS,  // the number it would get is above LAST_TICKET
    FLIGHT_FULL, // its flight has SEATS_PER_FLIGHT records
};

// Whether `next`, the number a booking would get, is a ticket number.
constexpr bool number_left(int next) { return next <= LAST_TICKET; }
// Whether a flight with `seats_taken` records has a seat left.
constexpr bool seat_left(long long seats_taken) { return seats_taken < SEATS_PER_FLIGHT; }

// Admits one booking: `next` is the number it would get, `seats_taken()`
// counts the records of its flight (called only when a number is left).
template <class SeatsTaken, class = decltype(std::declval<SeatsTaken&>()())>
Admission admit(int next, SeatsTaken seats_taken) {
    if (!number_left(next))
        return Admission::NO_NUMBERS;
    if (!seat_left(seats_taken()))
        return Admission::FLIGHT_FULL;
    return Admission::ADMITTED;
}
// Admits one booking whose flight has `seats_taken` records.
inline Admission admit(int next, long long seats_taken) {
    return admit(next, [seats_taken] { return seats_taken; });
}

// What became of a group of bookings: ADMITTED, or the reason the booking
// at index `at` was refused; `stopped` when a count of seats could not be
// had (the group is then neither admitted nor refused).
struct GroupAdmission {
    Admission admission = Admission::ADMITTED;
    std::size_t at = 0;
    bool stopped = false;
};

// Admits a group of `size` bookings, stored all or nothing, booking by
// booking in order, each as one booking is after the ones before it: booking
// `k`, on flight `sno_of(k)`, gets the number `numbers` gives next (added to
// them, and told to `numbered(k, tno)`) and a seat of its flight, counted by
// `seats_taken(sno)` (the records of the flight before the group, asked once
// a flight and only when a number is left; below 0 when it cannot be
// counted) and by the bookings before it.  The group is refused at its first
// booking refused, for that booking's reason.
template <class Numbering, class SnoOf, class SeatsTaken, class Numbered>
GroupAdmission admit_group(std::size_t size, Numbering& numbers, SnoOf sno_of,
                           SeatsTaken seats_taken, Numbered numbered) {
    std::map<std::int16_t, long long> seats; // of each flight, with the group's
    GroupAdmission result;
    for (std::size_t k = 0; k < size; ++k) {
        const int next = next_ticketno(numbers);
        const std::int16_t sno = sno_of(k);
        auto counted = seats.find(sno);
        const Admission a = admit(next, [&]() -> long long {
            if (counted == seats.end()) {
                const long long there = seats_taken(sno);
                if (there < 0) {
                    result.stopped = true;
                    return SEATS_PER_FLIGHT;
                }
                counted = seats.emplace(sno, there).first;
            }
            return counted->second;
        });
        if (result.stopped || a != Admission::ADMITTED) {
            result.admission = a;
            result.at = k;
            return result;
        }
        ++counted->second;
        numbers.add(static_cast<std::int16_t>(next));
        numbered(k, static_cast<std::int16_t>(next));
    }
    return result;
}

// The return of records a change took away (the undo of a cancellation or
// of a deletion): each keeps its ticket number, which no record there now
// may carry, and takes a seat of its flight, counted with the records there
// now and the ones returned before it.  Records returned together may share
// a number, as they did before.
struct Return {
    enum class Refusal { NONE, TAKEN, FLIGHT_FULL };
    Refusal refusal = Refusal::NONE;
    std::size_t at = 0; // the index of the first record refused
};
// Admits the return of `size` records: record `k` has ticket `tno_of(k)` and
// flight `sno_of(k)`; `taken(tno)` says whether a record there now carries
// the number, `seats_taken(sno)` counts a flight's records there now.
template <class TnoOf, class SnoOf, class Taken, class SeatsTaken>
Return admit_return(std::size_t size, TnoOf tno_of, SnoOf sno_of, Taken taken,
                    SeatsTaken seats_taken) {
    std::map<std::int16_t, long long> seats; // of each flight, with those returned
    Return result;
    for (std::size_t k = 0; k < size; ++k) {
        if (taken(tno_of(k))) {
            result.refusal = Return::Refusal::TAKEN;
            result.at = k;
            return result;
        }
    }
    for (std::size_t k = 0; k < size; ++k) {
        const std::int16_t sno = sno_of(k);
        auto counted = seats.find(sno);
        if (counted == seats.end())
            counted = seats.emplace(sno, seats_taken(sno)).first;
        if (!seat_left(counted->second)) {
            result.refusal = Return::Refusal::FLIGHT_FULL;
            result.at = k;
            return result;
        }
        ++counted->second;
    }
    return result;
}

} // namespace rules
