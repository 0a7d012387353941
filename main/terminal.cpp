// The curses backend.  The cell model stays the truth: before every key wait
// the whole model is copied into stdscr (curses works out what changed and
// sends only that), and a resize repaints everything from the model.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif

#include "main/terminal.h"

#include "console/console.h"
#include "os/signals.h"

// curses names its key codes KEY_*, as macros: the console's own codes are
// taken under other names before it comes in.
namespace con {
namespace {
constexpr int kEnter = KEY_ENTER;
constexpr int kBackspace = KEY_BACKSPACE;
} // namespace
} // namespace con

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <cwchar>
#include <string>
#include <term.h>
#include <termios.h>
#include <unistd.h>

// term.h names every capability as a macro; this one is a member here.
#undef bell

namespace con {
namespace {

// Curses colour numbers in DOS colour order: black, blue, green, cyan, red,
// magenta, brown, light grey.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Stand-ins from the alternate character set for the glyphs that a locale
// without them (not UTF-8) cannot show.  Double lines become single ones.
struct AcsStandIn {
    char32_t glyph;
    char acs; // the VT100 alternate character set letter
};
constexpr AcsStandIn kAcs[] = {
    {0x2500, 'q'}, {0x2550, 'q'}, {0x2502, 'x'}, {0x2551, 'x'}, {0x250C, 'l'}, {0x2552, 'l'},
    {0x2553, 'l'}, {0x2554, 'l'}, {0x2510, 'k'}, {0x2555, 'k'}, {0x2556, 'k'}, {0x2557, 'k'},
    {0x2514, 'm'}, {0x2558, 'm'}, {0x2559, 'm'}, {0x255A, 'm'}, {0x2518, 'j'}, {0x255B, 'j'},
    {0x255C, 'j'}, {0x255D, 'j'}, {0x251C, 't'}, {0x255E, 't'}, {0x255F, 't'}, {0x2560, 't'},
    {0x2524, 'u'}, {0x2561, 'u'}, {0x2562, 'u'}, {0x2563, 'u'}, {0x252C, 'w'}, {0x2564, 'w'},
    {0x2565, 'w'}, {0x2566, 'w'}, {0x2534, 'v'}, {0x2567, 'v'}, {0x2568, 'v'}, {0x2569, 'v'},
    {0x253C, 'n'}, {0x256A, 'n'}, {0x256B, 'n'}, {0x256C, 'n'}, {0x2588, '0'}, {0x2591, 'a'},
    {0x2592, 'a'}, {0x2593, 'a'}, {0x25A0, '0'}, {0x00B0, 'f'}, {0x00B1, 'g'}, {0x2264, 'y'},
    {0x2265, 'z'}, {0x03C0, '{'}, {0x00A3, '}'}, {0x00B7, '~'}, {0x2219, '~'}, {0x2666, '`'},
};

class Terminal : public Backend {
  public:
    void start();
    int read_key(const Model& m) override;
    void bell() override { beep(); }

  private:
    bool large_enough() const { return LINES >= HEIGHT && COLS >= WIDTH; }
    void wait_until_large_enough();
    void show_notice();
    void mirror(const Model& m);
    void put_row(int row, const Cell* cells);
    attr_t attributes(unsigned char a, short& pair);
    short pair_for(short fg, short bg);
    int next(wint_t& ch);
    int key(const Model& m);

    bool colour_ = false;
    bool bright_colours_ = false; // curses colours 8..15 are the bright ones
    short pairs_[16][8] = {};     // 0: not allocated yet
    short next_pair_ = 1;
    bool exhausted_ = false;
};

Terminal g_terminal;
volatile std::sig_atomic_t g_open = 0;

// What puts the terminal back from a signal handler, made while the terminal
// is opened, so that the handler only writes bytes and sets the modes (write
// and tcsetattr, both safe there) and never enters curses, which the signal
// may have interrupted: the terminal's modes as the program found them, and
// the bytes that end the program's screen, in the order a close sends them.
struct termios g_shell_modes;
bool g_have_modes = false;
char g_reset[512];
std::size_t g_reset_len = 0;

// Appends a terminfo string without its padding ("$<5>"), which only a
// terminal that needs delays would want.
void add_reset(const char* capability) {
    const char* v = tigetstr(capability);
    if (!v || v == reinterpret_cast<const char*>(-1))
        return;
    for (const char* p = v; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        if (g_reset_len < sizeof g_reset)
            g_reset[g_reset_len++] = *p;
    }
}

// The reset bytes: a cancel of any escape sequence that the signal cut in
// two, the plain colours, a cleared screen, the cursor shown, the keypad's
// own mode off, and out of the full-screen area.
void make_reset() {
    g_reset_len = 0;
    g_reset[g_reset_len++] = '\x18';
    for (const char* capability : {"sgr0", "op", "clear", "cnorm", "rmkx", "rmcup"})
        add_reset(capability);
}

// The restore step of the signal handlers.
void restore_from_signal() {
    if (!g_open)
        return;
    g_open = 0;
    const char* p = g_reset;
    std::size_t n = g_reset_len;
    while (n > 0) {
        const ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    if (g_have_modes)
        ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_shell_modes);
}

void Terminal::start() {
    const char* no_colour = std::getenv("NO_COLOR");
    colour_ = has_colors() && !(no_colour && *no_colour);
    if (colour_ && start_color() != OK)
        colour_ = false;
    bright_colours_ = colour_ && COLORS >= 16;
    for (auto& row : pairs_)
        for (auto& p : row)
            p = 0;
    next_pair_ = 1;
    exhausted_ = false;
}

// Pairs are made as they are first needed; pair 0 is left alone, as it means
// the terminal's own default colours and not black.
short Terminal::pair_for(short fg, short bg) {
    short& p = pairs_[fg][bg];
    if (p == 0 && !exhausted_) {
        short curses_fg =
            fg < 8 ? kCursesColour[fg] : static_cast<short>(8 + kCursesColour[fg - 8]);
        if (next_pair_ < COLOR_PAIRS && init_pair(next_pair_, curses_fg, kCursesColour[bg]) == OK)
            p = next_pair_++;
        else
            exhausted_ = true;
    }
    return p;
}

// The curses attributes of a DOS attribute byte; `pair` receives the colour
// pair (0 when the cell is shown without colour).
attr_t Terminal::attributes(unsigned char a, short& pair) {
    int fg = a & 15;
    int bg = (a >> 4) & 7;
    attr_t at = (a & 128) ? A_BLINK : A_NORMAL;
    pair = 0;
    if (colour_) {
        bool bold = fg >= 8 && !bright_colours_;
        short p = pair_for(static_cast<short>(bold ? fg - 8 : fg), static_cast<short>(bg));
        if (p != 0) {
            pair = p;
            return at | (bold ? A_BOLD : A_NORMAL);
        }
    }
    // Monochrome: a panel (any background but black) is reverse video.
    if (bg != 0)
        at |= A_REVERSE;
    if (fg >= 8)
        at |= A_BOLD;
    return at;
}

void Terminal::put_row(int row, const Cell* cells) {
    cchar_t line[WIDTH];
    for (int c = 0; c < WIDTH; ++c) {
        short pair;
        attr_t at = attributes(cells[c].attr, pair);
        wchar_t text[2] = {static_cast<wchar_t>(glyph(cells[c].ch)), L'\0'};
        if (text[0] < 0x20 || (text[0] >= 0x7F && text[0] < 0xA0)) {
            text[0] = L' ';
        } else if (text[0] >= 0x7F && wcwidth(text[0]) != 1) {
            // The locale cannot show it in one column: take the alternate
            // character set, or a question mark.
            wchar_t stand_in = L'?';
            for (const AcsStandIn& s : kAcs)
                if (s.glyph == static_cast<char32_t>(text[0])) {
                    stand_in = static_cast<wchar_t>(s.acs);
                    at |= A_ALTCHARSET;
                    break;
                }
            text[0] = stand_in;
        }
        setcchar(&line[c], text, at, pair, nullptr);
    }
    // Copying a row does not move the cursor, so the bottom-right cell
    // scrolls nothing.
    mvadd_wchnstr(row, 0, line, WIDTH);
}

void Terminal::mirror(const Model& m) {
    for (int r = 0; r < HEIGHT; ++r)
        put_row(r, m.cells[r]);
    move(m.y - 1, m.x - 1);
    curs_set(1);
}

void Terminal::show_notice() {
    char size[64];
    std::snprintf(size, sizeof size, "%dx%d.", COLS, LINES);
    std::string text = "This program needs a terminal of at least 80x25; this one is ";
    text += size;
    erase();
    curs_set(0);
    // Word-wrapped to the width there is.
    int width = COLS > 0 ? COLS : 1;
    int row = 0;
    std::size_t pos = 0;
    while (pos < text.size() && row < LINES) {
        std::size_t len = text.size() - pos;
        if (len > static_cast<std::size_t>(width)) {
            len = static_cast<std::size_t>(width);
            std::size_t blank = text.rfind(' ', pos + len);
            if (blank != std::string::npos && blank > pos)
                len = blank - pos;
        }
        mvaddnstr(row++, 0, text.c_str() + pos, static_cast<int>(len));
        pos += len;
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
    }
    refresh();
}

void Terminal::wait_until_large_enough() {
    if (large_enough())
        return;
    show_notice();
    while (!large_enough()) {
        wint_t ch;
        if (next(ch) == KEY_CODE_YES && ch == KEY_RESIZE)
            show_notice();
        else
            beep();
    }
    clear(); // the next refresh repaints the whole terminal
}

// The next thing curses reads: OK with a character or KEY_CODE_YES with a
// key code.  A read cut short by a signal is tried again; input that has gone
// for good (the terminal was closed) ends the program as a hangup does.
int Terminal::next(wint_t& ch) {
    int failures = 0;
    for (;;) {
        errno = 0;
        int r = get_wch(&ch);
        if (r != ERR)
            return r;
        if (errno == EINTR)
            continue;
        if (++failures < 3)
            continue;
        terminal_close();
        std::raise(SIGHUP);
        std::_Exit(128 + SIGHUP);
    }
}

int Terminal::key(const Model& m) {
    for (;;) {
        wint_t ch;
        int r = next(ch);
        if (r == KEY_CODE_YES) {
            switch (ch) {
            case KEY_ENTER:
                return kEnter;
            case KEY_BACKSPACE:
                return kBackspace;
            case KEY_RESIZE:
                if (!large_enough())
                    wait_until_large_enough();
                else
                    clear();
                mirror(m);
                refresh();
                continue;
            default:
                return KEY_NOCHAR;
            }
        }
        switch (ch) {
        case L'\r':
        case L'\n':
            return kEnter;
        case 127:
        case 8:
            return kBackspace;
        default:
            break;
        }
        if (ch < 0x80)
            return static_cast<int>(ch); // ASCII, control characters included
        int b = byte_of(static_cast<char32_t>(ch));
        if (b >= 128)
            return b;
        beep(); // not in code page 437
    }
}

int Terminal::read_key(const Model& m) {
    wait_until_large_enough();
    mirror(m);
    refresh();
    return key(m);
}

} // namespace

bool terminal_open(std::string& error) {
    if (g_open)
        return true;
    std::setlocale(LC_ALL, "");
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "standard input and output must be a terminal";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (!term || !*term) {
        error = "TERM is not set; set it to the type of this terminal (e.g. xterm)";
        return false;
    }
    // A first look at the terminal type, for a clear reason if it is no use.
    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
        if (status == 1)
            error = std::string("terminal type '") + term + "' is a hardcopy terminal";
        else if (status == 0)
            error = std::string("unknown terminal type '") + term +
                    "' (TERM); set TERM to the type of this terminal (e.g. xterm)";
        else
            error = "the terminal database (terminfo) cannot be found";
        return false;
    }
    const char* cup = tigetstr("cup");
    bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!addressable) {
        error = std::string("terminal type '") + term + "' cannot place the cursor";
        return false;
    }

    g_have_modes = ::tcgetattr(STDIN_FILENO, &g_shell_modes) == 0;
    if (!newterm(nullptr, stdout, stdin)) {
        error = std::string("cannot open terminal type '") + term + "'";
        return false;
    }
    make_reset();
    // From here on the terminal is the program's: a signal must give it back.
    fio::set_restore_step(restore_from_signal);
    g_open = 1;
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    // A lone Esc answers at once; ESCDELAY, when set, says how long to wait
    // for the rest of a function key's sequence instead.
    if (!std::getenv("ESCDELAY"))
        set_escdelay(25);
    g_terminal.start();
    set_backend(&g_terminal);
    return true;
}

void terminal_close() {
    if (!g_open)
        return;
    if (backend() == &g_terminal)
        set_backend(nullptr);
    // The program ends on a cleared screen, in the terminal's own colours.
    // Without this a terminal with no separate full-screen area (the Linux
    // console) would keep the last screen the program showed, as the model
    // is only put on the terminal before a key wait.
    erase();
    refresh();
    curs_set(1);
    endwin();
    // Only now: a signal on the way still puts the terminal back.
    g_open = 0;
}

} // namespace con
