#include "data.h"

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

} // namespace rec
