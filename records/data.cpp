/*
 * Copies the store's flight records into memory and writes a flight as CSV fields or JSON members.
 * The row writers put the Sno first and leave the rest to the flight writers.
 */
#include "records/data.h"

#include "records/csv_writer.h"
#include "records/text.h"

#include <algorithm>
#include <cstring>

namespace rec {

bool load_flights(Flights& f, std::string& error) {
    f = Flights();
    std::vector<store::Flight> all;
    store::Store& data = store::current();
    const store::Read read = data.flights(all);
    f.missing = read == store::Read::MISSING;
    // Missing data is no failure: it goes on to return true with `missing` set.
    if (read == store::Read::FAILED) {
        error = data.error();
        return false;
    }
    f.count = all.size();
    // Only the list is capped: 40000 stored flights give a count of 40000 but a list of 32767, so
    // index by the list's size.
    f.list.resize(std::min<std::size_t>(all.size(), MAX_SNO));
    for (std::size_t i = 0; i < f.list.size(); ++i)
        std::memcpy(static_cast<void*>(&f.list[i]), all[i].bytes, FLIGHT_SIZE);
    return true;
}

void put_flight_csv(Output& out, const TICKET& t) {
    put_csv_text(out, t.fltno, 9);
    out.put(',');
    put_csv_text(out, t.from, 14);
    out.put(',');
    put_csv_text(out, t.to, 14);
}

void put_flight_json(Output& out, const TICKET& t) {
    out.put("\"flight\": ");
    put_json(out, t.fltno, 9);
    out.put(", \"from\": ");
    put_json(out, t.from, 14);
    out.put(", \"to\": ");
    put_json(out, t.to, 14);
}

void put_flight_row_csv(Output& out, long long sno, const TICKET& t) {
    out.put_int(sno);
    out.put(',');
    put_flight_csv(out, t);
}

void put_flight_row_json(Output& out, const char* open, long long sno, const TICKET& t) {
    // Nothing is closed here: whatever `open` begins, the caller ends.
    out.put(open);
    out.put_int(sno);
    out.put(", ");
    put_flight_json(out, t);
}

} // namespace rec
