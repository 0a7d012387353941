// The changes and the check of the journal's kill loop
// (tests/stress/kill_journal.sh), on the files of the working folder:
//
//   journal_tool drive SEED   books, cancels, deletes a flight's passengers,
//                             imports small groups and undoes, at random,
//                             until it is killed
//   journal_tool check        the journal, settled as the next change would
//                             settle it, replayed from an empty folder gives
//                             PASS.DAT byte for byte, and check finds no
//                             change it does not account for; exit 0, else
//                             what differs and exit 1
#include "filestore/file_store.h"
#include "passanger/passanger.h"
#include "store/journal.h"
#include "tests/support/journal_replay.h"
#include "tests/support/testsupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using store::Passenger;
using Store = store::Store;

Passenger booking(std::mt19937& rng, int n) {
    const std::string name = "PASSENGER " + std::to_string(n);
    const PASSANGER p =
        passenger(0, static_cast<std::int16_t>(1 + rng() % 12), name.c_str(), rng() % 2 ? 'E' : 'X',
                  "AN ADDRESS", rng() % 2 ? 'M' : 'F', static_cast<std::int16_t>(18 + rng() % 60));
    Passenger r;
    std::memcpy(r.bytes, &p, sizeof r.bytes);
    return r;
}

int drive(unsigned seed) {
    filestore::FileStore s;
    std::mt19937 rng(seed);
    store::set_origin(store::local_origin("journal_tool"));
    store::set_command("first start");
    s.create_flights();
    for (int n = 0;; ++n) {
        const unsigned pick = rng() % 100;
        if (pick < 45) {
            store::set_command("reservation");
            Passenger p = booking(rng, n);
            s.book(p, nullptr);
        } else if (pick < 70) {
            // A ticket there now, or one that is not.
            store::set_command("cancellation");
            std::vector<std::int16_t> tickets;
            s.passengers([&](const Passenger* ps, std::size_t k) {
                for (std::size_t i = 0; i < k; ++i)
                    tickets.push_back(replay::tno_of(ps[i]));
                return true;
            });
            const std::int16_t tno = tickets.empty() ? 1 : tickets[rng() % tickets.size()];
            s.remove_ticket(tno, nullptr);
        } else if (pick < 78) {
            store::set_command("delete all");
            s.remove_flight(static_cast<std::int16_t>(1 + rng() % 12), nullptr);
        } else if (pick < 92) {
            store::set_command("import");
            std::vector<Passenger> group;
            for (unsigned k = 1 + rng() % 3; k > 0; --k)
                group.push_back(booking(rng, n));
            s.store_group(group, nullptr);
        } else {
            store::set_command("undo");
            std::vector<std::uint64_t> seqs;
            s.journal([&](const store::JournalEntry& e) {
                seqs.push_back(e.seq);
                return true;
            });
            std::string why;
            if (!seqs.empty())
                s.undo(seqs[rng() % seqs.size()], why);
        }
    }
}

int check() {
    filestore::FileStore s;
    std::vector<store::JournalEntry> entries;
    const store::Read r = s.journal([&](const store::JournalEntry& e) {
        entries.push_back(e);
        return true;
    });
    if (r == store::Read::FAILED) {
        std::fprintf(stderr, "journal_tool: %s\n", s.error().c_str());
        return 1;
    }
    std::string why = replay::check(entries, read_file(PASSENGER_FILE));
    for (const std::string& line : s.remnants(Store::Part::JOURNAL))
        why += (why.empty() ? "" : "; ") + line;
    if (!why.empty()) {
        std::fprintf(stderr, "journal_tool: %s (%zu entries)\n", why.c_str(), entries.size());
        return 1;
    }
    std::printf("%zu\n", entries.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "drive") == 0)
        return drive(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    if (argc == 2 && std::strcmp(argv[1], "check") == 0)
        return check();
    std::fprintf(stderr, "usage: journal_tool drive SEED | journal_tool check\n");
    return 2;
}
