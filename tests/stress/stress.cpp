// Several counters on one set of files at once.  Worker processes book,
// cancel tickets they have read and delete flights' passengers at random,
// through the record operations themselves, some in the folder of the data,
// some through a symbolic link to that folder and some in a folder whose
// PASS.DAT is a symbolic link to it; a few are killed (SIGKILL) at random
// moments and replaced.  Each worker logs, synced, what it is about to do and,
// once the operation has returned, what it was told.  At the end the
// passenger file must agree with the logs:
//
//   - every booking told as stored is in the file, unless a removal that may
//     have come after it took it: a cancellation of that very record told as
//     done, or a deletion of its flight told as done (or cut short by a kill)
//     after the booking began;
//   - no booking told as not stored is there, and nothing is there that no
//     booking made;
//   - a record is gone once a cancellation of it was told as done, and so is
//     every record of a flight stored before a deletion of that flight that
//     was told as done;
//   - no ticket number is there twice, no flight holds more than its seats,
//     no piece shorter than a record is left, and every record is whole: its
//     fields as they were written, zeros behind the texts' terminators.
//
// On the files the journal, replayed from the empty folder, must give the
// file as it ends, every entry finding it as the one before left it.
//
// With --pg the same runs on the PostgreSQL store, on a throwaway server of
// its own that is also stopped as by a crash and started again once during
// the run; a change whose commit could not be told is counted as cut short.
//
//   airticket_stress [--seed=N] [--workers=N] [--ops=N] [--kills=N] [--dir=PATH] [--pg]
//
// The seed comes from --seed, else $AIRTICKET_STRESS_SEED, else the clock;
// it is printed first and again with any failure.
#include "filestore/file_store.h"
#include "passanger/passanger.h"
#include "pgstore/pgstore.h"
#include "store/store.h"
#include "tests/support/journal_replay.h"
#include "tests/support/pgserver.h"
#include "tests/support/testsupport.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

unsigned long long g_seed = 0;

long long now_ns() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

[[noreturn]] void die(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::fprintf(stderr, "airticket_stress: ");
    std::vfprintf(stderr, fmt, ap);
    std::fprintf(stderr, " (seed %llu)\n", g_seed);
    va_end(ap);
    std::exit(1);
}

// ---- the workers ---------------------------------------------------------------

// Flights that bookings go to: few, so that they fill up.  Deletions go to
// the others and to flight 4, so flights 1 to 3 only ever fill.
constexpr int kBookFlights = 4;

class Log {
  public:
    explicit Log(const std::string& path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ < 0)
            _exit(3);
    }
    // One line, written whole and synced before the worker goes on.
    void line(const char* fmt, ...) {
        char buf[256];
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(buf, sizeof buf - 1, fmt, ap);
        va_end(ap);
        if (n < 0 || n >= static_cast<int>(sizeof buf) - 1)
            _exit(4);
        buf[n++] = '\n';
        if (::write(fd_, buf, static_cast<std::size_t>(n)) != n || ::fdatasync(fd_) != 0)
            _exit(5);
    }

  private:
    int fd_;
};

// The records as this worker reads them now.
std::vector<PASSANGER> read_all() {
    std::vector<PASSANGER> all;
    store::current().passengers([&all](const store::Passenger* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            PASSANGER r;
            std::memcpy(static_cast<void*>(&r), p[i].bytes, sizeof p[i].bytes);
            all.push_back(r);
        }
        return true;
    });
    return all;
}

// What a change told when its commit could not be told either way.
constexpr int kUncertain = 9;
// The results the log holds for a booking stored, a ticket cancelled and a
// flight's records removed.
constexpr int kBooked = static_cast<int>(store::Store::Booking::BOOKED);
constexpr int kCancelled = static_cast<int>(store::Store::Cancel::REMOVED);
constexpr int kRemoved = static_cast<int>(store::Store::Removed::REMOVED);

// Log lines: "S seq BOOK sno name t", "E seq BOOK outcome tno t";
// "S seq CANCEL tno name t", "E seq CANCEL result t";
// "S seq DELFL sno t", "E seq DELFL result t".  The worker works on the
// store installed, the files of its folder or a database.
[[noreturn]] void worker(int id, const std::string& log_path, int ops, unsigned long long seed) {
    Log log(log_path);
    std::mt19937_64 rng(seed * 1000003ULL + static_cast<unsigned long long>(id));
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto told = [](int result) {
        return store::current().failure() == store::Failure::UNKNOWN ? kUncertain : result;
    };
    PASSANGER p;
    for (int seq = 0; seq < ops; ++seq) {
        const int dice = pick(100);
        if (dice < 68) {
            const auto sno = static_cast<std::int16_t>(1 + pick(kBookFlights));
            char name[26], address[36];
            std::snprintf(name, sizeof name, "W%d-%d", id, seq);
            std::snprintf(address, sizeof address, "%d STREET OF WORKER %d", seq, id);
            const auto age = static_cast<std::int16_t>(1 + seq % 99);
            const char sex = seq % 2 ? 'F' : 'M';
            const char cls = seq % 3 ? 'E' : 'X';
            log.line("S %d BOOK %d %s %lld", seq, sno, name, now_ns());
            std::int16_t tno = 0;
            const store::Store::Booking got = p.BOOK(tno, sno, name, address, age, sex, cls);
            log.line("E %d BOOK %d %d %lld", seq, told(static_cast<int>(got)), tno, now_ns());
        } else if (dice < 88) {
            const std::vector<PASSANGER> all = read_all();
            if (all.empty())
                continue;
            const PASSANGER shown =
                all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))];
            char name[27] = {};
            std::memcpy(name, shown.name, sizeof shown.name);
            log.line("S %d CANCEL %d %s %lld", seq, shown.ticketno, name[0] ? name : "-", now_ns());
            const store::Store::Cancel got = p.DELETE_SHOWN(shown.ticketno, shown);
            log.line("E %d CANCEL %d %lld", seq, told(static_cast<int>(got)), now_ns());
        } else {
            const auto sno = static_cast<std::int16_t>(kBookFlights + pick(12 - kBookFlights + 1));
            log.line("S %d DELFL %d %lld", seq, sno, now_ns());
            const store::Store::Removed got = p.DELETE_FLIGHT(sno);
            log.line("E %d DELFL %d %lld", seq, told(static_cast<int>(got)), now_ns());
        }
    }
    _exit(0);
}

// ---- what the logs say -----------------------------------------------------------

struct Op {
    int worker = 0, seq = 0;
    std::string kind;              // BOOK, CANCEL, DELFL
    int arg = 0;                   // BOOK: sno; CANCEL: tno; DELFL: sno
    std::string name;              // BOOK: the passenger; CANCEL: the one shown
    long long start = 0, end = -1; // end -1: no answer (killed meanwhile)
    int result = 0;
    int tno = 0;          // BOOK: the number stored
    long long latest = 0; // when it can have taken effect at the latest
};

std::vector<Op> read_log(const std::string& path, int worker, long long killed_at) {
    std::vector<Op> ops;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return ops;
    char line[512];
    std::map<int, std::size_t> open_ops;
    while (std::fgets(line, sizeof line, f)) {
        char se = 0, kind[16] = {}, name[64] = {};
        int seq = 0, a = 0, b = 0;
        long long t = 0;
        if (line[0] == 'S') {
            if (std::strncmp(line, "S ", 2) == 0 && std::strstr(line, " DELFL ")) {
                if (std::sscanf(line, "%c %d %15s %d %lld", &se, &seq, kind, &a, &t) != 5)
                    die("worker %d: bad log line: %s", worker, line);
            } else if (std::sscanf(line, "%c %d %15s %d %63s %lld", &se, &seq, kind, &a, name,
                                   &t) != 6) {
                die("worker %d: bad log line: %s", worker, line);
            }
            Op op;
            op.worker = worker;
            op.seq = seq;
            op.kind = kind;
            op.arg = a;
            op.name = name;
            op.start = t;
            op.latest = killed_at > 0 ? killed_at : LLONG_MAX;
            open_ops[seq] = ops.size();
            ops.push_back(op);
        } else if (line[0] == 'E') {
            int n;
            if (std::strstr(line, " BOOK "))
                n = std::sscanf(line, "%c %d %15s %d %d %lld", &se, &seq, kind, &a, &b, &t) == 6;
            else
                n = std::sscanf(line, "%c %d %15s %d %lld", &se, &seq, kind, &a, &t) == 5;
            if (!n || !open_ops.count(seq))
                die("worker %d: bad log line: %s", worker, line);
            Op& op = ops[open_ops[seq]];
            op.latest = t;
            // A change that may or may not have been stored counts as cut
            // short at the moment it was told.
            op.end = a == kUncertain ? -1 : t;
            op.result = a;
            op.tno = b;
        } else {
            die("worker %d: bad log line: %s", worker, line);
        }
    }
    std::fclose(f);
    return ops;
}

int failures = 0;

void fail(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::fprintf(stderr, "FAIL: ");
    std::vfprintf(stderr, fmt, ap);
    std::fprintf(stderr, "\n");
    va_end(ap);
    if (++failures > 30)
        die("too many failures");
}

bool spare_is_zero(const char* field, std::size_t size) {
    const void* end = std::memchr(field, '\0', size);
    if (!end)
        return false;
    for (const char* c = static_cast<const char*>(end); c < field + size; ++c)
        if (*c)
            return false;
    return true;
}

std::string file_bytes(const std::string& data) {
    std::string s;
    FILE* f = std::fopen((data + "/PASS.DAT").c_str(), "rb");
    if (!f)
        return s;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

std::string store_bytes(store::Store& db) {
    std::string s;
    if (db.passengers([&s](const store::Passenger* p, std::size_t n) {
            s.append(p->bytes, n * sizeof *p);
            return true;
        }) == store::Read::FAILED)
        die("cannot read the passengers: %s", db.error().c_str());
    return s;
}

void check(const std::string& bytes, const std::vector<Op>& all) {
    if (bytes.size() % PASSENGER_SIZE != 0)
        fail("PASS.DAT ends in a piece of %zu bytes", bytes.size() % PASSENGER_SIZE);
    std::map<std::string, const Op*> bookings;
    for (const Op& op : all)
        if (op.kind == "BOOK")
            bookings[op.name] = &op;

    std::map<std::string, PASSANGER> present;
    std::map<int, int> per_flight;
    std::set<int> numbers;
    for (std::size_t off = 0; off + PASSENGER_SIZE <= bytes.size(); off += PASSENGER_SIZE) {
        PASSANGER r;
        std::memcpy(static_cast<void*>(&r), bytes.data() + off, PASSENGER_SIZE);
        const std::size_t at = off / PASSENGER_SIZE;
        if (!spare_is_zero(r.name, sizeof r.name) || !spare_is_zero(r.address, sizeof r.address)) {
            fail("record %zu: a text without its terminator or with bytes behind it", at);
            continue;
        }
        if ((r.Class != 'E' && r.Class != 'X') || (r.sex != 'M' && r.sex != 'F') || r.slno < 1 ||
            r.slno > kBookFlights || r.age < 1 || r.age > 99) {
            fail("record %zu (%s): a field out of range", at, r.name);
            continue;
        }
        auto b = bookings.find(r.name);
        if (b == bookings.end()) {
            fail("record %zu (%s): no booking made it", at, r.name);
            continue;
        }
        const Op& op = *b->second;
        char address[36];
        std::snprintf(address, sizeof address, "%d STREET OF WORKER %d", op.seq, op.worker);
        if (r.slno != op.arg || std::strcmp(r.address, address) != 0 || r.age != 1 + op.seq % 99 ||
            r.sex != (op.seq % 2 ? 'F' : 'M') || r.Class != (op.seq % 3 ? 'E' : 'X'))
            fail("record %zu (%s): not as it was booked", at, r.name);
        if (op.end >= 0 && op.result != kBooked)
            fail("record %zu (%s): the booking was told as not stored (%d)", at, r.name, op.result);
        if (op.end >= 0 && op.result == kBooked && op.tno != r.ticketno)
            fail("record %zu (%s): stored as ticket %d, told as %d", at, r.name, r.ticketno,
                 op.tno);
        if (!numbers.insert(r.ticketno).second)
            fail("ticket number %d is there twice", r.ticketno);
        if (present.count(r.name))
            fail("%s is there twice", r.name);
        present[r.name] = r;
        ++per_flight[r.slno];
    }
    for (const auto& f : per_flight)
        if (f.second > rules::SEATS_PER_FLIGHT)
            fail("flight %d holds %d records", f.first, f.second);

    for (const Op& op : all) {
        if (op.kind == "CANCEL" && op.end >= 0 && op.result == kCancelled && present.count(op.name))
            fail("%s is there after its cancellation was told as done (worker %d, op %d)",
                 op.name.c_str(), op.worker, op.seq);
        if (op.kind != "DELFL" || op.end < 0 || op.result != kRemoved)
            continue;
        for (const auto& p : present) {
            const Op& b = *bookings[p.first];
            if (p.second.slno == op.arg && b.end >= 0 && b.end < op.start)
                fail("%s of flight %d is there after a deletion of the flight that began after "
                     "it was stored",
                     p.first.c_str(), op.arg);
        }
    }

    for (const Op& b : all) {
        if (b.kind != "BOOK" || b.end < 0 || b.result != kBooked || present.count(b.name))
            continue;
        bool explained = false;
        for (const Op& r : all) {
            if (r.kind == "CANCEL" && r.name == b.name && (r.end < 0 || r.result == kCancelled))
                explained = true;
            if (r.kind == "DELFL" && r.arg == b.arg && (r.end < 0 || r.result == kRemoved) &&
                r.latest > b.start)
                explained = true;
            if (explained)
                break;
        }
        if (!explained)
            fail("%s, told as stored as ticket %d, is lost", b.name.c_str(), b.tno);
    }
}

} // namespace

int main(int argc, char** argv) {
    filestore::install();
    int workers = 10, ops = 300, kills = 3;
    std::string dir;
    bool have_seed = false, on_pg = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* flag) {
            const std::size_t n = std::strlen(flag);
            return a.compare(0, n, flag) == 0 ? a.substr(n) : std::string("\x01");
        };
        if (value("--seed=") != "\x01")
            g_seed = std::strtoull(value("--seed=").c_str(), nullptr, 10), have_seed = true;
        else if (value("--workers=") != "\x01")
            workers = std::atoi(value("--workers=").c_str());
        else if (value("--ops=") != "\x01")
            ops = std::atoi(value("--ops=").c_str());
        else if (value("--kills=") != "\x01")
            kills = std::atoi(value("--kills=").c_str());
        else if (value("--dir=") != "\x01")
            dir = value("--dir=");
        else if (a == "--pg")
            on_pg = true;
        else
            die("unknown argument %s", argv[i]);
    }
    if (!have_seed) {
        const char* env = std::getenv("AIRTICKET_STRESS_SEED");
        g_seed = env && *env ? std::strtoull(env, nullptr, 10)
                             : static_cast<unsigned long long>(now_ns() ^ ::getpid());
    }
    if (workers < 8 || ops < 1 || kills < 0 || kills > workers)
        die("at least 8 workers, and no more kills than workers");
    std::printf("airticket_stress: seed %llu, %d workers of %d operations, %d killed%s\n", g_seed,
                workers, ops, kills, on_pg ? ", on PostgreSQL with a restart" : "");
    std::fflush(stdout);

    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        dir = tmp && *tmp ? tmp : "/tmp";
    }
    std::string base = dir + "/airticket-stress-XXXXXX";
    if (!::mkdtemp(base.data()))
        die("cannot make a folder in %s", dir.c_str());
    const std::string data = base + "/data";
    // Three ways to the same file: its folder, a link to that folder, and a
    // folder of its own whose PASS.DAT links to it.
    if (::mkdir(data.c_str(), 0755) != 0 || ::symlink("data", (base + "/alias").c_str()) != 0 ||
        ::mkdir((base + "/other").c_str(), 0755) != 0 ||
        ::symlink("../data/PASS.DAT", (base + "/other/PASS.DAT").c_str()) != 0)
        die("cannot make the folders in %s", base.c_str());
    const std::string folders[] = {data, base + "/alias", base + "/other"};
    std::unique_ptr<PgServer> server;
    std::string url;
    if (on_pg) {
        server = std::make_unique<PgServer>();
        url = server->fresh_database();
        pgstore::PgStore db(url);
        if (db.create_flights() != pgstore::PgStore::Create::CREATED)
            die("cannot make the tables: %s", db.error().c_str());
    }

    std::mt19937_64 rng(g_seed);
    struct Running {
        pid_t pid;
        int id;
    };
    std::vector<Running> running;
    std::map<int, long long> killed_at;
    int next_id = 0;
    auto spawn = [&](int n) {
        const int id = next_id++;
        const std::string log = base + "/log." + std::to_string(id);
        pid_t pid = ::fork();
        if (pid < 0)
            die("cannot fork");
        if (pid == 0) {
            if (on_pg) {
                static pgstore::PgStore db(url);
                store::install(&db);
            } else if (::chdir(folders[id % 3].c_str()) != 0) {
                _exit(2);
            }
            worker(id, log, n, g_seed);
        }
        running.push_back({pid, id});
    };
    for (int i = 0; i < workers; ++i)
        spawn(ops);

    // Kills at random moments, each worker killed replaced by a new one.
    const long long begin = now_ns();
    const long long deadline = begin + 50 * 1000000000LL;
    int killed = 0;
    std::map<pid_t, int> status;
    long long next_kill = begin + static_cast<long long>(50 + rng() % 1500) * 1000000LL;
    // The server stopped as by a crash once, while the workers work.
    long long restart_at =
        on_pg ? begin + static_cast<long long>(200 + rng() % 1500) * 1000000LL : LLONG_MAX;
    while (!running.empty()) {
        int st = 0;
        pid_t pid = ::waitpid(-1, &st, WNOHANG);
        if (pid > 0) {
            for (auto it = running.begin(); it != running.end(); ++it)
                if (it->pid == pid) {
                    const bool was_killed = killed_at.count(it->id) != 0;
                    if (!was_killed && !(WIFEXITED(st) && WEXITSTATUS(st) == 0))
                        die("worker %d ended with status %d", it->id, st);
                    running.erase(it);
                    break;
                }
            continue;
        }
        const long long now = now_ns();
        if (now > deadline) {
            for (const Running& r : running)
                ::kill(r.pid, SIGKILL);
            die("the workers did not finish within 50 seconds");
        }
        if (now >= restart_at) {
            server->stop("immediate");
            server->start();
            restart_at = LLONG_MAX;
            std::printf("airticket_stress: the server was restarted after %.1f s\n",
                        static_cast<double>(now - begin) / 1e9);
            continue;
        }
        if (killed < kills && now >= next_kill && !running.empty()) {
            const Running victim = running[rng() % running.size()];
            ::kill(victim.pid, SIGKILL);
            // Its last operation can have taken effect until it is gone.
            ::waitpid(victim.pid, &st, 0);
            killed_at[victim.id] = now_ns();
            for (auto it = running.begin(); it != running.end(); ++it)
                if (it->pid == victim.pid) {
                    running.erase(it);
                    break;
                }
            ++killed;
            spawn(ops / 2);
            next_kill = now_ns() + static_cast<long long>(100 + rng() % 1500) * 1000000LL;
            continue;
        }
        struct timespec ts {
            0, 2000000
        };
        nanosleep(&ts, nullptr);
    }
    const double seconds = static_cast<double>(now_ns() - begin) / 1e9;

    std::vector<Op> all;
    std::map<std::string, int> told;
    for (int id = 0; id < next_id; ++id) {
        const long long k = killed_at.count(id) ? killed_at[id] : 0;
        for (Op& op : read_log(base + "/log." + std::to_string(id), id, k)) {
            told[op.kind + (op.end < 0 ? " cut short" : " " + std::to_string(op.result))]++;
            all.push_back(op);
        }
    }
    if (on_pg) {
        pgstore::PgStore db(url);
        check(store_bytes(db), all);
    } else {
        check(file_bytes(data), all);
        // The journal, which every way to the file shares, settled as the
        // next change settles it, replays from the empty folder to the file.
        filestore::FileStore files(::open(data.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        std::vector<store::JournalEntry> entries;
        if (files.journal([&](const store::JournalEntry& e) {
                entries.push_back(e);
                return true;
            }) == store::Read::FAILED)
            fail("the journal cannot be read: %s", files.error().c_str());
        std::string why = replay::check(entries, file_bytes(data));
        for (const std::string& line : files.remnants(store::Store::Part::JOURNAL))
            why += "; " + line;
        if (!why.empty())
            fail("the journal (%zu entries) does not give PASS.DAT: %s", entries.size(),
                 why.c_str());
    }
    std::printf("airticket_stress: %zu operations in %.1f s:", all.size(), seconds);
    for (const auto& t : told)
        std::printf(" %s: %d;", t.first.c_str(), t.second);
    std::printf("\n");
    if (failures)
        die("%d failures; the folder is kept: %s", failures, base.c_str());
    std::string rm = "rm -rf '" + base + "'";
    if (std::system(rm.c_str()) != 0)
        die("cannot remove %s", base.c_str());
    std::printf("airticket_stress: PASS\n");
    return 0;
}
