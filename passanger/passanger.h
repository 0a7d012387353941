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
    // The number the next ticket gets: one above the last record's, or, when
    // that number is already in the file (a file made elsewhere, not in
    // ascending order), one above the highest number in the file.  1 for an
    // empty file; above LAST_TICKET when no numbers are left.  The object
    // ends as after LAST_TICKETNO.
    int NEXT_TICKETNO();

    // What became of a booking stored with BOOK.
    enum BOOKING { BOOKED, NOT_SAVED, FLIGHT_FULL, NO_NUMBERS };
    // Stores a booking as ADD_RECORD does, under the data lock, after looking
    // again, under that lock, at what other counters may have stored since
    // the screen began: the ticket is numbered anew with NEXT_TICKETNO (`tno`
    // gets the number stored) and the flight's seats are counted again.
    // FLIGHT_FULL and NO_NUMBERS store nothing; so does NOT_SAVED, which also
    // stands for a lock that cannot be had or a read that went wrong.
    BOOKING BOOK(std::int16_t& tno, std::int16_t sno, const char* pname, const char* paddress,
                 std::int16_t page, char psex, char pclass);
    // Removes every record of ticket `tno`, as DELETE_TICKET does, but only
    // while the first record that carries `tno` is still byte for byte
    // `shown`: 0 when removed, 1 when the ticket was changed or cancelled
    // at another counter meanwhile (nothing was changed), -1 when the file
    // could not be rewritten (nothing was changed).
    std::int16_t DELETE_SHOWN(std::int16_t tno, const PASSANGER& shown);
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
    // The first record that carries `tno`, copied into `out`; false without one.
    bool first_of(std::int16_t tno, PASSANGER& out);
};

constexpr std::size_t PASSENGER_SIZE = 70;
// Seats of every flight: a flight with this many records is full.
constexpr int SEATS_PER_FLIGHT = 250;
// The highest ticket number a 16-bit ticket field holds: once the last
// ticket carries it, no ticket numbers are left.
constexpr std::int16_t LAST_TICKET = 32767;
constexpr const char* PASSENGER_FILE = "PASS.DAT";
constexpr const char* SCRATCH_FILE = "temp.dat";
