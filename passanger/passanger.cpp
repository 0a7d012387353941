/*
 * Hands each passenger operation to the store that store::current() returns, lending it the
 * object's own bytes as a store::Passenger. The object doubles as the buffer for the records read,
 * so a call can change its fields even when nothing is found. The casts hold only while both types
 * share one layout, which the assertions check at compile time.
 */
#include "passanger/passanger.h"

#include "store/store.h"

#include <cstring>
#include <type_traits>

static_assert(store::is_record_of<PASSANGER>(store::PASSENGER_BYTES) &&
                  PASSENGER_SIZE == store::PASSENGER_BYTES,
              "a passenger record is its 70 bytes");
// No padding anywhere: address starts at 1 + 26 = 27, sex at 27 + 36 = 63, and the 16-bit fields
// fall on even offsets from 64, ending at 70.
static_assert(offsetof(PASSANGER, Class) == 0 && offsetof(PASSANGER, name) == 1 &&
                  offsetof(PASSANGER, address) == 27 && offsetof(PASSANGER, sex) == 63 &&
                  offsetof(PASSANGER, slno) == 64 && offsetof(PASSANGER, age) == 66 &&
                  offsetof(PASSANGER, ticketno) == 68,
              "passenger record layout");

namespace {

// The object as the store's record, and back: the same bytes.
store::Passenger* as_record(PASSANGER* p) { return reinterpret_cast<store::Passenger*>(p); }
const store::Passenger& as_record(const PASSANGER& p) {
    return *reinterpret_cast<const store::Passenger*>(&p);
}

} // namespace

void PASSANGER::fill(std::int16_t tno, std::int16_t sno, const char* pname, const char* paddress,
                     std::int16_t page, char psex, char pclass) {
    ticketno = tno;
    slno = sno;
    // No earlier passenger's bytes are stored with a new one.
    put_text(name, sizeof name, pname);
    put_text(address, sizeof address, paddress);
    age = page;
    sex = psex;
    Class = pclass;
}

bool PASSANGER::ADD_RECORD(std::int16_t tno, std::int16_t sno, const char* pname,
                           const char* paddress, std::int16_t page, char psex, char pclass) {
    fill(tno, sno, pname, paddress, page, psex, pclass);
    return store::current().add_passenger(as_record(*this));
}

std::int16_t PASSANGER::LAST_TICKETNO() { return store::current().last_ticketno(as_record(this)); }

std::int16_t PASSANGER::SEATS(std::int16_t sno) {
    return store::current().seats(sno, as_record(this));
}

store::Store::Found PASSANGER::FOUND(std::int16_t tno) {
    return store::current().first_of(tno, *as_record(this));
}

// The pointer leads into this object, so the next read into it changes the text.
char* PASSANGER::NAME(std::int16_t tno) {
    FOUND(tno);
    return name;
}

int PASSANGER::NEXT_TICKETNO() { return store::current().next_ticketno(as_record(this)); }

store::Store::Removed PASSANGER::DELETE_TICKET(std::int16_t tno) {
    return store::current().remove_ticket(tno, as_record(this));
}

store::Store::Removed PASSANGER::DELETE_FLIGHT(std::int16_t sno) {
    return store::current().remove_flight(sno, as_record(this));
}

// `shown` must be another object than this one, which serves as the read buffer.
store::Store::Cancel PASSANGER::DELETE_SHOWN(std::int16_t tno, const PASSANGER& shown) {
    return store::current().remove_shown(tno, as_record(shown), as_record(this));
}

store::Store::Booking PASSANGER::BOOK(std::int16_t& tno, std::int16_t sno, const char* pname,
                                      const char* paddress, std::int16_t page, char psex,
                                      char pclass) {
    // Filled before the store call, so `pname` and `paddress` may point into this object, which
    // the store's scan overwrites.
    PASSANGER booking;
    booking.fill(tno, sno, pname, paddress, page, psex, pclass);
    const store::Store::Booking booked =
        store::current().book(*as_record(&booking), as_record(this));
    // Only a stored booking is copied to the object and its number to `tno`; after a refusal the
    // object keeps what the scan left.
    if (booked == store::Store::Booking::BOOKED) {
        *this = booking;
        tno = booking.ticketno;
    }
    return booked;
}
