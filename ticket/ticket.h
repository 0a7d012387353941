// A flight: the 44-byte record of TICKET.DAT and the operations on that file.
// The object is its own record buffer: reads copy a record over it.
#pragma once

#include <cstddef>
#include <cstdint>

class TICKET {
  public:
    // Fills the object and appends it to TICKET.DAT; true when it was stored.
    bool ADD_RECORD(const char t_fltno[], const char t_from[], const char t_to[],
                    std::int16_t t_ecofair, std::int16_t t_exefair);
    // Creates TICKET.DAT with the twelve default flights when it does not
    // exist: all of them or none.  An existing file is never touched.
    void ADDITION();
    // Reads flight `sno` into the object and returns its flight number (the
    // object's own field).  Without such a flight the object holds the last
    // flight of the file, or stays as it was when there is none.
    char* FLIGHTNO(std::int16_t sno);
    // The same walk; true when flight `sno` is in the file.
    bool FLIGHT(std::int16_t sno);
    // The flight of a ticket: FLIGHT's walk, but without flight `sno` (a
    // file made elsewhere, a Sno such as -5) the object is an empty flight,
    // its texts empty and its fares 0, so that no other flight's fields are
    // shown as the ticket's.  False then: the ticket has no fare.
    bool TICKET_FLIGHT(std::int16_t sno);
    // The flight list screen: clears the screen and shows every flight with
    // its Sno and both fares in the page frame; it returns at once, without a
    // key wait, so that a screen can ask for a Sno under it.  The object
    // holds the last flight read.
    void ENQUIRY();

    // The record's fields, text fields NUL-terminated (bytes after the
    // terminator carry no meaning), integers little-endian.
    char fltno[10] = {};      // flight number, such as "KL146"
    char from[15] = {};       // city the flight leaves from
    char to[15] = {};         // city it goes to
    std::int16_t ecofair = 0; // fare of the economic class ('E')
    std::int16_t exefair = 0; // fare of the executive class ('X')

  private:
    void fill(const char t_fltno[], const char t_from[], const char t_to[], std::int16_t t_ecofair,
              std::int16_t t_exefair);
};

constexpr std::size_t FLIGHT_SIZE = 44;
// The flights of the network, Sno 1 to FLIGHTS: the flight file as this
// program creates it.
constexpr int FLIGHTS = 12;
// A flight of a new flight file.
struct DefaultFlight {
    const char* fltno;
    const char* from;
    const char* to;
    std::int16_t eco, exe; // the fares of the economic and the executive class
};
// The flights of a new flight file, Sno 1 to FLIGHTS.
extern const DefaultFlight DEFAULT_FLIGHTS[FLIGHTS];
constexpr const char* FLIGHT_FILE = "TICKET.DAT";
