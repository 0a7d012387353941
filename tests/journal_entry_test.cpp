// A journal entry's bytes: every entry reads back as itself, the layout is
// the one written down, and anything that is not an entry's encoding is
// refused.
#include "store/journal.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using store::JournalEntry;
using store::Operation;

// Neighbouring bytes differ by one, so a record read back shifted or cut short does not compare
// equal. Over 70 bytes a first byte of 'a' runs from 0x61 to 0xA6, past the ASCII range.
template <class R> R record_of(char first) {
    R r;
    for (std::size_t i = 0; i < sizeof r.bytes; ++i)
        r.bytes[i] = static_cast<char>(first + static_cast<char>(i));
    return r;
}

// Every field of the entry, through its encoding and each field beside it.
void expect_same(const JournalEntry& a, const JournalEntry& b) {
    EXPECT_EQ(a.seq, b.seq);
    EXPECT_EQ(a.time_us, b.time_us);
    EXPECT_EQ(a.operation, b.operation);
    EXPECT_EQ(a.who.user, b.who.user);
    EXPECT_EQ(a.who.host, b.who.host);
    EXPECT_EQ(a.who.terminal, b.who.terminal);
    EXPECT_EQ(a.who.role, b.who.role);
    EXPECT_EQ(a.who.client, b.who.client);
    EXPECT_EQ(a.who.agent, b.who.agent);
    EXPECT_EQ(a.program, b.program);
    EXPECT_EQ(a.command, b.command);
    EXPECT_EQ(a.sno, b.sno);
    EXPECT_EQ(a.refers, b.refers);
    EXPECT_EQ(a.tickets, b.tickets);
    EXPECT_EQ(a.has_data, b.has_data);
    EXPECT_EQ(a.before_size, b.before_size);
    EXPECT_EQ(a.before_crc, b.before_crc);
    EXPECT_EQ(a.data_size, b.data_size);
    EXPECT_EQ(a.data_crc, b.data_crc);
    EXPECT_EQ(a.found_changed, b.found_changed);
    // The four record lists have no line above. Comparing the encodings brings them in, so a
    // change in a list shows as a difference of bytes.
    EXPECT_EQ(store::encode(a), store::encode(b));
}

// An entry with every field set, records and odd bytes in its texts.
JournalEntry full_entry() {
    JournalEntry e;
    e.seq = 0x0102030405060708u;
    e.time_us = -1;
    e.operation = Operation::DELETE_FLIGHT;
    e.who = {"asha", "counter-3", "/dev/pts/4", "clerk", "[local]", "A7"};
    e.program = "airticket";
    // The length is given because a plain literal would end at its zero byte: six letters, the
    // zero, 0xFF and 0x80 make nine.
    e.command = std::string("delete\0\xff\x80", 9);
    e.sno = -32768;
    e.refers = ~std::uint64_t{0};
    e.tickets = {1, 32767, -1};
    e.added = {record_of<store::Passenger>('a')};
    e.removed = {record_of<store::Passenger>('\x80'), record_of<store::Passenger>('\0')};
    e.flights_added = {record_of<store::Flight>('F')};
    e.flights_removed = {record_of<store::Flight>('G'), record_of<store::Flight>('H')};
    e.has_data = true;
    // Both sizes need more than 32 bits, so a size cut to four bytes would not read back. They
    // differ by 70, one passenger record, as one added and two removed would leave it.
    e.before_size = 0xFFFFFFFFFFu + 70;
    e.before_crc = 0x01020304u;
    e.data_size = 0xFFFFFFFFFFu;
    e.data_crc = 0xE3069283u;
    e.found_changed = true;
    return e;
}

TEST(JournalEntry, ReadsBackAsItself) {
    struct Case {
        const char* name;
        JournalEntry entry;
    };
    JournalEntry bare;
    JournalEntry booking;
    booking.seq = 1;
    booking.time_us = 1798761600000000; // 2027-01-01 00:00 UTC
    booking.who.user = "bob";
    booking.sno = 3;
    booking.tickets = {412};
    booking.added = {record_of<store::Passenger>('A')};
    JournalEntry undo;
    undo.operation = Operation::UNDO;
    undo.refers = 17;
    undo.has_data = true;
    JournalEntry prune;
    prune.operation = Operation::PRUNE;
    prune.refers = 100;
    const Case cases[] = {
        {"bare", bare},   {"booking", booking},   {"undo", undo},
        {"prune", prune}, {"full", full_entry()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = store::encode(c.entry);
        JournalEntry back;
        back.removed = {record_of<store::Passenger>('z')}; // overwritten whole
        ASSERT_TRUE(store::decode(bytes.data(), bytes.size(), back));
        expect_same(c.entry, back);
        // The sizes are asserted before the loops index both lists by the same i.
        ASSERT_EQ(back.added.size(), c.entry.added.size());
        ASSERT_EQ(back.removed.size(), c.entry.removed.size());
        for (std::size_t i = 0; i < back.removed.size(); ++i)
            EXPECT_EQ(0, std::memcmp(back.removed[i].bytes, c.entry.removed[i].bytes, 70));
        ASSERT_EQ(back.flights_removed.size(), c.entry.flights_removed.size());
        for (std::size_t i = 0; i < back.flights_removed.size(); ++i)
            EXPECT_EQ(0, std::memcmp(back.flights_removed[i].bytes,
                                     c.entry.flights_removed[i].bytes, 44));
    }
}

TEST(JournalEntry, EveryOperationReadsBack) {
    // These are the two ends of the accepted range; the refusals below try 0 and 9, the values
    // just outside it.
    for (int op = 1; op <= 8; ++op) {
        JournalEntry e;
        e.operation = static_cast<Operation>(op);
        const std::string bytes = store::encode(e);
        JournalEntry back;
        ASSERT_TRUE(store::decode(bytes.data(), bytes.size(), back)) << op;
        EXPECT_EQ(back.operation, e.operation);
    }
}

// The layout byte for byte: little-endian numbers, lengths before texts
// and lists.
TEST(JournalEntry, LayoutIsTheOneWrittenDown) {
    JournalEntry e;
    e.seq = 0x0102;
    e.time_us = 0x03;
    e.operation = Operation::CANCEL;
    e.who.agent = "A7";
    e.sno = -2;
    e.refers = 5;
    e.tickets = {0x0190};
    e.has_data = true;
    e.before_size = 140;
    e.before_crc = 0x55667788u;
    e.data_size = 70;
    e.data_crc = 0x11223344u;
    e.found_changed = true;
    const std::string z4(4, '\0');
    // In order: version 1, seq, time_us, operation 2, five empty texts from user to client, the
    // agent with its length, empty program and command, sno -2 as FE FF, refers, one ticket 0x0190
    // as 90 01, four empty record lists, the data flag, then size and checksum before (140 is
    // 0x8C) and after (70 is 0x46), and the found flag. Pieces holding zero bytes carry their
    // length, or they would end at the first zero.
    const std::string expected = std::string("\x01", 1) + std::string("\x02\x01\0\0\0\0\0\0", 8) +
                                 std::string("\x03\0\0\0\0\0\0\0", 8) + "\x02" + z4 + z4 + z4 + z4 +
                                 z4 + std::string("\x02\0\0\0", 4) + "A7" + z4 + z4 + "\xfe\xff" +
                                 std::string("\x05\0\0\0\0\0\0\0", 8) +
                                 std::string("\x01\0\0\0", 4) + std::string("\x90\x01", 2) + z4 +
                                 z4 + z4 + z4 + "\x01" + std::string("\x8c\0\0\0\0\0\0\0", 8) +
                                 "\x88\x77\x66\x55" + std::string("\x46\0\0\0\0\0\0\0", 8) +
                                 "\x44\x33\x22\x11" + "\x01";
    EXPECT_EQ(store::encode(e), expected);
}

// Replaces `n` bytes at `at`.
std::string with(std::string s, std::size_t at, const std::string& bytes) {
    // As many bytes go out as come in, so every later offset stays put. The run must end within
    // the string, since replace would otherwise lengthen it.
    return s.replace(at, bytes.size(), bytes);
}

TEST(JournalEntry, RefusesWhatIsNotAnEntry) {
    JournalEntry bare;
    const std::string b = store::encode(bare); // no texts, no lists, has_data 0
    const std::string full = store::encode(full_entry());
    // Where the fields of a bare entry stand.
    const std::size_t op = 17, user = 18, tickets = 18 + 8 * 4 + 2 + 8, added = tickets + 4,
                      flag = added + 16;
    // One version byte and two 8-byte numbers put the operation at 17. Eight empty texts of 4
    // bytes, 2 for sno and 8 for refers put tickets at 60, the record counts from 64 and the flag
    // at 80, 81 bytes in all. If the layout moves, the test stops here instead of patching the
    // wrong bytes.
    ASSERT_EQ(b.size(), flag + 1);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A one-byte patch changes the lowest byte of a count, so 0 becomes 1. A user text of length 1
    // takes a byte of the next length, everything slides by one, and the flag is missing at the
    // end. One ticket takes 2 bytes and leaves 15 for the four counts, which need 16. One record
    // needs 70 bytes where 13 are left.
    const Case cases[] = {
        {"nothing", ""},
        {"version 0", with(b, 0, std::string(1, '\0'))},
        {"version 2", with(b, 0, "\x02")},
        {"operation 0", with(b, op, std::string(1, '\0'))},
        {"operation 9", with(b, op, "\x09")},
        {"a text past the end", with(b, user, "\x01")},
        {"a text of 4 GiB", with(b, user, "\xff\xff\xff\xff")},
        {"tickets past the end", with(b, tickets, "\x01")},
        {"records past the end", with(b, added, "\x01")},
        {"2^32-1 records", with(b, added, "\xff\xff\xff\xff")},
        {"flag 2", with(b, flag, "\x02")},
        {"flag 1 without the data", with(b, flag, "\x01")},
        {"a byte left over", b + '\0'},
        {"a byte left over a full entry", full + '\0'},
        {"found flag 2", with(full, full.size() - 1, "\x02")},
    };
    for (const Case& c : cases) {
        JournalEntry out;
        EXPECT_FALSE(store::decode(c.bytes.data(), c.bytes.size(), out)) << c.name;
    }
    // Cut anywhere before its end, the full entry is refused.
    for (std::size_t n = 0; n < full.size(); ++n) {
        // The buffer still holds the whole entry and just the length given is short, so a decoder
        // that read beyond n would find good bytes and accept the entry.
        JournalEntry out;
        EXPECT_FALSE(store::decode(full.data(), n, out)) << "cut at " << n;
    }
}

} // namespace
