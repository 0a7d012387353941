// The records as a store holds them: their bytes, whatever they mean.
#pragma once

#include <cstddef>
#include <type_traits>

namespace store {

constexpr std::size_t FLIGHT_BYTES = 44;
constexpr std::size_t PASSENGER_BYTES = 70;

// Whether a record class is its bytes: a plain object of `bytes` bytes, on a
// machine whose integers are little-endian as the records' are.
template <class R> constexpr bool is_record_of(std::size_t bytes) {
    return std::is_standard_layout<R>::value && std::is_trivially_copyable<R>::value &&
           sizeof(R) == bytes && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
}

// The bytes of one record, as stored.
struct Flight {
    char bytes[FLIGHT_BYTES];
};
struct Passenger {
    char bytes[PASSENGER_BYTES];
};
static_assert(sizeof(Flight) == FLIGHT_BYTES && sizeof(Passenger) == PASSENGER_BYTES,
              "records are their bytes");

} // namespace store
