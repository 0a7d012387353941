// journal, undo and journal --prune-before: the three formats of the
// entries, the filters, the times taken, what undo says for each answer of
// the store, and check and copy on the journal, over a file store whose
// journal is the test's own.
#include "tests/records_run.h"

#include "filestore/file_store.h"
#include "store/journal.h"

namespace {

using store::JournalEntry;
using store::Operation;

// CSV output starts with this line even when there are no entries. The columns "added" and
// "removed" hold numbers of records; the records themselves are given in JSON.
const std::string kCsvHeader = "seq,time,operation,refers,sno,tickets,agent,user,host,terminal,"
                               "role,client,program,command,added,removed,found_changed\r\n";

// Gives microseconds since 1970 in UTC. A text that cannot be read fails the test but does not end
// it, since an ASSERT cannot be used in a function that returns a value.
std::int64_t at(const char* time) {
    std::int64_t us = 0;
    EXPECT_TRUE(rec::time_of(time, us)) << time;
    return us;
}

// The store handles a record as plain bytes. The size copied is that of r.bytes, so PASSANGER must
// be at least as large.
store::Passenger record_of(const PASSANGER& p) {
    store::Passenger r;
    std::memcpy(r.bytes, &p, sizeof r.bytes);
    return r;
}

// The files of the working folder, with the journal, the undo and the
// pruning given by the test, and what they were asked.
class Journaled : public filestore::FileStore {
  public:
    std::vector<JournalEntry> entries;
    store::Read read = store::Read::READ;
    Undo undo_result = Undo::UNDONE;
    // The reason undo hands back through its second argument; when it is empty, the command has to
    // find its own words.
    std::string why;
    store::Failure failure = store::Failure::IO;
    std::vector<std::string> journal_remnants;
    // What was asked, and the command the origin named then.
    std::uint64_t undone = 0;
    std::int64_t pruned_before = 0;
    // Set by undo, store_group and prune_before at the moment they are called, so it shows what a
    // journal entry written then would name as its command.
    std::string command;

    // Only FAILED keeps the entries back; with another answer they are visited in order until the
    // visitor returns false. The answer is the same whether or not the visit was cut short.
    store::Read journal(const std::function<bool(const JournalEntry&)>& visit) override {
        if (read == store::Read::FAILED)
            return fail(read, store::Failure::IO, "airticket.journal: Input/output error");
        for (const JournalEntry& e : entries)
            if (!visit(e))
                break;
        return read;
    }
    // The reason is handed out for any result. Only FAILED goes through fail(), which attaches the
    // kind of failure and the text "the disk is full" that the tests look for.
    Undo undo(std::uint64_t seq, std::string& out) override {
        undone = seq;
        command = store::origin().command;
        out = why;
        return undo_result == Undo::FAILED ? fail(Undo::FAILED, failure, "the disk is full")
                                           : undo_result;
    }
    // Notes the command and then lets the file store do the work, so an import through this store
    // really writes PASS.DAT.
    Group store_group(std::vector<store::Passenger>& group, std::size_t* refused_at) override {
        command = store::origin().command;
        return FileStore::store_group(group, refused_at);
    }
    // The 3 is fixed and no entry is taken away; a test can check what was asked and what is said
    // about it, not the pruning itself.
    Prune prune_before(std::int64_t time_us, std::uint64_t& removed) override {
        pruned_before = time_us;
        command = store::origin().command;
        removed = 3;
        return Prune::PRUNED;
    }
    // Only the part about the journal comes from the test. The rest is still looked for in the
    // working folder.
    std::vector<std::string> remnants(Part part) override {
        return part == Part::JOURNAL ? journal_remnants : FileStore::remnants(part);
    }
};

class JournalCommand : public InTempDir {
  protected:
    // The folder must exist before the data files are put into it, and the store is installed
    // last, once its six entries are complete. The tests rely on the exact values of these
    // entries, and many expected outputs change with them.
    void SetUp() override {
        InTempDir::SetUp();
        teststore::put_flights(default_flights());
        teststore::put_passengers("");
        JournalEntry e;
        e.seq = 1;
        e.time_us = at("2026-12-26T08:00:00Z");
        e.operation = Operation::FIRST_FLIGHTS;
        e.who.user = "anna";
        e.who.host = "counter1";
        e.who.terminal = "/dev/pts/3";
        e.program = "airticket";
        e.command = "first start";
        store::Flight f;
        const TICKET t = flight("KL146", "DELHI", "MUMBAI", 1500, 1700);
        std::memcpy(f.bytes, &t, sizeof f.bytes);
        e.flights_added = {f};
        fake.entries.push_back(e);

        e = JournalEntry();
        e.seq = 2;
        // The quarter of a second appears in CSV as .250000 and is dropped in the text form. It
        // also puts the entry after 08:05:00 and before 08:05:01 for --since.
        e.time_us = at("2026-12-26T08:05:00Z") + 250000;
        e.operation = Operation::BOOK;
        e.who.user = "anna";
        e.who.host = "counter1";
        e.who.terminal = "/dev/pts/3";
        e.who.agent = "AB";
        e.program = "airticket";
        e.command = "reserve";
        e.sno = 3;
        e.tickets = {412};
        // \x9a is Ü in code page 437; a name of 25 bytes has no terminator.
        e.added = {record_of(passenger(412, 3, "M\x9aLLER", 'X', "2 \"A\" ST\\", 'F', 41))};
        fake.entries.push_back(e);

        // The entry is not reset here: user, host, terminal, Sno and tickets carry over from the
        // booking, as it is the same ticket that is cancelled.
        e.seq = 3;
        e.time_us = at("2026-12-26T09:00:00Z");
        e.operation = Operation::CANCEL;
        // A sign with a blank, quotes, a backslash, a byte that is no UTF-8
        // (\x82, é in code page 437) and a control code.
        e.who.agent = "Anna \"B\"\\\x82\x1b";
        e.command = "cancel";
        // The record moves from one list to the other: what the booking added is what the
        // cancellation removed.
        e.removed = e.added;
        e.added.clear();
        e.found_changed = true;
        fake.entries.push_back(e);

        e = JournalEntry();
        e.seq = 4;
        e.time_us = at("2026-12-26T10:00:00Z");
        e.operation = Operation::DELETE_FLIGHT;
        e.who.user = "raj";
        e.who.host = "counter2";
        e.program = "airticket";
        e.command = "delete flight";
        e.sno = 7;
        // The gap at 4 is needed: the list is shown as 1..3,5, and a later test counts on ticket 4
        // never having been put back.
        e.tickets = {1, 2, 3, 5};
        for (std::int16_t tno : e.tickets)
            e.removed.push_back(record_of(passenger(tno, 7)));
        fake.entries.push_back(e);

        // A database's: a role and the client's address, no terminal.
        JournalEntry u;
        u.seq = 5;
        u.time_us = at("2026-12-26T10:30:00Z");
        u.operation = Operation::UNDO;
        u.refers = 4;
        u.who.user = "root";
        u.who.host = "office";
        u.who.role = "clerk";
        u.who.client = "[local]";
        u.program = "airticket-records";
        u.command = "undo";
        // "e" is still entry 4, so the undo adds exactly the records the deletion removed. Its own
        // Sno and tickets stay unset, and a filter can find it only through these records.
        u.added = e.removed;
        fake.entries.push_back(u);

        // This entry has no user, host or agent, so the text form has to put a dash in each of
        // those places.
        u = JournalEntry();
        u.seq = 6;
        u.time_us = at("2026-12-27");
        u.operation = Operation::PRUNE;
        u.refers = 2;
        u.program = "airticket-records";
        u.command = "journal --prune-before";
        fake.entries.push_back(u);
        store::install(&fake);
    }
    // The file store is put back first, while the fake and the folder still exist.
    void TearDown() override {
        filestore::install();
        InTempDir::TearDown();
    }
    // The first word of each line: the entries listed.
    static std::string seqs(const std::string& text) {
        // Takes each line up to its first blank and joins the pieces with blanks: "2 x" and "3 y"
        // on two lines give "2 3". No output gives an empty string. A last line without a line end
        // is taken as well and ends the loop.
        std::string r;
        std::size_t line = 0;
        while (line < text.size()) {
            const std::size_t end = text.find('\n', line);
            r += (r.empty() ? "" : " ") + text.substr(line, text.find(' ', line) - line);
            line = end == std::string::npos ? text.size() : end + 1;
        }
        return r;
    }
    Journaled fake;
};

TEST_F(JournalCommand, TextIsOneLineAnEntryInItsFixedLayout) {
    const Outcome o = records_run({"journal"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    // The columns are separated by blanks, so a blank inside the agent's sign is written \x20 and
    // a backslash \x5C, which keeps the two apart. Bytes of code page 437 come out as UTF-8: \x82
    // is é and \x1b is an arrow. Without a sign the user and host stand in its place, and without
    // a terminal the client's address; what is missing altogether is a dash.
    EXPECT_EQ(
        o.out,
        "1 2026-12-26T08:00:00Z first-start - - anna@counter1 /dev/pts/3 airticket first "
        "start\n"
        "2 2026-12-26T08:05:00Z book 3 412 AB /dev/pts/3 airticket reserve\n"
        "3 2026-12-26T09:00:00Z cancel 3 412 Anna\\x20\"B\"\\x5C\xC3\xA9\xE2\x86\x90 /dev/pts/3 "
        "airticket cancel [found the passengers changed by another program]\n"
        "4 2026-12-26T10:00:00Z delete-flight 7 1..3,5 raj@counter2 - airticket delete "
        "flight\n"
        "5 2026-12-26T10:30:00Z undo:4 - - root@office [local] airticket-records undo\n"
        "6 2026-12-27T00:00:00Z prune:2 - - - - airticket-records journal --prune-before\n");
}

TEST_F(JournalCommand, CsvHasAHeaderAndEveryTextOfAnEntry) {
    const Outcome o = records_run({"journal", "--format", "csv", "--ticket", "412"});
    EXPECT_EQ(o.status, 0) << o.err;
    // Quotes in a field are doubled, the backslash stays as it is, and the time has all six digits
    // of its fraction. Ticket 412 leaves entries 2 and 3.
    EXPECT_EQ(
        o.out,
        kCsvHeader +
            "2,2026-12-26T08:05:00.250000Z,book,,3,412,AB,anna,counter1,/dev/pts/3,,,airticket,"
            "reserve,1,0,no\r\n"
            "3,2026-12-26T09:00:00.000000Z,cancel,,3,412,\"Anna "
            "\"\"B\"\"\\\xC3\xA9\xE2\x86\x90\",anna,"
            "counter1,/dev/pts/3,,,airticket,cancel,0,1,yes\r\n");
    // A text a spreadsheet would take for a formula gets the mark export
    // gives the records' texts; the list of tickets is one field.
    fake.entries = {fake.entries[3]};
    fake.entries[0].who.agent = "=1+1";
    // The equals sign gets an apostrophe in front. The tickets are listed one by one with blanks
    // between, not as the range 1..3 of the text form, so the field holds no comma and needs no
    // quotes.
    EXPECT_EQ(records_run({"journal", "--format=csv"}).out,
              kCsvHeader +
                  "4,2026-12-26T10:00:00.000000Z,delete-flight,,7,1 2 3 5,'=1+1,raj,counter2,,,,"
                  "airticket,delete flight,0,4,no\r\n");
}

TEST_F(JournalCommand, JsonIsAnArrayOfOneEntryALineWithTheRecordsInFull) {
    // One entry holds a flight and the other a passenger, so both kinds of record are seen in
    // full.
    fake.entries = {fake.entries[0], fake.entries[2]};
    const Outcome o = records_run({"journal", "--format", "json"});
    EXPECT_EQ(o.status, 0) << o.err;
    // An entry without a Sno or a reference has null there, while missing texts are empty strings
    // and missing lists empty arrays. Quotes and backslashes are escaped, and \x9a in the name
    // becomes Ü in UTF-8.
    EXPECT_EQ(o.out,
              "[\n"
              "  {\"seq\": 1, \"time\": \"2026-12-26T08:00:00.000000Z\", \"operation\": "
              "\"first-start\", \"refers\": null, \"sno\": null, \"tickets\": [], \"agent\": \"\", "
              "\"user\": \"anna\", \"host\": \"counter1\", \"terminal\": \"/dev/pts/3\", \"role\": "
              "\"\", \"client\": \"\", \"program\": \"airticket\", \"command\": \"first start\", "
              "\"added\": [], \"removed\": [], \"flights_added\": [{\"flight\": \"KL146\", "
              "\"from\": \"DELHI\", \"to\": \"MUMBAI\", \"economy_fare\": 1500, "
              "\"executive_fare\": 1700}], \"flights_removed\": [], \"found_changed\": false},\n"
              "  {\"seq\": 3, \"time\": \"2026-12-26T09:00:00.000000Z\", \"operation\": "
              "\"cancel\", \"refers\": null, \"sno\": 3, \"tickets\": [412], \"agent\": \"Anna "
              "\\\"B\\\"\\\\\xC3\xA9\xE2\x86\x90\", \"user\": \"anna\", \"host\": \"counter1\", "
              "\"terminal\": \"/dev/pts/3\", \"role\": \"\", \"client\": \"\", \"program\": "
              "\"airticket\", \"command\": \"cancel\", \"added\": [], \"removed\": [{\"ticket\": "
              "412, \"sno\": 3, \"class\": \"X\", \"name\": \"M\xC3\x9cLLER\", \"address\": \"2 "
              "\\\"A\\\" ST\\\\\", \"sex\": \"F\", \"age\": 41}], \"flights_added\": [], "
              "\"flights_removed\": [], \"found_changed\": true}\n"
              "]\n");
    // Without entries the array is closed on the same line and is still valid JSON.
    fake.entries.clear();
    EXPECT_EQ(records_run({"journal", "--format", "json"}).out, "[]\n");
}

TEST_F(JournalCommand, FiltersKeepTheEntriesOfAllTheyName) {
    struct Case {
        std::vector<std::string> args;
        const char* listed;
    };
    // A time given to --since is included: entry 6 is from midnight of 2026-12-27 and is listed
    // for that date. Filters add up: ticket 412 leaves 2 and 3, and the time 08:30 then drops 2.
    // Entry 5 names no flight of its own, so it is listed for flight 0, and also for flight 7
    // because of the records it holds.
    const Case cases[] = {
        {{}, "1 2 3 4 5 6"},
        {{"--since", "2026-12-26T08:05:00Z"}, "2 3 4 5 6"},
        {{"--since=2026-12-26T08:05:01Z"}, "3 4 5 6"},
        {{"--since", "2026-12-27"}, "6"},
        {{"--since", "2027-01-01"}, ""},
        {{"--ticket", "412"}, "2 3"},
        // By the tickets it names, and by the records it holds.
        {{"--ticket", "5"}, "4 5"},
        {{"--flight", "7"}, "4 5"},
        {{"--flight", "3", "--ticket", "412", "--since", "2026-12-26T08:30:00Z"}, "3"},
        {{"--ticket", "999"}, ""},
        {{"--flight", "0"}, "1 5 6"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"journal"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = records_run(args);
        EXPECT_EQ(o.status, 0) << c.args.size() << o.err;
        EXPECT_EQ(seqs(o.out), c.listed) << (c.args.empty() ? "" : c.args[0]);
    }
}

TEST_F(JournalCommand, NoJournalIsNoEntryAndOneThatCannotBeReadFails) {
    // The fake hands out its entries for any answer but FAILED, so a missing journal needs them
    // cleared as well.
    fake.entries.clear();
    fake.read = store::Read::MISSING;
    for (const char* format : {"text", "csv", "json"}) {
        const Outcome o = records_run({"journal", "--format", format});
        EXPECT_EQ(o.status, 0) << o.err;
        // Each format keeps its frame without entries: text is empty, CSV has its header, and JSON
        // is an empty array.
        EXPECT_EQ(o.out, std::string(format) == "text"  ? ""
                         : std::string(format) == "csv" ? kCsvHeader
                                                        : "[]\n");
    }
    fake.read = store::Read::FAILED;
    const Outcome o = records_run({"journal", "--format", "json"});
    EXPECT_EQ(o.status, 2);
    // Not even the opening bracket of the array may be written before the journal is known to be
    // readable, or a program reading the output would get half a document.
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "airticket-records: journal: cannot read airticket.journal: "
                     "airticket.journal: Input/output error\n");
}

TEST_F(JournalCommand, ArgumentsOutsideTheFormsTakenAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* told; // in the error output
    };
    // A time needs its Z, and the day has to exist: 29 February is taken in 2028 and refused in
    // 2026. A ticket may be negative, so -3 is taken as a value after --ticket, while -1 after
    // undo is read as an option. The two long numbers are the ends of 64 bits:
    // 18446744073709551615 still fits, and one more does not.
    const Case cases[] = {
        {{"journal", "--since", "2026-12-26"}, 0, ""},
        {{"journal", "--since", "2028-02-29T23:59:59Z"}, 0, ""},
        {{"journal", "--since", "2026-12-26T08:00:00"}, 2, "--since '2026-12-26T08:00:00' is not"},
        {{"journal", "--since", "2026-02-29"}, 2, "is not a time: give one in UTC as"},
        {{"journal", "--since", "2026-12-26T24:00:00Z"}, 2, "is not a time"},
        {{"journal", "--since", "2026-12-26 08:00:00Z"}, 2, "is not a time"},
        {{"journal", "--since", "26-12-2026"}, 2, "is not a time"},
        {{"journal", "--since", "+026-12-26"}, 2, "is not a time"},
        {{"journal", "--since", ""}, 2, "is not a time"},
        {{"journal", "--since"}, 2, "--since needs a time"},
        {{"journal", "--ticket", "x"}, 2, "'x' is not a ticket number from -32768 to 32767"},
        {{"journal", "--ticket", "40000"}, 2, "is not a ticket number"},
        {{"journal", "--ticket", "-3"}, 0, ""},
        {{"journal", "--flight", "7a"}, 2, "the Sno '7a' is not a number"},
        {{"journal", "--format", "html"}, 2, "unknown format 'html'"},
        {{"journal", "--format", "text"}, 0, ""},
        {{"journal", "--bom"}, 2, "unknown option '--bom'"},
        {{"journal", "now"}, 2, "unexpected argument 'now'"},
        {{"journal", "--prune-before", "2026-12-26", "--ticket", "3"}, 2, "goes alone"},
        {{"journal", "--format", "csv", "--prune-before", "2026-12-26"}, 2, "goes alone"},
        {{"journal", "--prune-before", "yesterday"}, 2, "--prune-before 'yesterday' is not"},
        {{"journal", "--prune-before"}, 2, "--prune-before needs a time"},
        {{"undo"}, 2, "undo: no entry's number given"},
        {{"undo", "0"}, 2, "'0' is not an entry's number"},
        {{"undo", "-1"}, 2, "unknown option '-1'"},
        {{"undo", "1x"}, 2, "is not an entry's number"},
        {{"undo", "18446744073709551616"}, 2, "is not an entry's number"},
        {{"undo", "18446744073709551615"}, 0, ""},
        {{"undo", "2", "3"}, 2, "unexpected argument '3'"},
    };
    for (const Case& c : cases) {
        const Outcome o = records_run(c.args);
        const std::string what = c.args.size() > 1 ? c.args[1] : c.args[0];
        EXPECT_EQ(o.status, c.status) << what << ": " << o.err;
        // An empty text is found in any output, so the cases with status 0 are checked by their
        // status alone.
        EXPECT_NE(o.err.find(c.told), std::string::npos) << what << ": " << o.err;
        // A usage error prints the usage as well and leaves standard output empty, so nothing can
        // be mistaken for a result.
        if (c.status == 2) {
            EXPECT_EQ(o.out, "") << what;
            EXPECT_NE(o.err.find("usage: airticket-records"), std::string::npos) << what;
        }
    }
}

TEST_F(JournalCommand, TimesReadAndWrittenInUtc) {
    struct Case {
        const char* in;
        std::int64_t seconds;
    };
    // The leap day of 2000 checks the calendar: 946684800 seconds to the start of that year, 59
    // days of 86400 and 12 hours make 951825600. Times before 1970 are negative.
    const Case cases[] = {
        {"1970-01-01", 0},
        {"1970-01-01T00:00:01Z", 1},
        {"2000-02-29T12:00:00Z", 951825600},
        {"2026-12-26T08:00:00Z", 1798272000},
        {"1969-12-31T23:59:59Z", -1},
        {"9999-12-31T23:59:59Z", 253402300799},
    };
    for (const Case& c : cases) {
        std::int64_t us = 0;
        ASSERT_TRUE(rec::time_of(c.in, us)) << c.in;
        EXPECT_EQ(us, c.seconds * 1000000) << c.in;
        // A date alone has 10 characters and means midnight, so it comes back with T00:00:00Z
        // added; the other texts come back unchanged.
        const std::string full = std::strlen(c.in) == 10 ? std::string(c.in) + "T00:00:00Z" : c.in;
        EXPECT_EQ(rec::utc_time(us, false), full);
    }
    // One microsecond before 1970 has to be rounded down to the second before, with 999999 as its
    // fraction. Plain integer division would round towards zero and give second 0.
    EXPECT_EQ(rec::utc_time(-1, true), "1969-12-31T23:59:59.999999Z");
    EXPECT_EQ(rec::utc_time(1500000, true), "1970-01-01T00:00:01.500000Z");
}

TEST_F(JournalCommand, UndoSaysWhatItPutBackOrWhyNot) {
    struct Case {
        std::uint64_t seq;
        store::Store::Undo result;
        const char* why;
        store::Failure failure;
        int status;
        const char* out;
        const char* err;
    };
    using U = store::Store::Undo;
    const auto none = store::Failure::NONE;
    // The sentence for an undo that worked is built from the entry in the journal. Entry 40 is not
    // there, so only its number is told, and "entry 5 says so" is there because entry 5 is an undo
    // that refers to 4. The store's reason is used if it gives one, else a text for the result.
    // For a failure the kind decides: BUSY is status 1, IO is 2, and UNKNOWN is 2 without the
    // promise that nothing was changed.
    const Case cases[] = {
        {4, U::UNDONE, "", none, 0,
         "undo: entry 4 put back: the passengers of flight 7 are stored again (4 records, "
         "tickets 1..3,5); entry 5 says so\n",
         ""},
        {3, U::UNDONE, "", none, 0,
         "undo: entry 3 put back: ticket 412 on flight 3 is booked again (1 record)\n", ""},
        {2, U::UNDONE, "", none, 0, "undo: entry 2 put back: ticket 412 on flight 3 is cancelled\n",
         ""},
        {40, U::UNDONE, "", none, 0, "undo: entry 40 put back\n", ""},
        {3, U::TAKEN, "ticket 412 is taken by another record", none, 1, "",
         "airticket-records: undo: entry 3 is not put back: ticket 412 is taken by another "
         "record; nothing was changed\n"},
        {4, U::FLIGHT_FULL, "flight 7 has no seat left", none, 1, "",
         "airticket-records: undo: entry 4 is not put back: flight 7 has no seat left; nothing "
         "was changed\n"},
        {2, U::CHANGED, "", none, 1, "",
         "airticket-records: undo: entry 2 is not put back: the booked record is no longer the "
         "one booked; nothing was changed\n"},
        {4, U::ALREADY, "", none, 1, "",
         "airticket-records: undo: entry 4 is not put back: it was undone before; nothing was "
         "changed\n"},
        {6, U::NOT_UNDOABLE, "", none, 1, "",
         "airticket-records: undo: entry 6 is not put back: only a booking, a cancellation or a "
         "deletion can be put back; nothing was changed\n"},
        {9, U::NO_ENTRY, "", none, 1, "",
         "airticket-records: undo: entry 9 is not put back: no entry has that number (or it was "
         "taken away); nothing was changed\n"},
        {3, U::FAILED, "", store::Failure::IO, 2, "",
         "airticket-records: undo: cannot put back entry 3: the disk is full; nothing was "
         "changed\n"},
        {3, U::FAILED, "", store::Failure::BUSY, 1, "",
         "airticket-records: undo: cannot put back entry 3: the disk is full; nothing was "
         "changed\n"},
        {3, U::FAILED, "", store::Failure::UNKNOWN, 2, "",
         "airticket-records: undo: the disk is full; entry 3 may have been put back: look "
         "(journal) before undoing it again\n"},
    };
    for (const Case& c : cases) {
        fake.undo_result = c.result;
        fake.why = c.why;
        fake.failure = c.failure;
        // Cleared for each case, so a name left over from the case before cannot pass the check.
        fake.command.clear();
        const Outcome o = records_run({"undo", std::to_string(c.seq)});
        EXPECT_EQ(fake.undone, c.seq);
        EXPECT_EQ(fake.command, "undo");
        EXPECT_EQ(o.status, c.status) << c.seq << " " << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
    }
}

TEST_F(JournalCommand, PruneTakesAwayWhatIsOlderAndSaysHowMany) {
    const Outcome o = records_run({"journal", "--prune-before", "2026-12-01"});
    EXPECT_EQ(o.status, 0) << o.err;
    // The 3 comes from the fake store; none of the six entries is older than that date.
    EXPECT_EQ(o.out, "journal: 3 entries older than 2026-12-01T00:00:00Z taken away from "
                     "airticket.journal\n");
    // The date alone must reach the store as midnight in UTC, in microseconds.
    EXPECT_EQ(fake.pruned_before, at("2026-12-01T00:00:00Z"));
    EXPECT_EQ(fake.command, "journal --prune-before");
}

TEST_F(JournalCommand, AnImportAndACopyNameThemselves) {
    write_file("rows.csv", "sno,class,name,address,sex,age\n1,E,A B,C D,M,30\n");
    // Another name is set first, so the check passes only if the command really puts in its own.
    store::set_command("before");
    EXPECT_EQ(records_run({"import", "rows.csv"}).status, 0);
    EXPECT_EQ(fake.command, "import");
    store::set_command("before");
    EXPECT_EQ(records_run({"copy", "--to", "c"}).status, 0);
    // A copy does not pass through any call in which the fake notes the command, so the origin
    // itself is read after the run.
    EXPECT_EQ(store::origin().command, "copy");
}

TEST_F(JournalCommand, CheckTellsTheChangesTheJournalDoesNotAccountFor) {
    // The entries of the set-up alone must not count as a problem.
    EXPECT_EQ(records_run({"check"}).status, 0);
    fake.journal_remnants = {"airticket.journal: PASS.DAT was changed by another program after "
                             "entry 6"};
    const Outcome o = records_run({"check"});
    EXPECT_EQ(o.status, 1);
    // The store's text is printed as it is and counted as one problem. The passenger file was set
    // up empty and the flights are the twelve default ones.
    EXPECT_EQ(o.out, "airticket.journal: PASS.DAT was changed by another program after entry 6\n"
                     "check: 1 problem in 0 passenger records and 12 flights\n");
}

TEST_F(JournalCommand, ARecordAnUndoPutBackMayComeOutOfOrder) {
    // Entry 5 put back tickets 1, 2, 3 and 5; ticket 4 was never put back.
    teststore::put_passengers(records({passenger(6, 7), passenger(1, 7), passenger(7, 7)}));
    // Ticket 1 after 6 is out of order, but entry 5 holds it among the records it put back, so it
    // is no problem.
    Outcome o = records_run({"check"});
    EXPECT_EQ(o.status, 0) << o.out;
    // Ticket 4 stands behind 6 in the same way, but no undo in the journal accounts for it.
    teststore::put_passengers(records({passenger(6, 7), passenger(4, 7)}));
    o = records_run({"check"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "PASS.DAT record 2: ticket 4 comes after ticket 6, out of ascending order\n"
                     "check: 1 problem in 2 passenger records and 12 flights\n");
}

TEST_F(JournalCommand, ACopyWhoseJournalCannotBeReadCopiesNothing) {
    fake.read = store::Read::FAILED;
    const Outcome o = records_run({"copy", "--to", "c"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "airticket-records: copy: cannot read airticket.journal: airticket.journal: "
                     "Input/output error; nothing was copied\n");
    // The journal is read before the target is made, so a failed copy leaves no folder behind and
    // the next one can use the same name.
    EXPECT_FALSE(file_exists("c"));
    // No journal at all is a history without entries.
    fake.read = store::Read::MISSING;
    EXPECT_EQ(records_run({"copy", "--to", "c"}).status, 0);
    EXPECT_EQ(read_file("c/TICKET.DAT"), default_flights());
}

} // namespace
