// The journal of the file store: every change writes its entry, with its
// records and the state of PASS.DAT it found and left; the next operation
// settles an entry whose change a crash cut short, cuts off a torn end and
// tells a change another program made; a change that fails takes its entry
// back; undo puts back what it may and refuses the rest; prune keeps the
// newer entries, all or nothing.
#include "filestore/file_store.h"
#include "os/crc32c.h"
#include "os/frames.h"
#include "tests/fixtures.h"
#include "tests/support/journal_replay.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using store::JournalEntry;
using store::Operation;
using store::Passenger;
using Store = store::Store;

Passenger rec(std::int16_t tno, std::int16_t sno, const char* name = "NAME") {
    const PASSANGER p = passenger(tno, sno, name, 'E', "ADDR", 'M', 30);
    Passenger r;
    std::memcpy(r.bytes, &p, sizeof r.bytes);
    return r;
}

std::vector<store::Flight> flights() {
    const std::string bytes = default_flights();
    std::vector<store::Flight> fs(bytes.size() / FLIGHT_SIZE);
    std::memcpy(fs.data(), bytes.data(), bytes.size());
    return fs;
}

std::string bytes(const std::vector<Passenger>& rs) { return replay::bytes_of(rs); }

// The case tables reach into the fixture: its members are public.
class FileJournal : public ::testing::Test {
  public:
    void SetUp() override {
        folder_.emplace("", "airticket-journal");
        saved_ = store::origin();
        store::Origin o;
        o.who.user = "clerk";
        o.who.host = "counter-3";
        o.who.terminal = "/dev/pts/7";
        o.who.agent = "A7";
        o.program = "airticket";
        o.command = "reservation";
        store::set_origin(o);
        fresh();
    }
    void TearDown() override {
        store::set_origin(saved_);
        s.reset();
        folder_.reset();
    }
    // A store object of its own, which knows nothing of the journal yet.
    void fresh() { s.emplace(); }
    // Flights and passengers 1 to 3 (ANNA and CARL on flight 2, BEN on 5),
    // stored by a copy into the empty folder.
    void three() { ASSERT_EQ(s->load(&fl, store::source_of({a, b, c}), {}), Store::Load::LOADED); }
    std::vector<JournalEntry> entries() {
        std::vector<JournalEntry> out;
        const store::Read r = s->journal([&](const JournalEntry& e) {
            out.push_back(e);
            return true;
        });
        EXPECT_NE(r, store::Read::FAILED) << s->error();
        return out;
    }
    // The journal replayed from the empty folder gives PASS.DAT (the tests
    // copy only {a, b, c} or {a}).
    void expect_replays() {
        const std::string why = replay::check(entries(), read_file("PASS.DAT"), {{a, b, c}, {a}});
        EXPECT_EQ(why, "");
    }
    std::optional<filestore::FileStore> s;
    const std::vector<store::Flight> fl = flights();
    const Passenger a = rec(1, 2, "ANNA"), b = rec(2, 5, "BEN"), c = rec(3, 2, "CARL");

  private:
    std::optional<ScratchFolder> folder_;
    store::Origin saved_;
};

std::int64_t now_us() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// ---- every change writes its entry ---------------------------------------------

TEST_F(FileJournal, EveryChangeWritesItsEntry) {
    struct Case {
        const char* name;
        std::function<void(FileJournal&)> setup; // before the change
        std::function<bool(FileJournal&)> change;
        Operation op;
        std::int16_t sno;
        std::vector<std::int16_t> tickets;
        std::vector<Passenger> added, removed;
        std::size_t flights_added;
        std::uint64_t refers;
    };
    const Passenger d = rec(0, 5, "DORA"), e = rec(0, 5, "EVA");
    const auto three = [](FileJournal& t) { t.three(); };
    const Case cases[] = {
        {"a booking",
         three,
         [&](FileJournal& t) {
             Passenger p = d;
             return t.s->book(p, nullptr) == Store::Booking::BOOKED;
         },
         Operation::BOOK,
         5,
         {4},
         {rec(4, 5, "DORA")},
         {},
         0,
         0},
        {"a cancellation",
         three,
         [](FileJournal& t) { return t.s->remove_ticket(2, nullptr) == Store::Removed::REMOVED; },
         Operation::CANCEL,
         5,
         {2},
         {},
         {b},
         0,
         0},
        {"a cancellation of the ticket shown",
         three,
         [](FileJournal& t) {
             return t.s->remove_shown(1, t.a, nullptr) == Store::Cancel::REMOVED;
         },
         Operation::CANCEL,
         2,
         {1},
         {},
         {a},
         0,
         0},
        {"a deletion of a flight's passengers",
         three,
         [](FileJournal& t) { return t.s->remove_flight(2, nullptr) == Store::Removed::REMOVED; },
         Operation::DELETE_FLIGHT,
         2,
         {1, 3},
         {},
         {a, c},
         0,
         0},
        {"an import",
         three,
         [&](FileJournal& t) {
             std::vector<Passenger> g = {d, e};
             return t.s->store_group(g, nullptr) == Store::Group::STORED;
         },
         Operation::IMPORT,
         0,
         {4, 5},
         {rec(4, 5, "DORA"), rec(5, 5, "EVA")},
         {},
         0,
         0},
        {"a copy into the folder",
         nullptr,
         [](FileJournal& t) {
             return t.s->load(&t.fl, store::source_of({t.a, t.b, t.c}), {}) == Store::Load::LOADED;
         },
         Operation::COPY,
         0,
         {1, 2, 3},
         {},
         {},
         12,
         0},
        {"the first start's flights",
         [](FileJournal& t) {
             ASSERT_EQ(t.s->load(nullptr, store::source_of({t.a}), {}), Store::Load::LOADED);
         },
         [](FileJournal& t) { return t.s->create_flights() == Store::Create::CREATED; },
         Operation::FIRST_FLIGHTS,
         0,
         {},
         {},
         {},
         12,
         0},
        {"an undo of a cancellation",
         [](FileJournal& t) {
             t.three();
             ASSERT_EQ(t.s->remove_ticket(2, nullptr), Store::Removed::REMOVED);
         },
         [](FileJournal& t) {
             std::string why;
             return t.s->undo(2, why) == Store::Undo::UNDONE;
         },
         Operation::UNDO,
         5,
         {2},
         {b},
         {},
         0,
         2},
        {"an undo of a booking",
         [&](FileJournal& t) {
             t.three();
             Passenger p = d;
             ASSERT_EQ(t.s->book(p, nullptr), Store::Booking::BOOKED);
         },
         [](FileJournal& t) {
             std::string why;
             return t.s->undo(2, why) == Store::Undo::UNDONE;
         },
         Operation::UNDO,
         5,
         {4},
         {},
         {rec(4, 5, "DORA")},
         0,
         2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ::unlink("PASS.DAT");
        ::unlink("TICKET.DAT");
        ::unlink("airticket.journal");
        fresh();
        if (k.setup)
            k.setup(*this);
        const std::size_t before = entries().size();
        const std::int64_t t0 = now_us();
        ASSERT_TRUE(k.change(*this)) << s->error();
        const std::int64_t t1 = now_us();
        EXPECT_EQ(s->error(), "");
        // Another store object reads what this one wrote.
        fresh();
        const std::vector<JournalEntry> all = entries();
        ASSERT_EQ(all.size(), before + 1);
        const JournalEntry& got = all.back();
        EXPECT_EQ(got.seq, before + 1);
        EXPECT_GE(got.time_us, t0);
        EXPECT_LE(got.time_us, t1);
        EXPECT_EQ(got.operation, k.op);
        EXPECT_EQ(got.who.user, "clerk");
        EXPECT_EQ(got.who.host, "counter-3");
        EXPECT_EQ(got.who.terminal, "/dev/pts/7");
        EXPECT_EQ(got.who.agent, "A7");
        EXPECT_EQ(got.who.role, "");
        EXPECT_EQ(got.who.client, "");
        EXPECT_EQ(got.program, "airticket");
        EXPECT_EQ(got.command, "reservation");
        EXPECT_EQ(got.sno, k.sno);
        EXPECT_EQ(got.tickets, k.tickets);
        EXPECT_EQ(bytes(got.added), bytes(k.added));
        EXPECT_EQ(bytes(got.removed), bytes(k.removed));
        EXPECT_EQ(got.flights_added.size(), k.flights_added);
        EXPECT_TRUE(got.flights_removed.empty());
        EXPECT_EQ(got.refers, k.refers);
        EXPECT_FALSE(got.found_changed);
        // The state it left is PASS.DAT as it is, and the journal replayed
        // from the empty folder gives it byte for byte.
        const std::string file = read_file("PASS.DAT");
        EXPECT_TRUE(got.has_data);
        EXPECT_EQ(got.data_size, file.size());
        EXPECT_EQ(got.data_crc, fio::crc32c(file.data(), file.size()));
        expect_replays();
        EXPECT_EQ(s->remnants(Store::Part::JOURNAL), std::vector<std::string>{});
    }
}

// The raw appends of the tools and the tests write none; nor does a
// refusal, nor a cancellation of a ticket no record carries.
TEST_F(FileJournal, WhatChangesNothingWritesNoEntry) {
    ASSERT_TRUE(s->add_passenger(a));
    ASSERT_TRUE(s->add_flight(fl[0]));
    EXPECT_FALSE(file_exists("airticket.journal"));
    ::unlink("PASS.DAT");
    three();
    EXPECT_EQ(s->remove_ticket(9, nullptr), Store::Removed::NONE);
    EXPECT_EQ(s->remove_shown(1, b, nullptr), Store::Cancel::CHANGED);
    std::vector<Passenger> full(251, rec(0, 7));
    EXPECT_EQ(s->store_group(full, nullptr), Store::Group::FLIGHT_FULL);
    EXPECT_EQ(s->load(&fl, store::source_of({a}), {}), Store::Load::NOT_EMPTY);
    EXPECT_EQ(s->create_flights(), Store::Create::THERE);
    EXPECT_EQ(entries().size(), 1u);
}

// A copy carries another store's history: numbered on after this store's
// last entry, an undo's reference with it, and the copy's entry names the
// first it brought.
TEST_F(FileJournal, ACopyCarriesTheHistoryNumberedOn) {
    ASSERT_EQ(s->create_flights(), Store::Create::CREATED); // entry 1
    JournalEntry booked, undone;
    booked.seq = 40;
    booked.operation = Operation::BOOK;
    booked.added = {a};
    undone.seq = 41;
    undone.operation = Operation::UNDO;
    undone.refers = 40;
    ASSERT_EQ(s->load(&fl, store::source_of({a}), {booked, undone}), Store::Load::LOADED)
        << s->error();
    const std::vector<JournalEntry> all = entries();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1].seq, 2u);
    EXPECT_EQ(all[1].operation, Operation::BOOK);
    EXPECT_EQ(all[2].refers, 2u);
    EXPECT_EQ(all[3].operation, Operation::COPY);
    EXPECT_EQ(all[3].seq, 4u);
    EXPECT_EQ(all[3].refers, 2u);
}

// ---- settling what a crash left ---------------------------------------------------

// What a kill can leave, made by hand after a change, and what the next
// change finds: the journal then replays to PASS.DAT again.
TEST_F(FileJournal, TheNextChangeSettlesWhatACrashLeft) {
    struct Case {
        const char* name;
        std::function<void(FileJournal&)> crash; // after a booking of ticket 4
        std::size_t entries;                     // after the next booking
        bool found_changed;
    };
    const std::string three_bytes = bytes({a, b, c});
    const Case cases[] = {
        {"nothing: the booking is done", [](FileJournal&) {}, 3, false},
        {"a torn end of the journal",
         [](FileJournal&) {
             const std::string f = fio::frame("a frame cut short", 17);
             write_file("airticket.journal",
                        read_file("airticket.journal") + f.substr(0, f.size() - 3));
         },
         3, false},
        {"an entry whose change never reached the data",
         [&](FileJournal&) { write_file("PASS.DAT", three_bytes); }, 2, false},
        {"a booking's record cut short",
         [&](FileJournal&) {
             write_file("PASS.DAT",
                        three_bytes + read_file("PASS.DAT").substr(three_bytes.size(), 30));
         },
         2, false},
        {"a change by another program",
         [&](FileJournal&) {
             write_file("PASS.DAT", bytes({a, c}));
         },
         3, true},
        {"a backup put back", [&](FileJournal&) { write_file("PASS.DAT", bytes({a})); }, 3, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ::unlink("PASS.DAT");
        ::unlink("airticket.journal");
        fresh();
        three();
        Passenger p = rec(0, 5, "DORA");
        ASSERT_EQ(s->book(p, nullptr), Store::Booking::BOOKED);
        k.crash(*this);
        fresh();
        // check sees what the next change will find, and changes nothing.
        const std::string journal_was = read_file("airticket.journal");
        const std::vector<std::string> lines = s->remnants(Store::Part::JOURNAL);
        EXPECT_EQ(read_file("airticket.journal"), journal_was);
        if (k.found_changed)
            EXPECT_EQ(lines, std::vector<std::string>{
                                 "PASS.DAT: changed by another program (or put back from a "
                                 "backup) after entry 2, the last"});
        else
            EXPECT_EQ(lines, std::vector<std::string>{});
        Passenger q = rec(0, 7, "EVA");
        ASSERT_EQ(s->book(q, nullptr), Store::Booking::BOOKED) << s->error();
        const std::vector<JournalEntry> all = entries();
        ASSERT_EQ(all.size(), k.entries);
        EXPECT_EQ(all.back().seq, k.entries);
        EXPECT_EQ(all.back().found_changed, k.found_changed);
        // The journal holds whole frames only.
        const std::string j = read_file("airticket.journal");
        EXPECT_EQ(fio::scan_frames(j.data(), j.size()).tail, fio::Frames::Tail::NONE);
        if (k.found_changed) {
            EXPECT_EQ(s->remnants(Store::Part::JOURNAL),
                      std::vector<std::string>{"PASS.DAT: changed by another program (or put "
                                               "back from a backup) before entry 3"});
        } else {
            EXPECT_EQ(read_file("PASS.DAT").size() % PASSENGER_SIZE, 0u);
            expect_replays();
        }
    }
}

// A copy killed before its renames: its entry goes, and the history it
// brought with it.
TEST_F(FileJournal, ACopyThatNeverReachedTheDataGoesWithItsHistory) {
    JournalEntry old;
    old.seq = 9;
    old.operation = Operation::CANCEL;
    ASSERT_EQ(s->load(&fl, store::source_of({a}), {old, old}), Store::Load::LOADED);
    ASSERT_EQ(entries().size(), 3u);
    ::unlink("PASS.DAT");
    fresh();
    Passenger p = b;
    ASSERT_EQ(s->book(p, nullptr), Store::Booking::BOOKED);
    const std::vector<JournalEntry> all = entries();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].operation, Operation::BOOK);
    EXPECT_EQ(all[0].seq, 1u);
    expect_replays();
}

// A damaged journal refuses every change, says why, and is not cut.
TEST_F(FileJournal, ADamagedJournalRefusesChanges) {
    three();
    Passenger p = rec(0, 5);
    ASSERT_EQ(s->book(p, nullptr), Store::Booking::BOOKED);
    std::string j = read_file("airticket.journal");
    const std::size_t first = fio::scan_frames(j.data(), j.size()).payloads[0].size() + 8;
    j[first + 8] = static_cast<char>(j[first + 8] ^ 1); // in the second frame's payload
    write_file("airticket.journal", j);
    const std::string data = read_file("PASS.DAT");
    fresh();
    const std::string why = "airticket.journal: it is damaged at byte " + std::to_string(first) +
                            ", after entry 1; no change is made until it is repaired or moved "
                            "away";
    EXPECT_EQ(s->book(p, nullptr), Store::Booking::NOT_SAVED);
    EXPECT_EQ(s->failure(), store::Failure::IO);
    EXPECT_EQ(s->error(), why);
    EXPECT_EQ(s->remove_ticket(1, nullptr), Store::Removed::FAILED);
    std::uint64_t removed = 0;
    EXPECT_EQ(s->prune_before(0, removed), Store::Prune::FAILED);
    EXPECT_EQ(read_file("airticket.journal"), j);
    EXPECT_EQ(read_file("PASS.DAT"), data);
    // Read, it gives the entries before the damage and fails, even with the
    // data as the entry before the damage found it: nothing is cut.
    ::unlink("PASS.DAT");
    fresh();
    std::size_t seen = 0;
    EXPECT_EQ(s->journal([&](const JournalEntry&) { return ++seen, true; }), store::Read::FAILED);
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(read_file("airticket.journal"), j);
    const std::vector<std::string> lines = s->remnants(Store::Part::JOURNAL);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("damaged at byte " + std::to_string(first)), std::string::npos);
}

// ---- a change that fails takes its entry back ----------------------------------------

// Every file call of each change failing or coming up short in turn: the
// change is made with its entry, or not at all and without one (settled by
// the next read, should the entry's own cut fail too).
TEST_F(FileJournal, AFailedChangeLeavesNoEntry) {
    struct Case {
        const char* name;
        std::function<bool(filestore::FileStore&)> change;
    };
    const Case cases[] = {
        {"book",
         [](filestore::FileStore& st) {
             Passenger p = rec(0, 5);
             return st.book(p, nullptr) == Store::Booking::BOOKED;
         }},
        {"cancel",
         [](filestore::FileStore& st) {
             return st.remove_ticket(1, nullptr) == Store::Removed::REMOVED;
         }},
        {"delete",
         [](filestore::FileStore& st) {
             return st.remove_flight(2, nullptr) == Store::Removed::REMOVED;
         }},
        {"import",
         [](filestore::FileStore& st) {
             std::vector<Passenger> g = {rec(0, 5), rec(0, 6)};
             return st.store_group(g, nullptr) == Store::Group::STORED;
         }},
        {"undo",
         [](filestore::FileStore& st) {
             std::string why;
             return st.undo(2, why) == Store::Undo::UNDONE;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        int made = 0, refused = 0;
        each_fault([&](FaultySys& faulty) {
            ::unlink("PASS.DAT");
            ::unlink("airticket.journal");
            fresh();
            three();
            ASSERT_EQ(s->remove_ticket(2, nullptr), Store::Removed::REMOVED); // entry 2
            const std::string data = read_file("PASS.DAT");
            const std::size_t before = entries().size();
            const std::string journal = read_file("airticket.journal");
            fresh();
            bool done;
            {
                UseSys use(&faulty);
                done = k.change(*s);
            }
            const std::string journal_after = read_file("airticket.journal");
            fresh();
            const std::vector<JournalEntry> all = entries();
            if (done) {
                ++made;
                EXPECT_EQ(all.size(), before + 1);
            } else {
                ++refused;
                EXPECT_EQ(all.size(), before);
                EXPECT_EQ(read_file("PASS.DAT"), data);
                // Taken back by the change itself, not left for the next.
                EXPECT_EQ(journal_after, journal);
            }
            expect_replays();
        });
        EXPECT_GT(made, 0);
        EXPECT_GT(refused, 3);
    }
}

// ---- undo ---------------------------------------------------------------------------

TEST_F(FileJournal, UndoPutsBackOrRefusesAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(FileJournal&)> setup; // after the three records, entry 1
        std::uint64_t seq;
        Store::Undo result;
        std::string why;
    };
    const auto book = [](FileJournal& t, std::int16_t sno) {
        Passenger p = rec(0, sno, "NEW");
        ASSERT_EQ(t.s->book(p, nullptr), Store::Booking::BOOKED);
    };
    const Case cases[] = {
        {"a deletion put back",
         [](FileJournal& t) { ASSERT_EQ(t.s->remove_flight(2, nullptr), Store::Removed::REMOVED); },
         2, Store::Undo::UNDONE, ""},
        {"no such entry", nullptr, 7, Store::Undo::NO_ENTRY, "there is no entry 7"},
        {"a copy", nullptr, 1, Store::Undo::NOT_UNDOABLE,
         "entry 1 is a copy: only a booking, a cancellation or a deletion is undone"},
        {"undone before",
         [](FileJournal& t) {
             std::string why;
             ASSERT_EQ(t.s->remove_ticket(2, nullptr), Store::Removed::REMOVED);
             ASSERT_EQ(t.s->undo(2, why), Store::Undo::UNDONE);
         },
         2, Store::Undo::ALREADY, "entry 2 was undone by entry 3"},
        {"an undo",
         [](FileJournal& t) {
             std::string why;
             ASSERT_EQ(t.s->remove_ticket(2, nullptr), Store::Removed::REMOVED);
             ASSERT_EQ(t.s->undo(2, why), Store::Undo::UNDONE);
         },
         3, Store::Undo::NOT_UNDOABLE,
         "entry 3 is an undo: only a booking, a cancellation or a deletion is undone"},
        {"its number taken since",
         [&](FileJournal& t) {
             ASSERT_EQ(t.s->remove_ticket(3, nullptr), Store::Removed::REMOVED);
             book(t, 7); // gets ticket 3 again
         },
         2, Store::Undo::TAKEN, "ticket 3 is carried by another record now"},
        {"its flight full since",
         [&](FileJournal& t) {
             ASSERT_EQ(t.s->remove_ticket(2, nullptr), Store::Removed::REMOVED);
             std::vector<Passenger> g(250, rec(0, 5));
             ASSERT_EQ(t.s->store_group(g, nullptr), Store::Group::STORED);
         },
         2, Store::Undo::FLIGHT_FULL, "flight 5 has no seat left"},
        {"a booking cancelled since",
         [&](FileJournal& t) {
             book(t, 7);
             ASSERT_EQ(t.s->remove_ticket(4, nullptr), Store::Removed::REMOVED);
         },
         2, Store::Undo::CHANGED, "ticket 4 has no record now"},
        {"a booking changed since",
         [&](FileJournal& t) {
             book(t, 7);
             // Another program wrote the record over.
             std::string f = read_file("PASS.DAT");
             f[3 * PASSENGER_SIZE + 1] = 'X';
             write_file("PASS.DAT", f);
         },
         2, Store::Undo::CHANGED, "ticket 4's record is no longer the one booked"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ::unlink("PASS.DAT");
        ::unlink("airticket.journal");
        fresh();
        three();
        if (k.setup)
            k.setup(*this);
        const std::string data = read_file("PASS.DAT");
        const std::string journal = read_file("airticket.journal");
        std::string why = "left over";
        EXPECT_EQ(s->undo(k.seq, why), k.result) << s->error();
        EXPECT_EQ(why, k.why);
        if (k.result != Store::Undo::UNDONE) {
            EXPECT_EQ(read_file("PASS.DAT"), data);
            EXPECT_EQ(read_file("airticket.journal"), journal);
            EXPECT_EQ(s->error(), "");
            continue;
        }
        // Put back after the records there, each as it was.
        EXPECT_EQ(read_file("PASS.DAT"), bytes({b, a, c}));
        expect_replays();
    }
}

// ---- prune -----------------------------------------------------------------------------

TEST_F(FileJournal, PruneKeepsTheNewerEntriesAllOrNothing) {
    three();
    ASSERT_EQ(::chmod("airticket.journal", 0640), 0);
    for (std::int16_t t : {1, 2}) // entries 2 and 3
        ASSERT_EQ(s->remove_ticket(t, nullptr), Store::Removed::REMOVED);
    const std::vector<JournalEntry> before = entries();
    const std::int64_t from = before[1].time_us;
    // Every file call failing in turn: pruned, or the journal as it was.
    int pruned = 0;
    each_fault([&](FaultySys& faulty) {
        const std::string j = read_file("airticket.journal");
        fresh();
        std::uint64_t removed = 99;
        Store::Prune r;
        {
            UseSys use(&faulty);
            r = s->prune_before(from, removed);
        }
        if (r == Store::Prune::FAILED) {
            EXPECT_EQ(read_file("airticket.journal"), j);
            return;
        }
        ++pruned;
        EXPECT_EQ(removed, 1u);
        fresh();
        const std::vector<JournalEntry> all = entries();
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all[0].seq, 2u);
        EXPECT_EQ(all[1].seq, 3u);
        EXPECT_EQ(all[2].operation, Operation::PRUNE);
        EXPECT_EQ(all[2].seq, 4u);
        EXPECT_EQ(all[2].refers, 2u);
        EXPECT_EQ(all[2].data_size, read_file("PASS.DAT").size());
        struct stat st {};
        ASSERT_EQ(::stat("airticket.journal", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        // Back as it was for the next run.
        write_file("airticket.journal", j);
    });
    EXPECT_GT(pruned, 0);
    // Everything older: only the prune's own entry, naming none.
    std::uint64_t removed = 0;
    fresh();
    ASSERT_EQ(s->prune_before(now_us() + 1000000, removed), Store::Prune::PRUNED);
    EXPECT_EQ(removed, 3u);
    const std::vector<JournalEntry> all = entries();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].seq, 4u);
    EXPECT_EQ(all[0].refers, 0u);
    // An undo of a pruned entry finds none.
    std::string why;
    EXPECT_EQ(s->undo(2, why), Store::Undo::NO_ENTRY);
}

// ---- the file itself -------------------------------------------------------------------

TEST_F(FileJournal, TheJournalHasTheModeOfThePassengerFileAndIsNoLink) {
    const mode_t mask = ::umask(022);
    write_file("PASS.DAT", "");
    ASSERT_EQ(::chmod("PASS.DAT", 0660), 0);
    Passenger p = a;
    ASSERT_EQ(s->book(p, nullptr), Store::Booking::BOOKED);
    struct stat st {};
    ASSERT_EQ(::lstat("airticket.journal", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    ::umask(mask);
    // A link in its place is never followed, a folder never read.
    write_file("elsewhere", "");
    for (const char* kind : {"link", "folder"}) {
        SCOPED_TRACE(kind);
        ::unlink("airticket.journal");
        ASSERT_EQ(std::string(kind) == "link" ? ::symlink("elsewhere", "airticket.journal")
                                              : ::mkdir("airticket.journal", 0755),
                  0);
        fresh();
        const std::string data = read_file("PASS.DAT");
        EXPECT_EQ(s->book(p, nullptr), Store::Booking::NOT_SAVED);
        EXPECT_EQ(s->failure(), store::Failure::REFUSED) << s->error();
        EXPECT_EQ(read_file("PASS.DAT"), data);
        EXPECT_EQ(read_file("elsewhere"), "");
        ::rmdir("airticket.journal");
    }
}

// Two store objects, as two copies of the program, take turns: each reads
// what the other wrote, a prune that replaces the file too.
TEST_F(FileJournal, TwoCopiesNumberOnFromEachOther) {
    filestore::FileStore other;
    three();
    for (int i = 0; i < 6; ++i) {
        Passenger p = rec(0, 5);
        filestore::FileStore& st = i % 2 ? other : *s;
        ASSERT_EQ(st.book(p, nullptr), Store::Booking::BOOKED) << st.error();
        if (i == 3) {
            std::uint64_t removed = 0;
            ASSERT_EQ(other.prune_before(0, removed), Store::Prune::PRUNED);
        }
    }
    const std::vector<JournalEntry> all = entries();
    ASSERT_EQ(all.size(), 8u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].seq, i + 1);
        EXPECT_FALSE(all[i].found_changed) << i;
    }
    expect_replays();
}

} // namespace
