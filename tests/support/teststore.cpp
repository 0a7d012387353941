/*
 * Sends the tests' puts and reads either to the two files or to a database, as on_pg() decides at
 * each call. The server starts the first time db() is called. On the database, puts and drops go
 * through fill(), which empties the tables and loads both kinds of record again, so a change to
 * one kind first reads the other. begin() must come before a test's own data, as it wipes what is
 * there.
 */
#include "tests/support/teststore.h"

#include "filestore/file_store.h"
#include "pgstore/pg.h"
#include "pgstore/pgstore.h"
#include "tests/support/pgserver.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace teststore {
namespace {

const char* const FLIGHT_FILE = "TICKET.DAT";
const char* const PASSENGER_FILE = "PASS.DAT";

// The database of the test program, and what a file would show of it: the
// passenger data is there once put, until dropped.
struct Database {
    // The order of the members counts: the address needs the server and the store needs the
    // address. They are destroyed in reverse, so the store goes before its server.
    PgServer server;
    std::string url = server.fresh_database();
    pgstore::PgStore store{url};
    // An empty table cannot tell an empty PASS.DAT from none at all; this flag keeps the
    // difference.
    bool passengers_there = false;
};
std::unique_ptr<Database>& database() {
    // Destroyed when the program exits, which ends the server as well.
    static std::unique_ptr<Database> db;
    return db;
}
Database& db() {
    std::unique_ptr<Database>& d = database();
    if (!d) {
        d = std::make_unique<Database>();
        if (d->store.create_flights() == store::Store::Create::FAILED)
            throw std::runtime_error("cannot make the tables: " + d->store.error());
    }
    return *d;
}

std::string read_flights() {
    std::vector<store::Flight> fs;
    // Missing flight data does not throw, so the result alone does not tell it from an empty list;
    // has_flights() does.
    if (db().store.flights(fs) == store::Read::FAILED)
        throw std::runtime_error("cannot read the flights: " + db().store.error());
    std::string out;
    for (const store::Flight& f : fs)
        out.append(f.bytes, sizeof f.bytes);
    return out;
}
std::string read_passengers() {
    std::string out;
    // A visit hands over n records lying side by side from p, so one append takes them all.
    if (db().store.passengers([&out](const store::Passenger* p, std::size_t n) {
            out.append(p->bytes, n * store::PASSENGER_BYTES);
            return true;
        }) == store::Read::FAILED)
        throw std::runtime_error("cannot read the passengers: " + db().store.error());
    return out;
}

// The database holds exactly these (`flights` nullptr: no flight data).
void fill(const std::string* flights, const std::string& passengers) {
    pg::Connection c(db().url, 3000, 5000);
    std::string why;
    if (!c.open(why) || !c.run("TRUNCATE passengers, flights, airticket_commits;"
                               " UPDATE airticket SET value = 0 WHERE key = 'flights'")
                             .ok())
        throw std::runtime_error("cannot empty the database: " + why);
    std::vector<store::Flight> fl;
    if (flights) {
        // The division drops a trailing piece: with records of 44 bytes, 50 bytes make one flight.
        // An empty string makes an empty list, which is not the same as nullptr.
        fl.resize(flights->size() / store::FLIGHT_BYTES);
        for (std::size_t i = 0; i < fl.size(); ++i)
            std::memcpy(fl[i].bytes, flights->data() + i * store::FLIGHT_BYTES,
                        store::FLIGHT_BYTES);
    }
    std::vector<store::Passenger> ps(passengers.size() / store::PASSENGER_BYTES);
    for (std::size_t i = 0; i < ps.size(); ++i)
        std::memcpy(ps[i].bytes, passengers.data() + i * store::PASSENGER_BYTES,
                    store::PASSENGER_BYTES);
    if (db().store.load(flights ? &fl : nullptr, store::source_of(ps), {}) !=
        store::Store::Load::LOADED)
        throw std::runtime_error("cannot fill the database: " + db().store.error());
}
bool has_flights() {
    std::vector<store::Flight> fs;
    // An empty list counts as flight data. So does a failed read, which leaves it to
    // read_flights() to throw.
    return db().store.flights(fs) != store::Read::MISSING;
}

} // namespace

bool on_pg() {
    const char* e = std::getenv("AIRTICKET_TEST_STORE");
    return e && std::strcmp(e, "pg") == 0;
}

void begin() {
    if (!on_pg())
        return;
    // Clears what the test before left, and does so before the store is installed for the screens.
    fill(nullptr, "");
    db().passengers_there = false;
    store::install(&db().store);
}

void end() {
    if (on_pg())
        filestore::install();
}

std::string address() { return db().url; }

void put_flights(const std::string& bytes) {
    if (!on_pg())
        return write_file(FLIGHT_FILE, bytes);
    // The passengers are read while the argument is built, before fill() empties the tables.
    fill(&bytes, read_passengers());
}

void put_passengers(const std::string& bytes) {
    if (!on_pg())
        return write_file(PASSENGER_FILE, bytes);
    // Asked first, so that missing flights stay missing and do not become an empty list.
    if (has_flights()) {
        const std::string flights = read_flights();
        fill(&flights, bytes);
    } else {
        fill(nullptr, bytes);
    }
    // Set for empty bytes too, as writing an empty PASS.DAT would still leave a file.
    db().passengers_there = true;
}

void drop_flights() {
    if (!on_pg()) {
        ::unlink(FLIGHT_FILE);
        return;
    }
    fill(nullptr, read_passengers());
}

void drop_passengers() {
    if (!on_pg()) {
        ::unlink(PASSENGER_FILE);
        return;
    }
    // Keeps the flights by way of put_passengers(), which sets the flag; so the flag is cleared
    // afterwards.
    put_passengers("");
    db().passengers_there = false;
}

std::string stored_flights() { return on_pg() ? read_flights() : read_file(FLIGHT_FILE); }

std::string stored_passengers() { return on_pg() ? read_passengers() : read_file(PASSENGER_FILE); }

std::string as_stored(const std::string& bytes, std::size_t record) {
    // 108 bytes with a record of 44 give 108 / 44 = 2 records, 88 bytes. `record` must not be 0.
    return on_pg() ? bytes.substr(0, bytes.size() / record * record) : bytes;
}

bool has_passengers() {
    if (!on_pg())
        return file_exists(PASSENGER_FILE);
    // Passengers stored by the code under test do not set the flag, so the table is looked at as
    // well.
    return db().passengers_there || !read_passengers().empty();
}

} // namespace teststore
