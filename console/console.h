// The text console: an 80x25 screen of cells (a code page 437 character byte
// and an attribute byte each), a cursor and a current attribute.  The cell
// model is the truth; a backend shows it (a real terminal) or lets a test
// read it (the headless backend), and supplies the keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace con {

constexpr int WIDTH = 80;
constexpr int HEIGHT = 25;

// Key codes besides the character bytes 1..255.
constexpr int KEY_ENTER = 13;
constexpr int KEY_ESC = 27;
constexpr int KEY_BACKSPACE = 8;
// A key that produces no character (function and cursor keys).  It is no
// choice on any screen, is never echoed and is ignored by line input.
constexpr int KEY_NOCHAR = 0;

// The colours the screens use: text colours (bit 7 makes them blink) and
// backgrounds, of which only the low three bits count (15 shows light grey).
constexpr int BLACK = 0;
constexpr int GREEN = 2;
constexpr int LIGHTGRAY = 7;
constexpr int WHITE = 15;
constexpr int BLINK = 128;

struct Cell {
    unsigned char ch;
    unsigned char attr;
};

// The screen state itself.  Every console operation below works on the one
// model returned by model().
struct Model {
    Cell cells[HEIGHT][WIDTH];
    int x = 1; // cursor column, 1..80
    int y = 1; // cursor row, 1..25
    unsigned char attr = 7;
    unsigned long bells = 0; // how often the bell has sounded

    Model();
    const Cell& at(int column, int row) const { return cells[row - 1][column - 1]; }
    void reset();
};

// Where keys come from and where the model is shown.
class Backend {
  public:
    virtual ~Backend() = default;
    // Show the model as it stands, then wait for one key and return its code.
    virtual int read_key(const Model& m) = 0;
    virtual void bell() = 0;
};

Model& model();
// Installs the backend that later key reads and bells go to; returns the
// previous one.  Without a backend a key read fails loudly.
Backend* set_backend(Backend* b);
Backend* backend();

// ---- the console operations --------------------------------------------
void gotoxy(int column, int row); // a position off the screen is ignored
void clrscr();
void clreol();
void textcolor(int c);
void textbackground(int c);
// Colour output: every byte but the bell is shown as its glyph, in the
// current attribute.
void cprintf(const char* s);
// Plain output: cells keep their colours; the bell sounds and a tab moves on
// with blanks to the next stop (every 8 columns); every other byte is shown
// as its glyph.
void print(const char* s);
// Writing a text at a place: the cursor goes there, then plain output.
void print_at(int column, int row, const char* s);
void print_int(std::int16_t n);
void print_char(char c);
// A text field of a record: at most `width` bytes, up to the terminator, each
// byte shown as its glyph (a bell or a tab stored in a file made elsewhere is
// shown, not acted on).  Cells keep their colours.
void print_field(const char* s, std::size_t width);

int getch();
int getche();
// Line input with echo and Backspace editing, up to Enter.  Stores at most
// cap - 1 characters and the terminator (cap >= 1); once the storage is full
// further characters are refused with the bell.  True when the line stored is
// the whole of what was typed; false when a character was refused for lack of
// room and no Backspace came after it.  A Backspace counts as the correction:
// the operator then sees the line that is used.
bool gets(char* buf, std::size_t cap);

// ---- what the prompts share ----------------------------------------------
// A text a screen writes at a place, over a blanked line: `blank` is written
// there first by plain output (tabs, which blank only up to their last stop,
// so that a frame or a text further right stays), or, when it is null, the
// row is cleared from there to its end.  An empty `text` only blanks.
struct ScreenText {
    int column;
    int row;
    const char* blank;
    const char* text;
};
void put(const ScreenText& t);
// Blanks the room that a line of `room` characters takes from the cursor, by
// plain output, stopping short of column 80 (the frames' border); the cursor
// stays.  A prompt asked again so shows only what is typed now.
void blank_input(std::size_t room);
// Line input into a blanked room: blank_input(cap - 1), then gets.
bool read_line(char* buf, std::size_t cap);

// A prompt for a line, with the texts and places of the screen it is on.
struct Prompt {
    ScreenText hint;    // the message line as the prompt is asked
    ScreenText prompt;  // the typed line follows its text
    ScreenText refused; // the message for a line refused; a key follows it
    std::size_t room;   // how many characters the line holds (at most 15)
};
constexpr std::size_t PROMPT_LINE = 16;
// Writes the hint and the prompt and reads a line into the blanked room,
// so that a prompt asked again shows only what is typed now; true when the
// line fitted its room (gets).
bool ask(const Prompt& p, char (&line)[PROMPT_LINE]);
// Writes the message for a line refused and waits for a key.
void refuse(const Prompt& p);

// Numbers typed on a line: leading blanks, an optional sign, decimal digits.
// A line that does not begin with a number gives 0.  The value is returned
// in full (saturated far outside the 16-bit range), so that callers can tell
// a number that does not fit a 16-bit integer from one that does.
long atoi(const char* s);
bool fits16(long n);
// What every prompt for a number takes as a number line: blanks, an optional
// sign and decimal digits, blanks, and nothing else.  True for such a line,
// with its value as atoi gives it in `value`.  A line of blanks alone (or an
// empty one) is a number line too and reads as 0.  Any other line ("7x",
// "- 5", "1 2", "+") is false, and `value` is left alone: no part of it
// counts as a number.
bool number_line(const char* s, long& value);

// ---- reading the model (tests, pictures) ---------------------------------
std::string row_text(int row);      // the 80 characters of a row as bytes
char32_t glyph(unsigned char byte); // code page 437 to Unicode
int byte_of(char32_t u);            // Unicode to code page 437, -1 if none

} // namespace con
