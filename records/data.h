// The record files as the record tools read them: whole records only, in
// file order, the same reads as the screens make.  A file that is missing is
// empty; a file that is there but cannot be read is an error, told with the
// reason.
#pragma once

#include "passanger.h"
#include "ticket.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "fileio.h"
#include "output.h"

namespace rec {

// Flight Snos are 16-bit: flights after this one can be named by no record.
constexpr std::size_t MAX_SNO = 32767;
constexpr unsigned long long SEATS = static_cast<unsigned long long>(SEATS_PER_FLIGHT);

struct Flights {
    std::vector<TICKET> list;     // the flights, Sno 1 first (at most MAX_SNO)
    unsigned long long count = 0; // whole records in the file
    bool missing = false;
    // The flight of a Sno, or none.
    const TICKET* of(long sno) const {
        return sno >= 1 && static_cast<std::size_t>(sno) <= list.size() ? &list[sno - 1] : nullptr;
    }
};

// Reads TICKET.DAT; false with `error` set when it cannot be read.
bool load_flights(Flights& f, std::string& error);

// The reason a read of `path` failed, for a message.
std::string read_error(const char* path, int err);

// Calls `each(const PASSANGER&, unsigned long long position)` for every
// whole record of PASS.DAT in file order (positions from 1); false with
// `error` set when the file cannot be read.  `missing` tells a missing file.
template <class Each> bool scan_passengers(Each each, std::string& error, bool* missing = nullptr) {
    PASSANGER p;
    fio::RecordReader file(PASSENGER_FILE, PASSENGER_SIZE);
    const int open_error = errno;
    if (missing)
        *missing = file.missing();
    if (!file.opened() && !file.missing()) {
        error = read_error(PASSENGER_FILE, open_error);
        return false;
    }
    unsigned long long position = 0;
    while (file.next_whole(&p))
        each(static_cast<const PASSANGER&>(p), ++position);
    if (file.failed()) {
        error = read_error(PASSENGER_FILE, errno);
        return false;
    }
    return true;
}

// The fare a passenger pays on a flight, as the ticket shows it: the
// economic fare for class 'E', the executive fare for any other letter.
inline long fare(const TICKET& t, char cls) { return cls == 'E' ? t.ecofair : t.exefair; }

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
