// The command line of airticket-records.
#include "records/data.h"
#include "records/encoding.h"
#include "records/records.h"
#include "records/text.h"

#include "open/open.h"
#include "pgstore/address.h"
#include "store/store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

#ifndef AIRTICKET_VERSION
// Stands in when the build defines no version, so that --version still has a word to print.
#define AIRTICKET_VERSION "unknown"
#endif

namespace rec {
namespace {

// Shown for errors found before a command is known; after that the command's own usage takes its
// place.
const char kUsage[] = "usage: airticket-records [-C DIR | --store URL] COMMAND [OPTIONS]\n";

// Printed by run for a help option that stands before the command; after a command, command prints
// that command's help instead. The exit statuses listed here are a promise to scripts, so a change
// in status_of, finish or a command's result has to be matched in this text.
const char kHelp[] = "Reads and writes the bookings of a store, as the airticket screens do: the\n"
                     "files of a folder, TICKET.DAT (the flights) and PASS.DAT (the passengers),\n"
                     "or a PostgreSQL database that holds the same records; whole records only,\n"
                     "text turned from code page 437 into UTF-8.\n"
                     "\n"
                     "Commands:\n"
                     "  export [--flight SNO] [--format csv|json] [--bom]\n"
                     "                      every passenger record, with its flight and fare\n"
                     "  flights [--format csv|json]\n"
                     "                      the flights with their fares\n"
                     "  report [--format text|csv|json|html]\n"
                     "                      passengers, seats left and takings of each flight\n"
                     "  ticket TNO [--format text|html]\n"
                     "                      the ticket of number TNO as the screen shows it,\n"
                     "                      or as a page to print\n"
                     "  ticket --all --flight SNO --format html\n"
                     "                      every ticket of a flight, one to a printed page\n"
                     "  check               what is wrong in the records; changes nothing\n"
                     "  find TEXT [--format csv|json] [--bom]\n"
                     "                      the passenger records whose name or address holds\n"
                     "                      TEXT, in letters of either case\n"
                     "  import [--encoding NAME] FILE\n"
                     "                      books the rows of a CSV file (- for standard input),\n"
                     "                      all of them or none\n"
                     "  copy --to TARGET    the flights and every passenger into TARGET, a folder\n"
                     "                      or a database URL without passengers, all or nothing\n"
                     "  journal [--since TIME] [--ticket TNO] [--flight SNO]\n"
                     "          [--format text|csv|json]\n"
                     "                      the history of the changes, oldest first: who made\n"
                     "                      each, when, from where, and what it did\n"
                     "  journal --prune-before TIME\n"
                     "                      takes away the entries older than TIME\n"
                     "  undo SEQ            puts back the change of entry SEQ of the journal\n"
                     "\n"
                     "Options:\n"
                     "  -C DIR              work in DIR, as if started there\n"
                     "  --store URL         work on the PostgreSQL database of URL (a libpq\n"
                     "                      connection string) instead of the files; without\n"
                     "                      -C or --store, $AIRTICKET_STORE when it is set\n"
                     "  -h, --help          show this help, or with a command, the command's\n"
                     "      --version       show the version\n"
                     "\n"
                     "Exit status, the same on the files and on a database:\n"
                     "  0  done\n"
                     "  1  check found problems; no record carries the ticket number (or the\n"
                     "     Sno); find found no record; an import stored nothing (a row failed,\n"
                     "     no usable header, no rows); a copy's target has passengers; undo was\n"
                     "     refused (no such entry, not one that can be put back, undone before,\n"
                     "     a ticket number or a seat taken meanwhile, the booking changed); or\n"
                     "     another program held the data's lock past its bound: nothing was\n"
                     "     changed\n"
                     "  2  a usage error; data or a file that cannot be read or written; a\n"
                     "     database that cannot be reached, has no tables of this program or\n"
                     "     whose tables this role may not see; output that cannot be written\n"
                     "  3  an import stored its rows but could not write their ticket numbers\n"
                     "\n"
                     "See man airticket-records.\n";

// One command as run and command see it. name is what the user types, and command also branches on
// it. usage ends in a newline, because usage_error and the help output print it as it stands. help
// may hold the columns mark, so it is printed through help_of.
struct Command {
    const char* name;
    const char* usage;
    const char* help;
};

// Marks where a help names the columns of a passenger row.
const char kColumnsMark[] = "{columns}";

// run searches this table for the word typed, and command then picks its branch by the same name.
// A new entry therefore needs a branch of its own in command: a name that matches none of them
// reaches the last lines there and runs as an import.
const Command kCommands[] = {
    {"export", "usage: airticket-records export [--flight SNO] [--format csv|json] [--bom]\n",
     "Writes every passenger record of PASS.DAT in file order, one row each, with\n"
     "the columns {columns}.\n"
     "flight, from and to come from the flight of that Sno and fare is its\n"
     "economic fare for class E, else its executive fare; all four are empty (null\n"
     "in JSON) for a Sno without a flight record.\n"
     "\n"
     "A name, address, flight number or city that a spreadsheet would take for a\n"
     "formula (one that begins with =, +, -, @, a tab or a carriage return, after\n"
     "any number of ') is written in CSV with a ' before it; import takes it off.\n"
     "\n"
     "  --flight SNO        only the records of flight SNO, a flight of TICKET.DAT\n"
     "  --format csv|json   CSV with a header row (the default), or a JSON array\n"
     "  --bom               a UTF-8 byte-order mark before the CSV, for a spreadsheet\n"
     "                      that else takes it for its own 8-bit encoding\n"},
    {"find", "usage: airticket-records find TEXT [--format csv|json] [--bom]\n",
     "Writes the passenger records whose name or address holds TEXT, as export\n"
     "writes them (the same columns, in file order).  Letters match in either\n"
     "case, the accented letters of code page 437 too.  Exits 1 when no record\n"
     "holds TEXT.\n"
     "\n"
     "  --format csv|json   CSV with a header row (the default), or a JSON array\n"
     "  --bom               a UTF-8 byte-order mark before the CSV, as export's\n"},
    {"flights", "usage: airticket-records flights [--format csv|json]\n",
     "Writes the flights of TICKET.DAT in file order, with the columns\n"
     "sno,flight,from,to,economy_fare,executive_fare.\n"
     "\n"
     "  --format csv|json   CSV with a header row (the default), or a JSON array\n"},
    {"report", "usage: airticket-records report [--format text|csv|json|html]\n",
     "For each flight: its Sno, flight number and route, its economic and\n"
     "executive passengers, the seats left of 250 and the takings (the fares its\n"
     "passengers pay); then the passengers whose Sno matches no flight and the\n"
     "totals.  The CSV columns are sno,flight,from,to,economy_passengers,\n"
     "executive_passengers,seats_left,takings.\n"
     "\n"
     "  --format text|csv|json|html\n"
     "                      a table with a bar of how full each flight is (the\n"
     "                      default), CSV, a JSON object, or an HTML page with\n"
     "                      the table and a chart of seats and takings\n"},
    {"ticket",
     "usage: airticket-records ticket TNO [--format text|html]\n"
     "       airticket-records ticket --all --flight SNO --format html\n",
     "Writes the ticket of number TNO as the passenger information screen draws\n"
     "it, as text ready for a printer: airticket-records ticket 7 | lp\n"
     "\n"
     "  --format text|html  that text (the default), or an HTML page that prints\n"
     "                      the ticket on one page, for a browser\n"
     "  --all --flight SNO  every ticket of flight SNO in file order, one to a\n"
     "                      printed page (with --format html)\n"
     "\n"
     "A passenger whose Sno names no flight gets a page with the flight fields and\n"
     "the fare empty.  Exits 1 when no record carries the number (or the Sno).\n"},
    {"check", "usage: airticket-records check\n",
     "Reads both files and lists, one line each with the record's place: a\n"
     "trailing piece, a Sno that matches no flight, a ticket number seen before or\n"
     "out of ascending order (but for a record an undo put back), a text without\n"
     "its terminator, a class other than E or X, a sex other than M or F, an age\n"
     "outside 1 to 150, a flight with more than 250 passengers, a flight file\n"
     "without the twelve flights, a PASS.DAT.new or TICKET.DAT.new left behind,\n"
     "and a change to PASS.DAT that the journal does not account for (another\n"
     "program wrote it, or a backup was put back), with the entry it was found\n"
     "after, or a journal that cannot be read whole; then a summary.  Exits 0\n"
     "when it found nothing, 1 otherwise.  It changes nothing.\n"},
    {"copy", "usage: airticket-records copy --to TARGET\n",
     "Copies the flights and every passenger record of the store worked on, in\n"
     "their stored order and byte for byte, into TARGET: a folder (made when it\n"
     "is not there) or a PostgreSQL URL, either libpq form (postgresql://... or\n"
     "key=value pairs; a folder whose name holds '=', ':' or '@' is given as\n"
     "./NAME).  All of it or nothing, and only into a target that has no\n"
     "passengers yet: else it says so and exits 1, writing nothing.  On a\n"
     "terminal it shows its progress.\n"
     "The journal goes with the data: its entries follow the target's own,\n"
     "numbered on from them, and an entry says that the copy was made.\n"
     "A copy from the files into a database and back gives the same TICKET.DAT\n"
     "and PASS.DAT.\n"},
    {"journal",
     "usage: airticket-records journal [--since TIME] [--ticket TNO] [--flight SNO]\n"
     "                                [--format text|csv|json]\n"
     "       airticket-records journal --prune-before TIME\n",
     "Lists the entries of the journal, the history of every change to the store\n"
     "(a booking, a cancellation, a deletion of a flight's passengers, an import,\n"
     "a copy into it, the flights of a first start, an undo, a pruning), oldest\n"
     "first.  In text, one line each, its fields separated by a blank:\n"
     "\n"
     "  SEQ TIME OPERATION SNO TICKETS WHO WHERE PROGRAM [COMMAND]\n"
     "\n"
     "  SEQ        the entry's number, ascending, never given twice\n"
     "  TIME       when, in UTC to the second: 2026-12-26T08:00:00Z\n"
     "  OPERATION  book, cancel, delete-flight, import, copy, first-start, undo:SEQ\n"
     "             (the entry it put back) or prune:SEQ (the first entry kept)\n"
     "  SNO        the flight, - for none\n"
     "  TICKETS    the ticket numbers, separated by commas, a run as FIRST..LAST;\n"
     "             - for none\n"
     "  WHO        the operator's sign (AIRTICKET_AGENT) where it was set, else\n"
     "             USER@HOST\n"
     "  WHERE      the terminal, else the client's address (a database), else -\n"
     "  PROGRAM    airticket or airticket-records\n"
     "  COMMAND    the screen or the command, to the end of the line\n"
     "\n"
     "A line whose change found the passengers changed by another program since\n"
     "the entry before (on the files) ends in\n"
     "[found the passengers changed by another program].\n"
     "In the first eight fields a blank is written as \\x20 and a backslash as\n"
     "\\x5C.\n"
     "\n"
     "  --since TIME        only the entries made at TIME or later\n"
     "  --ticket TNO        only the entries that name ticket TNO or hold a record\n"
     "                      of it\n"
     "  --flight SNO        only the entries of flight SNO or that hold a record of\n"
     "                      it\n"
     "  --format text|csv|json\n"
     "                      text (the default); CSV with a header row, the columns\n"
     "                      seq,time,operation,refers,sno,tickets,agent,user,host,\n"
     "                      terminal,role,client,program,command,added,removed,\n"
     "                      found_changed (tickets separated by blanks, added and\n"
     "                      removed the counts of passenger records); or a JSON\n"
     "                      array, one entry a line, with the same members and the\n"
     "                      records added and removed in full\n"
     "  --prune-before TIME takes away every entry older than TIME, all or nothing,\n"
     "                      says how many, and writes an entry that says it did\n"
     "\n"
     "TIME is a moment in UTC, 2026-12-26T08:00:00Z, or a date, 2026-12-26, for its\n"
     "first moment (00:00:00 UTC).  A CSV or JSON time has its microseconds:\n"
     "2026-12-26T08:00:00.000000Z.  The texts are UTF-8; a control code or a byte\n"
     "that is no UTF-8 is written as its code page 437 glyph, as the records'\n"
     "texts are.  The journal is kept until it is pruned.\n"},
    {"undo", "usage: airticket-records undo SEQ\n",
     "Puts back the change of entry SEQ of the journal, all or nothing, and writes\n"
     "an entry that says so.  A cancellation's or a deletion's records are stored\n"
     "again as they were, each with its ticket number, their flights' seats counted\n"
     "again; a booking is cancelled while its record is still the one booked.  A\n"
     "change is put back at most once.\n"
     "\n"
     "Exit status: 0 put back, with a line that says what; 1 refused, nothing\n"
     "changed, and said why: no entry has the number, the entry is not a booking,\n"
     "a cancellation or a deletion, it was undone before, a ticket number of its\n"
     "records or a seat of its flight was taken meanwhile, or the booked record\n"
     "changed; or the data is locked; 2 the data cannot be read or written.\n"},
    {"import", "usage: airticket-records import [--encoding NAME] FILE\n",
     "Books the rows of a CSV file (- for standard input) whose header row names\n"
     "the columns sno, class, name, address, sex and age, in any order (other\n"
     "columns are ignored).  The fields are separated by commas, semicolons or\n"
     "tabs: whichever of them the header row holds most.  Every row is checked\n"
     "as a reservation is: a flight from 1 to 12, class E or X, a name of 1 to\n"
     "25 and an address of 1 to 35 code page 437 characters, sex M or F, an age\n"
     "from 1 to 150, a seat left and a ticket number left, counting the rows\n"
     "before it; a row is at most 1024 bytes.  A text with the ' that export\n"
     "puts before a formula reads without it.  When any row fails, nothing is\n"
     "stored and every failure is told as FILE:LINE: reason (exit 1); after a\n"
     "hundred failing rows, or a row too long, the rest is not read.  Otherwise\n"
     "the seats and numbers are counted again under the data lock and\n"
     "all the rows are stored in one step that a kill cannot tear (a new\n"
     "PASS.DAT renamed into place), the ticket number of each row is written,\n"
     "and a summary names the separator.  Without TICKET.DAT the twelve flights\n"
     "of a first start are made.\n"
     "\n"
     "  --encoding NAME     the file's encoding, any name iconv knows (windows-1252,\n"
     "                      iso-8859-1, cp437...); UTF-8 by default, where a UTF-16\n"
     "                      byte-order mark is seen too; a UTF-8 one is seen always\n"
     "\n"
     "Exit status: 0 stored; 1 nothing stored: a row failed, the header is not\n"
     "usable, there are no rows, or the data is locked; 2 nothing stored: a\n"
     "usage error or a file that cannot be read or written; 3 stored, but the\n"
     "ticket numbers could not be written to standard output.\n"},
};

// Gives a command's help, with the columns of a passenger row where it
// names them.
std::string help_of(const Command& c) {
    // Works on a copy, as the table's text is constant. One mark is replaced, the first found; a
    // help without it comes back unchanged. The array's size counts its terminating zero, hence
    // the - 1: the mark is 9 characters in an array of 10.
    std::string help = c.help;
    const std::size_t at = help.find(kColumnsMark);
    if (at != std::string::npos)
        help.replace(at, sizeof kColumnsMark - 1, passenger_columns());
    return help;
}

// Compares whole words, so a shortened command or option is not recognised.
bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// An argument as a message shows it: escaped, and a database URL with its
// password shown as ***.
std::string shown_arg(const std::string& a) { return shown(pg::shown_address(a)); }

// Writes the message and the usage to standard error and gives back the status to exit with, so
// callers return its result directly. Going through finish also flushes whatever output is
// pending.
int usage_error(Io& io, const std::string& what, const char* usage) {
    io.err.put("airticket-records: " + what + "\n" + usage);
    return finish(io, FAILED);
}

// The value of an option given as "--name VALUE" or "--name=VALUE"; false
// when argv[i] is not that option.  `at`: where the value stands in argv.
bool option(int argc, char* argv[], int& i, const char* name, std::string& value, bool& missing,
            char** at = nullptr) {
    // Tells three cases apart by the character after the name: '=' starts a value in the same
    // argument, the end of the text means the value is the next argument, and anything else is a
    // different, longer option. For --format, "--formats" matches the first 8 characters but is
    // turned down because of the s.
    const std::size_t n = std::strlen(name);
    if (std::strncmp(argv[i], name, n) != 0)
        return false;
    char* v = nullptr;
    // "--format=csv" leaves i alone; "--format csv" moves i onto the value, so that the caller's
    // loop does not read it again as an operand. The next argument is taken whatever it looks
    // like, even with a leading dash.
    if (argv[i][n] == '=')
        v = argv[i] + n + 1;
    else if (argv[i][n] != '\0')
        return false;
    else if (i + 1 < argc)
        v = argv[++i];
    // missing means that the arguments ended after the name. "--to=" is not missing: it gives an
    // empty value, which the caller has to judge itself. The function still returns true in both
    // cases, since the option was recognised.
    missing = !v;
    value = v ? v : "";
    // Null when the value is missing, which hide accepts.
    if (at)
        *at = v;
    return true;
}

// An address read from the command line: its secrets are overwritten in
// the program's own arguments at once, so that the command line other
// users see no longer holds them.
void hide(char* at) {
    // Changes the argument in place, so a caller must have copied the value before; option has
    // done so by the time it returns.
    if (at)
        pg::hide_secrets(at);
}

// A 16-bit number written in full, nothing else.
bool number16(const std::string& s, std::int16_t& n) {
    // The range is tested on the wider type, before the narrowing: 40000 has five digits too, but
    // as a 16-bit number it would turn into -25536, another ticket. n is left untouched on
    // failure.
    long v = 0;
    if (!whole_number_of(s, 5, v) || v < -32768 || v > 32767)
        return false;
    n = static_cast<std::int16_t>(v);
    return true;
}

// An entry's number: digits only, from 1.
bool entry_number(const std::string& s, std::uint64_t& n) {
    // strtoull alone would skip leading blanks and accept a sign, turning "-1" into a huge number,
    // so anything but digits is refused first. 20 digits are enough for the largest 64-bit number,
    // 18446744073709551615.
    if (s.empty() || s.size() > 20 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure. The test matters for 20-digit texts: 99999999999999999999 passes the length
    // check and is caught here. 0 is refused as well.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    if (errno != 0 || *end || v == 0)
        return false;
    n = v;
    return true;
}

// A folder with neither file is an agency without flights or passengers,
// and is read as one; said on standard error, so that a folder named wrong
// is noticed.  `folder`: the one -C named, else the current one.
void tell_no_files(Io& io, const std::string& folder) {
    store::Store& data = store::current();
    // The flights are read just to learn whether they are there; their contents are not used.
    std::vector<store::Flight> flights;
    // Both have to be missing for the notice: if the flights are there, or fail in another way,
    // the passengers are not asked for. The callback returns false because the result alone
    // matters here, not the records.
    if (data.flights(flights) != store::Read::MISSING ||
        data.passengers([](const store::Passenger*, std::size_t) { return false; }) !=
            store::Read::MISSING)
        return;
    io.err.put(
        "airticket-records: " +
        (folder.empty() ? std::string("the current folder") : "the folder " + shown(folder)) +
        " holds neither " + FLIGHT_FILE + " nor " + PASSENGER_FILE +
        ": no flights and no passengers\n");
    // Flushed at once, so that the notice is out before the command starts its work.
    io.err.flush();
}

// `folder`: on the files, the folder -C named (empty for the current one).
int command(Io& io, const Command& c, int argc, char* argv[], const std::string* folder) {
    // Works in three stages: the loop takes the arguments apart, the checks after it refuse
    // combinations that make no sense, and the branches at the end convert the values and run the
    // command. Usage errors come before the records are read, except for an export's Sno, which
    // has to be looked up among the flights.
    std::string format, flight, encoding, to, since, ticket_no, prune;
    bool has_format = false, has_flight = false, has_encoding = false, all = false, bom = false,
         ended = false, has_to = false, has_since = false, has_ticket = false, has_prune = false;
    std::vector<std::string> operands;
    // A std::string, so that the comparisons below compare the text and not two pointers.
    const std::string name = c.name;
    // The commands that take --format at all; for the others it falls through to the unknown
    // option.
    const bool formats = name == "export" || name == "flights" || name == "report" ||
                         name == "ticket" || name == "find" || name == "journal";
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        std::string value;
        bool missing = false;
        char* at = nullptr;
        // A negative ticket number is a number, not an option.
        const bool negative = name == "ticket" && a[0] == '-' && a[1] >= '0' && a[1] <= '9';
        // A lone "-" is an operand because import uses it for standard input. After "--"
        // everything is one, which lets find search for a text that begins with a dash.
        if (ended || a[0] != '-' || is(a, "-") || negative) {
            operands.push_back(a);
        } else if (is(a, "--")) {
            ended = true;
        } else if (is(a, "--help") || is(a, "-h")) {
            // Answers as soon as it is met: arguments after it are not looked at, while a mistake
            // before it has already been reported.
            io.out.put(std::string(c.usage) + "\n" + help_of(c));
            return finish(io, OK);
        } else if (formats && option(argc, argv, i, "--format", value, missing)) {
            if (missing)
                return usage_error(io, name + ": --format needs a value", c.usage);
            // Kept as text and judged after the loop, since which formats are allowed depends on
            // the command. Given twice, the last one counts.
            format = value;
            has_format = true;
        } else if (name == "copy" && option(argc, argv, i, "--to", value, missing, &at)) {
            // Comes before the checks, so that the argument is overwritten even when the command
            // is then refused. value already holds its own copy of the address.
            hide(at);
            if (missing)
                return usage_error(io, "copy: --to needs a folder or a URL", c.usage);
            // The other options with a value keep the last one given; a second target is refused
            // instead, so that a copy does not quietly go to one of two places.
            if (has_to)
                return usage_error(io, "copy: --to is given twice", c.usage);
            to = value;
            has_to = true;
        } else if (name == "ticket" && is(a, "--all")) {
            all = true;
        } else if (name == "journal" && option(argc, argv, i, "--since", value, missing)) {
            if (missing)
                return usage_error(io, "journal: --since needs a time", c.usage);
            since = value;
            has_since = true;
        } else if (name == "journal" && option(argc, argv, i, "--ticket", value, missing)) {
            if (missing)
                return usage_error(io, "journal: --ticket needs a ticket number", c.usage);
            ticket_no = value;
            has_ticket = true;
        } else if (name == "journal" && option(argc, argv, i, "--prune-before", value, missing)) {
            if (missing)
                return usage_error(io, "journal: --prune-before needs a time", c.usage);
            prune = value;
            has_prune = true;
        } else if ((name == "export" || name == "ticket" || name == "journal") &&
                   option(argc, argv, i, "--flight", value, missing)) {
            if (missing)
                return usage_error(io, name + ": --flight needs a value", c.usage);
            flight = value;
            has_flight = true;
        } else if ((name == "export" || name == "find") && is(a, "--bom")) {
            bom = true;
        } else if (name == "import" && option(argc, argv, i, "--encoding", value, missing)) {
            if (missing)
                return usage_error(io, name + ": --encoding needs a value", c.usage);
            encoding = value;
            has_encoding = true;
        } else {
            // Options that belong to another command end here too: "check --format csv" is told
            // that --format is unknown. The argument goes through shown_arg because it may be a
            // database URL with a password.
            return usage_error(io, name + ": unknown option '" + shown_arg(a) + "'", c.usage);
        }
    }

    // pages are the commands that can also write HTML. They and the journal write text unless told
    // otherwise; the remaining commands with a format start from CSV.
    const bool pages = name == "report" || name == "ticket";
    const bool lines = name == "journal";
    Format f = pages || lines ? Format::text : Format::csv;
    // Tests the flag and not the text, so that "--format=" with nothing after it is refused as an
    // unknown format instead of quietly giving the default.
    if (has_format) {
        if (format == "csv")
            f = Format::csv;
        else if (format == "json")
            f = Format::json;
        else if (format == "text" && (pages || lines))
            f = Format::text;
        else if (format == "html" && pages)
            f = Format::html;
        else
            return usage_error(io, name + ": unknown format '" + shown(format) + "'", c.usage);
        // ticket counts among the pages, so csv and json got through the chain above, where report
        // needs them. They are refused here with the same message.
        if (name == "ticket" && (f == Format::csv || f == Format::json))
            return usage_error(io, "ticket: unknown format '" + shown(format) + "'", c.usage);
    }
    // f is settled by now, default included: "export --bom" passes because CSV is the default,
    // "export --format json --bom" does not.
    if (bom && f != Format::csv)
        return usage_error(io, name + ": --bom is for CSV output", c.usage);
    // Asked before the import starts, so that a misspelt encoding is a usage error and no row is
    // read.
    if (has_encoding && !Decoder::known(encoding))
        return usage_error(io, name + ": unknown encoding '" + shown(encoding) + "'", c.usage);
    // The two belong together, so unequal flags mean that exactly one was given; all tells which
    // one is lacking. Past this point a ticket with --all is known to have a flight.
    if (name == "ticket" && all != has_flight)
        return usage_error(
            io, all ? "ticket: --all needs --flight SNO" : "ticket: --flight goes with --all",
            c.usage);
    // The default format is text, so --all needs --format html spelled out.
    if (name == "ticket" && all && f != Format::html)
        return usage_error(io, "ticket: --all is for --format html", c.usage);
    // The number of operands the command takes, 1 or 0. A ticket takes its number unless --all
    // asks for a whole flight.
    const std::size_t want =
        (name == "ticket" && !all) || name == "import" || name == "find" || name == "undo" ? 1 : 0;
    // operands[want] is the first one too many: "import a.csv b.csv" names b.csv, "check x" names
    // x. It exists because the size is larger than want.
    if (operands.size() > want)
        return usage_error(io, name + ": unexpected argument '" + shown_arg(operands[want]) + "'",
                           c.usage);
    // Only commands that want one operand can get here, so import is what remains for the last
    // text.
    if (operands.size() < want)
        return usage_error(io,
                           name + (name == "ticket" ? ": no ticket number given"
                                   : name == "find" ? ": no text given"
                                   : name == "undo" ? ": no entry's number given"
                                                    : ": no file given"),
                           c.usage);

    // Told once the command's arguments are taken, before it reads.
    auto reading = [&] {
        // folder is null when the store is a database, where the notice about files would be
        // wrong.
        if (folder)
            tell_no_files(io, *folder);
    };
    if (name == "copy") {
        // Both tests are needed: "--to=" sets has_to but leaves to empty.
        if (!has_to || to.empty())
            return usage_error(io, "copy: --to TARGET is needed", c.usage);
        // A folder or an address, by the rule that tells which; a text
        // that reads as an address without its scheme is neither.
        const std::string why =
            pg::target(to) == pg::Target::FOLDER
                ? ""
                : pg::not_an_address(to, "copy: --to",
                                     "a folder whose name holds '=', ':' or '@' is given as "
                                     "./NAME");
        // Empty for a folder, which needs no check as an address, and for an address that is well
        // formed; otherwise it holds the message to show.
        if (!why.empty())
            return usage_error(io, why, c.usage);
        reading();
        // The branches that change the store give it the command's name first, ahead of the change
        // itself. Those that only read do not call it.
        store::set_command("copy");
        return copy(io, to);
    }
    if (name == "undo") {
        std::uint64_t seq = 0;
        // Checked before the notice and the store, so a mistyped number is a usage error with
        // status 2, not a refused undo with status 1.
        if (!entry_number(operands[0], seq))
            return usage_error(
                io, "undo: '" + shown_arg(operands[0]) + "' is not an entry's number", c.usage);
        reading();
        store::set_command("undo");
        return undo(io, seq);
    }
    if (name == "journal") {
        // Shared by --since and --prune-before, which take the same forms of time. Its parameter
        // option hides the function of that name within the lambda.
        auto time_error = [&](const char* option, const std::string& value) {
            return usage_error(io,
                               std::string("journal: ") + option + " '" + shown_arg(value) +
                                   "' is not a time: give one in UTC as 2026-12-26T08:00:00Z, "
                                   "or a date as 2026-12-26",
                               c.usage);
        };
        // The filters choose what is listed, and a prune lists nothing. Refusing them keeps a user
        // from believing that "--prune-before TIME --flight 3" takes away the entries of flight 3
        // alone.
        if (has_prune) {
            if (has_since || has_ticket || has_flight || has_format)
                return usage_error(io, "journal: --prune-before goes alone", c.usage);
            std::int64_t before = 0;
            // The time is converted before anything is touched, so a malformed one cannot lead to
            // a prune.
            if (!time_of(prune, before))
                return time_error("--prune-before", prune);
            reading();
            store::set_command("journal --prune-before");
            return prune_journal(io, before);
        }
        JournalFilter filter;
        // The single = is meant: the result of the conversion is stored in the filter's flag and
        // tested in one step. A flag that is true when journal runs therefore has a converted
        // value beside it, and an option that was not given leaves its flag alone.
        if (has_since && !(filter.has_since = time_of(since, filter.since_us)))
            return time_error("--since", since);
        if (has_ticket && !(filter.has_ticket = number16(ticket_no, filter.ticket)))
            return usage_error(io,
                               "journal: '" + shown_arg(ticket_no) +
                                   "' is not a ticket number from -32768 to 32767",
                               c.usage);
        // Checked as a number only. Unlike in export, the Sno is not looked up among the flights
        // here.
        if (has_flight && !(filter.has_flight = number16(flight, filter.sno)))
            return usage_error(io, "journal: the Sno '" + shown_arg(flight) + "' is not a number",
                               c.usage);
        reading();
        return journal(io, filter, f);
    }

    // Stays 0 without --flight, so it means something only together with has_flight.
    // export_passengers is given both for that reason.
    std::int16_t sno = 0;
    if (has_flight && !number16(flight, sno))
        return usage_error(io, name + ": the Sno '" + shown_arg(flight) + "' is not a number",
                           c.usage);
    if (name == "export") {
        reading();
        if (has_flight) {
            // A Sno no flight has is a mistake in the command, not an empty list.
            Flights flights;
            std::string error;
            if (!load_flights(flights, error))
                return store_fail(io, error);
            // Ends with the usage status and names how many flights there are, which helps to tell
            // a wrong Sno from a wrong folder or database.
            if (!flights.of(sno))
                return usage_error(io,
                                   "export: no flight has the Sno " + std::to_string(sno) + " (" +
                                       store::current().named(store::Store::Part::FLIGHTS) +
                                       " has " + std::to_string(flights.count) +
                                       (flights.count == 1 ? " flight)" : " flights)"),
                                   c.usage);
        }
        return export_passengers(io, has_flight, sno, f, bom);
    }
    if (name == "find") {
        const std::string& text = operands[0];
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
        const unsigned char* end = p + text.size();
        char32_t u;
        // Steps through the whole text to see that it decodes; the characters themselves are not
        // kept. An argument typed in another encoding is refused here instead of finding nothing.
        while (p < end)
            if (!next_utf8(p, end, u))
                return usage_error(io, "find: '" + shown(text) + "' is not UTF-8 text", c.usage);
        // The loop above accepts an empty text, as there is nothing to decode. It is refused
        // because a search for it would match every record.
        if (text.empty())
            return usage_error(io, "find: the text is empty", c.usage);
        reading();
        return find_passengers(io, text, f, bom);
    }
    if (name == "flights")
        return reading(), export_flights(io, f);
    if (name == "report")
        return reading(), report(io, f);
    if (name == "check")
        return reading(), check(io);
    if (name == "ticket" && all)
        return reading(), flight_tickets_html(io, sno);
    if (name == "ticket") {
        // Can be negative: the loop let a dash followed by a digit through as an operand, so
        // "ticket -5" arrives here as -5.
        std::int16_t tno = 0;
        if (!number16(operands[0], tno))
            return usage_error(io,
                               "ticket: '" + shown(operands[0]) +
                                   "' is not a ticket number from -32768 to 32767",
                               c.usage);
        reading();
        // csv and json were refused for a ticket earlier, so whatever is not html is text.
        return f == Format::html ? ticket_html(io, tno) : ticket(io, tno);
    }
    // Reached by import alone, as the other names in kCommands have returned. It does not call
    // reading, so a folder without files draws no notice: import makes the flights itself there.
    store::set_command("import");
    return import(io, operands[0], encoding);
}

} // namespace

// Pending output is flushed first, so that on a terminal the message follows the lines written
// before it. The result of that flush is not looked at, because the status is FAILED either way.
int fail(Io& io, const std::string& what) {
    io.out.flush();
    io.err.put("airticket-records: " + what + "\n");
    io.err.flush();
    return FAILED;
}

// A lock held by another program ends with 1, like other refusals that changed nothing, so a
// script can try again. Any other failure gives 2.
int status_of(store::Failure why) { return why == store::Failure::BUSY ? PROBLEMS : FAILED; }

// The status of the plain fail is dropped in favour of the one that fits the reason.
int fail(Io& io, const std::string& what, store::Failure why) {
    fail(io, what);
    return status_of(why);
}

// Asks the current store why it failed, so it has to be called while the store that failed is
// still installed.
int store_fail(Io& io, const std::string& what) {
    return fail(io, what, store::current().failure());
}

// The last step of a command that ran to its end. Output is buffered, so a full disk or a closed
// pipe may show only at this flush; the status then becomes FAILED even if the work succeeded, as
// the reader did not get the result.
int finish(Io& io, int status) {
    if (!io.out.flush()) {
        io.err.put(std::string("airticket-records: cannot write the output: ") +
                   std::strerror(io.out.error()) + "\n");
        status = FAILED;
    }
    // After the output, so that a message about a failed flush is written too.
    io.err.flush();
    return status;
}

namespace {
// The store a command line names, installed for the command only: the one
// installed before is back once it is done.
class Installed {
  public:
    // install hands back the store that was there before. That one is remembered on the first call
    // only: a second call would be handed the store the first had put in, which is not the one to
    // restore.
    void take(store::Store* s) {
        const auto before = store::install(s);
        if (!taken_)
            before_ = before;
        taken_ = true;
    }
    // Runs on whichever return leaves run, usage errors after -C included. Without a take there is
    // nothing to undo, and the installed store stays as it was.
    ~Installed() {
        if (taken_)
            store::install(before_);
    }

  private:
    // A flag of its own, because a null before_ can also mean that no store was installed before.
    bool taken_ = false;
    store::Store* before_ = nullptr;
};
} // namespace

// Reads the options before the command, settles on one store, installs it, and hands the remaining
// arguments to command. The stores opened here are static, so they outlive the local installed,
// whose destructor puts the former store back.
int run(int argc, char* argv[], Io& io) {
    Installed installed;
    int i = 1;
    bool in_folder = false, on_store = false;
    std::string url, folder;
    // Stops at the first argument without a leading dash, the command. What follows belongs to it,
    // so "find --store" is left for command to judge.
    for (; i < argc; ++i) {
        const char* a = argv[i];
        // Answered before any store is chosen from the environment, so help works without a
        // reachable database.
        if (is(a, "--help") || is(a, "-h")) {
            io.out.put(std::string(kUsage) + "\n" + kHelp);
            return finish(io, OK);
        }
        if (is(a, "--version")) {
            io.out.put(std::string("airticket-records ") + AIRTICKET_VERSION + "\n");
            return finish(io, OK);
        }
        // Takes "-C data" and "-Cdata" alike: with text after the C, that text is the folder,
        // otherwise the next argument is.
        if (is(a, "-C") || (a[0] == '-' && a[1] == 'C')) {
            const char* dir = a[2] ? a + 2 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!dir)
                return usage_error(io, "-C needs a folder", kUsage);
            if (in_folder)
                return usage_error(io, "-C is given twice", kUsage);
            // Tested here and again under --store, because the two can come in either order.
            if (on_store)
                return usage_error(io, "-C and --store cannot be given together", kUsage);
            // Held open for the command: its files and its store are in it.
            static int held = -1;
            // held is static because io.folder_fd and the store go on using the descriptor. A
            // later run in the same process closes the one left by the run before.
            if (held >= 0)
                ::close(held);
            // O_PATH gets a handle on the folder without needing permission to read its listing,
            // and O_DIRECTORY refuses a plain file.
            held = ::open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
            // Opening with O_PATH does not test whether the folder may be entered, so that is
            // asked separately, for the effective user. If the open failed the second call is
            // skipped, and errno still tells the reason.
            if (held < 0 || ::faccessat(held, ".", X_OK, AT_EACCESS) != 0)
                return fail(io, "cannot work in " + shown(dir) + ": " + std::strerror(errno));
            static store::Opened in_dir;
            // The path is "." because the folder is given by its descriptor; the name typed is
            // kept for messages.
            in_dir = store::open_folder(".", store::Way{held});
            if (!in_dir.store)
                return fail(io, "cannot work in " + shown(dir) + ": " + in_dir.refusal);
            // Installed only after the store is known to be there; a refused folder leaves the
            // former store in place.
            installed.take(in_dir.store.get());
            io.folder_fd = held;
            in_folder = true;
            folder = dir;
            continue;
        }
        std::string value;
        bool missing = false;
        char* at = nullptr;
        if (option(argc, argv, i, "--store", value, missing, &at)) {
            // Done before the checks below, so the password leaves the argument list even when the
            // option is refused.
            hide(at);
            // An empty URL is refused here because further down an empty url stands for the files.
            if (missing || value.empty())
                return usage_error(io, "--store needs a URL", kUsage);
            if (on_store)
                return usage_error(io, "--store is given twice", kUsage);
            if (in_folder)
                return usage_error(io, "-C and --store cannot be given together", kUsage);
            const std::string why =
                pg::not_an_address(value, "--store", "a folder is given with -C");
            // Only the form of the address is judged at this point; the database is opened once
            // all the options are read.
            if (!why.empty())
                return usage_error(io, shown(why), kUsage);
            url = value;
            on_store = true;
            continue;
        }
        // A lone "-" or "--" is refused here as well; they have a meaning only after the command.
        if (a[0] == '-')
            return usage_error(io, "unknown option '" + shown_arg(a) + "'", kUsage);
        break;
    }
    if (i >= argc)
        return usage_error(io, "no command given", kUsage);
    // The store: --store, else AIRTICKET_STORE unless -C names a folder,
    // else the files the program installed.
    const char* env = std::getenv("AIRTICKET_STORE");
    // -C and --store both outrank the variable, and one that is set but empty counts as not set.
    if (!on_store && !in_folder && env && *env) {
        url = env;
        const std::string why = pg::not_an_address(url, "AIRTICKET_STORE (in the environment)",
                                                   "a folder is given with -C");
        // Told without the usage, since the mistake is in the environment and not in the command
        // line.
        if (!why.empty())
            return fail(io, shown(why));
    }
    // Only an import makes the tables of a database without them; for
    // every other command such a database is no agency.
    const bool import = is(argv[i], "import");
    // Empty when the command works on files: those of -C, or the store that was installed before
    // run.
    if (!url.empty()) {
        static store::Opened database;
        store::Way way;
        // Has to be set before the open, which is what reads it.
        way.absent_empty = import;
        database = store::open(url, way);
        // The refusal is escaped with shown before it is printed. The status is FAILED, as for a
        // folder that cannot be used.
        if (!database.store)
            return fail(io, shown(database.refusal));
        installed.take(database.store.get());
    }
    // The command gets what stands after its name. For "airticket-records --store URL find Oslo",
    // argc is 5 and i is 3, so it is handed one argument, starting at argv[4]. On files it also
    // gets the folder's name, empty for the current one; on a database it gets null, which
    // silences the notice about missing files.
    for (const Command& c : kCommands)
        if (is(argv[i], c.name))
            return command(io, c, argc - i - 1, argv + i + 1, url.empty() ? &folder : nullptr);
    return usage_error(io, "unknown command '" + shown_arg(argv[i]) + "'", kUsage);
}

} // namespace rec
