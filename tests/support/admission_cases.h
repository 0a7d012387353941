// The groups that meet the limits of a booking, for the tests of both
// stores: each store must refuse each group the same way, at the same
// booking, and store nothing of it.
#pragma once

#include "passanger/passanger.h"
#include "passanger/rules.h"
#include "tests/support/testsupport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct GroupAdmissionCase {
    const char* what;
    std::vector<PASSANGER> there;   // the records before the group
    std::vector<std::int16_t> snos; // the flights of the group's bookings
    rules::Admission want;          // why the group is refused
    std::size_t at;                 // the booking refused
};

// `n` records of flight `sno`, numbered from `first`.
inline std::vector<PASSANGER> flight_records(int n, std::int16_t sno, int first) {
    std::vector<PASSANGER> v;
    for (int i = 0; i < n; ++i)
        v.push_back(passenger(static_cast<std::int16_t>(first + i), sno));
    return v;
}

inline std::vector<GroupAdmissionCase> group_admission_cases() {
    const int seats = rules::SEATS_PER_FLIGHT, last = rules::LAST_TICKET;
    // A full flight 7 whose last record carries the last number.
    std::vector<PASSANGER> both = flight_records(seats - 1, 7, 1);
    both.push_back(passenger(rules::LAST_TICKET, 7));
    return {
        {"a full flight", flight_records(seats, 7, 1), {7}, rules::Admission::FLIGHT_FULL, 0},
        {"a flight filled by the group",
         flight_records(seats - 1, 7, 1),
         {7, 3, 7},
         rules::Admission::FLIGHT_FULL,
         2},
        {"no number left", flight_records(1, 1, last), {3}, rules::Admission::NO_NUMBERS, 0},
        {"both limits", both, {7}, rules::Admission::NO_NUMBERS, 0},
        {"both limits met by the group",
         flight_records(seats - 1, 7, last - seats + 1),
         {7, 7},
         rules::Admission::NO_NUMBERS,
         1},
    };
}
