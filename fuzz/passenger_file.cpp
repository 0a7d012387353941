// The passenger file over arbitrary bytes.  Input: a pattern byte for the
// file calls (pieces, interruptions), a flight Sno byte, then PASS.DAT.
//
// The scans see exactly the whole records and leave a trailing piece over
// the first bytes of the object; a rewrite that drops nothing writes back the
// whole records byte for byte (and so does temp.dat); a deletion of a flight
// drops exactly its records; an append lands on a record boundary.
#include "passanger.h"
#include "support.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::size_t N = PASSENGER_SIZE;

struct Rec {
    std::string bytes;
    std::int16_t slno, ticketno;
};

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
        recs.push_back({file.substr(off, N), fuzz::le16(r + 64), fuzz::le16(r + 68)});
    }
    const std::string whole = file.substr(0, recs.size() * N);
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
        FUZZ_CHECK(p.FOUND(pick.ticketno) == 1);
        for (const Rec& r : recs)
            if (r.ticketno == pick.ticketno) {
                FUZZ_CHECK(bytes_of(p) == r.bytes);
                break;
            }
        PASSANGER q = before;
        FUZZ_CHECK(q.FOUND(unused) == 0);
        FUZZ_CHECK(bytes_of(q) == after_scan(recs, tail, bytes_of(before)));
    }
    FUZZ_CHECK(read_file(PASSENGER_FILE) == file); // scans only read

    // A rewrite that drops nothing writes the whole records back.
    {
        PASSANGER p = before;
        FUZZ_CHECK(p.DELETE_TICKET(unused) == 0);
        FUZZ_CHECK(read_file(PASSENGER_FILE) == whole);
        FUZZ_CHECK(read_file(SCRATCH_FILE) == whole);
        FUZZ_CHECK(!file_exists("PASS.DAT.new"));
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
                kept += r.bytes;
        }
        PASSANGER p = before;
        FUZZ_CHECK(p.DELETE_FLIGHT(sno) == (any ? 1 : 0));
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
