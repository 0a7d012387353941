// The store the screens' tests run on, and their data as the files hold it.
// The tests run on the files of their folder, or, with
// AIRTICKET_TEST_STORE=pg, on a database of a throwaway PostgreSQL server
// of the test program's own (made when a test first needs it), emptied at
// each test's start.  The tests put and read the flights and the passengers
// through these calls, as the bytes of TICKET.DAT and PASS.DAT: on the files
// they are those files, on a database its records one after the other.
#pragma once

#include <cstddef>
#include <string>

namespace teststore {

// Whether the tests run on PostgreSQL.
bool on_pg();

// Puts the test's store in place, with no data at all (begin), and the files
// back at the end.
void begin();
void end();

// The address of the database the tests run on (on PostgreSQL).
std::string address();

// Replaces the flights or the passengers with these records (a piece
// shorter than a record at the end is the files' alone: a database drops
// it).
void put_flights(const std::string& bytes);
void put_passengers(const std::string& bytes);
// No flight data, or no passenger data, at all.
void drop_flights();
void drop_passengers();
// The records as they are stored; empty when there are none.
std::string stored_flights();
std::string stored_passengers();
// `bytes` as put_flights or put_passengers leaves them stored: on a
// database without a trailing piece shorter than a record.
std::string as_stored(const std::string& bytes, std::size_t record);
// Whether there is passenger data (on the files: PASS.DAT is there).
bool has_passengers();

} // namespace teststore
