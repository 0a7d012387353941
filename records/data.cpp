#include "data.h"
#include "text.h"

#include <cstring>

namespace rec {

std::string read_error(const char* path, int err) {
    return std::string("cannot read ") + path + ": " + std::strerror(err);
}

bool load_flights(Flights& f, std::string& error) {
    f = Flights();
    TICKET t;
    fio::RecordReader file(FLIGHT_FILE, FLIGHT_SIZE);
    const int open_error = errno;
    f.missing = file.missing();
    if (!file.opened() && !file.missing()) {
        error = read_error(FLIGHT_FILE, open_error);
        return false;
    }
    while (file.next_whole(&t)) {
        if (f.list.size() < MAX_SNO)
            f.list.push_back(t);
        ++f.count;
    }
    if (file.failed()) {
        error = read_error(FLIGHT_FILE, errno);
        return false;
    }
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
    out.put(open);
    out.put_int(sno);
    out.put(", ");
    put_flight_json(out, t);
}

} // namespace rec
