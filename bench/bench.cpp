// The record-file operations timed side by side with raw I/O of the same
// bytes: one read() of the whole file for the scans, a plain copy of it twice
// for the deletions, a bare append for ADD_RECORD.  Each operation runs on a
// passenger file of a full network (12 flights of 250 passengers, 3000
// records) and on files 10 and 100 times larger; the flight walk on a flight
// file of 12 flights and on files 10 and 100 times larger.
//
// The syncs measure the disk, not the code: the operations run with a file
// interface whose fsync does nothing, and again, under names ending in
// "/sync", with the real one.  After the runs a table gives each operation's
// time and its ratio to its baseline.  The lock of the data is timed on its
// own: the write operations run with it and without it, both ways in every
// iteration of one benchmark (lock_cost_*), and a table gives the ratio.
// So is the journal: a booking runs with its entry and without it
// (filestore::set_journaling), both ways in every iteration
// (journal_cost_BOOK).
//
// Google Benchmark's own flags work as in any program of it
// (--benchmark_filter, --benchmark_format=console|json|csv, --benchmark_out,
// --benchmark_out_format ...).  Its own flags:
//   --sync=both|off|only   which of the two runs (default both)
//   --table-only           one short line per benchmark on stderr instead of
//                          the display format's output, then the tables
//   --dir=PATH             where the temporary folder is made (default $TMPDIR
//                          or /tmp); the sync figures are those of its disk
#include "filestore/file_store.h"
#include "os/fileio.h"
#include "os/lock.h"
#include "passanger/passanger.h"
#include "tests/support/testsupport.h"
#include "ticket/ticket.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr long kNetwork = 12 * 250; // a full network's passenger records
constexpr long kFlights = 12;
constexpr long kScales[] = {1, 10, 100};

// The file interface without the cost of the disk: fsync returns at once.
NoSyncSys g_nosync;

// The file interface of one run, with the syncs or without them.
fio::Sys* sys_for(bool sync) { return sync ? nullptr : &g_nosync; }

// ---- the files ---------------------------------------------------------------

// Ticket numbers rise through the file as they do in one this program wrote;
// a file larger than a network repeats each number, so that every file has
// numbers 1 to 3000 and the same search finds its record at the same place.
std::int16_t ticket_of(long i, long n) { return static_cast<std::int16_t>(1 + i * kNetwork / n); }

PASSANGER passenger_at(long i, long n) {
    const std::string number = std::to_string(1000000 + i).substr(1);
    const std::string address = std::to_string(i % 500 + 1) + " STATION ROAD, DELHI";
    return passenger(ticket_of(i, n), static_cast<std::int16_t>(1 + i % 12),
                     ("PASSENGER " + number).c_str(), (i % 3 == 0) ? 'X' : 'E', address.c_str(),
                     (i % 2 == 0) ? 'M' : 'F', static_cast<std::int16_t>(18 + i % 60));
}

std::vector<char> passenger_file(long n) {
    std::vector<char> bytes(static_cast<std::size_t>(n) * PASSENGER_SIZE);
    for (long i = 0; i < n; ++i) {
        PASSANGER p = passenger_at(i, n);
        std::memcpy(bytes.data() + static_cast<std::size_t>(i) * PASSENGER_SIZE, &p,
                    PASSENGER_SIZE);
    }
    return bytes;
}

std::vector<char> flight_file(long n) {
    std::vector<char> bytes(static_cast<std::size_t>(n) * FLIGHT_SIZE);
    for (long i = 0; i < n; ++i) {
        const auto eco = static_cast<std::int16_t>(1500 + i % 10 * 100);
        const TICKET t = flight(("KL" + std::to_string(100 + i)).c_str(),
                                ("CITY " + std::to_string(i % 7)).c_str(),
                                ("CITY " + std::to_string((i + 3) % 7)).c_str(), eco,
                                static_cast<std::int16_t>(eco + 200));
        std::memcpy(bytes.data() + static_cast<std::size_t>(i) * FLIGHT_SIZE, &t, FLIGHT_SIZE);
    }
    return bytes;
}

// Raw I/O of whole files, each in one call.  A file put in place for a run
// with the syncs is synced itself, so that the run's first sync does not pay
// for writing it.
bool put_file(const char* path, const std::vector<char>& bytes, bool sync = false) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = ok && (!sync || ::fsync(fd) == 0);
    return ::close(fd) == 0 && ok;
}

bool cut_back(const char* path, off_t size, bool sync) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate(fd, size) == 0 && (!sync || ::fsync(fd) == 0);
    return ::close(fd) == 0 && ok;
}

ssize_t read_whole(const char* path, std::vector<char>& buf) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = ::read(fd, buf.data(), buf.size());
    ::close(fd);
    return n;
}

bool copy_whole(const char* from, const char* to, std::vector<char>& buf, bool sync) {
    ssize_t n = read_whole(from, buf);
    if (n < 0)
        return false;
    int fd = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, buf.data(), static_cast<std::size_t>(n)) == n;
    ok = ok && (!sync || ::fsync(fd) == 0);
    return ::close(fd) == 0 && ok;
}

off_t size_of(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 ? st.st_size : -1;
}

// ---- the benchmarks ----------------------------------------------------------

using Scan = std::function<long(PASSANGER&)>;

void scan(benchmark::State& st, long n, const Scan& op, long expect) {
    if (!put_file(PASSENGER_FILE, passenger_file(n)))
        return st.SkipWithError("cannot write the passenger file");
    PASSANGER p;
    long got = 0;
    for (auto _ : st) {
        // Kept by a read-only barrier: the read-write one of this version of
        // the library loses the value in some builds (sanitizers on).
        const long r = op(p);
        benchmark::DoNotOptimize(r);
        got = r;
    }
    if (got != expect)
        st.SkipWithError(("unexpected result " + std::to_string(got)).c_str());
    st.SetBytesProcessed(st.iterations() * n * static_cast<int64_t>(PASSENGER_SIZE));
}

void raw_read(benchmark::State& st, const char* path, const std::vector<char>& bytes) {
    if (!put_file(path, bytes))
        return st.SkipWithError("cannot write the file");
    std::vector<char> buf(bytes.size());
    for (auto _ : st) {
        if (read_whole(path, buf) != static_cast<ssize_t>(bytes.size()))
            return st.SkipWithError("short read");
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(bytes.size()));
}

void flight_walk(benchmark::State& st, long n) {
    const std::vector<char> bytes = flight_file(n);
    if (!put_file(FLIGHT_FILE, bytes))
        return st.SkipWithError("cannot write the flight file");
    TICKET t;
    const char* last =
        bytes.data() + static_cast<std::size_t>(n - 1) * FLIGHT_SIZE; // its fltno comes first
    for (auto _ : st)
        benchmark::DoNotOptimize(t.FLIGHTNO(static_cast<std::int16_t>(n)));
    if (std::strcmp(t.fltno, last) != 0)
        st.SkipWithError("the walk did not end on the last flight");
    st.SetBytesProcessed(st.iterations() * n * static_cast<int64_t>(FLIGHT_SIZE));
}

// Appends go on growing the file; now and then it is cut back to its size.
constexpr long kCutEvery = 1024;

void add_record(benchmark::State& st, long n, bool sync) {
    UseSys use(sys_for(sync));
    if (!put_file(PASSENGER_FILE, passenger_file(n), sync))
        return st.SkipWithError("cannot write the passenger file");
    const off_t size = n * static_cast<off_t>(PASSENGER_SIZE);
    PASSANGER p;
    long i = 0;
    for (auto _ : st) {
        if (!p.ADD_RECORD(3001, 5, "NEW PASSENGER", "1 AIRPORT ROAD, MUMBAI", 30, 'F', 'E'))
            return st.SkipWithError("ADD_RECORD failed");
        if (++i % kCutEvery == 0) {
            st.PauseTiming();
            if (!cut_back(PASSENGER_FILE, size, sync))
                return st.SkipWithError("cannot cut the file back");
            st.ResumeTiming();
        }
    }
}

void raw_append(benchmark::State& st, long n, bool sync) {
    if (!put_file(PASSENGER_FILE, passenger_file(n), sync))
        return st.SkipWithError("cannot write the passenger file");
    const off_t size = n * static_cast<off_t>(PASSENGER_SIZE);
    PASSANGER p = passenger_at(0, n);
    long i = 0;
    for (auto _ : st) {
        int fd = ::open(PASSENGER_FILE, O_WRONLY | O_APPEND | O_CLOEXEC);
        bool ok = fd >= 0 && ::write(fd, &p, PASSENGER_SIZE) == PASSENGER_SIZE &&
                  (!sync || ::fsync(fd) == 0);
        if (fd < 0 || ::close(fd) != 0 || !ok)
            return st.SkipWithError("append failed");
        if (++i % kCutEvery == 0) {
            st.PauseTiming();
            if (!cut_back(PASSENGER_FILE, size, sync))
                return st.SkipWithError("cannot cut the file back");
            st.ResumeTiming();
        }
    }
}

using Delete = std::function<long(PASSANGER&)>;

// Every deletion starts from the same file, put back untimed.
void deletion(benchmark::State& st, long n, const Delete& op, long expect, long removed,
              bool sync) {
    UseSys use(sys_for(sync));
    const std::vector<char> bytes = passenger_file(n);
    PASSANGER p;
    long got = 0;
    for (auto _ : st) {
        st.PauseTiming();
        if (!put_file(PASSENGER_FILE, bytes, sync))
            return st.SkipWithError("cannot write the passenger file");
        st.ResumeTiming();
        got = op(p);
    }
    if (got != expect)
        return st.SkipWithError(("unexpected result " + std::to_string(got)).c_str());
    if (size_of(PASSENGER_FILE) != (n - removed) * static_cast<off_t>(PASSENGER_SIZE))
        return st.SkipWithError("the rewritten file has the wrong length");
    st.SetBytesProcessed(st.iterations() * n * static_cast<int64_t>(PASSENGER_SIZE) * 2);
}

void raw_copy_twice(benchmark::State& st, long n, bool sync) {
    const std::vector<char> bytes = passenger_file(n);
    std::vector<char> buf(bytes.size());
    for (auto _ : st) {
        st.PauseTiming();
        if (!put_file(PASSENGER_FILE, bytes, sync))
            return st.SkipWithError("cannot write the passenger file");
        st.ResumeTiming();
        if (!copy_whole(PASSENGER_FILE, "raw1.dat", buf, sync) ||
            !copy_whole("raw1.dat", "raw2.dat", buf, sync))
            return st.SkipWithError("copy failed");
        if (sync && !fio::sync_folder())
            return st.SkipWithError("folder sync failed");
    }
    st.SetBytesProcessed(st.iterations() * n * static_cast<int64_t>(PASSENGER_SIZE) * 2);
}

// ---- the lock's cost ----------------------------------------------------------

// What the lock of the data costs: the same write operation with the lock and
// with a DataLock that locks nothing.  Each iteration runs it both ways, in
// an order that alternates, so that the disk's changing speed weighs on both
// alike; the times of each way add up here.
struct Paired {
    double locked = 0, unlocked = 0;
    long runs = 0;
};
std::map<std::string, Paired> g_paired;

template <class Prepare, class Op>
void paired(benchmark::State& st, const std::string& key, bool sync, Prepare prepare, Op op) {
    UseSys use(sys_for(sync));
    Paired& sum = g_paired[key];
    long i = 0;
    for (auto _ : st) {
        for (int k = 0; k < 2; ++k, ++i) {
            const bool unlocked = i % 4 == 1 || i % 4 == 2;
            st.PauseTiming();
            const bool ready = prepare();
            st.ResumeTiming();
            if (!ready)
                return st.SkipWithError("cannot put the passenger file in place");
            fio::set_locking(!unlocked);
            const auto start = std::chrono::steady_clock::now();
            const bool ok = op();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            fio::set_locking(true);
            if (!ok)
                return st.SkipWithError("the operation failed");
            (unlocked ? sum.unlocked : sum.locked) += took.count();
        }
        ++sum.runs;
    }
}

void lock_cost_append(benchmark::State& st, const std::string& key, long n, bool sync) {
    if (!put_file(PASSENGER_FILE, passenger_file(n), sync))
        return st.SkipWithError("cannot write the passenger file");
    const off_t size = n * static_cast<off_t>(PASSENGER_SIZE);
    PASSANGER p;
    long i = 0;
    paired(
        st, key, sync, [&] { return ++i % kCutEvery != 0 || cut_back(PASSENGER_FILE, size, sync); },
        [&] {
            return p.ADD_RECORD(3001, 5, "NEW PASSENGER", "1 AIRPORT ROAD, MUMBAI", 30, 'F', 'E');
        });
}

void lock_cost_deletion(benchmark::State& st, const std::string& key, long n, bool sync,
                        const Delete& op, long expect) {
    const std::vector<char> bytes = passenger_file(n);
    PASSANGER p;
    paired(
        st, key, sync, [&] { return put_file(PASSENGER_FILE, bytes, sync); },
        [&] { return op(p) == expect; });
}

// ---- the journal's cost -------------------------------------------------------

// A booking with its journal entry and without it, in turns as for the
// lock.  The bookings go to a Sno no record of the file has, which has room
// for every one between two cuts of the file back to its size.
std::map<std::string, Paired> g_journal;
constexpr long kBookingsBetweenCuts = 200;

void journal_cost_book(benchmark::State& st, const std::string& key, long n, bool sync) {
    UseSys use(sys_for(sync));
    if (!put_file(PASSENGER_FILE, passenger_file(n), sync))
        return st.SkipWithError("cannot write the passenger file");
    ::unlink(filestore::JOURNAL_FILE);
    const off_t size = n * static_cast<off_t>(PASSENGER_SIZE);
    Paired& sum = g_journal[key];
    PASSANGER p;
    long i = 0;
    for (auto _ : st) {
        for (int k = 0; k < 2; ++k, ++i) {
            const bool without = i % 4 == 1 || i % 4 == 2;
            if (i % kBookingsBetweenCuts == kBookingsBetweenCuts - 1) {
                st.PauseTiming();
                const bool cut = cut_back(PASSENGER_FILE, size, sync);
                st.ResumeTiming();
                if (!cut)
                    return st.SkipWithError("cannot cut the file back");
            }
            filestore::set_journaling(!without);
            std::int16_t tno = 0;
            const auto start = std::chrono::steady_clock::now();
            const bool ok = p.BOOK(tno, 13, "NEW PASSENGER", "1 AIRPORT ROAD, MUMBAI", 30, 'F',
                                   'E') == store::Store::Booking::BOOKED;
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            filestore::set_journaling(true);
            if (!ok)
                return st.SkipWithError("BOOK failed");
            (without ? sum.unlocked : sum.locked) += took.count();
        }
        ++sum.runs;
    }
}

// ---- what is registered, and the table of it ---------------------------------

struct Row {
    std::string op;       // benchmark family, e.g. "SEATS"
    std::string baseline; // its raw family, e.g. "raw_read"
    std::string note;
    bool flights = false; // sized in flights, not passengers
};

const std::vector<Row> kScanRows = {
    {"LAST_TICKETNO", "raw_read", "whole file"},
    {"SEATS", "raw_read", "whole file"},
    {"FOUND_hit", "raw_read", "stops halfway"},
    {"FOUND_miss", "raw_read", "whole file"},
    {"NAME", "raw_read", "stops near the end"},
    {"ADD_RECORD", "raw_append", "one record"},
    {"DELETE_TICKET", "raw_copy_twice", "two passes"},
    {"DELETE_FLIGHT", "raw_copy_twice", "two passes"},
    {"FLIGHTNO", "raw_read_flights", "walk to the last flight", true},
};
// Each write operation against itself without the lock, from the paired runs.
const std::vector<Row> kLockRows = {
    {"ADD_RECORD_locked", "ADD_RECORD_unlocked", "one record"},
    {"DELETE_TICKET_locked", "DELETE_TICKET_unlocked", "two passes"},
    {"DELETE_FLIGHT_locked", "DELETE_FLIGHT_unlocked", "two passes"},
};
// A booking with its entry against the same booking without it.
const std::vector<Row> kJournalRows = {
    {"BOOK_journaled", "BOOK_unjournaled", "one record and its entry"},
};
const std::vector<Row> kSyncRows = {
    {"ADD_RECORD", "raw_append", "one fsync"},
    {"DELETE_TICKET", "raw_copy_twice", "three fsyncs"},
    {"DELETE_FLIGHT", "raw_copy_twice", "three fsyncs"},
};

std::string size_name(const Row& row, long scale) {
    return std::to_string(row.flights ? kFlights * scale : kNetwork * scale);
}

template <class Fn> void add(const std::string& name, Fn fn) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

void register_all(bool nosync, bool sync) {
    for (long scale : kScales) {
        const long n = kNetwork * scale;
        const long f = kFlights * scale;
        const std::string s = "/" + std::to_string(n);
        const std::int16_t mid = ticket_of(n / 2, n);
        const std::int16_t newest = ticket_of(n - 1, n);
        if (nosync) {
            add("LAST_TICKETNO" + s, [n, newest](benchmark::State& st) {
                scan(
                    st, n, [](PASSANGER& p) { return p.LAST_TICKETNO(); }, newest);
            });
            add("SEATS" + s, [n](benchmark::State& st) {
                scan(
                    st, n, [](PASSANGER& p) { return p.SEATS(1); }, n / 12);
            });
            add("FOUND_hit" + s, [n, mid](benchmark::State& st) {
                scan(
                    st, n,
                    [mid](PASSANGER& p) { return p.FOUND(mid) == store::Store::Found::FOUND; }, 1);
            });
            add("FOUND_miss" + s, [n](benchmark::State& st) {
                scan(
                    st, n,
                    [](PASSANGER& p) {
                        return p.FOUND(kNetwork + 1) == store::Store::Found::FOUND;
                    },
                    0);
            });
            add("NAME" + s, [n, newest](benchmark::State& st) {
                // The first record of the newest number, near the end.
                long first = 0;
                while (ticket_of(first, n) != newest)
                    ++first;
                const std::string want = passenger_at(first, n).name;
                scan(
                    st, n,
                    [newest, want](PASSANGER& p) { return want == p.NAME(newest) ? 1L : 0L; }, 1);
            });
            add("raw_read" + s,
                [n](benchmark::State& st) { raw_read(st, PASSENGER_FILE, passenger_file(n)); });
            add("FLIGHTNO/" + std::to_string(f), [f](benchmark::State& st) { flight_walk(st, f); });
            add("raw_read_flights/" + std::to_string(f),
                [f](benchmark::State& st) { raw_read(st, FLIGHT_FILE, flight_file(f)); });
        }
        for (bool on : {false, true}) {
            if ((on && !sync) || (!on && !nosync))
                continue;
            // The table's names put "/sync" after the family.
            auto name = [&](const char* family) {
                return std::string(family) + (on ? "/sync" : "") + s;
            };
            add(name("ADD_RECORD"), [n, on](benchmark::State& st) { add_record(st, n, on); });
            add(name("raw_append"), [n, on](benchmark::State& st) { raw_append(st, n, on); });
            add(name("DELETE_TICKET"), [n, on, mid](benchmark::State& st) {
                deletion(
                    st, n,
                    [mid](PASSANGER& p) {
                        return p.DELETE_TICKET(mid) == store::Store::Removed::REMOVED;
                    },
                    1, n / kNetwork, on);
            });
            add(name("DELETE_FLIGHT"), [n, on](benchmark::State& st) {
                deletion(
                    st, n,
                    [](PASSANGER& p) {
                        return p.DELETE_FLIGHT(1) == store::Store::Removed::REMOVED;
                    },
                    1, n / 12, on);
            });
            add(name("raw_copy_twice"),
                [n, on](benchmark::State& st) { raw_copy_twice(st, n, on); });
            const std::string suffix = (on ? "/sync" : "") + s;
            add(name("lock_cost_ADD_RECORD"), [n, on, suffix](benchmark::State& st) {
                lock_cost_append(st, "ADD_RECORD" + suffix, n, on);
            });
            add(name("lock_cost_DELETE_TICKET"), [n, on, mid, suffix](benchmark::State& st) {
                lock_cost_deletion(
                    st, "DELETE_TICKET" + suffix, n, on,
                    [mid](PASSANGER& p) {
                        return p.DELETE_TICKET(mid) == store::Store::Removed::REMOVED;
                    },
                    1);
            });
            add(name("journal_cost_BOOK"), [n, on, suffix](benchmark::State& st) {
                journal_cost_book(st, "BOOK" + suffix, n, on);
            });
            add(name("lock_cost_DELETE_FLIGHT"), [n, on, suffix](benchmark::State& st) {
                lock_cost_deletion(
                    st, "DELETE_FLIGHT" + suffix, n, on,
                    [](PASSANGER& p) {
                        return p.DELETE_FLIGHT(1) == store::Store::Removed::REMOVED;
                    },
                    1);
            });
        }
    }
}

// Hands every report on to the display reporter that Google Benchmark's own
// flags chose (--benchmark_format, --benchmark_color ...), and keeps each
// benchmark's time for the tables printed after the runs: on standard output
// after the console format, on standard error after JSON or CSV, so that
// standard output stays one document of that format.  A file reporter for
// --benchmark_out is Google Benchmark's own business.
class TableReporter : public benchmark::BenchmarkReporter {
  public:
    TableReporter(benchmark::BenchmarkReporter* display, bool table_only)
        : display_(display), table_only_(table_only),
          console_(dynamic_cast<benchmark::ConsoleReporter*>(display) != nullptr) {}

    bool ReportContext(const Context& context) override {
        // Table only: the console's context (on standard error) and no more.
        if (table_only_ && !console_)
            return true;
        return display_->ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        if (!table_only_)
            display_->ReportRuns(runs);
        for (const Run& r : runs) {
            const std::string name = r.run_name.function_name;
            if (r.error_occurred) {
                failed_[name] = r.error_message;
                continue;
            }
            // With repetitions, the median stands for the runs.
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Iteration || median) {
                if (median || !medians_.count(name)) {
                    seconds_[name] =
                        r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
                    if (median)
                        medians_[name] = true;
                    if (table_only_ && (median || r.repetitions <= 1))
                        display_->GetErrorStream() << "  " << std::left << std::setw(34) << name
                                                   << duration(seconds_[name]) << std::endl;
                }
            }
        }
    }

    void Finalize() override {
        if (!table_only_)
            display_->Finalize();
        std::ostream& out =
            table_only_ || console_ ? display_->GetOutputStream() : display_->GetErrorStream();
        table(out, "Without the syncs (the time, and its ratio to the baseline's):", kScanRows,
              false);
        out << "\n(The flight walk runs on 12, 120 and 1200 flights. 100x/1x: the time on the "
               "largest file over the time on the smallest.)\n";
        table(out,
              "With the syncs, on the disk under the temporary folder (the baselines sync as "
              "often):",
              kSyncRows, true);
        // The paired runs' means, under the names of the lock's tables.
        for (const auto& p : g_paired) {
            if (p.second.runs == 0)
                continue;
            const std::string::size_type cut = p.first.find('/');
            const std::string op = p.first.substr(0, cut), rest = p.first.substr(cut);
            seconds_[op + "_locked" + rest] = p.second.locked / p.second.runs;
            seconds_[op + "_unlocked" + rest] = p.second.unlocked / p.second.runs;
        }
        table(out,
              "The lock's cost, without the syncs (each operation with the lock, and its ratio to "
              "the same without it, both in every iteration of one run):",
              kLockRows, false);
        table(out, "The lock's cost, with the syncs:", kLockRows, true);
        for (const auto& p : g_journal) {
            if (p.second.runs == 0)
                continue;
            const std::string::size_type cut = p.first.find('/');
            const std::string op = p.first.substr(0, cut), rest = p.first.substr(cut);
            seconds_[op + "_journaled" + rest] = p.second.locked / p.second.runs;
            seconds_[op + "_unjournaled" + rest] = p.second.unlocked / p.second.runs;
        }
        table(out,
              "The journal's cost, without the syncs (a booking with its entry, and its ratio to "
              "the same without it, both in every iteration of one run):",
              kJournalRows, false);
        table(out, "The journal's cost, with the syncs:", kJournalRows, true);
        for (const auto& f : failed_)
            out << "FAILED " << f.first << ": " << f.second << "\n";
    }

    bool any_failed() const { return !failed_.empty(); }

  private:
    static std::string duration(double s) {
        std::ostringstream o;
        o << std::fixed;
        if (s < 1e-3)
            o << std::setprecision(s < 1e-5 ? 2 : 1) << s * 1e6 << " us";
        else if (s < 1)
            o << std::setprecision(s < 1e-2 ? 2 : 1) << s * 1e3 << " ms";
        else
            o << std::setprecision(2) << s << " s";
        return o.str();
    }

    bool has(const std::string& name) const { return seconds_.count(name) != 0; }

    static std::string times(double x) {
        std::ostringstream o;
        o << std::fixed << std::setprecision(x < 10 ? 2 : 0) << x << "x";
        return o.str();
    }

    // One table: per size the time, its ratio to the baseline and, with the
    // syncs, how much of the time the syncs took (the difference to the same
    // operation without them).
    void table(std::ostream& out, const char* title, const std::vector<Row>& rows,
               bool sync) const {
        const std::string suffix = sync ? "/sync" : "";
        std::vector<std::string> lines;
        for (const Row& row : rows) {
            std::ostringstream line;
            line << "| " << row.op << " | " << row.baseline << " | ";
            bool any = false;
            double first = 0, last = 0;
            for (long scale : kScales) {
                const std::string size = "/" + size_name(row, scale);
                const std::string op = row.op + suffix + size;
                const std::string base = row.baseline + suffix + size;
                if (has(op) && has(base)) {
                    const double t = seconds_.at(op);
                    line << duration(t) << " | " << times(t / seconds_.at(base)) << " | ";
                    if (sync) {
                        const std::string plain = row.op + size;
                        // Noise can make the difference come out below zero.
                        const double d = has(plain) ? t - seconds_.at(plain) : -1;
                        line << (d > 0 ? duration(d) : "~0") << " | ";
                    }
                    any = true;
                    if (scale == kScales[0])
                        first = t;
                    last = t;
                } else {
                    line << (sync ? "- | - | - | " : "- | - | ");
                }
            }
            if (!any)
                continue;
            line << (first > 0 && last > 0 ? times(last / first) : "-") << " | " << row.note
                 << " |";
            lines.push_back(line.str());
        }
        if (lines.empty())
            return;
        out << "\n" << title << "\n\n| operation | baseline |";
        for (const char* size : {" 3000 records", " 30000", " 300000"})
            out << size << " | ratio |" << (sync ? " syncs |" : "");
        out << " 100x/1x | note |\n|---|---|";
        for (int i = 0; i < 3; ++i)
            out << (sync ? "--:|--:|--:|" : "--:|--:|");
        out << "--:|---|\n";
        for (const std::string& l : lines)
            out << l << "\n";
    }

    benchmark::BenchmarkReporter* display_;
    bool table_only_;
    bool console_;
    std::map<std::string, double> seconds_;
    std::map<std::string, bool> medians_;
    std::map<std::string, std::string> failed_;
};

} // namespace

int main(int argc, char** argv) {
    // Google Benchmark takes its own flags out of argv; what is left is
    // ours.
    benchmark::Initialize(&argc, argv);
    std::string mode = "both";
    bool table_only = false;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--sync=", 0) == 0)
            mode = a.substr(7);
        else if (a == "--table-only")
            table_only = true;
        else if (a.rfind("--dir=", 0) == 0)
            dir = a.substr(6);
        else {
            std::fprintf(stderr, "airticket_bench: unknown flag %s\n", argv[i]);
            return 2;
        }
    }
    if (mode != "both" && mode != "off" && mode != "only") {
        std::fprintf(stderr, "airticket_bench: --sync takes both, off or only\n");
        return 2;
    }

    std::optional<ScratchFolder> folder;
    try {
        folder.emplace(dir, "airticket-bench");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "airticket_bench: %s\n", e.what());
        return 1;
    }
    register_all(mode != "only", mode != "off");
    TableReporter reporter(benchmark::CreateDefaultDisplayReporter(), table_only);
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return ran == 0 || reporter.any_failed() ? 1 : 0;
}
