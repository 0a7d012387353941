// The HTML pages of ticket and report, in the process: the one escaping
// every text passes through, the fields of a ticket as its records give
// them, and the report's figures as the other formats give them.
#include "records/html.h"
#include "records/text.h"
#include "tests/records_run.h"

#include <regex>

namespace {

class HtmlPages : public InTempDir {};

// The text between `open` and the next '<' after it, for each `open`.
std::vector<std::string> contents(const std::string& page, const std::string& open) {
    std::vector<std::string> all;
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
        const std::size_t from = at + open.size();
        all.push_back(page.substr(from, page.find('<', from) - from));
    }
    return all;
}

TEST(HtmlEscape, MarkupCharactersBecomeReferences) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"KL146 DELHI", "KL146 DELHI"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"\"><img src=x>", "&quot;&gt;&lt;img src=x&gt;"},
        {"a & b 'c'", "a &amp; b &#39;c&#39;"},
        {"&amp;", "&amp;amp;"},
        {"JOSÉ NUÑEZ ←", "JOSÉ NUÑEZ ←"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rec::escape(c.in), c.out) << c.in;
}

TEST(HtmlEscape, EveryByteOfAFieldIsAGlyphThatMakesNoMarkup) {
    // Each byte 1..255 alone in a field: its glyph, escaped when it is one of
    // the five, never a control character, never a bare markup character.
    for (int b = 1; b < 256; ++b) {
        const char field[2] = {static_cast<char>(b), 0};
        const std::string got = rec::html_text(field, 1);
        SCOPED_TRACE(b);
        EXPECT_EQ(got, rec::escape(rec::utf8_text(field, 1)));
        EXPECT_EQ(got.find_first_of("<>\"'"), std::string::npos);
        for (char c : got)
            EXPECT_GE(static_cast<unsigned char>(c), 32);
        if (got[0] == '&') {
            EXPECT_EQ(got.back(), ';');
        }
    }
    // A field is read up to its terminator and never past its width.
    EXPECT_EQ(rec::html_text("AB\0<C", 5), "AB");
    EXPECT_EQ(rec::html_text("<<<<", 2), "&lt;&lt;");
}

TEST_F(HtmlPages, ATicketShowsItsRecordAndItsFlight) {
    make_fixture();
    // Ticket 3: the first record that carries 3, on flight 12.
    const Outcome three = records_run({"ticket", "3", "--format", "html"});
    EXPECT_EQ(three.status, 0);
    EXPECT_EQ(three.err, "");
    EXPECT_EQ(contents(three.out, "<dd class=\"name\">"),
              std::vector<std::string>{"BEL\u2022LA \u2190[31mRED"});
    EXPECT_EQ(contents(three.out, "<dd class=\"flight\">"), std::vector<std::string>{"KL196"});
    EXPECT_EQ(contents(three.out, "<dd class=\"fare\">"), std::vector<std::string>{"1600"});
    EXPECT_EQ(three.out.find("MÜLLER"), std::string::npos);
    // Ticket 2: accents, quotes; class X pays the executive fare.
    const std::string two = records_run({"ticket", "2", "--format=html"}).out;
    EXPECT_EQ(contents(two, "<dd class=\"address\">"),
              std::vector<std::string>{"Straße 5, &quot;Hof&quot;"});
    EXPECT_EQ(contents(two, "<dd class=\"class\">"), std::vector<std::string>{"X (executive)"});
    EXPECT_EQ(contents(two, "<dd class=\"fare\">"), std::vector<std::string>{"1700"});
    // Ticket 6: a Sno that names no flight has no flight fields and no fare.
    const std::string six = records_run({"ticket", "6", "--format", "html"}).out;
    for (const char* field : {"flight", "from", "to", "fare"})
        EXPECT_EQ(contents(six, std::string("<dd class=\"") + field + "\">"),
                  std::vector<std::string>{""})
            << field;
    EXPECT_EQ(contents(six, "<dd class=\"name\">"), std::vector<std::string>{"GHOST"});
}

TEST_F(HtmlPages, NoTicketIsNoPage) {
    make_fixture();
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"ticket", "7", "--format", "html"}, "airticket-records: no ticket 7\n"},
        {{"ticket", "--all", "--flight", "5", "--format", "html"},
         "airticket-records: no ticket on flight 5\n"},
    };
    for (const auto& c : cases) {
        const Outcome got = records_run(c.args);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, c.err);
    }
}

TEST_F(HtmlPages, TheTicketsOfAFlightInFileOrder) {
    write_file("TICKET.DAT", flight_record("KL1", "A", "B", 100, 200));
    write_file("PASS.DAT", records({passenger(9, 1, "FIRST", 'X'), passenger(2, 2, "OTHER"),
                                    passenger(4, 1, "SECOND", 'E'), passenger(9, 1, "THIRD")}));
    const Outcome got = records_run({"ticket", "--all", "--flight", "1", "--format", "html"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(contents(got.out, "<dd class=\"name\">"),
              (std::vector<std::string>{"FIRST", "SECOND", "THIRD"}));
    EXPECT_EQ(contents(got.out, "<dd class=\"fare\">"),
              (std::vector<std::string>{"200", "100", "100"}));
    EXPECT_EQ(contents(got.out, "<title>"), std::vector<std::string>{"3 tickets"});
    // A flight with no flight record still has its passengers' tickets.
    const Outcome two = records_run({"ticket", "--all", "--flight", "2", "--format", "html"});
    EXPECT_EQ(contents(two.out, "<dd class=\"name\">"), std::vector<std::string>{"OTHER"});
    EXPECT_EQ(contents(two.out, "<dd class=\"fare\">"), std::vector<std::string>{""});
}

TEST_F(HtmlPages, TheReportsFiguresAreThoseOfItsJson) {
    make_fixture();
    const Outcome page = records_run({"report", "--format", "html"});
    EXPECT_EQ(page.status, 0);
    const std::string json = records_run({"report", "--format", "json"}).out;
    // Each flight's row: economic, executive, seats left, takings.
    const std::regex row("<tr><td class=\"n\">([0-9]+)</td><td>[^<]*</td><td>[^<]*</td><td>[^<]*"
                         "</td><td class=\"n\">([0-9]+)</td><td class=\"n\">([0-9]+)</td><td "
                         "class=\"n\">([0-9]+)</td><td class=\"n\">(-?[0-9]+)</td></tr>");
    int rows = 0;
    for (std::sregex_iterator m(page.out.begin(), page.out.end(), row), end; m != end; ++m) {
        ++rows;
        const std::string want = "{\"sno\": " + (*m)[1].str() + ",";
        const std::size_t at = json.find(want);
        ASSERT_NE(at, std::string::npos) << want;
        const std::string line = json.substr(at, json.find('}', at) - at);
        EXPECT_NE(line.find("\"economy_passengers\": " + (*m)[2].str() +
                            ", \"executive_passengers\": " + (*m)[3].str() + ", \"seats_left\": " +
                            (*m)[4].str() + ", \"takings\": " + (*m)[5].str()),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(rows, 12);
    EXPECT_NE(page.out.find("<th colspan=\"4\">Passengers on no flight</th><td class=\"n\" "
                            "colspan=\"2\">1</td>"),
              std::string::npos);
    EXPECT_NE(page.out.find("6 passengers</td><td></td><td class=\"n\">8600</td>"),
              std::string::npos);
    // Twelve bars of seats, each against the 250 seats.
    EXPECT_EQ(contents(page.out, "<g><title>").size(), 12u);
}

TEST_F(HtmlPages, AnEmptyFolderGivesPagesWithoutRows) {
    const Outcome page = records_run({"report", "--format", "html"});
    EXPECT_EQ(page.status, 0);
    EXPECT_NE(page.out.find("<p>No flights.</p>"), std::string::npos);
    EXPECT_EQ(page.out.find("<svg"), std::string::npos);
    // The writers alone, with nothing to write, still close what they open.
    rec::Output out;
    rec::put_ticket_html(out, {});
    out.flush();
    EXPECT_EQ(out.text().substr(out.text().size() - 16), "</body>\n</html>\n");
}

} // namespace
