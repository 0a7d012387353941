// One entry of the journal, the history of every change to a store: what
// was done, when, by whom and from where, and the bytes of every record it
// added or removed, so that the change can be put back.  The same entry on
// every store; encode() gives its bytes as a store keeps them and decode()
// reads them back.
//
// The encoding, little-endian throughout, every text and list after its
// length:
//
//   u8  version (1)
//   u64 seq, i64 time (microseconds since 1970-01-01 00:00 UTC)
//   u8  operation (Operation)
//   texts, each u32 length then its bytes: user, host, terminal, role,
//       client, agent, program, command
//   i16 sno, u64 refers
//   u32 count then i16 each: the ticket numbers
//   u32 count then 70 bytes each: the passenger records added, then removed
//   u32 count then 44 bytes each: the flight records added, then removed
//   u8  0, or 1 followed by u64 size and u32 checksum of the passenger file
//       as the change found it, the same after it, and u8 0 or 1: whether
//       it found the file otherwise than the entry before left it
//
// Nothing follows.  Every entry has exactly one encoding, and decode()
// refuses anything that is not one: another version, an unknown operation,
// a length past the end, a flag other than 0 or 1, bytes left over.
#pragma once

#include "store/records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace store {

inline constexpr std::uint8_t JOURNAL_VERSION = 1;

// What a change did.
enum class Operation : std::uint8_t {
    BOOK = 1,          // a booking, on a screen or by an import's row
    CANCEL = 2,        // a cancellation of a ticket
    DELETE_FLIGHT = 3, // the deletion of a flight's passengers
    IMPORT = 4,        // an import, with every row it stored
    COPY = 5,          // a copy of a store into this one (refers: the first entry it brought)
    FIRST_FLIGHTS = 6, // the flights a first start made
    UNDO = 7,          // an entry put back (refers: its seq)
    PRUNE = 8,         // older entries taken away (refers: the first seq kept)
};
// Whether `value` is an Operation's.
bool is_operation(std::uint8_t value);

// Who made a change, and from where; a text not known is empty.
struct Who {
    std::string user;     // the process's user name
    std::string host;     // the host it runs on
    std::string terminal; // its terminal
    std::string role;     // the database role (a database only)
    std::string client;   // the client's address as the server saw it (a database only)
    std::string agent;    // the operator's sign, from AIRTICKET_AGENT
};

struct JournalEntry {
    std::uint64_t seq = 0;    // ascending, never given twice
    std::int64_t time_us = 0; // microseconds since 1970-01-01 00:00 UTC
    Operation operation = Operation::BOOK;
    Who who;
    std::string program;      // "airticket", "airticket-records"
    std::string command;      // the screen or the command it was made from
    std::int16_t sno = 0;     // the flight, 0 for none
    std::uint64_t refers = 0; // the entry an UNDO, a PRUNE or a COPY names, else 0
    std::vector<std::int16_t> tickets;
    std::vector<Passenger> added, removed;
    std::vector<Flight> flights_added, flights_removed;
    // The passenger file as the change found it and as it left it (the file
    // store only), each as its size and the fio::crc32c of its bytes, and
    // whether it was found otherwise than the entry before left it: changed
    // by another program, or a backup put back.
    bool has_data = false;
    std::uint64_t before_size = 0;
    std::uint32_t before_crc = 0;
    std::uint64_t data_size = 0;
    std::uint32_t data_crc = 0;
    bool found_changed = false;
};

// Who makes this process's changes and from where, and the program and its
// screen or command: what every store writes into each entry it makes.  The
// program sets it once (set_origin(local_origin(...))) and names each screen
// or command as it starts it (set_command); a store adds what only it knows
// (the database role and the client's address).
struct Origin {
    Who who;
    std::string program;
    std::string command;
};
const Origin& origin();
void set_origin(Origin o);
void set_command(std::string command);
// This process's user name, host and terminal (of standard input, else of
// standard output), and the operator's sign from AIRTICKET_AGENT where it is
// set; `program` as given.
Origin local_origin(const char* program);

// Numbers `entries`, another store's journal joining this one's, on from
// `last`, this store's last sequence number (the first gets last + 1); an
// UNDO's, a PRUNE's or a COPY's `refers` follows the entry it names, or
// becomes 0 where that entry is not among them.  Returns the last number given (`last` when
// there are none).
std::uint64_t renumber(std::vector<JournalEntry>& entries, std::uint64_t last);

// The entry's bytes.
std::string encode(const JournalEntry& e);
// Reads an entry from exactly `n` bytes at `data` into `out`; false, with
// `out` unspecified, when they are not one entry's encoding.
bool decode(const char* data, std::size_t n, JournalEntry& out);

} // namespace store
