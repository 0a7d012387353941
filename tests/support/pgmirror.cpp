/*
 * Runs store operations on a PostgreSQL database while the tests go on working with TICKET.DAT and
 * PASS.DAT in the current folder. Each operation first calls in(), which loads the two files into
 * the database if they differ from the last mirrored state, then runs on pg_, and hands its result
 * to out(). For a changing operation out() writes the database back to the files; in both cases it
 * copies the failure state of pg_ to the mirror. The remembered folder, file presence and bytes
 * are shared by in() and out(), so consecutive operations need no reload unless something else
 * touched the files.
 */
#include "tests/support/pgmirror.h"

#include "pgstore/pg.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

// A missing file returns false and leaves `bytes` alone, while an empty one returns true with no
// bytes; in() relies on this to tell the two apart.
bool read_whole(const char* path, std::string& bytes) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::stringstream s;
    s << f.rdbuf();
    bytes = s.str();
    return true;
}

void write_whole(const char* path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error(std::string("the mirror cannot write ") + path);
}

std::string cwd() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? buf : "";
}

} // namespace

// Only the exact value "pg" counts; an unset variable or "PG" gives false.
bool PgMirror::wanted() {
    const char* e = std::getenv("AIRTICKET_TEST_STORE");
    return e && std::strcmp(e, "pg") == 0;
}

// The order matters: the server must exist to give the database its URL, and the store needs that
// URL before it can make its tables.
PgMirror::PgMirror() : server_(std::make_unique<PgServer>()) {
    url_ = server_->fresh_database();
    pg_ = std::make_unique<pgstore::PgStore>(url_);
    if (pg_->create_flights() == Create::FAILED)
        throw std::runtime_error("the mirror cannot make its tables: " + pg_->error());
}

// The files of the current folder into the database, when they are not what
// was mirrored last.
void PgMirror::in() {
    std::string f, p;
    const bool has_f = read_whole("TICKET.DAT", f);
    const bool has_p = read_whole("PASS.DAT", p);
    const std::string here = cwd();
    // The folder is compared too, so moving to another folder reloads even when its files hold the
    // same bytes.
    if (here == folder_ && has_f == had_flights_ && has_p == had_passengers_ && f == flights_ &&
        p == passengers_)
        return;
    pg::Connection c(url_, 3000, 5000);
    std::string why;
    // The tables are emptied first so that load() does not meet rows of the previous folder or
    // state.
    if (!c.open(why) || !c.run("TRUNCATE passengers, flights, airticket_commits;"
                               " UPDATE airticket SET value = 0 WHERE key = 'flights'")
                             .ok())
        throw std::runtime_error("the mirror cannot empty its database: " + why);
    // The division counts whole records: 3 * FLIGHT_BYTES bytes give three flights, and a shorter
    // tail is not loaded.
    std::vector<store::Flight> fl(f.size() / store::FLIGHT_BYTES);
    for (std::size_t i = 0; i < fl.size(); ++i)
        std::memcpy(fl[i].bytes, f.data() + i * store::FLIGHT_BYTES, store::FLIGHT_BYTES);
    std::vector<store::Passenger> ps(p.size() / store::PASSENGER_BYTES);
    for (std::size_t i = 0; i < ps.size(); ++i)
        std::memcpy(ps[i].bytes, p.data() + i * store::PASSENGER_BYTES, store::PASSENGER_BYTES);
    // A null list stands for a missing TICKET.DAT, as distinct from one that is there but empty.
    if (pg_->load(has_f ? &fl : nullptr, ps) != Load::LOADED)
        throw std::runtime_error("the mirror cannot load its database: " + pg_->error());
    // Remembered only after the load succeeded, so the same files are tried again after a throw.
    folder_ = here;
    had_flights_ = has_f;
    had_passengers_ = has_p;
    flights_ = f;
    passengers_ = p;
}

// The database back into the files after a change; the failure of the
// operation, if any, as the store told it.
template <class R> R PgMirror::out(R result, bool changed) {
    // Taken before the reads below, which use the same pg_ and could replace the operation's own
    // failure.
    const store::Failure why = pg_->failure();
    const std::string text = pg_->error();
    if (changed) {
        std::vector<store::Flight> fl;
        const store::Read got = pg_->flights(fl);
        std::string f;
        for (const store::Flight& x : fl)
            f.append(x.bytes, sizeof x.bytes);
        std::string p;
        // Records come in runs of n, appended as one block from the first record's bytes.
        const store::Read gotp = pg_->passengers([&p](const store::Passenger* x, std::size_t n) {
            p.append(x->bytes, n * store::PASSENGER_BYTES);
            return true;
        });
        // A missing TICKET.DAT is created only once there are flights, since flights_ is then
        // empty; an existing one is rewritten even if unchanged. A failed read leaves the file as
        // it was.
        if (got == store::Read::READ && (had_flights_ || f != flights_)) {
            write_whole("TICKET.DAT", f);
            had_flights_ = true;
            flights_ = f;
        }
        // Likewise, PASS.DAT stays missing while there are no passengers, but an existing file
        // whose last passenger goes is written empty.
        if (gotp == store::Read::READ && (had_passengers_ || !p.empty())) {
            write_whole("PASS.DAT", p);
            had_passengers_ = true;
            passengers_ = p;
        }
    }
    // Clearing on success keeps an earlier operation's failure from showing after this one.
    if (why == store::Failure::NONE)
        clear_failure();
    else
        fail(0, why, text);
    return result;
}

store::Read PgMirror::flights(std::vector<store::Flight>& o) {
    in();
    return out(pg_->flights(o), false);
}
PgMirror::Create PgMirror::create_flights() {
    in();
    return out(pg_->create_flights(), true);
}
bool PgMirror::add_flight(const store::Flight& f) {
    in();
    return out(pg_->add_flight(f), true);
}
store::Read
PgMirror::passengers(const std::function<bool(const store::Passenger*, std::size_t)>& visit) {
    in();
    return out(pg_->passengers(visit), false);
}
std::int16_t PgMirror::last_ticketno(store::Passenger* left, store::Read* how) {
    in();
    return out(pg_->last_ticketno(left, how), false);
}
std::int16_t PgMirror::seats(std::int16_t sno, store::Passenger* left, store::Read* how) {
    in();
    return out(pg_->seats(sno, left, how), false);
}
PgMirror::Found PgMirror::first_of(std::int16_t tno, store::Passenger& o) {
    in();
    return out(pg_->first_of(tno, o), false);
}
int PgMirror::next_ticketno(store::Passenger* left, store::Read* how) {
    in();
    return out(pg_->next_ticketno(left, how), false);
}
bool PgMirror::add_passenger(const store::Passenger& p) {
    in();
    return out(pg_->add_passenger(p), true);
}
PgMirror::Booking PgMirror::book(store::Passenger& p, store::Passenger* left) {
    in();
    // `true` holds whatever book() returns, so the files are written back after a refused booking
    // as well.
    return out(pg_->book(p, left), true);
}
PgMirror::Removed PgMirror::remove_ticket(std::int16_t tno, store::Passenger* left) {
    in();
    return out(pg_->remove_ticket(tno, left), true);
}
PgMirror::Cancel PgMirror::remove_shown(std::int16_t tno, const store::Passenger& shown,
                                        store::Passenger* left) {
    in();
    return out(pg_->remove_shown(tno, shown, left), true);
}
PgMirror::Removed PgMirror::remove_flight(std::int16_t sno, store::Passenger* left) {
    in();
    return out(pg_->remove_flight(sno, left), true);
}
PgMirror::Group PgMirror::store_group(std::vector<store::Passenger>& group,
                                      std::size_t* refused_at) {
    in();
    return out(pg_->store_group(group, refused_at), true);
}
PgMirror::Load PgMirror::load(const std::vector<store::Flight>* fl,
                              const std::vector<store::Passenger>& ps) {
    in();
    return out(pg_->load(fl, ps), true);
}
