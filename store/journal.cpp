/*
 * Turns journal entries into bytes and back, holds the one origin of this process's changes, and
 * renumbers entries that join another journal. encode() writes through Out and decode() takes
 * through In, field by field in the same order, so a field added or moved in one must be matched
 * in the other. Counts and lengths go before their contents, which lets In compare them with the
 * bytes left before it makes room for anything.
 */
#include "store/journal.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <pwd.h>
#include <unistd.h>

namespace store {

namespace {
// Built on first use, so it is ready even for a caller that runs during static initialisation.
// origin() returns a reference to this same object, so a later set_command() shows through it.
Origin& the_origin() {
    static Origin o;
    return o;
}
// The longest text of who a change is from that an entry keeps.
constexpr std::size_t WHO_MAX = 64;
// Counts bytes: a text of 70 bytes keeps its first 64.
std::string cut(std::string t) {
    if (t.size() > WHO_MAX)
        t.resize(WHO_MAX);
    return t;
}
} // namespace

const Origin& origin() { return the_origin(); }
// Replaces the command too, so a set_command() made earlier is lost.
void set_origin(Origin o) { the_origin() = std::move(o); }
void set_command(std::string command) { the_origin().command = std::move(command); }

Origin local_origin(const char* program) {
    Origin o;
    o.program = program;
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    // getpwuid_r also returns 0 when the user has no entry, leaving `found` null, so both are
    // tested; the numeric id then serves as the name. The name found lies in `buf`, which ends
    // with this function, hence the copy.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found)
        o.who.user = cut(found->pw_name);
    else
        o.who.user = std::to_string(geteuid());
    char host[256] = {};
    // The last byte is held back from the call, so a host name that fills the rest still ends in a
    // zero.
    if (gethostname(host, sizeof host - 1) == 0)
        o.who.host = cut(host);
    // With input redirected from a file, descriptor 1 may still name the terminal; when neither
    // does, the text stays empty.
    for (int fd : {0, 1}) {
        char tty[256] = {};
        if (ttyname_r(fd, tty, sizeof tty) == 0) {
            o.who.terminal = cut(tty);
            break;
        }
    }
    if (const char* agent = std::getenv("AIRTICKET_AGENT"))
        o.who.agent = cut(agent);
    return o;
}

// Works in two passes, so that every new number is known before a `refers` is looked up. With
// `last` 10, entries 3 and 5 become 11 and 12; if 5 is an UNDO of 3, its `refers` becomes 11, and
// if it named 2, which is not in the list, 0.
std::uint64_t renumber(std::vector<JournalEntry>& entries, std::uint64_t last) {
    std::map<std::uint64_t, std::uint64_t> given; // old number -> new
    for (JournalEntry& e : entries) {
        given[e.seq] = ++last;
        e.seq = last;
    }
    for (JournalEntry& e : entries)
        if (e.operation == Operation::UNDO || e.operation == Operation::PRUNE ||
            e.operation == Operation::COPY) {
            const auto it = given.find(e.refers);
            e.refers = it == given.end() ? 0 : it->second;
        }
    return last;
}

// Relies on the values running without a gap from BOOK to PRUNE. An operation added after PRUNE
// needs the upper bound moved, or decode() refuses its entries.
bool is_operation(std::uint8_t value) {
    return value >= static_cast<std::uint8_t>(Operation::BOOK) &&
           value <= static_cast<std::uint8_t>(Operation::PRUNE);
}

namespace {

// Appends little-endian numbers, texts and lists to an encoding.
class Out {
  public:
    explicit Out(std::string& s) : s_(s) {}
    void u8(std::uint8_t v) { s_.push_back(static_cast<char>(v)); }
    void u16(std::uint16_t v) { le(v, 2); }
    void u32(std::uint32_t v) { le(v, 4); }
    void u64(std::uint64_t v) { le(v, 8); }
    void bytes(const void* p, std::size_t n) { s_.append(static_cast<const char*>(p), n); }
    void text(const std::string& t) {
        u32(static_cast<std::uint32_t>(t.size()));
        bytes(t.data(), t.size());
    }
    // Only the count precedes the raw bytes; the record type fixes the size of each.
    template <class R> void records(const std::vector<R>& rs) {
        u32(static_cast<std::uint32_t>(rs.size()));
        for (const R& r : rs)
            bytes(r.bytes, sizeof r.bytes);
    }

  private:
    // Shifting puts the lowest byte first whatever the machine's own order: 0x0102 in two bytes
    // becomes 02 01.
    void le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            s_.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
    }
    std::string& s_;
};

// Takes little-endian numbers, texts and lists from an encoding; every
// take fails once one would read past the end.
class In {
  public:
    // Borrows the bytes, which must outlive this object. They are read as unsigned so that one of
    // 0x80 or more is not sign-extended when le() widens it.
    In(const char* p, std::size_t n) : p_(reinterpret_cast<const unsigned char*>(p)), left_(n) {}
    // The comma expression assigns and then yields true, so `v` is written only after a successful
    // take.
    bool u8(std::uint8_t& v) {
        std::uint64_t x;
        return le(x, 1) && (v = static_cast<std::uint8_t>(x), true);
    }
    bool u16(std::uint16_t& v) {
        std::uint64_t x;
        return le(x, 2) && (v = static_cast<std::uint16_t>(x), true);
    }
    bool u32(std::uint32_t& v) {
        std::uint64_t x;
        return le(x, 4) && (v = static_cast<std::uint32_t>(x), true);
    }
    bool u64(std::uint64_t& v) { return le(v, 8); }
    bool text(std::string& t) {
        std::uint32_t n;
        if (!u32(n) || n > left_)
            return false;
        t.assign(reinterpret_cast<const char*>(p_), n);
        skip(n);
        return true;
    }
    template <class R> bool records(std::vector<R>& rs) {
        std::uint32_t n;
        // Dividing the bytes left avoids a product that could overflow, and refuses a bad count
        // before the resize. With 150 bytes left, two 70-byte records pass and three do not.
        if (!u32(n) || n > left_ / sizeof(R))
            return false;
        rs.resize(n);
        for (R& r : rs) {
            std::memcpy(r.bytes, p_, sizeof r.bytes);
            skip(sizeof r.bytes);
        }
        return true;
    }
    bool numbers(std::vector<std::int16_t>& v) {
        std::uint32_t n;
        if (!u32(n) || n > left_ / 2)
            return false;
        v.resize(n);
        for (std::int16_t& x : v) {
            std::uint64_t u = 0;
            le(u, 2); // within the bound checked above
            x = static_cast<std::int16_t>(static_cast<std::uint16_t>(u));
        }
        return true;
    }
    bool at_end() const { return left_ == 0; }

  private:
    // A failed take changes neither `v` nor the position. Each byte is widened to 64 bits before
    // its shift, which reaches 56 bits for the last byte of a u64.
    bool le(std::uint64_t& v, std::size_t n) {
        if (n > left_)
            return false;
        v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v |= std::uint64_t{p_[i]} << (8 * i);
        skip(n);
        return true;
    }
    void skip(std::size_t n) {
        p_ += n;
        left_ -= n;
    }
    const unsigned char* p_;
    std::size_t left_;
};

} // namespace

std::string encode(const JournalEntry& e) {
    std::string s;
    Out out(s);
    out.u8(JOURNAL_VERSION);
    out.u64(e.seq);
    out.u64(static_cast<std::uint64_t>(e.time_us));
    out.u8(static_cast<std::uint8_t>(e.operation));
    for (const std::string* t : {&e.who.user, &e.who.host, &e.who.terminal, &e.who.role,
                                 &e.who.client, &e.who.agent, &e.program, &e.command})
        out.text(*t);
    // The cast keeps the bit pattern, so a negative number survives: -1 is stored as FF FF and
    // decode() casts it back to -1.
    out.u16(static_cast<std::uint16_t>(e.sno));
    out.u64(e.refers);
    out.u32(static_cast<std::uint32_t>(e.tickets.size()));
    for (std::int16_t t : e.tickets)
        out.u16(static_cast<std::uint16_t>(t));
    out.records(e.added);
    out.records(e.removed);
    out.records(e.flights_added);
    out.records(e.flights_removed);
    // Without data the entry ends at this flag, and the values behind it, `found_changed`
    // included, are not kept.
    out.u8(e.has_data ? 1 : 0);
    if (e.has_data) {
        out.u64(e.before_size);
        out.u32(e.before_crc);
        out.u64(e.data_size);
        out.u32(e.data_crc);
        out.u8(e.found_changed ? 1 : 0);
    }
    return s;
}

bool decode(const char* data, std::size_t n, JournalEntry& out) {
    In in(data, n);
    std::uint8_t version, operation, has_data;
    std::uint64_t time;
    std::uint16_t sno;
    // The takes run left to right and stop at the first failure. The version comes first, so
    // another layout is refused before more of it is read.
    if (!in.u8(version) || version != JOURNAL_VERSION || !in.u64(out.seq) || !in.u64(time) ||
        !in.u8(operation) || !is_operation(operation))
        return false;
    out.time_us = static_cast<std::int64_t>(time);
    out.operation = static_cast<Operation>(operation);
    for (std::string* t : {&out.who.user, &out.who.host, &out.who.terminal, &out.who.role,
                           &out.who.client, &out.who.agent, &out.program, &out.command})
        if (!in.text(*t))
            return false;
    if (!in.u16(sno) || !in.u64(out.refers) || !in.numbers(out.tickets) || !in.records(out.added) ||
        !in.records(out.removed) || !in.records(out.flights_added) ||
        !in.records(out.flights_removed) || !in.u8(has_data) || has_data > 1)
        return false;
    out.sno = static_cast<std::int16_t>(sno);
    out.has_data = has_data == 1;
    // `out` may still hold an earlier entry's values, and an entry without data brings none to
    // replace them.
    out.before_size = out.data_size = 0;
    out.before_crc = out.data_crc = 0;
    std::uint8_t found = 0;
    if (out.has_data &&
        (!in.u64(out.before_size) || !in.u32(out.before_crc) || !in.u64(out.data_size) ||
         !in.u32(out.data_crc) || !in.u8(found) || found > 1))
        return false;
    out.found_changed = found == 1;
    return in.at_end();
}

} // namespace store
