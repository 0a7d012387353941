// A passenger: the 70-byte record of PASS.DAT and the operations on that file.
// The object is its own record buffer: every read copies a record over it,
// and what an operation leaves in it is part of what the operation does.
#pragma once

#include <cstddef>
#include <cstdint>

class PASSANGER {
  public:
    // Appends a record made from the arguments; true when it is stored for
    // good (written whole and synced), false when nothing was stored.
    bool ADD_RECORD(std::int16_t tno, std::int16_t sno, const char* pname, const char* paddress,
                    std::int16_t page, char psex, char pclass);
    // Remove every record of a ticket: 0 when done, -1 when the file could
    // not be rewritten (it then keeps every record it had).
    std::int16_t DELETE_TICKET(std::int16_t tno);
    // Remove every record of a flight: 1 when some were removed, 0 when none
    // matched, -1 when the file could not be rewritten (nothing was changed).
    std::int16_t DELETE_FLIGHT(std::int16_t sno);
    // The passenger list screen.
    void LIST();
    std::int16_t LAST_TICKETNO();
    std::int16_t SEATS(std::int16_t sno);
    std::int16_t FOUND(std::int16_t tno);
    char* NAME(std::int16_t tno);

    char Class = 0;
    char name[26] = {};
    char address[36] = {};
    char sex = 0;
    std::int16_t slno = 0;
    std::int16_t age = 0;
    std::int16_t ticketno = 0;

  private:
    template <class Drop> std::int16_t rewrite(Drop drop);
};

constexpr std::size_t PASSENGER_SIZE = 70;
constexpr const char* PASSENGER_FILE = "PASS.DAT";
constexpr const char* SCRATCH_FILE = "temp.dat";

// The network: twelve flights of 250 seats, and ticket numbers up to the
// largest 16-bit number.
constexpr int FLIGHTS = 12;
constexpr int SEATS_PER_FLIGHT = 250;
constexpr int LAST_TICKET = 32767;
