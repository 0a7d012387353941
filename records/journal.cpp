// journal, undo and journal --prune-before: the history of the changes to
// the store worked on, as text, CSV or JSON; a change put back; older
// entries taken away.
#include "records/csv_writer.h"
#include "records/data.h"
#include "records/records.h"
#include "records/text.h"

#include "console/picture.h"
#include "store/journal.h"
#include "store/store.h"

#include <cinttypes>
#include <cstdio>

namespace rec {
namespace {

using Part = store::Store::Part;
using store::JournalEntry;
using store::Operation;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back.
std::int64_t days_of(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the year before, so a leap day falls at the very end
    // of the shifted year and the month arithmetic below needs no leap case.
    y -= m <= 2;
    // Division rounds toward zero, so a negative year is first moved down by 399 to get the floor:
    // year -1 gives era -1, not 0. That keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months run from March as 0, and (153 * month + 2) / 5 is the number of days before that
    // month: 0 for March, 31 for April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 itself: year 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of days_of, by the same eras and years starting in March. The two must keep the same
// constants, or a time read by time_of would come out of utc_time as another date.
void date_of(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The leap days are taken out before dividing by 365. The last term matters on the last day of
    // an era: for doe 146096, (146096 - 100 + 4 - 1) / 365 is 399, where leaving out the 1 would
    // give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Turns the day count back into a month from March: doy 31 gives 157 / 153 = 1, April, and the
    // next line gives day 1.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // Undoes the shift of days_of: January and February belong to the calendar year after the one
    // counted from March.
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The digits of s from `at`, `n` of them exactly, as a number.
bool digits(const std::string& s, std::size_t at, std::size_t n, unsigned& v) {
    // v is overwritten even when the digits turn out wrong, so a caller may use it only after
    // true. The widths asked for here are 2 and 4, far from overflowing.
    v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

// A text of an entry as the formats write it: its UTF-8 characters as they
// are, and a control code (C0, DEL) or a byte that is no UTF-8 as its code
// page 437 glyph, as the record texts are written: no output carries a
// control code from the journal.
std::string decoded(const std::string& s) {
    std::string r;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* const end = p + s.size();
    while (p < end) {
        // Decoding moves a copy of the pointer, so a sequence that is refused leaves p at its
        // first byte.
        const unsigned char* after = p;
        char32_t u;
        if (next_utf8(after, end, u) && u >= 32 && u != 127) {
            r.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(after - p));
            p = after;
        } else {
            // One byte is consumed here, whatever the decoder had read, and decoding starts afresh
            // at the next. This also guarantees that the loop advances.
            r += con::utf8(con::glyph(*p++));
        }
    }
    return r;
}

// The same as one word of a text line: blanks and backslashes as \xNN
// (as messages show bytes), "-" for an empty text.
std::string word(const std::string& s) {
    // An empty text must still take up a place, or the words after it would move one column to the
    // left in a line split at blanks.
    if (s.empty())
        return "-";
    std::string r;
    for (char c : shown(decoded(s))) {
        if (c == ' ')
            r += "\\x20";
        else if (c == '\\')
            r += "\\x5C";
        else
            r += c;
    }
    return r;
}

// The ticket numbers, in their order, separated by commas, a run of three
// or more that follow one another as FIRST..LAST; "-" for none.
std::string tickets_text(const std::vector<std::int16_t>& t) {
    if (t.empty())
        return "-";
    std::string r;
    for (std::size_t i = 0; i < t.size();) {
        std::size_t j = i;
        // The addition is done in int, so a ticket of 32767 does not wrap round. A repeated number
        // ends the run, as it is not one more than the last.
        while (j + 1 < t.size() && t[j + 1] == t[j] + 1)
            ++j;
        if (!r.empty())
            r += ',';
        // A run of two is not shortened: 5,6,7,9 becomes "5..7,9" but 5,6 stays "5,6". In the
        // other branch i moves by one, and the second number of the pair is looked at again by
        // itself.
        if (j - i >= 2) {
            r += std::to_string(t[i]) + ".." + std::to_string(t[j]);
            i = j + 1;
        } else {
            r += std::to_string(t[i]);
            ++i;
        }
    }
    return r;
}

// Who made the change, for a text line: the operator's sign where it was
// set, else the user and the host.
std::string who_word(const store::Who& w) {
    if (!w.agent.empty())
        return word(w.agent);
    if (w.user.empty() && w.host.empty())
        return "-";
    // Where just one of the two is empty, word puts "-" in its place, as in "ops@-".
    return word(w.user) + "@" + word(w.host);
}

// The journal keeps a record as raw bytes. Copying them into a PASSANGER, instead of pointing at
// them as one, avoids relying on their alignment.
PASSANGER passenger_of(const store::Passenger& r) {
    PASSANGER p;
    std::memcpy(static_cast<void*>(&p), r.bytes, PASSENGER_SIZE);
    return p;
}

TICKET flight_of(const store::Flight& r) {
    TICKET t;
    std::memcpy(static_cast<void*>(&t), r.bytes, FLIGHT_SIZE);
    return t;
}

// Whether the entry stored or removed a record of ticket `tno`, or names it.
bool touches_ticket(const JournalEntry& e, std::int16_t tno) {
    // The numbers the entry names are tried first, without unpacking a record; the records stored
    // and removed are searched after that.
    for (std::int16_t t : e.tickets)
        if (t == tno)
            return true;
    for (const auto* list : {&e.added, &e.removed})
        for (const store::Passenger& r : *list)
            if (passenger_of(r).ticketno == tno)
                return true;
    return false;
}

// Whether the entry is of flight `sno`, or stored or removed a record of it.
bool touches_flight(const JournalEntry& e, std::int16_t sno) {
    if (e.sno == sno)
        return true;
    for (const auto* list : {&e.added, &e.removed})
        for (const store::Passenger& r : *list)
            if (passenger_of(r).slno == sno)
                return true;
    return false;
}

void put_text_line(Output& out, const JournalEntry& e) {
    std::string op = operation_word(e.operation);
    // For these two operations the entry referred to is joined to the word, as in "undo:12", so
    // the line keeps its number of columns. A zero means that there is none.
    if ((e.operation == Operation::UNDO || e.operation == Operation::PRUNE) && e.refers != 0)
        op += ":" + std::to_string(e.refers);
    // One column serves for both: the client appears in it when no terminal was recorded.
    const std::string& where = e.who.terminal.empty() ? e.who.client : e.who.terminal;
    std::string line = std::to_string(e.seq) + " " + utc_time(e.time_us, false) + " " + op + " " +
                       (e.sno != 0 ? std::to_string(e.sno) : "-") + " " + tickets_text(e.tickets) +
                       " " + who_word(e.who) + " " + word(where) + " " + word(e.program);
    // The command goes after the fixed columns because its blanks are left as they are; a reader
    // can split off the words before it and take the rest whole.
    if (!e.command.empty())
        line += " " + shown(decoded(e.command));
    if (e.found_changed)
        line += " [found the passengers changed by another program]";
    out.put(line);
    out.put('\n');
}

// A text of the program's own as a CSV field, with the mark before one that
// a spreadsheet would take for a formula, as export marks the records'.
void put_csv_who(Output& out, const std::string& s) {
    // The test for a formula looks at the decoded text, the one that is written, and not at the
    // stored bytes. The mark goes in before put_csv, so that any quoting encloses it too.
    const std::string d = decoded(s);
    put_csv(out, needs_formula_mark(d.data(), d.size()) ? "'" + d : d);
}

// The names stand in the order in which put_csv_line writes its fields; a column added to one has
// to be added to the other at the same place.
const char kCsvHeader[] = "seq,time,operation,refers,sno,tickets,agent,user,host,terminal,role,"
                          "client,program,command,added,removed,found_changed\r\n";

// Records appear here as two counts, while the JSON form writes them out. A refers or sno of zero
// becomes an empty field.
void put_csv_line(Output& out, const JournalEntry& e) {
    out.put(std::to_string(e.seq) + "," + utc_time(e.time_us, true) + "," +
            operation_word(e.operation) + "," + (e.refers ? std::to_string(e.refers) : "") + "," +
            (e.sno ? std::to_string(e.sno) : "") + ",");
    // Blanks separate the tickets, so the list stays one field without quoting: 5, 6 and 7 give "5
    // 6 7". Runs are not shortened as in the text form.
    std::string tickets;
    for (std::int16_t t : e.tickets)
        tickets += (tickets.empty() ? "" : " ") + std::to_string(t);
    out.put(tickets);
    for (const std::string* t : {&e.who.agent, &e.who.user, &e.who.host, &e.who.terminal,
                                 &e.who.role, &e.who.client, &e.program, &e.command}) {
        out.put(',');
        put_csv_who(out, *t);
    }
    out.put("," + std::to_string(e.added.size()) + "," + std::to_string(e.removed.size()) + "," +
            (e.found_changed ? "yes" : "no") + "\r\n");
}

void put_json_passenger(Output& out, const store::Passenger& r) {
    const PASSANGER p = passenger_of(r);
    out.put("{\"ticket\": ");
    out.put_int(p.ticketno);
    out.put(", \"sno\": ");
    out.put_int(p.slno);
    out.put(", \"class\": ");
    // Class and sex are single characters with no terminating zero of their own, hence the address
    // and a length of 1.
    put_json(out, &p.Class, 1);
    out.put(", \"name\": ");
    put_json(out, p.name, rules::NAME_MAX);
    out.put(", \"address\": ");
    put_json(out, p.address, rules::ADDRESS_MAX);
    out.put(", \"sex\": ");
    put_json(out, &p.sex, 1);
    out.put(", \"age\": ");
    out.put_int(p.age);
    out.put('}');
}

void put_json_flight(Output& out, const store::Flight& r) {
    const TICKET t = flight_of(r);
    out.put('{');
    put_flight_json(out, t);
    out.put(", \"economy_fare\": ");
    out.put_int(t.ecofair);
    out.put(", \"executive_fare\": ");
    out.put_int(t.exefair);
    out.put('}');
}

// Writes one member of an object that is already open: the leading comma requires another member
// before it. An empty list gives [], so the key is present in any case.
template <class R, class Put>
void put_json_list(Output& out, const char* key, const std::vector<R>& list, Put put) {
    out.put(", \"");
    out.put(key);
    out.put("\": [");
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i)
            out.put(", ");
        put(out, list[i]);
    }
    out.put(']');
}

// Writes the object without a line end; journal puts the separators between objects. Zero in
// refers or sno becomes null, and the operation word goes out unescaped, which holds as long as
// operation_word returns plain words.
void put_json_line(Output& out, const JournalEntry& e) {
    out.put("{\"seq\": " + std::to_string(e.seq) + ", \"time\": \"" + utc_time(e.time_us, true) +
            "\", \"operation\": \"" + operation_word(e.operation) +
            "\", \"refers\": " + (e.refers ? std::to_string(e.refers) : "null") +
            ", \"sno\": " + (e.sno ? std::to_string(e.sno) : "null") + ", \"tickets\": [");
    for (std::size_t i = 0; i < e.tickets.size(); ++i)
        out.put((i ? ", " : "") + std::to_string(e.tickets[i]));
    out.put(']');
    const std::pair<const char*, const std::string*> texts[] = {
        {"agent", &e.who.agent},       {"user", &e.who.user},  {"host", &e.who.host},
        {"terminal", &e.who.terminal}, {"role", &e.who.role},  {"client", &e.who.client},
        {"program", &e.program},       {"command", &e.command}};
    for (const auto& [key, text] : texts) {
        out.put(", \"");
        out.put(key);
        out.put("\": ");
        put_json(out, decoded(*text));
    }
    put_json_list(out, "added", e.added, put_json_passenger);
    put_json_list(out, "removed", e.removed, put_json_passenger);
    put_json_list(out, "flights_added", e.flights_added, put_json_flight);
    put_json_list(out, "flights_removed", e.flights_removed, put_json_flight);
    out.put(e.found_changed ? ", \"found_changed\": true}" : ", \"found_changed\": false}");
}

// What putting back entry `e` did, for the line undo writes.
std::string put_back(const JournalEntry& e) {
    std::int16_t sno = e.sno;
    std::vector<std::int16_t> tickets = e.tickets;
    // A booking is undone by removing what it added; for the other operations undo describes, the
    // removed records are the ones that come back.
    const auto& records = e.operation == Operation::BOOK ? e.added : e.removed;
    // An entry that names no tickets gets them from its records. Just neighbours are compared, so
    // records with tickets 7, 7, 8 give 7 and 8, while a number that returns later is listed
    // again.
    if (tickets.empty())
        for (const store::Passenger& r : records)
            if (tickets.empty() || tickets.back() != passenger_of(r).ticketno)
                tickets.push_back(passenger_of(r).ticketno);
    // Likewise the flight, taken from the first record when the entry itself has none.
    if (sno == 0 && !records.empty())
        sno = passenger_of(records.front()).slno;
    const std::string n =
        std::to_string(records.size()) + (records.size() == 1 ? " record" : " records");
    const std::string flight = " on flight " + std::to_string(sno);
    switch (e.operation) {
    case Operation::BOOK:
        return "ticket " + tickets_text(tickets) + flight + " is cancelled";
    case Operation::CANCEL:
        return "ticket " + tickets_text(tickets) + flight + " is booked again (" + n + ")";
    case Operation::DELETE_FLIGHT:
        return "the passengers of flight " + std::to_string(sno) + " are stored again (" + n +
               ", tickets " + tickets_text(tickets) + ")";
    // An empty text makes undo leave out the colon and the description.
    default:
        return "";
    }
}

} // namespace

// The three formats share these words, so changing one changes the text, CSV and JSON output
// alike. With no default label, a compiler can warn when an Operation is added without a word; a
// value outside the list gives "?".
const char* operation_word(Operation o) {
    switch (o) {
    case Operation::BOOK:
        return "book";
    case Operation::CANCEL:
        return "cancel";
    case Operation::DELETE_FLIGHT:
        return "delete-flight";
    case Operation::IMPORT:
        return "import";
    case Operation::COPY:
        return "copy";
    case Operation::FIRST_FLIGHTS:
        return "first-start";
    case Operation::UNDO:
        return "undo";
    case Operation::PRUNE:
        return "prune";
    }
    return "?";
}

// Takes YYYY-MM-DD, meaning midnight UTC, or YYYY-MM-DDThh:mm:ssZ, and gives microseconds since
// 1970: "1970-01-02" becomes 86400000000. On false, us is left as it was.
bool time_of(const std::string& s, std::int64_t& us) {
    unsigned y, m, d, hh = 0, mm = 0, ss = 0;
    if (s.size() != 10 && s.size() != 20)
        return false;
    // The length test above makes these fixed positions valid to index.
    if (!digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, m) || s[7] != '-' ||
        !digits(s, 8, 2, d))
        return false;
    if (s.size() == 20 &&
        (s[10] != 'T' || !digits(s, 11, 2, hh) || s[13] != ':' || !digits(s, 14, 2, mm) ||
         s[16] != ':' || !digits(s, 17, 2, ss) || s[19] != 'Z'))
        return false;
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The order matters: the month is checked before it indexes kDays. A second of 60 is refused,
    // so a leap second cannot be given.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && leap(y) ? 1 : 0) ||
        hh > 23 || mm > 59 || ss > 59)
        return false;
    // The parts are widened to 64 bits before multiplying, as the sum does not fit in 32 for later
    // dates.
    const std::int64_t seconds =
        days_of(y, m, d) * 86400 + std::int64_t{hh} * 3600 + std::int64_t{mm} * 60 + ss;
    us = seconds * 1000000;
    return true;
}

std::string utc_time(std::int64_t us, bool micro) {
    std::int64_t seconds = us / 1000000, fraction = us % 1000000;
    // Remainders take the sign of the dividend, so a time before 1970 borrows a second here and,
    // below, a day. For -1: fraction 999999, second -1, then in_day 86399 on day -1, which prints
    // as 1969-12-31T23:59:59.999999Z.
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    std::int64_t days = seconds / 86400, in_day = seconds % 86400;
    if (in_day < 0) {
        in_day += 86400;
        --days;
    }
    std::int64_t y;
    unsigned m, d;
    date_of(days, y, m, d);
    char buf[48];
    const int hh = static_cast<int>(in_day / 3600), mm = static_cast<int>(in_day / 60 % 60),
              ss = static_cast<int>(in_day % 60);
    if (micro)
        std::snprintf(buf, sizeof buf, "%04" PRId64 "-%02u-%02uT%02d:%02d:%02d.%06dZ", y, m, d, hh,
                      mm, ss, static_cast<int>(fraction));
    else
        std::snprintf(buf, sizeof buf, "%04" PRId64 "-%02u-%02uT%02d:%02d:%02dZ", y, m, d, hh, mm,
                      ss);
    return buf;
}

// Writes entries as the walk hands them over, without collecting them first. The opening of the
// format comes before the walk and the closing bracket after it, so a journal with no match still
// gives the CSV header or an empty JSON array.
int journal(Io& io, const JournalFilter& filter, Format format) {
    store::Store& data = store::current();
    Output& out = io.out;
    if (format == Format::csv)
        out.put(kCsvHeader);
    else if (format == Format::json)
        out.put('[');
    bool first = true;
    const store::Read read = data.journal([&](const JournalEntry& e) {
        // The conditions that are set must all hold. An entry that fails one is passed over by
        // returning true, which carries on with the walk, so later entries are still seen.
        if ((filter.has_since && e.time_us < filter.since_us) ||
            (filter.has_ticket && !touches_ticket(e, filter.ticket)) ||
            (filter.has_flight && !touches_flight(e, filter.sno)))
            return true;
        if (format == Format::csv) {
            put_csv_line(out, e);
        } else if (format == Format::json) {
            // The separator goes before an entry, not after it, because the walk does not tell
            // which match is the last one; first therefore changes only once something was
            // written.
            out.put(first ? "\n  " : ",\n  ");
            put_json_line(out, e);
        } else {
            put_text_line(out, e);
        }
        first = false;
        return true;
    });
    if (read == store::Read::FAILED) {
        // Nothing of a walk that failed, where it can still be held back.
        out.discard();
        return store_fail(io, "journal: cannot read " + data.named(Part::JOURNAL) + ": " +
                                  data.error());
    }
    if (format == Format::json)
        out.put(first ? "]\n" : "\n]\n");
    return finish(io, OK);
}

int undo(Io& io, std::uint64_t seq) {
    store::Store& data = store::current();
    const std::string entry = data.named(Part::JOURNAL, seq);
    std::string why;
    // The store makes the change or refuses it; what follows turns the result into a message and
    // an exit code.
    const store::Store::Undo result = data.undo(seq, why);
    std::string refusal;
    switch (result) {
    case store::Store::Undo::UNDONE: {
        // What was put back, from the entry, and the entry that says so.
        JournalEntry done;
        bool found = false;
        std::uint64_t as = 0;
        // The walk comes after the change so that it can also meet the new UNDO entry, whose
        // number the call above did not return. The entry put back is copied, as it is used after
        // the callback has ended.
        data.journal([&](const JournalEntry& e) {
            if (e.seq == seq) {
                done = e;
                found = true;
            }
            if (e.operation == Operation::UNDO && e.refers == seq)
                as = e.seq;
            return true;
        });
        const std::string what = found ? put_back(done) : "";
        io.out.put("undo: " + entry + " put back" + (what.empty() ? "" : ": " + what) +
                   (as ? "; " + data.named(Part::JOURNAL, as) + " says so" : "") + "\n");
        return finish(io, OK);
    }
    case store::Store::Undo::NO_ENTRY:
        refusal = "no entry has that number (or it was taken away)";
        break;
    case store::Store::Undo::NOT_UNDOABLE:
        refusal = "only a booking, a cancellation or a deletion can be put back";
        break;
    case store::Store::Undo::ALREADY:
        refusal = "it was undone before";
        break;
    case store::Store::Undo::TAKEN:
        refusal = "a ticket number of its records is taken by another record";
        break;
    case store::Store::Undo::FLIGHT_FULL:
        refusal = "a flight has no seat left for its records";
        break;
    case store::Store::Undo::CHANGED:
        refusal = "the booked record is no longer the one booked";
        break;
    case store::Store::Undo::FAILED:
        // With UNKNOWN the change may or may not have been made, so the message must not claim
        // that nothing was changed, as the other failure does.
        if (data.failure() == store::Failure::UNKNOWN)
            return store_fail(io, "undo: " + data.error() + "; " + entry +
                                      " may have been put back: look (journal) before undoing "
                                      "it again");
        return store_fail(io, "undo: cannot put back " + entry + ": " + data.error() +
                                  "; nothing was changed");
    }
    // What waits in the output buffer goes out before the refusal, keeping the two streams in
    // order where they share a terminal.
    io.out.flush();
    // The reason given by the store is preferred to the general wording chosen above, and passes
    // through shown before it is printed.
    io.err.put("airticket-records: undo: " + entry + " is not put back: " +
               (why.empty() ? refusal : shown(why)) + "; nothing was changed\n");
    return finish(io, PROBLEMS);
}

// Takes the limit in microseconds, as time_of gives it, but reports it in whole seconds. As in
// undo, an UNKNOWN failure is told apart from one that left the journal as it was.
int prune_journal(Io& io, std::int64_t before_us) {
    store::Store& data = store::current();
    const std::string when = utc_time(before_us, false);
    std::uint64_t removed = 0;
    if (data.prune_before(before_us, removed) == store::Store::Prune::FAILED) {
        if (data.failure() == store::Failure::UNKNOWN)
            return store_fail(io, "journal: " + data.error() + "; the entries older than " + when +
                                      " may have been taken away: look (journal)");
        return store_fail(io, "journal: cannot take away the entries older than " + when + ": " +
                                  data.error() + "; nothing was taken away");
    }
    io.out.put("journal: " + std::to_string(removed) + (removed == 1 ? " entry" : " entries") +
               " older than " + when + " taken away from " + data.named(Part::JOURNAL) + "\n");
    return finish(io, OK);
}

} // namespace rec
