/*
 * Turns plain values into complete HTML pages, one for printed tickets and one for the flights
 * report with its SVG chart. Each page is written straight to the Output from top to bottom: the
 * head opens the document, the body follows piece by piece, and the foot closes it, so the order
 * of the calls is the order of the markup. No state is kept between calls. Record text is
 * converted and escaped before it reaches the small writers, which add labels, values, styles and
 * chart text as they get them. The chart's constants and fill strings tie its bars, legend and
 * figures together.
 */
#include "records/html.h"

#include "records/text.h"

#include <algorithm>

namespace rec {

std::string escape(const std::string& utf8) {
    std::string s;
    s.reserve(utf8.size());
    // One pass over the bytes is enough: the bytes of a multi-byte UTF-8 character are all 0x80 or
    // above, so none can match these ASCII cases. The references go to a separate string, so an
    // ampersand that begins one is not escaped a second time.
    for (char c : utf8) {
        switch (c) {
        case '&':
            s += "&amp;";
            break;
        case '<':
            s += "&lt;";
            break;
        case '>':
            s += "&gt;";
            break;
        case '"':
            s += "&quot;";
            break;
        case '\'':
            s += "&#39;";
            break;
        default:
            s += c;
        }
    }
    return s;
}

// Converts first and escapes last, so that the escape sees the characters as they will stand in
// the page.
std::string html_text(const char* s, std::size_t width) { return escape(utf8_text(s, width)); }

namespace {

// The head of every page: UTF-8, a policy under which the page can load
// nothing and run nothing (its own style excepted), the title and the style.
void put_head(Output& out, const std::string& title, const char* style) {
    out.put("<!DOCTYPE html>\n"
            "<html lang=\"en\">\n"
            "<head>\n"
            "<meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "style-src 'unsafe-inline'; img-src 'none'; form-action 'none'\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>");
    // The title is escaped here, so callers pass it plain; text escaped beforehand would show its
    // references literally.
    out.put(escape(title));
    out.put("</title>\n<style>\n");
    // The style goes out as it is, so it must be a fixed text of this program that does not close
    // the style element itself.
    out.put(style);
    out.put("</style>\n</head>\n<body>\n");
}

void put_foot(Output& out) { out.put("</body>\n</html>\n"); }

// The overloads cover three integer types. A long or an unsigned long matches none of them exactly
// and the call would be ambiguous, which is why callers cast a fare or a size first.
std::string num(long long n) { return std::to_string(n); }
std::string num(unsigned long long n) { return std::to_string(n); }
std::string num(int n) { return std::to_string(n); }

// A ticket prints in black on white, in a box narrower than the text width
// of A4 and of Letter, one ticket to a printed page.
const char kTicketStyle[] =
    "@page { margin: 15mm; }\n"
    "html { color: #000; background: #fff; }\n"
    "body { margin: 0; padding: 8mm 0; font: 12pt/1.35 sans-serif; }\n"
    ".ticket { box-sizing: border-box; width: 100%; max-width: 170mm; margin: 0 auto;\n"
    "  border: 2.5pt solid #000; break-inside: avoid; page-break-inside: avoid; }\n"
    ".ticket + .ticket { break-before: page; page-break-before: always; margin-top: 8mm; }\n"
    ".ticket header { display: flex; justify-content: space-between; align-items: baseline;\n"
    "  padding: 3mm 5mm; border-bottom: 2.5pt solid #000; }\n"
    ".ticket h1 { margin: 0; font-size: 18pt; letter-spacing: 0.05em; }\n"
    ".ticket .kind { font-size: 10pt; text-transform: uppercase; letter-spacing: 0.15em; }\n"
    ".route { margin: 0; padding: 4mm 5mm 3mm; font-size: 16pt; font-weight: bold;\n"
    "  border-bottom: 1pt dashed #000; }\n"
    ".route .to-word { font-weight: normal; font-size: 12pt; padding: 0 0.4em; }\n"
    "dl { display: grid; grid-template-columns: 38mm 1fr; gap: 2mm 4mm; margin: 0;\n"
    "  padding: 4mm 5mm 5mm; }\n"
    "dt { font-weight: bold; }\n"
    "dd { margin: 0; white-space: pre-wrap; overflow-wrap: anywhere; min-height: 1.35em; }\n"
    "dd.fare { font-size: 14pt; font-weight: bold; }\n";

// Writes one label and value pair of the ticket's list. Both go out unescaped, so a value from a
// record must have been through html_text already; an empty value still gets its row. Without
// `cls` no class attribute is written.
void put_field(Output& out, const char* label, const std::string& value,
               const char* cls = nullptr) {
    out.put("<dt>");
    out.put(label);
    out.put(cls ? std::string("</dt><dd class=\"") + cls + "\">" : std::string("</dt><dd>"));
    out.put(value);
    out.put("</dd>\n");
}

// The class letter, named when it is one of the two classes.
std::string class_text(char cls) {
    if (cls == 'E')
        return "E (economic)";
    if (cls == 'X')
        return "X (executive)";
    // A lone char has no terminator after it, so the width of 1 is what keeps the read inside it.
    return html_text(&cls, 1);
}

void put_ticket(Output& out, const TicketPage& t) {
    // Null when the ticket has no flight: the route, the flight fields and the fare below then
    // come out empty, and neither t.flight nor t.fare is read.
    const TICKET* f = t.has_flight ? &t.flight : nullptr;
    // Converted once, since both places appear in the route line and again in the list.
    const std::string from = f ? html_text(f->from, 14) : "";
    const std::string to = f ? html_text(f->to, 14) : "";
    out.put("<section class=\"ticket\">\n<header><h1>Ticket no. ");
    out.put(num(static_cast<long long>(t.ticketno)));
    out.put("</h1><span class=\"kind\">Air ticket</span></header>\n");
    out.put("<p class=\"route\"><span class=\"from\">");
    out.put(from);
    out.put("</span><span class=\"to-word\">to</span><span class=\"to\">");
    out.put(to);
    out.put("</span></p>\n<dl>\n");
    put_field(out, "Flight no.", f ? html_text(f->fltno, 9) : "", "flight");
    put_field(out, "From", from, "from");
    put_field(out, "To", to, "to");
    // The widths are one less than the arrays of TicketPage (25 of 26, 35 of 36), leaving out the
    // byte kept for the terminator.
    put_field(out, "Passenger name", html_text(t.name, 25), "name");
    put_field(out, "Address", html_text(t.address, 35), "address");
    put_field(out, "Sex", html_text(&t.sex, 1), "sex");
    put_field(out, "Age", num(static_cast<long long>(t.age)), "age");
    put_field(out, "Class", class_text(t.cls), "class");
    put_field(out, "Total fare", f ? num(static_cast<long long>(t.fare)) : "", "fare");
    out.put("</dl>\n</section>\n");
}

} // namespace

void put_ticket_html(Output& out, const std::vector<TicketPage>& tickets) {
    // A single ticket gives its number as the title; any other count gives the count, so an empty
    // list makes a page titled "0 tickets" with no ticket in it. The first element is read only
    // when it exists.
    const std::string title =
        tickets.size() == 1 ? "Ticket no. " + num(static_cast<long long>(tickets[0].ticketno))
                            : num(static_cast<unsigned long long>(tickets.size())) + " tickets";
    put_head(out, title, kTicketStyle);
    for (const TicketPage& t : tickets)
        put_ticket(out, t);
    put_foot(out);
}

namespace {

// Table cells keep the spaces of a record's text and do not wrap; the number columns use digits of
// equal width so that they line up.
const char kReportStyle[] =
    "html { color: #000; background: #fff; }\n"
    "body { margin: 0 auto; padding: 16px; max-width: 940px; font: 14px/1.4 sans-serif; }\n"
    "h1 { font-size: 22px; margin: 0 0 12px; }\n"
    "h2 { font-size: 17px; margin: 24px 0 8px; }\n"
    "table { border-collapse: collapse; width: 100%; }\n"
    "th, td { padding: 3px 8px; border-bottom: 1px solid #999; text-align: left;\n"
    "  white-space: pre; }\n"
    "td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }\n"
    "thead th { border-bottom: 2px solid #000; }\n"
    "tfoot th, tfoot td { font-weight: bold; border-bottom: none; }\n"
    "tfoot tr:first-child th, tfoot tr:first-child td { border-top: 2px solid #000; }\n"
    "svg { display: block; width: 100%; height: auto; }\n"
    "svg text { font: 12px sans-serif; fill: #000; }\n"
    "@media print { body { max-width: none; } tr, svg { break-inside: avoid; } }\n";

// The chart's geometry, in the units of its view box.
constexpr int kLabel = 130;                    // flight labels, left
// The seats bars run from 130 to 550, which leaves the space up to 640 for the "taken/seats"
// figure written after them.
constexpr int kSeatsX = kLabel, kSeatsW = 420; // the seats bars
// The takings width includes 60 units for the figure after the bar, so a bar itself is at most 170
// long.
constexpr int kTakeX = 640, kTakeW = 230;      // the takings bars
constexpr int kWidth = 940;
// Rows start at 58, below the legend, and follow every 24 units; a bar is 16 high, so 8 units stay
// free between two bars.
constexpr int kTop = 58, kRow = 24, kBar = 16;

// `style` is a run of ready attributes, such as the fill constants below, and is written
// unescaped.
void put_rect(Output& out, long long x, long long y, long long w, long long h, const char* style) {
    out.put("<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" +
            num(h) + "\" " + style + "/>");
}

// `text` is written as markup, which lets the headings pass a bold tspan; text from a record must
// therefore come escaped. `y` is the baseline, not the top, so a label for a bar is placed at the
// bar's y plus 12.
void put_svg_text(Output& out, long long x, long long y, const std::string& text,
                  const char* anchor = "start") {
    out.put("<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\">" +
            text + "</text>");
}

const char kEco[] = "fill=\"#000\"";
const char kExe[] = "fill=\"#8c8c8c\"";
const char kFree[] = "fill=\"#fff\" stroke=\"#000\" stroke-width=\"1\"";
// The hatch is found by its id, which put_chart defines in the same SVG; the two names must stay
// equal.
const char kTake[] = "fill=\"url(#hatch)\" stroke=\"#000\" stroke-width=\"1\"";

// Width of `part` of `whole` on a bar `width` long, at most `width`.
long long share(unsigned long long part, unsigned long long whole, int width) {
    // An empty whole gives no bar instead of a division by zero.
    if (whole == 0)
        return 0;
    // Multiplies before dividing, so that only the final result is rounded down: 17 of 50 on a
    // width of 420 is 7140 / 50 = 142. Dividing first would give 0 for every part below the whole.
    const unsigned long long w = std::min(part, whole) * static_cast<unsigned long long>(width);
    return static_cast<long long>(w / whole);
}

void put_chart(Output& out, const std::vector<ReportRow>& rows, unsigned long long seats) {
    // Seats against the larger of a flight's seats and the fullest flight,
    // so that a flight over its seats still shows whole; takings against the
    // highest (a negative fare draws no bar).
    unsigned long long scale = seats;
    long long top = 0;
    // For example, with 50 seats and one flight of 60 passengers the scale is 60: that flight's
    // bar fills all 420 units and the outline of its seats is 350 long. `top` starts at 0, so it
    // never becomes negative.
    for (const ReportRow& r : rows) {
        scale = std::max(scale, r.eco + r.exe);
        top = std::max(top, r.takings);
    }
    // The height grows with the rows: twelve of them need 58 + 12 * 24 + 8 = 354 units.
    const long long height = kTop + static_cast<long long>(rows.size()) * kRow + 8;
    out.put("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + num(kWidth) + " " +
            num(height) + "\" width=\"" + num(kWidth) + "\" height=\"" + num(height) +
            "\" role=\"img\" aria-labelledby=\"chart-title\">\n"
            "<title id=\"chart-title\">Seats taken and takings of each flight</title>\n"
            "<defs><pattern id=\"hatch\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
            "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#fff\"/>"
            "<rect width=\"2.5\" height=\"6\" fill=\"#000\"/></pattern></defs>\n");
    // Headings and the legend.
    put_svg_text(out, kSeatsX, 16,
                 "<tspan font-weight=\"bold\">Seats taken of " + num(seats) + "</tspan>");
    put_svg_text(out, kTakeX, 16, "<tspan font-weight=\"bold\">Takings</tspan>");
    long long x = kSeatsX;
    // make_pair turns the arrays, which differ in length, into pointers; the three pairs then
    // share one type, as the braced list needs. The keys stand at 130, 240 and 350.
    for (const auto& key : {std::make_pair(kEco, "economic"), std::make_pair(kExe, "executive"),
                            std::make_pair(kFree, "seats left")}) {
        put_rect(out, x, 28, 12, 12, key.first);
        put_svg_text(out, x + 16, 39, key.second);
        x += 110;
    }
    put_rect(out, kTakeX, 28, 12, 12, kTake);
    put_svg_text(out, kTakeX + 16, 39, "fares paid");
    out.put("\n");

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ReportRow& r = rows[i];
        const long long y = kTop + static_cast<long long>(i) * kRow;
        const unsigned long long taken = r.eco + r.exe;
        out.put("<g>");
        // The title comes first in its group, where browsers show it as the tooltip of the whole
        // row; it gives in words what the bars show.
        out.put("<title>" + num(r.sno) + " " + html_text(r.flight.fltno, 9) + " " +
                html_text(r.flight.from, 14) + " to " + html_text(r.flight.to, 14) + ": " +
                num(r.eco) + " economic, " + num(r.exe) + " executive, " + num(r.seats_left) +
                " seats left, takings " + num(r.takings) + "</title>");
        put_svg_text(out, 0, y + 12, num(r.sno) + "  " + html_text(r.flight.fltno, 9));
        // The flight's seats, then what is taken over them.
        put_rect(out, kSeatsX, y, std::max(share(seats, scale, kSeatsW), 1LL), kBar, kFree);
        const long long eco = share(r.eco, scale, kSeatsW);
        // The executive part is the difference of two rounded widths, so both parts end exactly
        // where the total does. With 17 and 8 taken on a scale of 50, eco is 142 and both is 210,
        // giving 68; rounding the 8 alone would give 67 and end a unit short.
        const long long both = share(taken, scale, kSeatsW);
        if (eco > 0)
            put_rect(out, kSeatsX, y, eco, kBar, kEco);
        if (both > eco)
            put_rect(out, kSeatsX + eco, y, both - eco, kBar, kExe);
        put_svg_text(out, kSeatsX + kSeatsW + 8, y + 12, num(taken) + "/" + num(seats));
        // Positive takings imply that `top` is positive too, and the test also keeps a negative
        // number from being cast to a huge unsigned one.
        const long long take = r.takings > 0
                                   ? share(static_cast<unsigned long long>(r.takings),
                                           static_cast<unsigned long long>(top), kTakeW - 60)
                                   : 0;
        // Small takings can round down to no width; the row then shows only its figure, at the
        // start of the column.
        if (take > 0)
            put_rect(out, kTakeX, y, take, kBar, kTake);
        put_svg_text(out, kTakeX + take + 6, y + 12, num(r.takings));
        out.put("</g>\n");
    }
    out.put("</svg>\n");
}

} // namespace

void put_report_html(Output& out, const std::vector<ReportRow>& rows, const ReportTotals& totals,
                     unsigned long long seats) {
    put_head(out, "Flights report", kReportStyle);
    out.put("<h1>Flights report</h1>\n");
    out.put("<table>\n<thead><tr><th class=\"n\">Sno</th><th>Flight</th><th>From</th><th>To</th>"
            "<th class=\"n\">Economic</th><th class=\"n\">Executive</th>"
            "<th class=\"n\">Seats left</th><th class=\"n\">Takings</th></tr></thead>\n<tbody>\n");
    // Seats and passengers are summed from the rows here, while the takings in the foot come from
    // `totals` as the caller counted them. `left` is signed like seats_left, so a negative entry
    // lowers the sum.
    unsigned long long eco = 0, exe = 0;
    long long left = 0;
    for (const ReportRow& r : rows) {
        eco += r.eco;
        exe += r.exe;
        left += r.seats_left;
        out.put("<tr><td class=\"n\">" + num(r.sno) + "</td><td>" + html_text(r.flight.fltno, 9) +
                "</td><td>" + html_text(r.flight.from, 14) + "</td><td>" +
                html_text(r.flight.to, 14) + "</td><td class=\"n\">" + num(r.eco) +
                "</td><td class=\"n\">" + num(r.exe) + "</td><td class=\"n\">" + num(r.seats_left) +
                "</td><td class=\"n\">" + num(r.takings) + "</td></tr>\n");
    }
    out.put("</tbody>\n<tfoot>\n");
    out.put("<tr><th colspan=\"4\">Flights</th><td class=\"n\">" + num(eco) +
            "</td><td class=\"n\">" + num(exe) + "</td><td class=\"n\">" + num(left) +
            "</td><td class=\"n\">" + num(totals.takings) + "</td></tr>\n");
    // One cell spans both class columns, since `other` is a single count not split by class. The
    // empty cells keep the columns aligned.
    out.put("<tr><th colspan=\"4\">Passengers on no flight</th><td class=\"n\" colspan=\"2\">" +
            num(totals.other) + "</td><td></td><td></td></tr>\n");
    // Shows the same takings as the flights line above: passengers on no flight add no amount of
    // their own.
    out.put("<tr><th colspan=\"4\">Total</th><td class=\"n\" colspan=\"2\">" +
            num(totals.passengers) + " passengers</td><td></td><td class=\"n\">" +
            num(totals.takings) + "</td></tr>\n");
    out.put("</tfoot>\n</table>\n");
    out.put("<h2>Seats and takings</h2>\n");
    // Without rows a sentence stands in for the chart, which would otherwise be headings and a
    // legend with no bars.
    if (rows.empty())
        out.put("<p>No flights.</p>\n");
    else
        put_chart(out, rows, seats);
    put_foot(out);
}

} // namespace rec
