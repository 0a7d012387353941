// The flight file over arbitrary bytes.  Input: a pattern byte for the file
// calls, a Sno byte (signed: 0, negatives and numbers past the file come),
// then TICKET.DAT.
//
// The walk to a Sno finds exactly that whole record, or leaves the last whole
// record (or the object as it was) when there is none; a trailing piece is
// no record.  The flight list shows at most the fifteen rows inside its frame
// and leaves the last record in the object.  An existing flight file is never
// written.
#include "console/headless.h"
#include "fuzz/fuzz_support.h"
#include "screens/lists.h"
#include "ticket/ticket.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t N = FLIGHT_SIZE;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    fuzz::enter_scratch_folder();
    const auto sno = static_cast<std::int16_t>(static_cast<std::int8_t>(data[1]));
    const std::string file(reinterpret_cast<const char*>(data + 2), size - 2);
    std::vector<std::string> recs;
    for (std::size_t off = 0; off + N <= file.size(); off += N)
        recs.push_back(file.substr(off, N));

    fuzz::PiecemealSys sys(data[0]);
    UseSys use(&sys);
    write_file(FLIGHT_FILE, file);
    const TICKET before = filled<TICKET>(0x5A);
    const std::string last = recs.empty() ? bytes_of(before) : recs.back();

    {
        TICKET t = before;
        const bool there = sno >= 1 && static_cast<std::size_t>(sno) <= recs.size();
        FUZZ_CHECK(t.FLIGHT(sno) == there);
        FUZZ_CHECK(bytes_of(t) == (there ? recs[static_cast<std::size_t>(sno) - 1] : last));
        TICKET u = before;
        FUZZ_CHECK(u.FLIGHTNO(sno) == u.fltno);
        FUZZ_CHECK(bytes_of(u) == bytes_of(t));
    }

    {
        con::Headless keys;
        TICKET t = before;
        ENQUIRY(t);
        FUZZ_CHECK(bytes_of(t) == last);
        const con::Model& m = con::model();
        FUZZ_CHECK(m.x >= 1 && m.x <= con::WIDTH && m.y >= 1 && m.y <= con::HEIGHT);
        FUZZ_CHECK(m.attr == 7);
        // Rows 7 to 21 hold the first fifteen flights, numbered; the frame's
        // lower line and the rows below it are untouched.
        const std::size_t shown = recs.size() < 15 ? recs.size() : 15;
        for (std::size_t i = 0; i < shown; ++i) {
            const std::string number = std::to_string(i + 1);
            FUZZ_CHECK(con::row_text(static_cast<int>(7 + i)).compare(3, number.size(), number) ==
                       0);
        }
        for (int r = static_cast<int>(7 + shown); r <= 21; ++r)
            FUZZ_CHECK(con::row_text(r).substr(1, 78) == std::string(78, ' '));
        FUZZ_CHECK(con::row_text(22) == "\xB3" + std::string(78, '\xC4') + "\xB3");
        FUZZ_CHECK(con::row_text(25) == std::string(80, ' '));
    }

    {
        TICKET t = before;
        t.ADDITION();
        FUZZ_CHECK(read_file(FLIGHT_FILE) == file);
        FUZZ_CHECK(!file_exists("TICKET.DAT.new"));
    }
    return 0;
}
