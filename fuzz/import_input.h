// The input of the import's fuzz targets: a pattern byte for the pieces the
// bytes are fed in and the encoding they are read in (UTF-8 by default, or
// as --encoding names one), a byte for the data the rows meet (how many
// flights the flight file has, a flight nearly full, ticket numbers nearly
// used up, the input read again and again), then the bytes.
#pragma once

#include "records/encoding.h"
#include "records/rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fuzz {

// Pieces of 1 to 2^k bytes, k from the pattern's low bits.
class Pieces {
  public:
    explicit Pieces(std::uint8_t pattern) : pattern_(pattern) {}
    std::size_t next(std::size_t left) {
        step_ = step_ * 1103515245u + 12345u + pattern_;
        const std::size_t most = std::size_t(1) << (pattern_ & 7);
        const std::size_t n = 1 + (step_ >> 16) % most;
        return std::min(n, left);
    }

  private:
    std::uint8_t pattern_;
    std::uint32_t step_ = 1;
};

// The encoding of the input, from the pattern byte: mostly the default.
inline std::string encoding_of(std::uint8_t pattern) {
    static const char* const names[8] = {"",           "",      "",        "", "windows-1252",
                                         "iso-8859-1", "cp437", "UTF-16LE"};
    return names[(pattern >> 3) & 7];
}

// Loads the converters' tables, which the C library loads once and keeps,
// so that no input pays for them or counts them as its memory.
inline void load_converters() {
    static const bool loaded = [] {
        for (std::uint8_t k = 0; k < 8; ++k)
            rec::Decoder(encoding_of(static_cast<std::uint8_t>(k << 3)), [](unsigned long, int) {});
        return true;
    }();
    (void)loaded;
}

// The data the rows meet: flights, and the records already in the file.
struct Data {
    std::size_t flights;
    std::vector<PASSANGER> file;
};

inline Data make_data(std::uint8_t setup) {
    Data d;
    d.flights = setup % (FLIGHTS + 1);
    PASSANGER p;
    p.Class = 'E';
    p.name[0] = p.address[0] = 'A';
    p.sex = 'M';
    p.age = 30;
    if (setup & 0x10) { // flight 1 with one seat left
        for (int i = 1; i < rules::SEATS_PER_FLIGHT; ++i) {
            p.slno = 1;
            p.ticketno = static_cast<std::int16_t>(i);
            d.file.push_back(p);
        }
    }
    if (setup & 0x20) { // numbers up to 32765 taken, the last record's 32765
        p.slno = 2;
        p.ticketno = rules::LAST_TICKET - 2;
        d.file.push_back(p);
    }
    return d;
}

// The data of a setup byte, made once for each and kept.
inline const Data& data_of(std::uint8_t setup) {
    static std::unique_ptr<Data> made[256];
    std::unique_ptr<Data>& d = made[setup];
    if (!d)
        d.reset(new Data(make_data(setup)));
    return *d;
}

} // namespace fuzz
