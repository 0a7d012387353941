// A passenger: the 70-byte record of the passengers and the operations on
// them, made through the store the program works on (store/store.h), whose
// results they hand on as the store gives them.  The object is its own
// record buffer: every read copies a record over it, and what an operation
// leaves in it is part of what the operation does.
#pragma once

#include "passanger/rules.h"
#include "store/store.h"

#include <cstddef>
#include <cstdint>

class PASSANGER {
  public:
    // Appends a record made from the arguments; true when it is stored for
    // good (written whole and synced), false when nothing was stored.
    bool ADD_RECORD(std::int16_t tno, std::int16_t sno, const char* pname, const char* paddress,
                    std::int16_t page, char psex, char pclass);
    // Removes every record of a ticket: REMOVED, NONE when none matched,
    // FAILED when the file could not be rewritten (it then keeps every record
    // it had).
    store::Store::Removed DELETE_TICKET(std::int16_t tno);
    // Removes every record of a flight, as DELETE_TICKET.  After either
    // deletion the object holds the last record kept, or, when none is kept,
    // what LAST_TICKETNO before it would have left.
    store::Store::Removed DELETE_FLIGHT(std::int16_t sno);
    // The ticket number of the last whole record in the file, 0 when there
    // is none.  The object holds the last record read (at the end, a
    // trailing piece shorter than a record over its first bytes).
    std::int16_t LAST_TICKETNO();
    // The number the next ticket gets, by the numbering of rules.h: one
    // above the last record's, or, when that number is already in the file or
    // below 1 (a file made elsewhere, not in ascending order or with numbers
    // below 1), one above the highest number in the file, and never below 1.
    // 1 for an empty file; above LAST_TICKET when no numbers are left.  The
    // object ends as after LAST_TICKETNO.
    int NEXT_TICKETNO();

    // Stores a booking as ADD_RECORD does, under the data lock, after looking
    // again, under that lock, at what other counters may have stored since
    // the screen began: the ticket is numbered anew as NEXT_TICKETNO numbers
    // it, and the flight's seats are counted again, in one scan.  BOOKED:
    // stored, and `tno` is the number stored.  FLIGHT_FULL, NO_NUMBERS and
    // NOT_SAVED store nothing and leave `tno` as it was; NOT_SAVED also
    // stands for a lock that cannot be had or a file that could not be read
    // whole.
    store::Store::Booking BOOK(std::int16_t& tno, std::int16_t sno, const char* pname,
                               const char* paddress, std::int16_t page, char psex, char pclass);
    // Removes every record of ticket `tno`, as DELETE_TICKET does, but only
    // while the first record that carries `tno` is still byte for byte
    // `shown`: REMOVED; CHANGED when the ticket was changed or cancelled at
    // another counter meanwhile, FAILED when the file could not be rewritten
    // (nothing was changed either way).
    store::Store::Cancel DELETE_SHOWN(std::int16_t tno, const PASSANGER& shown);
    // How many records flight `sno` has; the object ends as after
    // LAST_TICKETNO.
    std::int16_t SEATS(std::int16_t sno);
    // FOUND when a record carries ticket `tno`, which the object then holds
    // (the first in file order); else NONE, or FAILED when the records could
    // not be read, and the object ends as after LAST_TICKETNO.
    store::Store::Found FOUND(std::int16_t tno);
    // The object's name after FOUND(tno): the first record's with that
    // number, or, without one, whatever the scan left.
    char* NAME(std::int16_t tno);

    // The record's fields, text fields NUL-terminated (bytes after the
    // terminator carry no meaning), integers little-endian.
    char Class = 0;            // travel class: 'E' economic, 'X' executive
    char name[26] = {};        // passenger's name, 1 to 25 characters
    char address[36] = {};     // passenger's address, 1 to 35 characters
    char sex = 0;              // 'M' or 'F'
    std::int16_t slno = 0;     // Sno of the flight booked
    std::int16_t age = 0;      // 1 to 150
    std::int16_t ticketno = 0; // ticket number

    // Fills the object's fields, texts cut to fit and zero behind.
    void fill(std::int16_t tno, std::int16_t sno, const char* pname, const char* paddress,
              std::int16_t page, char psex, char pclass);
};

constexpr std::size_t PASSENGER_SIZE = 70;
// What the messages call the passengers: the file that holds them.
constexpr const char* PASSENGER_FILE = "PASS.DAT";
