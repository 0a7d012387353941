/*
 * Moves flights between a TICKET object and the current store by copying the object's 44 bytes
 * whole. Writing goes through fill, which lays out the fields before the bytes are handed over.
 * Reading goes through FLIGHT, which fetches the whole list and picks one by its place; the other
 * lookups build on it and differ in what they leave behind when the Sno is missing.
 */
#include "ticket/ticket.h"

#include "store/store.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

// The record is the object: fields at fixed offsets, integers little-endian.
static_assert(store::is_record_of<TICKET>(store::FLIGHT_BYTES) &&
                  FLIGHT_SIZE == store::FLIGHT_BYTES,
              "a flight record is its 44 bytes");
static_assert(offsetof(TICKET, fltno) == 0 && offsetof(TICKET, from) == 10 &&
                  offsetof(TICKET, to) == 25 && offsetof(TICKET, ecofair) == 40 &&
                  offsetof(TICKET, exefair) == 42,
              "flight record layout");

void put_text(char* field, std::size_t size, const char* s) {
    // One byte is held back for the terminator, so size must be at least 1. With size 10, "KL146"
    // gives n = 5 and five zero bytes follow.
    std::size_t n = strnlen(s, size - 1);
    std::memmove(field, s, n);
    std::memset(field + n, 0, size - n);
}

// Row i is Sno i + 1, so the order of the rows matters.
const DefaultFlight DEFAULT_FLIGHTS[FLIGHTS] = {
    {"KL146", "DELHI", "MUMBAI", 1500, 1700},    {"KL146", "MUMBAI", "DELHI", 1500, 1700},
    {"KL156", "DELHI", "CALCUTTA", 1700, 1900},  {"KL156", "CALCUTTA", "DELHI", 1700, 1900},
    {"KL166", "DELHI", "MADRAS", 2100, 2300},    {"KL166", "MADRAS", "DELHI", 2100, 2300},
    {"KL176", "MUMBAI", "CALCUTTA", 1900, 2100}, {"KL176", "CALCUTTA", "MUMBAI", 1900, 2100},
    {"KL186", "MUMBAI", "MADRAS", 1800, 2000},   {"KL186", "MADRAS", "MUMBAI", 1800, 2000},
    {"KL196", "CALCUTTA", "MADRAS", 1600, 1800}, {"KL196", "MADRAS", "CALCUTTA", 1600, 1800},
};

void TICKET::fill(const char t_fltno[], const char t_from[], const char t_to[],
                  std::int16_t t_ecofair, std::int16_t t_exefair) {
    put_text(fltno, sizeof fltno, t_fltno);
    put_text(from, sizeof from, t_from);
    put_text(to, sizeof to, t_to);
    ecofair = t_ecofair;
    exefair = t_exefair;
}

bool TICKET::ADD_RECORD(const char t_fltno[], const char t_from[], const char t_to[],
                        std::int16_t t_ecofair, std::int16_t t_exefair) {
    // The object takes the new values even when the store then refuses the record.
    fill(t_fltno, t_from, t_to, t_ecofair, t_exefair);
    store::Flight f;
    std::memcpy(f.bytes, this, FLIGHT_SIZE);
    return store::current().add_flight(f);
}

void TICKET::ADDITION() {
    if (store::current().create_flights() == store::Store::Create::CREATED) {
        const DefaultFlight& f = DEFAULT_FLIGHTS[FLIGHTS - 1];
        fill(f.fltno, f.from, f.to, f.eco, f.exe);
    }
}

bool TICKET::FLIGHT(std::int16_t sno) {
    // The walk's buffer is kept from call to call: a walk allocates nothing.
    static thread_local std::vector<store::Flight> flights;
    store::current().flights(flights);
    if (flights.empty())
        return false;
    // The lower bound is tested first, since a negative sno would turn into a huge size_t. With 12
    // flights, 13 yields the twelfth and false.
    const bool there = sno >= 1 && static_cast<std::size_t>(sno) <= flights.size();
    const store::Flight& f = there ? flights[static_cast<std::size_t>(sno) - 1] : flights.back();
    std::memcpy(static_cast<void*>(this), f.bytes, FLIGHT_SIZE);
    return there;
}

bool TICKET::TICKET_FLIGHT(std::int16_t sno) {
    if (FLIGHT(sno))
        return true;
    // FLIGHT may have left the last flight here, so it is wiped.
    fill("", "", "", 0, 0);
    return false;
}

char* TICKET::FLIGHTNO(std::int16_t sno) {
    FLIGHT(sno);
    // The pointer goes into this object, so the next read or fill changes the text behind it.
    return fltno;
}
