// The memory of an import over arbitrary bytes, the input as import_rows
// takes it (fuzz/import_input.h): the bytes are decoded and read as the
// import reads them, in pieces, through its row checks, and read again and
// again up to some 256 kB when the data byte says so.  An import never holds
// more than a bounded amount besides the records it will store, however
// long its input, and reading on holds no more than reading began with.
// Its own target, as reading the input over and over costs far more than
// the checks of the rows in import_rows.
#include "fuzz/fuzz_support.h"
#include "fuzz/import_input.h"
#include "records/csv.h"
#include "records/encoding.h"
#include "records/rows.h"

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// An import of the input read `times` over: what it holds at most besides
// the records it keeps, while it reads the first half of the times and
// while it reads the rest, with the reading stopped where the import stops.
struct Held {
    std::size_t first = 0, rest = 0;
};

Held held_by_import(const std::string& bytes, const std::string& encoding, std::size_t times,
                    const fuzz::Data& d, fuzz::Pieces& pieces) {
    const std::size_t base = __sanitizer_get_current_allocated_bytes();
    Held held;
    std::size_t* most = &held.first;
    {
        rec::Decoder decoder(encoding, [](unsigned long, int) {});
        std::string text;
        rec::RowCheck check(d.flights);
        rec::Places places(d.flights);
        for (const PASSANGER& p : d.file)
            places.count(p);
        std::vector<PASSANGER> records;
        std::vector<unsigned long> lines;
        std::vector<std::string> reasons;
        bool header_seen = false, header_ok = false;
        unsigned long failed = 0;
        auto measure = [&]() {
            const std::size_t now = __sanitizer_get_current_allocated_bytes();
            const std::size_t kept =
                records.capacity() * sizeof(PASSANGER) + lines.capacity() * sizeof(unsigned long);
            if (now > base + kept)
                *most = std::max(*most, now - base - kept);
        };
        rec::CsvReader* self = nullptr;
        rec::CsvReader reader([&](const rec::CsvRow& row) {
            measure();
            reasons.clear();
            if (!header_seen) {
                header_seen = true;
                header_ok = check.header(row, reasons);
                return;
            }
            if (!header_ok)
                return;
            PASSANGER p;
            check.row(row, p, places, reasons);
            if (!reasons.empty()) {
                records = std::vector<PASSANGER>();
                lines = std::vector<unsigned long>();
                if (++failed >= 100)
                    self->stop();
            } else if (failed == 0) {
                records.push_back(p);
                lines.push_back(row.line);
            }
        });
        self = &reader;
        for (std::size_t k = 0; k < times; ++k) {
            if (2 * k >= times)
                most = &held.rest;
            for (std::size_t at = 0; at < bytes.size();) {
                const std::size_t n = pieces.next(bytes.size() - at);
                decoder.feed(bytes.data() + at, n, text);
                reader.feed(text.data(), text.size());
                text.clear();
                at += n;
                measure();
                if ((header_seen && !header_ok) || reader.stopped())
                    break;
            }
            if ((header_seen && !header_ok) || reader.stopped())
                break;
        }
        decoder.end(text);
        reader.feed(text.data(), text.size());
        reader.end();
        most = &held.rest;
        measure();
    }
    return held;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t pattern = data[0], setup = data[1];
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string encoding = fuzz::encoding_of(pattern);
    fuzz::load_converters();
    const fuzz::Data& d = fuzz::data_of(setup);
    fuzz::Pieces pieces(pattern);

    // Read once, and (one input in four) read again and again up to some
    // 256 kB, an import holds no more than 128 rows' bytes (a row of a
    // thousand empty fields holds some 32 bytes a field), and reading on
    // holds no more than the first half of the reading held.
    const std::size_t times =
        (setup & 0xC0) == 0xC0 && !bytes.empty() ? 1 + (std::size_t(256) << 10) / bytes.size() : 1;
    const Held held = held_by_import(bytes, encoding, times, d, pieces);
    FUZZ_CHECK(held.first <= 128 * rec::MAX_ROW && held.rest <= 128 * rec::MAX_ROW);
    if (times > 1)
        FUZZ_CHECK(held.rest <= held.first + 4 * rec::MAX_ROW);
    return 0;
}
