// The store on PostgreSQL timed against bare libpq doing the same work, on a
// throwaway server of its own (tests/support/pgserver.h) with its syncs on:
//
//   - a booking (the re-check under the lock, then the insert) against one
//     bare transaction that locks the table and inserts the same row;
//   - a booking with its journal entry against one without it;
//   - SEATS, FOUND and LAST_TICKETNO (seats, first_of, last_ticketno) at
//     3,000, 30,000 and 300,000 passengers against the bare query;
//   - a start (the connection, the look at the tables and the flights)
//     against a bare connection and one statement;
//   - a booking against one autocommit INSERT of the same row, the floor:
//     one round trip and one flush;
//   - 1, 4, 8 and 16 writers booking at once for a while: bookings per
//     second on PostgreSQL, on the files (PASS.DAT in a temporary folder,
//     synced) and as bare autocommit INSERTs;
//   - a copy of 300,000 passengers into a database against psql's \copy
//     in binary of the same rows.
//
// Each time is the median of its runs.  Prints the tables in Markdown.
//
//   pg_bench [--quick]     --quick: small sizes and few runs, to check it works
//   pg_bench --copy        the copy alone
//
// With PG_BENCH_NOSYNC=1 in the environment the server skips its syncs: the
// times are then those of the code and the exchanges alone.
#include "pgstore/pgstore.h"
#include "tests/support/pgserver.h"
#include "tests/support/testsupport.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "pg_bench: %s\n", why.c_str());
    std::exit(1);
}

store::Passenger rec(std::int16_t tno, std::int16_t sno) {
    const PASSANGER p = passenger(tno, sno, "BENCH PASSENGER", 'E', "1 BENCH ROAD", 'F', 40);
    store::Passenger r;
    std::memcpy(r.bytes, static_cast<const void*>(&p), sizeof r.bytes);
    return r;
}

template <class Op> double median_seconds(int runs, Op op) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        op();
        t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

std::string us(double s) {
    char b[32];
    std::snprintf(b, sizeof b, "%.0f µs", s * 1e6);
    return b;
}
std::string ratio(double a, double b) {
    char r[32];
    std::snprintf(r, sizeof r, "%.2fx", a / b);
    return r;
}

// Bare libpq on the same database.
class Bare {
  public:
    explicit Bare(const std::string& conninfo) : c_(PQconnectdb(conninfo.c_str())) {
        if (PQstatus(c_) != CONNECTION_OK)
            die(std::string("bare connection: ") + PQerrorMessage(c_));
    }
    ~Bare() { PQfinish(c_); }
    void simple(const char* sql) {
        PGresult* r = PQexec(c_, sql);
        const ExecStatusType st = PQresultStatus(r);
        PQclear(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            die(std::string("bare: ") + PQerrorMessage(c_));
    }
    // One statement with binary int2 and bytea parameters.
    void params(const char* sql, std::vector<std::string> values, std::vector<Oid> types) {
        std::vector<const char*> v;
        std::vector<int> len, fmt;
        for (const std::string& s : values) {
            v.push_back(s.data());
            len.push_back(static_cast<int>(s.size()));
            fmt.push_back(1);
        }
        PGresult* r = PQexecParams(c_, sql, static_cast<int>(v.size()), types.data(), v.data(),
                                   len.data(), fmt.data(), 1);
        const ExecStatusType st = PQresultStatus(r);
        PQclear(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            die(std::string("bare: ") + PQerrorMessage(c_));
    }

  private:
    PGconn* c_;
};

std::string int2(std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    return std::string{static_cast<char>(u >> 8), static_cast<char>(u & 0xff)};
}

// n passengers on 12 flights, numbered 1 to n (up to the last number).
void fill(pgstore::PgStore& db, long n) {
    std::vector<store::Passenger> ps;
    for (long i = 0; i < n; ++i)
        ps.push_back(
            rec(static_cast<std::int16_t>(1 + i % 32000), static_cast<std::int16_t>(1 + i % 12)));
    std::vector<store::Flight> flights;
    if (db.create_flights() == pgstore::PgStore::Create::FAILED ||
        db.flights(flights) != store::Read::READ ||
        db.load(&flights, store::source_of(ps), {}) != pgstore::PgStore::Load::LOADED)
        die("cannot fill the database: " + db.error());
}

// Bookings per second of `counters` processes booking for `seconds`.
template <class Book> double counters_rate(int counters, double seconds, Book book) {
    auto* done = static_cast<long*>(::mmap(nullptr, sizeof(long) * 64, PROT_READ | PROT_WRITE,
                                           MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    std::memset(done, 0, sizeof(long) * 64);
    std::vector<pid_t> pids;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; i < counters; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            long n = 0;
            auto run = book(i);
            while (Clock::now() < until)
                n += run();
            done[i] = n;
            _exit(0);
        }
        pids.push_back(pid);
    }
    long total = 0;
    for (int i = 0; i < counters; ++i) {
        int st = 0;
        ::waitpid(pids[static_cast<std::size_t>(i)], &st, 0);
        total += done[i];
    }
    ::munmap(done, sizeof(long) * 64);
    return static_cast<double>(total) / seconds;
}

// A copy of 300,000 passengers into a database (the store's load, a new
// connection, the rows walked in blocks of 4096 as a copy walks its
// source) against psql's \copy in binary of the same rows into the same
// table (the floor: one COPY straight into it, psql started and connected),
// each time into a new database with the tables and the flights, in turns.
// `scratch` holds the rows in COPY's binary form.
void copy_against_psql(PgServer& server, const std::string& scratch, bool quick) {
    const long n = quick ? 3000 : 300000;
    const int copy_runs = quick ? 1 : 5;
    std::vector<store::Passenger> all;
    all.reserve(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i)
        all.push_back(
            rec(static_cast<std::int16_t>(1 + i % 32000), static_cast<std::int16_t>(1 + i % 12)));
    const store::PassengerSource walk = [&all](const store::PassengerVisit& visit) {
        for (std::size_t at = 0; at < all.size(); at += 4096)
            if (!visit(all.data() + at, std::min<std::size_t>(4096, all.size() - at)))
                break;
        return store::Read::READ;
    };
    // A database with the tables and the flights, and no passenger.
    const auto made = [&server](std::vector<store::Flight>& flights) {
        const std::string url = server.fresh_database();
        pgstore::PgStore db(url);
        if (db.create_flights() == pgstore::PgStore::Create::FAILED ||
            db.flights(flights) != store::Read::READ)
            die("cannot make a database: " + db.error());
        return url;
    };
    const auto db_of = [](const std::string& url) { return url.substr(url.find("dbname=") + 7); };
    const std::string rows = scratch + "/passengers.copy";
    std::vector<double> store_times, psql_times;
    for (int i = 0; i < copy_runs; ++i) {
        std::vector<store::Flight> flights;
        const std::string url = made(flights);
        store_times.push_back(median_seconds(1, [&] {
            pgstore::PgStore db(url);
            if (db.load(&flights, walk, {}) != pgstore::PgStore::Load::LOADED)
                die("a copy failed: " + db.error());
        }));
        if (i == 0)
            server.sql(db_of(url), "\\copy (SELECT ticketno, sno, spare, bytes FROM passengers"
                                   " ORDER BY pos) TO '" +
                                       rows + "' (FORMAT binary)");
        const std::string bare = made(flights);
        psql_times.push_back(median_seconds(1, [&] {
            server.sql(db_of(bare), "\\copy passengers (ticketno, sno, spare, bytes) FROM '" +
                                        rows + "' (FORMAT binary)");
        }));
    }
    std::sort(store_times.begin(), store_times.end());
    std::sort(psql_times.begin(), psql_times.end());
    const double st = store_times[store_times.size() / 2], ps = psql_times[psql_times.size() / 2];
    std::printf("\nA copy into a database (median of %d runs each):\n\n"
                "| passengers | store (load) | psql \\copy binary | ratio |\n|---|---|---|---|\n"
                "| %ld | %.0f ms | %.0f ms | %s |\n",
                copy_runs, n, st * 1e3, ps * 1e3, ratio(st, ps).c_str());
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (argc > 1 && std::strcmp(argv[1], "--copy") == 0) {
        PgServer server(std::getenv("PG_BENCH_NOSYNC") == nullptr);
        ScratchFolder folder("", "airticket-pgbench");
        copy_against_psql(server, folder.path(), false);
        return 0;
    }
    const int runs = quick ? 5 : 201;
    const std::vector<long> sizes =
        quick ? std::vector<long>{300} : std::vector<long>{3000, 30000, 300000};
    PgServer server(std::getenv("PG_BENCH_NOSYNC") == nullptr);

    std::printf(
        "PostgreSQL store against bare libpq (median of %d runs, the server's syncs on):\n\n",
        runs);
    std::printf("| operation | passengers | store | bare libpq | ratio |\n|---|---|---|---|---|\n");
    struct Entry {
        long passengers;
        double with, without;
    };
    std::vector<Entry> entries;
    for (long n : sizes) {
        const std::string url = server.fresh_database();
        pgstore::PgStore db(url);
        fill(db, n);
        server.sql(url.substr(url.find("dbname=") + 7), "VACUUM ANALYZE passengers");
        Bare bare(url);
        store::Passenger left;
        const auto sno = static_cast<std::int16_t>(5);
        const auto tno = static_cast<std::int16_t>(std::min<long>(n / 2, 32000));
        struct Row {
            const char* name;
            double store, bare;
        };
        std::vector<Row> rows;
        rows.push_back({"SEATS (seats)", median_seconds(runs, [&] { db.seats(sno, &left); }),
                        median_seconds(runs, [&] {
                            bare.params("SELECT count(*) FROM passengers WHERE sno = $1",
                                        {int2(sno)}, {21});
                        })});
        rows.push_back({"FOUND (first_of)", median_seconds(runs, [&] { db.first_of(tno, left); }),
                        median_seconds(runs, [&] {
                            bare.params("SELECT bytes FROM passengers WHERE ticketno = $1"
                                        " ORDER BY pos LIMIT 1",
                                        {int2(tno)}, {21});
                        })});
        rows.push_back({"LAST_TICKETNO", median_seconds(runs, [&] { db.last_ticketno(&left); }),
                        median_seconds(runs, [&] {
                            bare.simple(
                                "SELECT ticketno FROM passengers ORDER BY pos DESC LIMIT 1");
                        })});
        // Bookings go to a Sno of their own, which never fills.
        const store::Passenger row = rec(1, 13);
        rows.push_back(
            {"booking (book)",
             median_seconds(runs,
                            [&] {
                                store::Passenger p = rec(0, 13);
                                if (db.book(p, nullptr) != pgstore::PgStore::Booking::BOOKED)
                                    die("a booking failed: " + db.error());
                            }),
             median_seconds(runs, [&] {
                 bare.simple("BEGIN; LOCK TABLE passengers IN SHARE ROW EXCLUSIVE MODE");
                 bare.params("INSERT INTO passengers (ticketno, sno, spare, bytes)"
                             " VALUES ($1, $2, false, $3)",
                             {int2(1), int2(13), std::string(row.bytes, 70)}, {21, 21, 17});
                 bare.simple("COMMIT");
             })});
        rows.push_back({"booking (book) against one autocommit INSERT", rows.back().store,
                        median_seconds(runs, [&] {
                            bare.params("INSERT INTO passengers (ticketno, sno, spare, bytes)"
                                        " VALUES ($1, $2, false, $3)",
                                        {int2(1), int2(13), std::string(row.bytes, 70)},
                                        {21, 21, 17});
                        })});
        // A start of the program: the connection, the look at the tables and
        // the flights (asked twice, as the program asks), against a bare
        // connection and one statement.
        unsigned long waits = 0;
        rows.push_back(
            {"a start (connection, tables, flights)",
             median_seconds(runs,
                            [&] {
                                pgstore::PgStore start(url);
                                if (start.create_flights() != pgstore::PgStore::Create::THERE ||
                                    start.create_flights() != pgstore::PgStore::Create::THERE)
                                    die("a start failed: " + start.error());
                                waits = start.exchanges();
                            }),
             median_seconds(runs, [&] {
                 Bare b(url);
                 b.simple("SELECT 1");
             })});
        if (waits != 1)
            die("a start waited for the server " + std::to_string(waits) +
                " times beyond its connection");
        for (const Row& r : rows)
            std::printf("| %s | %ld | %s | %s | %s |\n", r.name, n, us(r.store).c_str(),
                        us(r.bare).c_str(), ratio(r.store, r.bare).c_str());
        // The entry's cost: bookings with and without it, taken in turns so
        // that both meet the same server.
        std::vector<double> with, without;
        for (int i = 0; i < runs; ++i)
            for (bool entry : {true, false}) {
                db.entries_of_bookings(entry);
                // On Snos of their own, 200 to a Sno, so that none fills.
                const auto on = static_cast<std::int16_t>(14 + i / 100);
                (entry ? with : without).push_back(median_seconds(1, [&] {
                    store::Passenger p = rec(0, on);
                    if (db.book(p, nullptr) != pgstore::PgStore::Booking::BOOKED)
                        die("a booking failed: " + db.error());
                }));
            }
        db.entries_of_bookings(true);
        std::sort(with.begin(), with.end());
        std::sort(without.begin(), without.end());
        entries.push_back({n, with[with.size() / 2], without[without.size() / 2]});
    }
    std::printf(
        "\nA booking with its journal entry against one without (median of %d runs each):\n\n"
        "| passengers | with its entry | without | ratio |\n|---|---|---|---|\n",
        runs);
    for (const Entry& e : entries)
        std::printf("| %ld | %s | %s | %s |\n", e.passengers, us(e.with).c_str(),
                    us(e.without).c_str(), ratio(e.with, e.without).c_str());

    // Writers booking at once, on a full network's worth of passengers:
    // the store on PostgreSQL, the files, and bare autocommit INSERTs of the
    // same rows (one round trip and one flush each, the floor of a booking).
    const double seconds = quick ? 0.3 : 4;
    const std::vector<int> writers = quick ? std::vector<int>{1, 4} : std::vector<int>{1, 4, 8, 16};
    const std::string url = server.fresh_database();
    {
        pgstore::PgStore db(url);
        fill(db, 3000);
    }
    ScratchFolder folder("", "airticket-pgbench");
    {
        std::vector<PASSANGER> network;
        for (long i = 0; i < 3000; ++i)
            network.push_back(
                passenger(static_cast<std::int16_t>(1 + i), static_cast<std::int16_t>(1 + i % 12)));
        write_file(PASSENGER_FILE, records(network));
    }
    // Each writer books on Snos of its own, 200 to a Sno, so none fills.
    const auto sno_of = [](int writer, long n) {
        return static_cast<std::int16_t>(13 + writer * 1000 + n / 200);
    };
    std::printf("\nWriters booking at once for %.1f s each (bookings per second, each synced):\n\n",
                seconds);
    std::printf(
        "| writers | PostgreSQL store | files | bare INSERT | store / bare | store / files |\n"
        "|---|---|---|---|---|---|\n");
    for (int count : writers) {
        const double pg_rate = counters_rate(count, seconds, [&](int writer) {
            auto db = std::make_shared<pgstore::PgStore>(url);
            auto n = std::make_shared<long>(0);
            return [db, n, writer, sno_of] {
                store::Passenger p = rec(0, sno_of(writer, (*n)++));
                return db->book(p, nullptr) == pgstore::PgStore::Booking::BOOKED ? 1L : 0L;
            };
        });
        const double file_rate = counters_rate(count, seconds, [&](int writer) {
            auto n = std::make_shared<long>(0);
            return [n, writer, sno_of] {
                PASSANGER p;
                std::int16_t tno = 0;
                return p.BOOK(tno, sno_of(writer, (*n)++), "BENCH PASSENGER", "1 BENCH ROAD", 40,
                              'F', 'E') == store::Store::Booking::BOOKED
                           ? 1L
                           : 0L;
            };
        });
        const double bare_rate = counters_rate(count, seconds, [&](int writer) {
            auto bare = std::make_shared<Bare>(url);
            auto n = std::make_shared<long>(0);
            return [bare, n, writer, sno_of] {
                const store::Passenger row = rec(1, sno_of(writer, *n));
                bare->params("INSERT INTO passengers (ticketno, sno, spare, bytes)"
                             " VALUES ($1, $2, false, $3)",
                             {int2(1), int2(sno_of(writer, (*n)++)), std::string(row.bytes, 70)},
                             {21, 21, 17});
                return 1L;
            };
        });
        std::printf("| %d | %.0f | %.0f | %.0f | %s | %s |\n", count, pg_rate, file_rate, bare_rate,
                    ratio(pg_rate, bare_rate).c_str(), ratio(pg_rate, file_rate).c_str());
    }

    copy_against_psql(server, folder.path(), quick);
    return 0;
}
