#include "os/crc32c.h"

#include <array>

namespace fio {

namespace {

// The remainder of every byte value, one bit at a time.
std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1) ? (r >> 1) ^ 0x82F63B78u : r >> 1;
        table[i] = r;
    }
    return table;
}

} // namespace

std::uint32_t crc32c_more(std::uint32_t crc, const void* data, std::size_t n) {
    static const std::array<std::uint32_t, 256> table = make_table();
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t r = ~crc;
    for (std::size_t i = 0; i < n; ++i)
        r = table[(r ^ p[i]) & 0xFFu] ^ (r >> 8);
    return ~r;
}

std::uint32_t crc32c(const void* data, std::size_t n) { return crc32c_more(0, data, n); }

} // namespace fio
