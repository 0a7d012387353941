// The HTML pages over arbitrary record texts.  Input: chunks of CHUNK bytes,
// each a passenger's texts and numbers and the flight it names; they make a
// page of tickets and a report, one ticket and one report row a chunk.
//
// No record text makes markup: the pages' tags, attributes and all, are
// exactly those of the same pages with every record text left empty, and
// the text between them holds no '<', '>' or quote, and '&' only as the
// character references escape() writes.  Read back, that text is UTF-8
// without a control character but the line ends of the pages' own layout,
// and each record field stands in it as its code page 437 glyphs.  escape()
// itself, on any UTF-8, writes no character that could make markup and
// reads back as what it was given.
#include "fuzz/fuzz_support.h"
#include "passanger/rules.h"
#include "records/data.h"
#include "records/html.h"
#include "records/text.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t CHUNK = 2 + 26 + 36 + 3 + 2 + 44 + 4; // the fields read below
constexpr std::size_t MOST = 16;                            // chunks read

// The fields of a chunk, in input order.
struct Chunk {
    std::int16_t ticketno, age;
    char name[26], address[36];
    char sex, cls;
    bool has_flight;
    TICKET flight;
    std::uint16_t eco, exe; // passengers of the report row
};

Chunk chunk_of(const unsigned char* p) {
    Chunk c;
    c.ticketno = fuzz::le16(p);
    p += 2;
    std::memcpy(c.name, p, sizeof c.name);
    p += sizeof c.name;
    std::memcpy(c.address, p, sizeof c.address);
    p += sizeof c.address;
    c.sex = static_cast<char>(*p++);
    c.cls = static_cast<char>(*p++);
    c.has_flight = *p++ & 1;
    c.age = fuzz::le16(p);
    p += 2;
    std::memcpy(c.flight.fltno, p, sizeof c.flight.fltno);
    std::memcpy(c.flight.from, p + 10, sizeof c.flight.from);
    std::memcpy(c.flight.to, p + 25, sizeof c.flight.to);
    c.flight.ecofair = fuzz::le16(p + 40);
    c.flight.exefair = fuzz::le16(p + 42);
    p += 44;
    c.eco = static_cast<std::uint16_t>(fuzz::le16(p));
    c.exe = static_cast<std::uint16_t>(fuzz::le16(p + 2));
    return c;
}

// Every text of the chunk empty, its numbers as they were.
Chunk blank(Chunk c) {
    std::memset(c.name, 0, sizeof c.name);
    std::memset(c.address, 0, sizeof c.address);
    c.sex = c.cls = 0;
    std::memset(c.flight.fltno, 0, sizeof c.flight.fltno);
    std::memset(c.flight.from, 0, sizeof c.flight.from);
    std::memset(c.flight.to, 0, sizeof c.flight.to);
    return c;
}

std::string ticket_page(const std::vector<Chunk>& chunks) {
    std::vector<rec::TicketPage> pages;
    for (const Chunk& c : chunks) {
        rec::TicketPage t;
        t.ticketno = c.ticketno;
        std::memcpy(t.name, c.name, sizeof t.name);
        std::memcpy(t.address, c.address, sizeof t.address);
        t.sex = c.sex;
        t.age = c.age;
        t.cls = c.cls;
        t.has_flight = c.has_flight;
        t.flight = c.flight;
        t.fare = c.cls == 'E' ? c.flight.ecofair : c.flight.exefair;
        pages.push_back(t);
    }
    rec::Output out;
    rec::put_ticket_html(out, pages);
    out.flush();
    return out.text();
}

// The report as the report makes its rows: seats left and takings from the
// passengers and the fares.
std::string report_page(const std::vector<Chunk>& chunks) {
    std::vector<rec::ReportRow> rows;
    rec::ReportTotals totals;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        const unsigned long long taken = c.eco + c.exe;
        const long long takings = static_cast<long long>(c.eco) * c.flight.ecofair +
                                  static_cast<long long>(c.exe) * c.flight.exefair;
        rows.push_back(rec::ReportRow{static_cast<long long>(i + 1), c.flight, c.eco, c.exe,
                                      taken >= rules::SEATS_PER_FLIGHT
                                          ? 0
                                          : static_cast<long long>(rules::SEATS_PER_FLIGHT - taken),
                                      takings});
        totals.passengers += taken;
        totals.takings += takings;
    }
    totals.other = chunks.empty() ? 0 : static_cast<std::uint16_t>(chunks[0].ticketno);
    totals.passengers += totals.other;
    rec::Output out;
    rec::put_report_html(out, rows, totals, rules::SEATS_PER_FLIGHT);
    out.flush();
    return out.text();
}

// A page cut into its tags and the texts between them.
struct Parsed {
    std::vector<std::string_view> tags; // each from '<' to '>', in the page
    std::string text;                   // the texts, references read back
};

// The references escape() writes, and what they stand for.
const struct {
    const char* ref;
    char c;
} kRefs[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};

// Reads text between tags (or all of an escaped text) back into `into`.
FUZZ_CHECKER void read_text(const std::string& s, std::size_t from, std::size_t to,
                            std::string& into) {
    for (std::size_t i = from; i < to;) {
        // The plain characters up to the next reference, at once.
        std::size_t run = i;
        for (; run < to && s[run] != '&'; ++run) {
            const char c = s[run];
            FUZZ_CHECK(c != '<' && c != '>' && c != '"' && c != '\'');
        }
        into.append(s, i, run - i);
        i = run;
        if (i == to)
            break;
        bool known = false;
        for (const auto& r : kRefs) {
            const std::size_t n = std::strlen(r.ref);
            if (s.compare(i, n, r.ref) == 0 && i + n <= to) {
                into += r.c;
                i += n;
                known = true;
                break;
            }
        }
        FUZZ_CHECK(known);
    }
}

FUZZ_CHECKER Parsed parse(const std::string& page) {
    Parsed p;
    p.text.reserve(page.size());
    const std::size_t n = page.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t open = i;
        while (open < n && page[open] != '<')
            ++open;
        read_text(page, i, open, p.text);
        if (open == n)
            break;
        std::size_t close = open + 1;
        for (; close < n && page[close] != '>'; ++close)
            FUZZ_CHECK(page[close] != '<');
        FUZZ_CHECK(close < n);
        p.tags.push_back(std::string_view(page).substr(open, close + 1 - open));
        i = close + 1;
    }
    return p;
}

// UTF-8 with no control character but a line end.
FUZZ_CHECKER void check_plain(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        char32_t u;
        FUZZ_CHECK(con::next_utf8(p, end, u));
        FUZZ_CHECK(u == '\n' || (u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)));
    }
}

// Each field of a record is in the page's text, escaped, as its glyphs.
FUZZ_CHECKER void check_field(const std::string& page, const char* s, std::size_t width) {
    const std::string escaped = rec::html_text(s, width);
    std::string back;
    read_text(escaped, 0, escaped.size(), back);
    FUZZ_CHECK(back == rec::utf8_text(s, width));
    FUZZ_CHECK(page.find(escaped) != std::string::npos);
}

FUZZ_CHECKER void check_page(const std::string& page, const std::string& blank_page) {
    const Parsed p = parse(page);
    const Parsed b = parse(blank_page);
    FUZZ_CHECK(p.tags == b.tags);
    check_plain(p.text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // escape() over the whole input, where it is UTF-8.
    {
        const std::string s(reinterpret_cast<const char*>(data), size);
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* end = p + s.size();
        char32_t u;
        while (p < end && con::next_utf8(p, end, u)) {
        }
        if (p == end) {
            const std::string e = rec::escape(s);
            std::string back;
            read_text(e, 0, e.size(), back);
            FUZZ_CHECK(back == s);
        }
    }

    std::vector<Chunk> chunks, blanks;
    for (std::size_t off = 0; off + CHUNK <= size && chunks.size() < MOST; off += CHUNK) {
        chunks.push_back(chunk_of(data + off));
        blanks.push_back(blank(chunks.back()));
    }
    if (chunks.empty())
        return 0;

    const std::string tickets = ticket_page(chunks);
    check_page(tickets, ticket_page(blanks));
    for (const Chunk& c : chunks) {
        check_field(tickets, c.name, 25);
        check_field(tickets, c.address, 35);
        check_field(tickets, &c.sex, 1);
        if (c.has_flight) {
            check_field(tickets, c.flight.fltno, 9);
            check_field(tickets, c.flight.from, 14);
            check_field(tickets, c.flight.to, 14);
        }
    }

    const std::string report = report_page(chunks);
    check_page(report, report_page(blanks));
    for (const Chunk& c : chunks) {
        check_field(report, c.flight.fltno, 9);
        check_field(report, c.flight.from, 14);
        check_field(report, c.flight.to, 14);
    }
    return 0;
}
