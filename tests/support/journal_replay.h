// The journal replayed from an empty store: each entry's change made again
// on a list of records, as the file store makes it, and the list held to
// the state the entry says it left the passenger file in.  What the tests
// of the journal and its kill loop check the journal and PASS.DAT with.
#pragma once

#include "os/crc32c.h"
#include "passanger/passanger.h"
#include "passanger/rules.h"
#include "store/journal.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace replay {

inline std::int16_t field(const store::Passenger& p, std::size_t at) {
    std::int16_t v;
    std::memcpy(&v, p.bytes + at, sizeof v);
    return v;
}
inline std::int16_t tno_of(const store::Passenger& p) {
    return field(p, offsetof(PASSANGER, ticketno));
}
inline std::int16_t sno_of(const store::Passenger& p) {
    return field(p, offsetof(PASSANGER, slno));
}

inline std::string bytes_of(const std::vector<store::Passenger>& rs) {
    return rs.empty() ? std::string()
                      : std::string(rs.front().bytes, rs.size() * sizeof(store::Passenger));
}

// Drops the records `drop` picks, the rest copied as a rewrite copies them;
// what was dropped must be `removed`.
template <class Drop>
bool drop_records(std::vector<store::Passenger>& rs, const std::vector<store::Passenger>& removed,
                  Drop drop) {
    std::vector<store::Passenger> kept, gone;
    for (store::Passenger r : rs) {
        if (drop(r)) {
            gone.push_back(r);
            continue;
        }
        rules::clear_spare(r.bytes + offsetof(PASSANGER, name), sizeof PASSANGER::name);
        rules::clear_spare(r.bytes + offsetof(PASSANGER, address), sizeof PASSANGER::address);
        kept.push_back(r);
    }
    rs = kept;
    return bytes_of(gone) == bytes_of(removed);
}

// Replays `entries`, oldest first, from no record; "" when every entry's
// change, made again, leaves the state it says, each entry found the state
// the one before left (but where it says it found it changed), and the last
// leaves `file`, the bytes of PASS.DAT.  Otherwise what differs first.  A
// copy's entry holds no record: the records it stored are the one list of
// `copied` that leaves the state it says.
inline std::string check(const std::vector<store::JournalEntry>& entries, const std::string& file,
                         const std::vector<std::vector<store::Passenger>>& copied = {}) {
    std::vector<store::Passenger> rs;
    std::string state; // the bytes the last entry left
    for (const store::JournalEntry& e : entries) {
        const std::string at = "entry " + std::to_string(e.seq) + ": ";
        if (!e.has_data)
            return at + "no state of the passenger file";
        if (!e.found_changed && (e.before_size != state.size() ||
                                 e.before_crc != fio::crc32c(state.data(), state.size())))
            return at + "found the file otherwise than the entry before left it";
        bool same = true;
        switch (e.operation) {
        case store::Operation::BOOK:
        case store::Operation::IMPORT:
            rs.insert(rs.end(), e.added.begin(), e.added.end());
            break;
        case store::Operation::CANCEL:
            same = drop_records(rs, e.removed, [&e](const store::Passenger& r) {
                return std::find(e.tickets.begin(), e.tickets.end(), tno_of(r)) != e.tickets.end();
            });
            break;
        case store::Operation::DELETE_FLIGHT:
            same = drop_records(rs, e.removed,
                                [&e](const store::Passenger& r) { return sno_of(r) == e.sno; });
            break;
        case store::Operation::UNDO:
            if (!e.removed.empty())
                same = drop_records(rs, e.removed, [&e](const store::Passenger& r) {
                    return tno_of(r) == tno_of(e.removed.front());
                });
            rs.insert(rs.end(), e.added.begin(), e.added.end());
            break;
        case store::Operation::COPY:
            for (const std::vector<store::Passenger>& c : copied) {
                const std::string b = bytes_of(c);
                if (!c.empty() && b.size() == e.data_size &&
                    fio::crc32c(b.data(), b.size()) == e.data_crc)
                    rs = c;
            }
            break;
        case store::Operation::FIRST_FLIGHTS:
        case store::Operation::PRUNE:
            break;
        }
        if (!same)
            return at + "removed other records than the entry holds";
        state = bytes_of(rs);
        if (e.data_size != state.size() || e.data_crc != fio::crc32c(state.data(), state.size()))
            return at + "its change made again does not leave the state it says";
    }
    if (state != file)
        return "PASS.DAT (" + std::to_string(file.size()) +
               " bytes) is not what the journal leaves (" + std::to_string(state.size()) +
               " bytes)";
    return "";
}

} // namespace replay
