#include "tests/fixtures.h"

#include <cstring>
#include <string>
#include <vector>

using namespace con;

namespace {

class Console : public ::testing::Test {
  protected:
    Headless keys;
    const Cell& at(int c, int r) { return model().at(c, r); }
};

TEST_F(Console, AttributeArithmetic) {
    struct Case {
        int start, fg, bg, want;
    } cases[] = {
        {7, 0, 15, 0x70},    // black on light grey: background 15 keeps its low three bits
        {7, 130, -1, 130},   // blinking green on black
        {0x70, 2, -1, 0x72}, // text colour keeps the background
        {0x72, -1, 0, 0x02}, // background keeps the text colour and blink
        {0x82, -1, 7, 0xF2}, // blink survives a background change
        {7, 255, -1, 0x8F},  // only bits 0-3 and 7 of a text colour count
    };
    for (const Case& c : cases) {
        model().attr = static_cast<unsigned char>(c.start);
        if (c.fg >= 0)
            textcolor(c.fg);
        if (c.bg >= 0)
            textbackground(c.bg);
        EXPECT_EQ(model().attr, c.want) << "start " << c.start << " fg " << c.fg << " bg " << c.bg;
    }
}

TEST_F(Console, ColourOutputOfABlankOnBackground15GivesALightGreyCell) {
    textcolor(0);
    textbackground(15);
    gotoxy(10, 4);
    cprintf(" ");
    EXPECT_EQ(at(10, 4).ch, ' ');
    EXPECT_EQ(at(10, 4).attr, 0x70);
    EXPECT_EQ(model().x, 11);
}

TEST_F(Console, PlainOutputKeepsColoursAndExpandsTabs) {
    textbackground(2);
    clrscr(); // every cell green background
    textcolor(7);
    textbackground(0);
    gotoxy(3, 5);
    print("ab\t\t\tX");
    EXPECT_EQ(row_text(5).substr(0, 26), std::string("  ab") + std::string(20, ' ') + "X ");
    EXPECT_EQ(at(4, 5).attr, 0x27);  // kept
    EXPECT_EQ(at(24, 5).attr, 0x27); // tab blanks keep colours too
    EXPECT_EQ(model().x, 26);
    // A tab from a tab stop moves on to the next one; three tabs from column
    // 3 blank columns 3 to 24.
    gotoxy(1, 6);
    print("XXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
    gotoxy(3, 6);
    print("\t\t\t");
    EXPECT_EQ(row_text(6).substr(0, 30), "XX" + std::string(22, ' ') + "XXXXX ");
    EXPECT_EQ(model().x, 25);
    gotoxy(9, 7);
    print("\t");
    EXPECT_EQ(model().x, 17);
}

TEST_F(Console, ColourOutputShowsATabAsItsGlyphAndTheBellTakesNoCell) {
    gotoxy(1, 1);
    cprintf("a\tb\ac");
    EXPECT_EQ(row_text(1).substr(0, 5), "a\tbc ");
    EXPECT_EQ(model().bells, 1u);
    gotoxy(1, 2);
    print("\aX");
    EXPECT_EQ(at(1, 2).ch, 'X');
    EXPECT_EQ(model().bells, 2u);
}

TEST_F(Console, ClearingUsesTheCurrentAttribute) {
    gotoxy(5, 3);
    print("hello world");
    textbackground(1);
    gotoxy(8, 3);
    clreol();
    EXPECT_EQ(row_text(3).substr(0, 12), "    hel     ");
    EXPECT_EQ(at(7, 3).attr, 7);
    EXPECT_EQ(at(8, 3).attr, 0x17);
    EXPECT_EQ(at(80, 3).attr, 0x17);
    EXPECT_EQ(model().x, 8); // the cursor stays
    clrscr();
    EXPECT_EQ(at(1, 1).attr, 0x17);
    EXPECT_EQ(at(80, 25).attr, 0x17);
    EXPECT_EQ(model().x, 1);
    EXPECT_EQ(model().y, 1);
}

TEST_F(Console, OutputWrapsAtColumn80AndScrollsPastTheLastCell) {
    gotoxy(79, 3);
    print("abc");
    EXPECT_EQ(at(79, 3).ch, 'a');
    EXPECT_EQ(at(80, 3).ch, 'b');
    EXPECT_EQ(at(1, 4).ch, 'c');
    gotoxy(1, 1);
    print("top");
    gotoxy(80, 25);
    print("Z");
    // Writing the last cell moves the cursor past it: the screen scrolls.
    EXPECT_EQ(at(80, 24).ch, 'Z');
    EXPECT_EQ(row_text(25), std::string(80, ' '));
    EXPECT_EQ(row_text(1), std::string(80, ' ')); // "top" scrolled off
    EXPECT_EQ(at(1, 3).ch, 'c');                  // row 4 moved up to row 3
    EXPECT_EQ(at(80, 2).ch, 'b');
    EXPECT_EQ(model().x, 1);
    EXPECT_EQ(model().y, 25);
}

TEST_F(Console, GotoxyOffTheScreenIsIgnored) {
    gotoxy(10, 10);
    for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}}) {
        gotoxy(c, r);
        EXPECT_EQ(model().x, 10);
        EXPECT_EQ(model().y, 10);
    }
}

TEST_F(Console, IntegersAndFields) {
    gotoxy(1, 1);
    print_int(-32768);
    print_char(' ');
    print_int(0);
    print_char(' ');
    print_int(1500);
    EXPECT_EQ(row_text(1).substr(0, 13), "-32768 0 1500");
    // A field shows at most its width, and every byte as a glyph.
    const char field[4] = {'\a', '\t', '\x1b', 'x'};
    gotoxy(1, 2);
    print_field(field, 3);
    EXPECT_EQ(row_text(2).substr(0, 4), std::string("\a\t\x1b "));
    EXPECT_EQ(model().bells, 0u);
}

TEST_F(Console, Glyphs) {
    struct {
        unsigned char byte;
        char32_t u;
    } cases[] = {{0, U' '},   {7, U'•'},   {9, U'○'},   {27, U'←'},   {65, U'A'},
                 {127, U'⌂'}, {130, U'é'}, {165, U'Ñ'}, {129, U'ü'},  {179, U'│'},
                 {191, U'┐'}, {192, U'└'}, {196, U'─'}, {217, U'┘'},  {218, U'┌'},
                 {176, U'░'}, {224, U'α'}, {254, U'■'}, {255, 0x00A0}};
    for (auto c : cases)
        EXPECT_EQ(glyph(c.byte), c.u) << int(c.byte);
    EXPECT_EQ(byte_of(U'é'), 130);
    EXPECT_EQ(byte_of(U'Ñ'), 165);
    EXPECT_EQ(byte_of(U'a'), 'a');
    EXPECT_EQ(byte_of(U'€'), -1);
    EXPECT_EQ(byte_of(U'•'), -1); // glyphs of control bytes are no input
    // Every upper byte maps back to itself.
    for (int b = 128; b < 256; ++b)
        EXPECT_EQ(byte_of(glyph(static_cast<unsigned char>(b))), b);
}

TEST_F(Console, GetcheEchoesInTheCurrentAttribute) {
    textcolor(0);
    textbackground(15);
    gotoxy(48, 18);
    keys.key('4').key(KEY_ENTER).key(KEY_NOCHAR);
    EXPECT_EQ(getche(), '4');
    EXPECT_EQ(at(48, 18).ch, '4');
    EXPECT_EQ(at(48, 18).attr, 0x70);
    EXPECT_EQ(getche(), KEY_ENTER); // control keys are not echoed
    EXPECT_EQ(getche(), KEY_NOCHAR);
    EXPECT_EQ(model().x, 49);
}

TEST_F(Console, LineInputEditsAndNeverOverruns) {
    char buf[5];
    std::memset(buf, 'Z', sizeof buf);
    gotoxy(78, 3);
    keys.type("ab").key(KEY_BACKSPACE).type("cdefg").key(KEY_NOCHAR).line("");
    gets(buf, 5);
    EXPECT_STREQ(buf, "acde");
    EXPECT_EQ(model().bells, 2u); // f and g refused
    EXPECT_EQ(at(78, 3).ch, 'a');
    EXPECT_EQ(at(79, 3).ch, 'c');
    EXPECT_EQ(at(80, 3).ch, 'd');
    EXPECT_EQ(at(1, 4).ch, 'e');
    // Backspace goes back over the row boundary and blanks the cell.
    keys.type("xy").key(KEY_BACKSPACE).key(KEY_BACKSPACE).key(KEY_BACKSPACE).line("");
    gotoxy(79, 5);
    gets(buf, 5);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(row_text(5).substr(78), "  ");
    EXPECT_EQ(row_text(6).substr(0, 1), " ");
    EXPECT_EQ(model().x, 79);
    EXPECT_EQ(model().y, 5);
}

TEST_F(Console, LineInputTellsALineThatDidNotFit) {
    struct Case {
        std::string keys; // then Enter
        std::size_t cap;
        const char* stored;
        bool whole;
    } cases[] = {
        {"", 5, "", true},
        {"abcd", 5, "abcd", true},       // exactly full
        {"abcde", 5, "abcd", false},     // e refused
        {"abcdefgh", 5, "abcd", false},  //
        {"abcde\b", 5, "abc", true},     // corrected: what is seen is used
        {"abcdef\b", 5, "abc", true},    //
        {"abcde\bxy", 5, "abcx", false}, // refused again after the correction
        {"abcde\bx", 5, "abcx", true},   //
        {"ab\bcd\be", 5, "ace", true},   // Backspace before anything was refused
        {std::string("abcd") + char(KEY_NOCHAR), 5, "abcd", true}, // no character, no refusal
        {"a", 1, "", false},                                       // no room at all
        {"a\b", 1, "", true},                                      //
        {"  150", 5, "  15", false}, // an age of 100 and more in four characters
        {"   12", 5, "   1", false}, // flight 12, not flight 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("keys \"" + c.keys + "\", room " + std::to_string(c.cap - 1));
        char buf[16];
        std::memset(buf, 'Z', sizeof buf);
        std::string keyed = c.keys;
        for (char& k : keyed)
            if (k == '\b')
                k = static_cast<char>(KEY_BACKSPACE);
        keys.line(keyed);
        gotoxy(1, 8);
        clreol();
        gotoxy(10, 8);
        EXPECT_EQ(gets(buf, c.cap), c.whole);
        EXPECT_STREQ(buf, c.stored);
        EXPECT_EQ(buf[c.cap], 'Z'); // never past the storage
        EXPECT_EQ(row_text(8).substr(9, 6), (c.stored + std::string(6, ' ')).substr(0, 6));
    }
    EXPECT_EQ(keys.pending(), 0u);
}

TEST_F(Console, PromptsBlankTheirInputRoomAndKeepTheBorder) {
    // A framed row full of stale characters.
    gotoxy(1, 20);
    print(std::string(80, 'X').c_str());
    gotoxy(76, 20);
    blank_input(4);
    EXPECT_EQ(row_text(20).substr(70), "XXXXX    X");
    EXPECT_EQ(model().x, 76);
    EXPECT_EQ(model().y, 20);
    // A room that would reach column 80 stops short of it; the row below is
    // not touched.
    gotoxy(1, 21);
    print(std::string(80, 'Y').c_str());
    gotoxy(71, 20);
    blank_input(20);
    EXPECT_EQ(row_text(20).substr(60), "XXXXXXXXXX         X");
    EXPECT_EQ(row_text(21), std::string(80, 'Y'));
    EXPECT_EQ(model().x, 71);

    // read_line blanks the room, then reads there.
    gotoxy(1, 20);
    print(std::string(80, 'X').c_str());
    keys.line("7");
    char buf[10];
    gotoxy(71, 20);
    EXPECT_TRUE(read_line(buf, sizeof buf));
    EXPECT_STREQ(buf, "7");
    EXPECT_EQ(row_text(20).substr(68), "XX7        X");

    // A text over tabs keeps what lies beyond their last stop; one without
    // blanks clears the rest of its row.
    gotoxy(1, 20);
    print(std::string(80, 'X').c_str());
    put(ScreenText{3, 20, "\t\t\t", "Hi"});
    EXPECT_EQ(row_text(20), "XXHi" + std::string(20, ' ') + std::string(56, 'X'));
    EXPECT_EQ(model().x, 5);
    put(ScreenText{40, 20, nullptr, "Ho"});
    EXPECT_EQ(row_text(20).substr(36), "XXXHo" + std::string(39, ' '));
    put(ScreenText{3, 20, "\t\t\t\t", ""});
    EXPECT_EQ(row_text(20).substr(0, 34), "XX" + std::string(30, ' ') + "XX"); // columns 3 to 32
    EXPECT_EQ(model().x, 3);
}

TEST_F(Console, AnActRunsWhenItsKeyIsRead) {
    std::vector<std::string> seen;
    keys.type("abc");
    keys.on_key(2, [&] {
        seen.push_back("act at " + std::to_string(keys.consumed()));
        keys.on_key(3, [&] { seen.push_back("then at " + std::to_string(keys.consumed())); });
    });
    for (int i = 0; i < 3; ++i)
        seen.push_back(std::string(1, static_cast<char>(getch())));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "act at 1", "b", "then at 2", "c"}));
    // An act that is due when the keys have run out still runs, then the
    // read fails as always.
    bool ran = false;
    keys.on_key(4, [&] { ran = true; });
    EXPECT_THROW(getch(), OutOfKeys);
    EXPECT_TRUE(ran);
}

TEST_F(Console, RunningOutOfKeysFailsWithAClearMessage) {
    try {
        getch();
        FAIL() << "no exception";
    } catch (const OutOfKeys& e) {
        EXPECT_NE(std::string(e.what()).find("ran out of scripted keys"), std::string::npos);
    }
}

TEST(Atoi, ReadsTheLeadingNumber) {
    struct {
        const char* s;
        long v;
    } cases[] = {{"", 0},
                 {"abc", 0},
                 {" 7", 7},
                 {"7x", 7},
                 {"05", 5},
                 {"-2", -2},
                 {"+3", 3},
                 {"\t 12", 12},
                 {"- 1", 0},
                 {"32767", 32767},
                 {"-32768", -32768},
                 {"65541", 65541},
                 {"99999999999999", 1000000000},
                 {"-99999999999999", -1000000000}};
    for (auto c : cases)
        EXPECT_EQ(con::atoi(c.s), c.v) << '"' << c.s << '"';
    EXPECT_TRUE(fits16(32767));
    EXPECT_TRUE(fits16(-32768));
    EXPECT_FALSE(fits16(32768));
    EXPECT_FALSE(fits16(65537));
}

TEST(NumberLine, BlanksASignAndDigitsAndNothingElse) {
    struct {
        const char* s;
        bool number;
        long v;
    } cases[] = {{"", true, 0},
                 {"   ", true, 0},
                 {"7", true, 7},
                 {" 7 ", true, 7},
                 {"+7", true, 7},
                 {"-07", true, -7},
                 {"\t7\t", true, 7},
                 {"32768", true, 32768},
                 {"99999999999", true, 1000000000},
                 {"7x", false, 0},
                 {" 7x", false, 0},
                 {"4x1", false, 0},
                 {"7abc", false, 0},
                 {"x7", false, 0},
                 {"7 7", false, 0},
                 {"- 7", false, 0},
                 {"+-7", false, 0},
                 {"+", false, 0},
                 {"-", false, 0},
                 {" + ", false, 0},
                 {"7-", false, 0},
                 {"7.0", false, 0},
                 {"\xff"
                  "7",
                  false, 0}};
    for (auto c : cases) {
        long v = -99;
        EXPECT_EQ(con::number_line(c.s, v), c.number) << '"' << c.s << '"';
        EXPECT_EQ(v, c.number ? c.v : -99) << '"' << c.s << '"';
    }
}

} // namespace
