/*
 * Keeps one in-memory screen, g_model, which output calls write to and key reads hand to the
 * installed backend. Plain text goes through plain_byte, which acts on bell and tab; cprintf and
 * print_field reach put_cell more directly. put_cell stores the glyph, then advance wraps or
 * scrolls. For a prompt, ask places its texts with put, then read_line blanks the room and gets
 * edits the line. Output works without a backend, but a key read needs one installed first.
 */
#include "console/console.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace con {
namespace {

Model g_model;
Backend* g_backend = nullptr;

void ring() {
    ++g_model.bells;
    if (g_backend)
        g_backend->bell();
}

void scroll_up() {
    Model& m = g_model;
    // Source and destination rows overlap, hence memmove. Row 25 still holds its old cells
    // afterwards, so the loop blanks it.
    std::memmove(&m.cells[0][0], &m.cells[1][0], sizeof(Cell) * WIDTH * (HEIGHT - 1));
    for (int c = 0; c < WIDTH; ++c)
        m.cells[HEIGHT - 1][c] = Cell{' ', m.attr};
}

// The cursor moves on by one cell: past column 80 to the next row, past the
// last cell the screen scrolls up one row.
void advance() {
    Model& m = g_model;
    // The wrap comes as soon as column 80 is filled: writing the cell at (80, 25) scrolls at once
    // and leaves the cursor at (1, 25). put_cell relies on this, as it indexes with x and y
    // unchecked.
    if (++m.x > WIDTH) {
        m.x = 1;
        if (++m.y > HEIGHT) {
            scroll_up();
            m.y = HEIGHT;
        }
    }
}

void put_cell(unsigned char b, bool colour) {
    Model& m = g_model;
    Cell& c = m.cells[m.y - 1][m.x - 1];
    c.ch = b;
    if (colour)
        c.attr = m.attr;
    advance();
}

void plain_byte(unsigned char b) {
    if (b == 7) {
        ring();
    } else if (b == 9) {
        // The test follows the write, so a tab gives at least one blank: from column 1 it stops at
        // 9, from column 9 at 17.
        do
            put_cell(' ', false);
        while ((g_model.x - 1) % 8 != 0);
    } else {
        put_cell(b, false);
    }
}

bool printable(int k) { return (k >= 32 && k < 127) || (k >= 128 && k <= 255); }

} // namespace

Model::Model() { reset(); }

void Model::reset() {
    for (auto& row : cells)
        for (auto& c : row)
            c = Cell{' ', 7};
    x = y = 1;
    attr = 7;
    bells = 0;
}

Model& model() { return g_model; }

Backend* set_backend(Backend* b) {
    Backend* old = g_backend;
    g_backend = b;
    return old;
}

Backend* backend() { return g_backend; }

void gotoxy(int column, int row) {
    if (column < 1 || column > WIDTH || row < 1 || row > HEIGHT)
        return;
    g_model.x = column;
    g_model.y = row;
}

void clrscr() {
    for (auto& row : g_model.cells)
        for (auto& c : row)
            c = Cell{' ', g_model.attr};
    g_model.x = g_model.y = 1;
}

void clreol() {
    Cell* row = g_model.cells[g_model.y - 1];
    for (int c = g_model.x - 1; c < WIDTH; ++c)
        row[c] = Cell{' ', g_model.attr};
}

void textcolor(int c) {
    // Mask 112 keeps the background; 143 takes the low four colour bits and blink, so a colour
    // without bit 7 ends blinking. With attr 23, textcolor(2) gives 16 | 2 = 18.
    g_model.attr = static_cast<unsigned char>((g_model.attr & 112) | (c & 143));
}

void textbackground(int c) {
    g_model.attr = static_cast<unsigned char>((g_model.attr & 143) | ((c * 16) & 112));
}

void cprintf(const char* s) {
    for (; *s; ++s) {
        unsigned char b = static_cast<unsigned char>(*s);
        if (b == 7)
            ring();
        else
            put_cell(b, true);
    }
}

void print(const char* s) {
    for (; *s; ++s)
        plain_byte(static_cast<unsigned char>(*s));
}

void print_at(int column, int row, const char* s) {
    gotoxy(column, row);
    print(s);
}

void print_int(std::int16_t n) {
    // The longest value, "-32768", needs 7 bytes with its terminator.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(n));
    print(buf);
}

void print_char(char c) { plain_byte(static_cast<unsigned char>(c)); }

void print_field(const char* s, std::size_t width) {
    // The width is tested before the byte is read, so a field that fills its width needs no
    // terminator.
    for (std::size_t i = 0; i < width && s[i]; ++i)
        put_cell(static_cast<unsigned char>(s[i]), false);
}

int getch() {
    if (!g_backend) {
        std::fprintf(stderr, "console: a key was read with no backend installed\n");
        std::abort();
    }
    return g_backend->read_key(g_model);
}

int getche() {
    int k = getch();
    if (printable(k))
        put_cell(static_cast<unsigned char>(k), true);
    return k;
}

bool gets(char* buf, std::size_t cap) {
    std::size_t len = 0;
    bool refused = false;
    for (;;) {
        int k = getch();
        if (k == KEY_ENTER || k == '\n')
            break;
        if (k == KEY_BACKSPACE || k == 127) {
            refused = false;
            if (len == 0)
                continue;
            --len;
            Model& m = g_model;
            // Reverses advance: from column 1 the cursor goes back to column 80 of the row above,
            // where the character was echoed.
            if (m.x > 1) {
                --m.x;
            } else if (m.y > 1) {
                --m.y;
                m.x = WIDTH;
            }
            m.cells[m.y - 1][m.x - 1] = Cell{' ', m.attr};
            continue;
        }
        if (!printable(k))
            continue;
        // One byte is kept for the terminator: with cap 16, the 16th character finds len at 15 and
        // is refused.
        if (len + 1 >= cap) {
            refused = true;
            ring();
            continue;
        }
        buf[len++] = static_cast<char>(k);
        put_cell(static_cast<unsigned char>(k), true);
    }
    if (cap > 0)
        buf[len] = '\0';
    return !refused;
}

void put(const ScreenText& t) {
    gotoxy(t.column, t.row);
    if (t.blank) {
        print(t.blank);
        // Writing the blanks moved the cursor, whereas clreol leaves it in place.
        gotoxy(t.column, t.row);
    } else {
        clreol();
    }
    print(t.text);
}

void blank_input(std::size_t room) {
    Model& m = g_model;
    const int x = m.x, y = m.y;
    // Stopping at column 80 also rules out a wrap or scroll, so the saved position stays valid.
    // From column 78 with room 5, only 78 and 79 are blanked.
    for (std::size_t i = 0; i < room && m.x < WIDTH; ++i)
        plain_byte(' ');
    m.x = x;
    m.y = y;
}

bool read_line(char* buf, std::size_t cap) {
    blank_input(cap > 0 ? cap - 1 : 0);
    return gets(buf, cap);
}

bool ask(const Prompt& p, char (&line)[PROMPT_LINE]) {
    put(p.hint);
    put(p.prompt);
    // Adds the terminator's byte, limited to the array: room 5 gives 6, room 15 or 20 gives 16.
    return read_line(line, p.room + 1 < PROMPT_LINE ? p.room + 1 : PROMPT_LINE);
}

void refuse(const Prompt& p) {
    put(p.refused);
    getch();
}

long atoi(const char* s) {
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    bool neg = false;
    if (*s == '+' || *s == '-')
        neg = (*s++ == '-');
    long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v < 1000000000L)
            v = v * 10 + (*s - '0');
    if (v > 1000000000L)
        v = 1000000000L; // far outside any 16-bit value
    return neg ? -v : v;
}

bool fits16(long n) { return n >= -32768 && n <= 32767; }

bool number_line(const char* s, long& value) {
    const char* p = s;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* const start = p;
    if (*p == '+' || *p == '-')
        ++p;
    const char* const digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    // A sign must have digits behind it; blanks alone read as 0.
    if (p == digits && p != start)
        return false;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // The scan must have reached the end: for "1 2" it stops at the 2, so the line fails.
    if (*p != '\0')
        return false;
    value = atoi(s);
    return true;
}

std::string row_text(int row) {
    std::string s(WIDTH, ' ');
    if (row < 1 || row > HEIGHT)
        return s;
    for (int c = 0; c < WIDTH; ++c)
        s[static_cast<std::size_t>(c)] = static_cast<char>(g_model.cells[row - 1][c].ch);
    return s;
}

} // namespace con
