// A flight: the 44-byte record of the flights and the operations on them,
// made through the store the program works on (store/store.h).  The object
// is its own record buffer: reads copy a record over it.
#pragma once

#include <cstddef>
#include <cstdint>

class TICKET {
  public:
    // Fills the object and appends it to the flights; true when it was
    // stored.
    bool ADD_RECORD(const char t_fltno[], const char t_from[], const char t_to[],
                    std::int16_t t_ecofair, std::int16_t t_exefair);
    // Creates the twelve default flights when the store has no flights: all
    // of them or none.  Flights that are there are never touched.  Once they
    // are made the object holds the twelfth.
    void ADDITION();
    // Reads flight `sno` into the object and returns its flight number (the
    // object's own field).  Without such a flight the object holds the last
    // flight, or stays as it was when there is none.
    char* FLIGHTNO(std::int16_t sno);
    // The same walk; true when flight `sno` is there.
    bool FLIGHT(std::int16_t sno);
    // The flight of a ticket: FLIGHT's walk, but without flight `sno` (data
    // made elsewhere, a Sno such as -5) the object is an empty flight, its
    // texts empty and its fares 0, so that no other flight's fields are
    // shown as the ticket's.  False then: the ticket has no fare.
    bool TICKET_FLIGHT(std::int16_t sno);

    // The record's fields, text fields NUL-terminated (bytes after the
    // terminator carry no meaning), integers little-endian.
    char fltno[10] = {};      // flight number, such as "KL146"
    char from[15] = {};       // city the flight leaves from
    char to[15] = {};         // city it goes to
    std::int16_t ecofair = 0; // fare of the economic class ('E')
    std::int16_t exefair = 0; // fare of the executive class ('X')

    // Fills the object's fields, texts cut to fit and zero behind.
    void fill(const char t_fltno[], const char t_from[], const char t_to[], std::int16_t t_ecofair,
              std::int16_t t_exefair);
};

constexpr std::size_t FLIGHT_SIZE = 44;
// The flights of the network, Sno 1 to FLIGHTS: the flights as this program
// creates them.
constexpr int FLIGHTS = 12;
// A flight of a new store.
struct DefaultFlight {
    const char* fltno;
    const char* from;
    const char* to;
    std::int16_t eco, exe; // the fares of the economic and the executive class
};
// The flights of a new store, Sno 1 to FLIGHTS.
extern const DefaultFlight DEFAULT_FLIGHTS[FLIGHTS];
// What the messages call the flights: the file that holds them.
constexpr const char* FLIGHT_FILE = "TICKET.DAT";

// Copies a text into a field, cut to fit, terminated, every byte behind the
// terminator zero; the text may overlap the field.
void put_text(char* field, std::size_t size, const char* s);
