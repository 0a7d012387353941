// A counter that books through a failover, and the look that checks what
// every counter was told against the data of the new primary.
//
//   airticket_failover_writer book ADDRESS LOG NAME STOPFILE SEED
//
// books, as the reservation screen books, one passenger after another until
// STOPFILE exists (or 60 seconds have gone, or its parent is gone): the ticket number drawn, the
// flight's seats counted and admitted by the admission rule, no booking on a
// read that was not whole, then PASSANGER::BOOK, the screen's own call, and
// its answer told as the screen tells it.  Each passenger's name is
// NAME-N, unique in the run.  LOG gets one line an answer, at the wall
// clock's millisecond:
//
//   BOOKED ms name tno HEX   the ticket shown: HEX is its record's 70 bytes
//   MAYBE ms name            "Ticket may be saved: see the list."
//   NOTSAVED ms name why     "Ticket not saved." (why: the store's reason)
//   FULL ms name sno         "Sorry! Seats are not available."
//
//   airticket_failover_writer check ADDRESS FOLDER STOP_MS PROMOTED_MS
//
// reads every counter's FOLDER/*.book log and every import's
// FOLDER/*.import (a line "stored", "maybe" or "not", then the group's CSV
// rows; after "stored" also the lines "FILE:LINE: ticket N" the import
// printed), then every passenger of the store ADDRESS, and checks: every
// ticket told as booked is there byte for byte, and every row of an import
// told as stored with the number it was told; every "may be saved" is there
// once or not at all (told which); nothing told as not saved or refused is
// there; an import's group is there whole or not at all; nothing is there
// that no counter sent; no ticket number twice; no flight over its seats.
// STOP_MS is when the primary was stopped and PROMOTED_MS when the standby
// was promoted (wall clock): the summary counts the tickets told before the
// stop and after the promotion, and something must have been stored after.  Exits 0 when everything
// holds, 1 with each failure told.
#include "open/open.h"
#include "passanger/passanger.h"
#include "passanger/rules.h"
#include "store/store.h"
#include "ticket/ticket.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

long long wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string hex(const void* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    const auto* b = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

// The name a record holds, up to its terminator.
std::string name_of(const PASSANGER& p) {
    return std::string(p.name, strnlen(p.name, sizeof p.name));
}

// Opens and installs the store of `address`; exits 2 when it cannot.
std::unique_ptr<store::Store> open_store(const std::string& address) {
    store::Opened opened = store::open(address);
    if (!opened.store) {
        std::fprintf(stderr, "airticket_failover_writer: %s\n", opened.refusal.c_str());
        std::exit(2);
    }
    store::install(opened.store.get());
    return std::move(opened.store);
}

// ---- book ------------------------------------------------------------------

class Log {
  public:
    explicit Log(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
        if (fd_ < 0) {
            std::fprintf(stderr, "airticket_failover_writer: cannot open %s: %s\n", path.c_str(),
                         std::strerror(errno));
            std::exit(2);
        }
    }
    ~Log() { ::close(fd_); }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    // One line, written whole.
    void line(const std::string& text) {
        const std::string l = text + "\n";
        if (::write(fd_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) {
            std::fprintf(stderr, "airticket_failover_writer: cannot write the log: %s\n",
                         std::strerror(errno));
            std::exit(2);
        }
    }

  private:
    int fd_;
};

// A reason on one line.
std::string one_line(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

int book(const std::string& address, const std::string& log_path, const std::string& me,
         const std::string& stop_file, unsigned long long seed) {
    store::set_origin(store::local_origin("airticket"));
    const auto opened = open_store(address);
    store::Store& data = store::current();
    Log log(log_path);
    std::mt19937_64 rng(seed);
    // Also ends when the script that started it is gone.
    const long long until = wall_ms() + 60000;
    const pid_t parent = ::getppid();
    struct stat st {};
    for (int n = 1;
         ::stat(stop_file.c_str(), &st) != 0 && wall_ms() < until && ::getppid() == parent; ++n) {
        // A third of the bookings go to flight 1, so that it fills up
        // while the primary goes; the rest spread over the others.
        const auto sno = static_cast<std::int16_t>(rng() % 3 == 0 ? 1 : 2 + rng() % 11);
        const std::string name = me + "-" + std::to_string(n);
        const std::string addr = "FAILOVER " + std::to_string(seed % 1000) + " " + name;
        const char cls = rng() % 2 ? 'E' : 'X';
        const char sex = rng() % 2 ? 'F' : 'M';
        const auto age = static_cast<std::int16_t>(1 + rng() % 150);

        // What the reservation screen does, in its order: the number the
        // ticket is drawn with, the flight read for its Sno, the seats
        // counted for the admission, and no booking on a read that was not
        // whole.
        PASSANGER p;
        TICKET flight;
        const unsigned long read_failures = data.read_failures();
        const int next = p.NEXT_TICKETNO();
        const bool there = flight.FLIGHT(sno);
        const rules::Admission admitted = rules::admit(next, [&p, sno] { return p.SEATS(sno); });
        const std::string at = std::to_string(wall_ms()) + " " + name;
        std::string told;
        if (data.read_failures() != read_failures || !there) {
            told = "NOTSAVED " + at + " a read was not whole: " + one_line(data.error());
        } else if (admitted == rules::Admission::FLIGHT_FULL) {
            told = "FULL " + at + " " + std::to_string(sno);
        } else if (admitted == rules::Admission::NO_NUMBERS) {
            std::fprintf(stderr, "airticket_failover_writer: no ticket numbers are left\n");
            return 1;
        } else {
            std::int16_t stored = static_cast<std::int16_t>(next);
            const store::Store::Booking booked =
                p.BOOK(stored, sno, name.c_str(), addr.c_str(), age, sex, cls);
            const std::string now = std::to_string(wall_ms()) + " " + name;
            switch (booked) {
            case store::Store::Booking::BOOKED:
                told = "BOOKED " + now + " " + std::to_string(stored) + " " + hex(&p, sizeof p);
                break;
            case store::Store::Booking::NOT_SAVED:
                told = data.failure() == store::Failure::UNKNOWN
                           ? "MAYBE " + now + " " + one_line(data.error())
                           : "NOTSAVED " + now + " " + one_line(data.error());
                break;
            case store::Store::Booking::FLIGHT_FULL:
                told = "FULL " + now + " " + std::to_string(sno);
                break;
            case store::Store::Booking::NO_NUMBERS:
                std::fprintf(stderr, "airticket_failover_writer: no ticket numbers are left\n");
                return 1;
            }
        }
        log.line(told);
        // An operator takes a moment over each booking; one who was told
        // the ticket was not saved tries again a little later.
        std::this_thread::sleep_for(std::chrono::milliseconds(
            told.compare(0, 8, "NOTSAVED") == 0 ? 50 : 8 + static_cast<long>(rng() % 8)));
    }
    return 0;
}

// ---- check -------------------------------------------------------------------

int failures = 0;

void failed(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::fprintf(stderr, "FAIL: ");
    std::vfprintf(stderr, fmt, ap);
    std::fprintf(stderr, "\n");
    va_end(ap);
    ++failures;
}

std::vector<std::string> files_ending(const std::string& folder, const std::string& ending) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return out;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > ending.size() &&
            n.compare(n.size() - ending.size(), ending.size(), ending) == 0)
            out.push_back(folder + "/" + n);
    }
    ::closedir(d);
    return out;
}

std::vector<std::string> fields(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string f;
    std::istringstream in(line);
    while (std::getline(in, f, sep))
        out.push_back(f);
    return out;
}

int check(const std::string& address, const std::string& folder, long long stop_ms,
          long long promoted_ms) {
    const auto opened = open_store(address);
    // Every record of the new primary, by name.
    std::map<std::string, std::vector<PASSANGER>> by_name;
    std::map<int, int> tickets, seats;
    std::size_t records = 0;
    if (store::current().passengers([&](const store::Passenger* p, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                PASSANGER r;
                std::memcpy(static_cast<void*>(&r), p[i].bytes, sizeof r);
                by_name[name_of(r)].push_back(r);
                ++tickets[r.ticketno];
                ++seats[r.slno];
                ++records;
            }
            return true;
        }) != store::Read::READ) {
        std::fprintf(stderr, "FAIL: cannot read the passengers of the new primary: %s\n",
                     store::current().error().c_str());
        return 1;
    }
    std::map<std::string, bool> sent; // every name a counter sent

    // The counters' bookings.
    long long booked_before = 0, booked_after = 0, booked_promoted = 0, first_after = -1;
    long long maybe_there = 0, maybe_absent = 0, not_saved = 0, full = 0;
    for (const std::string& path : files_ending(folder, ".book")) {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            const std::vector<std::string> f = fields(line, ' ');
            if (f.size() < 3) {
                failed("%s: a line that is no answer: %s", path.c_str(), line.c_str());
                continue;
            }
            const std::string& what = f[0];
            const long long ms = std::atoll(f[1].c_str());
            const std::string& name = f[2];
            sent[name] = true;
            const auto found = by_name.find(name);
            const std::size_t there = found == by_name.end() ? 0 : found->second.size();
            if (what == "BOOKED") {
                (ms < stop_ms ? booked_before : booked_after)++;
                booked_promoted += ms >= promoted_ms;
                if (ms >= stop_ms && (first_after < 0 || ms - stop_ms < first_after))
                    first_after = ms - stop_ms;
                if (there != 1 || f.size() != 5 ||
                    hex(&found->second[0], sizeof(PASSANGER)) != f[4] ||
                    found->second[0].ticketno != std::atoi(f[3].c_str()))
                    failed("ticket %s of %s told as booked is not there byte for byte (%zu "
                           "records of that name)",
                           f.size() > 3 ? f[3].c_str() : "?", name.c_str(), there);
            } else if (what == "MAYBE") {
                if (there > 1)
                    failed("%s, told \"may be saved\", is there %zu times", name.c_str(), there);
                (there ? maybe_there : maybe_absent)++;
                std::printf("may be saved: %s is %s\n", name.c_str(),
                            there ? "there" : "not there");
            } else if (what == "NOTSAVED" || what == "FULL") {
                if (there)
                    failed("%s, told %s, is there: %s", name.c_str(),
                           what == "FULL" ? "the flight is full" : "not saved", line.c_str());
                (what == "FULL" ? full : not_saved)++;
            } else {
                failed("%s: a line that is no answer: %s", path.c_str(), line.c_str());
            }
        }
    }

    // The imports' groups.
    long long groups_stored = 0, groups_maybe_there = 0, groups_maybe_absent = 0, groups_not = 0,
              rows_stored = 0, groups_after = 0;
    for (const std::string& path : files_ending(folder, ".import")) {
        std::ifstream in(path);
        std::string status, line;
        std::getline(in, line);
        std::istringstream first(line);
        long long told_ms = 0;
        first >> status >> told_ms;
        std::vector<PASSANGER> rows;
        std::map<int, int> told; // row line (from 2) -> ticket number
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const std::size_t ticket = line.find(": ticket ");
            if (ticket != std::string::npos) {
                const std::size_t colon = line.rfind(':', ticket - 1);
                told[std::atoi(line.c_str() + colon + 1)] = std::atoi(line.c_str() + ticket + 9);
                continue;
            }
            const std::vector<std::string> f = fields(line, ',');
            if (f.size() != 6 || f[0] == "sno")
                continue;
            PASSANGER r;
            r.fill(0, static_cast<std::int16_t>(std::atoi(f[0].c_str())), f[2].c_str(),
                   f[3].c_str(), static_cast<std::int16_t>(std::atoi(f[5].c_str())), f[4][0],
                   f[1][0]);
            rows.push_back(r);
            sent[f[2]] = true;
        }
        std::size_t present = 0;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const auto found = by_name.find(name_of(rows[k]));
            if (found == by_name.end())
                continue;
            ++present;
            if (found->second.size() != 1) {
                failed("%s: %s is there %zu times", path.c_str(), name_of(rows[k]).c_str(),
                       found->second.size());
                continue;
            }
            PASSANGER expected = rows[k];
            expected.ticketno = found->second[0].ticketno;
            if (std::memcmp(&expected, &found->second[0], sizeof expected) != 0)
                failed("%s: the record of %s is not the row's", path.c_str(),
                       name_of(rows[k]).c_str());
            if (status == "stored" && told[static_cast<int>(k) + 2] != expected.ticketno)
                failed("%s: %s was told ticket %d and has %d", path.c_str(),
                       name_of(rows[k]).c_str(), told[static_cast<int>(k) + 2], expected.ticketno);
        }
        if (rows.empty())
            failed("%s: no rows", path.c_str());
        else if (present != 0 && present != rows.size())
            failed("%s: %zu of the group's %zu rows are there", path.c_str(), present, rows.size());
        else if (status == "stored" && present == 0)
            failed("%s: the group told as stored is not there", path.c_str());
        else if (status == "not" && present != 0)
            failed("%s: the group told as not stored is there", path.c_str());
        else if (status != "stored" && status != "maybe" && status != "not")
            failed("%s: no status", path.c_str());
        if (status == "stored") {
            ++groups_stored;
            groups_after += told_ms >= promoted_ms;
            rows_stored += static_cast<long long>(rows.size());
        } else if (status == "maybe") {
            (present ? groups_maybe_there : groups_maybe_absent)++;
            std::printf("may have been stored: %s is %s\n", path.c_str(),
                        present ? "there" : "not there");
        } else {
            ++groups_not;
        }
    }

    for (const auto& [name, list] : by_name)
        if (!sent.count(name))
            failed("%zu records of %s, which no counter sent", list.size(), name.c_str());
    for (const auto& [tno, count] : tickets)
        if (count > 1)
            failed("ticket number %d is there %d times", tno, count);
    for (const auto& [sno, count] : seats)
        if (count > rules::SEATS_PER_FLIGHT)
            failed("flight %d has %d records, over its %d seats", sno, count,
                   rules::SEATS_PER_FLIGHT);
    // The counters went on against the new primary.
    if (booked_promoted == 0)
        failed("no booking was told as stored after the standby was promoted");
    if (groups_after == 0)
        failed("no import was told as stored after the standby was promoted");
    std::printf("bookings told as stored: %lld before the primary stopped, %lld after (the "
                "first %lld ms after; %lld after the promotion); may be saved: %lld there, %lld "
                "not; not saved: %lld; "
                "flight full: %lld\n",
                booked_before, booked_after, first_after, booked_promoted, maybe_there,
                maybe_absent, not_saved, full);
    std::printf("imports: %lld groups stored (%lld rows, %lld groups after the promotion), may "
                "have been stored: %lld there, "
                "%lld not; %lld not stored; %zu records on the new primary, flight 1 with "
                "%d\n",
                groups_stored, rows_stored, groups_after, groups_maybe_there, groups_maybe_absent,
                groups_not, records, seats[1]);
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "book" && argc == 7)
        return book(argv[2], argv[3], argv[4], argv[5], std::strtoull(argv[6], nullptr, 10));
    if (mode == "check" && argc == 6)
        return check(argv[2], argv[3], std::atoll(argv[4]), std::atoll(argv[5]));
    std::fprintf(stderr,
                 "usage: airticket_failover_writer book ADDRESS LOG NAME STOPFILE SEED\n"
                 "       airticket_failover_writer check ADDRESS FOLDER STOP_MS PROMOTED_MS\n");
    return 2;
}
