#include "os/crc32c.h"

#include <array>
#include <cstring>
#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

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

#if defined(__x86_64__)
constexpr std::uint32_t POLY = 0x82F63B78u;

// a * b modulo the polynomial, both reflected.
std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
    std::uint32_t m = 1u << 31, p = 0;
    for (;;) {
        if (a & m) {
            p ^= b;
            if ((a & (m - 1)) == 0)
                break;
        }
        m >>= 1;
        b = (b & 1) ? (b >> 1) ^ POLY : b >> 1;
    }
    return p;
}

// x to the power 8n modulo the polynomial: what moves a checksum past n
// bytes of zeros.
std::uint32_t past_bytes(std::size_t n) {
    std::uint32_t square = 1u << 30; // x^1, then x^2, x^4 ...
    std::uint32_t p = 1u << 31;      // x^0
    for (std::size_t bits = n * 8; bits != 0; bits >>= 1) {
        if (bits & 1)
            p = multiply(square, p);
        square = multiply(square, square);
    }
    return p;
}

// The processor's own instruction for this very checksum (SSE 4.2), eight
// bytes a step, on three parts of a long run at once (the instruction takes
// three steps to give its result but starts one every step), the three
// joined after: the passenger file is summed on every change.
constexpr std::size_t PART = 8192;

__attribute__((target("sse4.2"))) std::uint32_t
by_instruction(std::uint32_t r, const unsigned char* p, std::size_t n) {
    static const std::uint32_t past_part = past_bytes(PART);
    for (; n >= 3 * PART; p += 3 * PART, n -= 3 * PART) {
        std::uint64_t a = r, b = 0xFFFFFFFFu, c = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < PART; i += 8) {
            std::uint64_t va, vb, vc;
            std::memcpy(&va, p + i, 8);
            std::memcpy(&vb, p + PART + i, 8);
            std::memcpy(&vc, p + 2 * PART + i, 8);
            a = _mm_crc32_u64(a, va);
            b = _mm_crc32_u64(b, vb);
            c = _mm_crc32_u64(c, vc);
        }
        // The checksums of the parts, each as a checksum of its own, joined.
        const std::uint32_t ab =
            multiply(past_part, ~static_cast<std::uint32_t>(a)) ^ ~static_cast<std::uint32_t>(b);
        r = ~(multiply(past_part, ab) ^ ~static_cast<std::uint32_t>(c));
    }
    std::uint64_t r64 = r;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        r64 = _mm_crc32_u64(r64, v);
    }
    r = static_cast<std::uint32_t>(r64);
    for (; n > 0; ++p, --n)
        r = _mm_crc32_u8(r, *p);
    return r;
}

bool has_instruction() {
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif

} // namespace

std::uint32_t crc32c_more(std::uint32_t crc, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t r = ~crc;
#if defined(__x86_64__)
    if (has_instruction())
        return ~by_instruction(r, p, n);
#endif
    static const std::array<std::uint32_t, 256> table = make_table();
    for (std::size_t i = 0; i < n; ++i)
        r = table[(r ^ p[i]) & 0xFFu] ^ (r >> 8);
    return ~r;
}

std::uint32_t crc32c(const void* data, std::size_t n) { return crc32c_more(0, data, n); }

} // namespace fio
