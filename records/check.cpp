// check: what is wrong in the data, one line per problem with the
// place of the record, then a summary.  It changes nothing.
#include "records/data.h"
#include "records/records.h"
#include "records/text.h"

namespace rec {
namespace {

// A stored letter for a message: the glyph and the byte's value.
std::string letter(char c) {
    // Made unsigned first: where char is signed, a byte such as 130 would otherwise be told as
    // -126.
    const unsigned char b = static_cast<unsigned char>(c);
    std::string value = "byte " + std::to_string(b);
    // A blank, a control code or 127 would be unreadable between quotes, so its number stands
    // alone: a blank gives "byte 32", while Q gives "'Q' (byte 81)".
    if (b <= 32 || b == 127)
        return value;
    return "'" + utf8_text(&c, 1) + "' (" + value + ")";
}

} // namespace

// Loads the flights, gathers the tickets an undo put back, then scans the passengers once;
// overfull flights come after that, as they need the finished counts. Findings go through problem,
// whose count decides the summary and the exit status.
int check(Io& io) {
    std::string error;
    Flights flights;
    if (!load_flights(flights, error))
        return store_fail(io, error);
    Output& out = io.out;
    unsigned long long problems = 0;
    auto problem = [&](const std::string& line) {
        ++problems;
        out.put(line);
        out.put('\n');
    };

    // The records named as the store names them, by their place in stored
    // order.
    store::Store& data = store::current();
    using Part = store::Store::Part;
    const std::string flight_file = data.named(Part::FLIGHTS);
    // i counts from 0 but the store's places count from 1, hence i + 1.
    auto flight_at = [&](std::size_t i) {
        return flight_file + " " + data.named(Part::FLIGHTS, i + 1) + ": ";
    };
    // A missing file is told once, as missing, and not a second time as a wrong number of flights.
    if (flights.missing)
        problem(flight_file + ": missing, so no flight is known");
    else if (flights.count != static_cast<unsigned long long>(FLIGHTS))
        problem(flight_file + ": holds " + std::to_string(flights.count) + " flights, not " +
                std::to_string(FLIGHTS));
    for (std::size_t i = 0; i < flights.list.size(); ++i) {
        const TICKET& t = flights.list[i];
        const std::string at = flight_at(i);
        // A length equal to the field's whole size means that no terminator was found inside it;
        // the other texts are tested the same way.
        if (field_length(t.fltno, sizeof t.fltno) == sizeof t.fltno)
            problem(at + "the flight number has no terminator");
        if (field_length(t.from, sizeof t.from) == sizeof t.from)
            problem(at + "the departure city has no terminator");
        if (field_length(t.to, sizeof t.to) == sizeof t.to)
            problem(at + "the destination city has no terminator");
    }
    for (const std::string& line : data.remnants(Part::FLIGHTS))
        problem(line);

    // The tickets an undo put back: stored again after the records there
    // then, they may come out of ascending order.
    std::vector<bool> put_back(65536, false);
    // Has to run before the scan, which looks in put_back for the numbers that may break the
    // order.
    data.journal([&](const store::JournalEntry& e) {
        if (e.operation == store::Operation::UNDO)
            for (const store::Passenger& r : e.added) {
                PASSANGER p;
                // The raw bytes are copied into a record instead of being read through a cast
                // pointer, which could be misaligned.
                std::memcpy(static_cast<void*>(&p), r.bytes, PASSENGER_SIZE);
                // Adding 32768 turns a signed 16-bit number into an index from 0 to 65535: -32768
                // gives 0, 7 gives 32775.
                put_back[static_cast<std::size_t>(p.ticketno + 32768)] = true;
            }
        return true;
    });

    // Where each ticket number was first seen (0: not yet).
    std::vector<unsigned long long> first(65536, 0);
    // Runs parallel to flights.list: the same index means the same flight.
    std::vector<unsigned long long> on_flight(flights.list.size(), 0);
    std::int16_t previous = 0;
    unsigned long long records = 0;
    const std::string passenger_file = data.named(Part::PASSENGERS);
    auto each = [&](const PASSANGER& p, unsigned long long k) {
        records = k;
        const std::string at = passenger_file + " " + data.named(Part::PASSENGERS, k) + ": ";
        // Relies on flights.of pointing into flights.list, so that the subtraction gives the
        // flight's index.
        if (const TICKET* t = flights.of(p.slno))
            ++on_flight[static_cast<std::size_t>(t - flights.list.data())];
        else
            problem(at + "Sno " + std::to_string(p.slno) + " matches no flight");
        unsigned long long& seen = first[static_cast<std::size_t>(p.ticketno + 32768)];
        // The first place is kept on a repeat: with ticket 7 on records 2, 5 and 9, both 5 and 9
        // are told as also on 2.
        if (seen != 0)
            problem(at + "ticket " + std::to_string(p.ticketno) + " is also on " +
                    data.named(Part::PASSENGERS, seen));
        else
            seen = k;
        // The first record has nothing before it, and previous is still 0 then, which a negative
        // number would fall below. Equal numbers are left to the test above.
        if (k > 1 && p.ticketno < previous &&
            !put_back[static_cast<std::size_t>(p.ticketno + 32768)])
            problem(at + "ticket " + std::to_string(p.ticketno) + " comes after ticket " +
                    std::to_string(previous) + ", out of ascending order");
        // Moves on even after a number out of order: in 5, 9, 7, 8 only 7 is told, since 8 is
        // compared with 7.
        previous = p.ticketno;
        if (field_length(p.name, sizeof p.name) == sizeof p.name)
            problem(at + "the name has no terminator");
        if (field_length(p.address, sizeof p.address) == sizeof p.address)
            problem(at + "the address has no terminator");
        if (!rules::valid_class(p.Class))
            problem(at + "class " + letter(p.Class) + " is not E or X");
        if (!rules::valid_sex(p.sex))
            problem(at + "sex " + letter(p.sex) + " is not M or F");
        if (!rules::valid_age(p.age))
            problem(at + "age " + std::to_string(p.age) + " is outside " +
                    std::to_string(rules::AGE_MIN) + " to " + std::to_string(rules::AGE_MAX));
    };
    // Problems found before the scan failed are written out ahead of the error; no summary
    // follows.
    if (!scan_passengers(each, error)) {
        out.flush();
        return store_fail(io, error);
    }
    for (const std::string& line : data.remnants(Part::PASSENGERS))
        problem(line);
    // A full flight is no problem, one passenger more is: with 250 seats, 251 is the first count
    // told.
    for (std::size_t i = 0; i < on_flight.size(); ++i)
        if (on_flight[i] > static_cast<unsigned long long>(rules::SEATS_PER_FLIGHT))
            problem(flight_at(i) + "flight " + utf8_text(flights.list[i].fltno, 9) + " has " +
                    std::to_string(on_flight[i]) + " passengers, more than its " +
                    std::to_string(rules::SEATS_PER_FLIGHT) + " seats");
    for (const std::string& line : data.remnants(Part::LEFTOVERS))
        problem(line);
    // Changes to the passengers that the journal does not account for: made
    // by another program, or a backup put back.
    for (const std::string& line : data.remnants(Part::JOURNAL))
        problem(line);

    const std::string counted =
        " in " + std::to_string(records) +
        (records == 1 ? " passenger record and " : " passenger records and ") +
        std::to_string(flights.count) + (flights.count == 1 ? " flight" : " flights");
    if (problems == 0)
        out.put("check: no problems" + counted + "\n");
    else
        out.put("check: " + std::to_string(problems) + (problems == 1 ? " problem" : " problems") +
                counted + "\n");
    // finish can still turn this status into FAILED when the output cannot be written.
    return finish(io, problems == 0 ? OK : PROBLEMS);
}

} // namespace rec
