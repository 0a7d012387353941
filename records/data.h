// The data as the record tools read it, through the store the program
// works on: whole records only, in stored order, the same reads as the
// screens make.  No data yet is no record; data that is there but cannot be
// read is an error, told with the store's reason.
#pragma once

#include "passanger/passanger.h"
#include "passanger/rules.h"
#include "records/output.h"
#include "store/store.h"
#include "ticket/ticket.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rec {

// Flight Snos are 16-bit: flights after this one can be named by no record.
constexpr std::size_t MAX_SNO = 32767;

struct Flights {
    std::vector<TICKET> list;     // the flights, Sno 1 first (at most MAX_SNO)
    unsigned long long count = 0; // whole records
    bool missing = false;
    // The flight of a Sno, or none.
    const TICKET* of(long sno) const {
        return sno >= 1 && static_cast<std::size_t>(sno) <= list.size()
                   ? &list[static_cast<std::size_t>(sno) - 1]
                   : nullptr;
    }
};

// Reads the flights; false with `error` set when they cannot be read.
bool load_flights(Flights& f, std::string& error);

// Calls `each(const PASSANGER&, unsigned long long position)` for every
// whole passenger record in stored order (positions from 1); false with
// `error` set when they cannot be read.  `missing` tells no data yet.
template <class Each> bool scan_passengers(Each each, std::string& error, bool* missing = nullptr) {
    store::Store& data = store::current();
    unsigned long long position = 0;
    PASSANGER p;
    const store::Read read = data.passengers([&](const store::Passenger* recs, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            std::memcpy(static_cast<void*>(&p), recs[k].bytes, PASSENGER_SIZE);
            each(static_cast<const PASSANGER&>(p), ++position);
        }
        return true;
    });
    if (missing)
        *missing = read == store::Read::MISSING;
    if (read == store::Read::FAILED) {
        error = data.error();
        return false;
    }
    return true;
}

// A flight's number, origin and destination as the exports write them: three
// CSV fields ("flight,from,to"), or three JSON members ("flight": ..., "from":
// ..., "to": ...), with no separator after the last.
void put_flight_csv(Output& out, const TICKET& t);
void put_flight_json(Output& out, const TICKET& t);
// The start of a flight's row: its Sno, then the flight as above.  The JSON
// row opens with `open`, which ends in the key of the Sno.
void put_flight_row_csv(Output& out, long long sno, const TICKET& t);
void put_flight_row_json(Output& out, const char* open, long long sno, const TICKET& t);

} // namespace rec
