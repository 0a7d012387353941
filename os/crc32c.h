// The checksum of the journal's frames and of the data a journal entry
// vouches for: CRC-32C (Castagnoli, reflected polynomial 0x82F63B78, initial
// value and final xor 0xFFFFFFFF), the checksum of "123456789" being
// 0xE3069283.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fio {

// The checksum of `n` bytes at `data`.
std::uint32_t crc32c(const void* data, std::size_t n);
// Carries on a checksum over more bytes: crc32c(a + b) is
// crc32c_more(crc32c(a), b).  crc32c_more(0, ...) starts afresh.
std::uint32_t crc32c_more(std::uint32_t crc, const void* data, std::size_t n);

} // namespace fio
