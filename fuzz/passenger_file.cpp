// The passenger file over arbitrary bytes.  Input: a pattern byte for the
// file calls (pieces, interruptions), a flight Sno byte, then PASS.DAT.
//
// The scans see exactly the whole records and leave a trailing piece over
// the first bytes of the object; a rewrite that drops nothing writes back the
// whole records, each with zeros behind its texts' terminators and otherwise
// byte for byte (and so does temp.dat), and never the trailing piece; a
// deletion of a flight drops exactly its records; a cancellation of a shown
// ticket drops exactly that ticket's records while its first record is the
// one shown and changes nothing otherwise; an append lands on a record
// boundary.
#include "filestore/file_store.h"
#include "fuzz/fuzz_support.h"
#include "passanger/passanger.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::size_t N = PASSENGER_SIZE;

struct Rec {
    std::string bytes;
    std::string copied; // as a rewrite writes it
    std::int16_t slno, ticketno;
};

// Zeros behind a text field's terminator; a field without one stays.
void clear_spare(std::string& rec, std::size_t at, std::size_t size) {
    const std::size_t end = rec.find('\0', at);
    if (end < at + size)
        rec.replace(end, at + size - end, at + size - end, '\0');
}

std::string copied(std::string rec) {
    clear_spare(rec, 1, 26);
    clear_spare(rec, 27, 36);
    return rec;
}

// What the object holds after a scan to the end: the last record (or what
// it held before), with a trailing piece over its first bytes.
std::string after_scan(const std::vector<Rec>& recs, const std::string& tail,
                       const std::string& before) {
    std::string obj = recs.empty() ? before : recs.back().bytes;
    obj.replace(0, tail.size(), tail);
    return obj;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    fuzz::enter_scratch_folder();
    const std::uint8_t pattern = data[0];
    const auto sno = static_cast<std::int16_t>(static_cast<std::int8_t>(data[1]));
    const std::string file(reinterpret_cast<const char*>(data + 2), size - 2);

    std::vector<Rec> recs;
    for (std::size_t off = 0; off + N <= file.size(); off += N) {
        const auto* r = reinterpret_cast<const unsigned char*>(file.data() + off);
        recs.push_back({file.substr(off, N), copied(file.substr(off, N)), fuzz::le16(r + 64),
                        fuzz::le16(r + 68)});
    }
    const std::string whole = file.substr(0, recs.size() * N);
    std::string rewritten;
    for (const Rec& r : recs)
        rewritten += r.copied;
    const std::string tail = file.substr(whole.size());
    std::set<std::int16_t> numbers;
    for (const Rec& r : recs)
        numbers.insert(r.ticketno);
    std::int16_t unused = 0;
    while (numbers.count(unused))
        ++unused;

    fuzz::PiecemealSys sys(pattern);
    UseSys use(&sys);
    const PASSANGER before = filled<PASSANGER>(0xA5);

    // The reader itself: exactly the whole records, in order.
    write_file(PASSENGER_FILE, file);
    {
        fio::RecordReader reader(PASSENGER_FILE, N);
        PASSANGER p = before;
        std::size_t i = 0;
        while (reader.next(&p)) {
            FUZZ_CHECK(i < recs.size());
            FUZZ_CHECK(bytes_of(p) == recs[i].bytes);
            ++i;
        }
        FUZZ_CHECK(i == recs.size());
        FUZZ_CHECK(!reader.failed());
        FUZZ_CHECK(bytes_of(p) == after_scan(recs, tail, bytes_of(before)));
    }

    {
        PASSANGER p = before;
        FUZZ_CHECK(p.LAST_TICKETNO() == (recs.empty() ? 0 : recs.back().ticketno));
        FUZZ_CHECK(bytes_of(p) == after_scan(recs, tail, bytes_of(before)));
    }
    {
        PASSANGER p = before;
        std::int16_t seats = 0;
        for (const Rec& r : recs)
            seats += r.slno == sno;
        FUZZ_CHECK(p.SEATS(sno) == seats);
    }
    if (!recs.empty()) {
        // The first record of the ticket that the Sno byte picks.
        const Rec& pick = recs[static_cast<std::uint8_t>(data[1]) % recs.size()];
        PASSANGER p = before;
        FUZZ_CHECK(p.FOUND(pick.ticketno) == store::Store::Found::FOUND);
        for (const Rec& r : recs)
            if (r.ticketno == pick.ticketno) {
                FUZZ_CHECK(bytes_of(p) == r.bytes);
                break;
            }
        PASSANGER q = before;
        FUZZ_CHECK(q.FOUND(unused) == store::Store::Found::NONE);
        FUZZ_CHECK(bytes_of(q) == after_scan(recs, tail, bytes_of(before)));
    }
    FUZZ_CHECK(read_file(PASSENGER_FILE) == file); // scans only read

    // A rewrite that drops nothing writes the whole records back, the piece
    // gone, and leaves the last of them in the object.
    {
        PASSANGER p = before;
        FUZZ_CHECK(p.DELETE_TICKET(unused) == store::Store::Removed::NONE);
        FUZZ_CHECK(read_file(PASSENGER_FILE) == rewritten);
        FUZZ_CHECK(read_file(filestore::SCRATCH_FILE) == rewritten);
        FUZZ_CHECK(!file_exists("PASS.DAT.new"));
        if (!recs.empty())
            FUZZ_CHECK(bytes_of(p) == recs.back().copied);
    }

    // A cancellation of a shown ticket, over the file with its piece.
    if (!recs.empty()) {
        const Rec& pick = recs[static_cast<std::uint8_t>(data[1]) % recs.size()];
        PASSANGER shown;
        for (const Rec& r : recs)
            if (r.ticketno == pick.ticketno) {
                std::memcpy(static_cast<void*>(&shown), r.bytes.data(), N);
                break;
            }
        // Shown otherwise than it stands: nothing changes, the piece stays.
        PASSANGER other = shown;
        other.age = static_cast<std::int16_t>(other.age ^ 1);
        write_file(PASSENGER_FILE, file);
        PASSANGER p = before;
        FUZZ_CHECK(p.DELETE_SHOWN(pick.ticketno, other) == store::Store::Cancel::CHANGED);
        FUZZ_CHECK(read_file(PASSENGER_FILE) == file);
        // As shown: every record of the number goes.
        std::string kept;
        for (const Rec& r : recs)
            if (r.ticketno != pick.ticketno)
                kept += r.copied;
        FUZZ_CHECK(p.DELETE_SHOWN(pick.ticketno, shown) == store::Store::Cancel::REMOVED);
        FUZZ_CHECK(read_file(PASSENGER_FILE) == kept);
    }

    // Deleting a flight drops exactly its records, in order.
    write_file(PASSENGER_FILE, file);
    {
        std::string kept;
        bool any = false;
        for (const Rec& r : recs) {
            if (r.slno == sno)
                any = true;
            else
                kept += r.copied;
        }
        PASSANGER p = before;
        FUZZ_CHECK(p.DELETE_FLIGHT(sno) ==
                   (any ? store::Store::Removed::REMOVED : store::Store::Removed::NONE));
        FUZZ_CHECK(read_file(PASSENGER_FILE) == kept);
    }

    // An append lands on the record boundary, after every whole record.
    write_file(PASSENGER_FILE, file);
    {
        PASSANGER p = before;
        const std::string name(reinterpret_cast<const char*>(data), size < 40 ? size : 40);
        FUZZ_CHECK(p.ADD_RECORD(static_cast<std::int16_t>(unused + 1), sno, name.c_str(),
                                name.c_str(), sno, 'M', 'E'));
        FUZZ_CHECK(read_file(PASSENGER_FILE) == whole + bytes_of(p));
        FUZZ_CHECK(std::strlen(p.name) <= 25 && std::strlen(p.address) <= 35);
    }
    return 0;
}
