// The console model fed arbitrary operations: cursor moves anywhere (far off
// the screen too), clears, colours of any value, colour and plain output of
// any bytes, numbers, record fields of any width with or without a
// terminator, keys with echo and line input.
//
// After every operation the model is compared with a second, plain model of
// the same rules, kept here: every cell, the cursor, the attribute and the
// bells.  So no operation touches a cell it should not, and the cursor never
// leaves the 80x25 cells; AddressSanitizer watches every byte around the
// model and around the texts and fields the operations read.
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int W = con::WIDTH;
constexpr int H = con::HEIGHT;

// The rules of the console, one by one.
struct Plain {
    con::Cell cells[H][W];
    int x = 1, y = 1;
    unsigned char attr = 7;
    unsigned long bells = 0;

    Plain() {
        for (auto& row : cells)
            for (auto& c : row)
                c = {' ', 7};
    }
    void advance() {
        if (++x <= W)
            return;
        x = 1;
        if (++y <= H)
            return;
        y = H;
        for (int r = 0; r + 1 < H; ++r)
            for (int c = 0; c < W; ++c)
                cells[r][c] = cells[r + 1][c];
        for (int c = 0; c < W; ++c)
            cells[H - 1][c] = {' ', attr};
    }
    void put(unsigned char b, bool colour) {
        cells[y - 1][x - 1].ch = b;
        if (colour)
            cells[y - 1][x - 1].attr = attr;
        advance();
    }
    void plain(unsigned char b) {
        if (b == 7) {
            ++bells;
        } else if (b == 9) {
            do
                put(' ', false);
            while ((x - 1) % 8 != 0);
        } else {
            put(b, false);
        }
    }
    void gotoxy(int c, int r) {
        if (c >= 1 && c <= W && r >= 1 && r <= H) {
            x = c;
            y = r;
        }
    }
    void clrscr() {
        for (auto& row : cells)
            for (auto& c : row)
                c = {' ', attr};
        x = y = 1;
    }
    void clreol() {
        for (int c = x; c <= W; ++c)
            cells[y - 1][c - 1] = {' ', attr};
    }
    void textcolor(int c) { attr = static_cast<unsigned char>((attr & 112) | (c & 143)); }
    void textbackground(int c) {
        attr = static_cast<unsigned char>((attr & 143) | ((c * 16) & 112));
    }
    void cprintf(const std::string& s) {
        for (unsigned char b : s) {
            if (b == 7)
                ++bells;
            else
                put(b, true);
        }
    }
    void print(const std::string& s) {
        for (unsigned char b : s)
            plain(b);
    }
    void field(const char* s, std::size_t width) {
        for (std::size_t i = 0; i < width && s[i]; ++i)
            put(static_cast<unsigned char>(s[i]), false);
    }
    static bool printable(int k) { return (k >= 32 && k < 127) || (k >= 128 && k <= 255); }
    void echo(int k) {
        if (printable(k))
            put(static_cast<unsigned char>(k), true);
    }
    void erase_back() {
        if (x > 1) {
            --x;
        } else if (y > 1) {
            --y;
            x = W;
        }
        cells[y - 1][x - 1] = {' ', attr};
    }
};

void same(const Plain& p) {
    const con::Model& m = con::model();
    FUZZ_CHECK(m.x >= 1 && m.x <= W && m.y >= 1 && m.y <= H);
    FUZZ_CHECK(m.x == p.x && m.y == p.y);
    FUZZ_CHECK(m.attr == p.attr);
    FUZZ_CHECK(m.bells == p.bells);
    FUZZ_CHECK(std::memcmp(m.cells, p.cells, sizeof p.cells) == 0);
}

// Reads the input from the front.
class Input {
  public:
    Input(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    bool more() const { return pos_ < n_; }
    std::uint8_t byte() { return pos_ < n_ ? d_[pos_++] : 0; }
    // Mostly small numbers near the screen, now and then any 16-bit one.
    int number() {
        std::uint8_t b = byte();
        if (b & 0x80)
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(byte() | (byte() << 8)));
        return static_cast<int>(b) - 20;
    }
    std::string text(std::size_t max) {
        std::size_t len = byte() % (max + 1);
        std::string s;
        while (len-- > 0 && more())
            s += static_cast<char>(byte());
        return s;
    }

  private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

// Keys for the key reads: the input's next bytes.
class Keys : public con::Backend {
  public:
    explicit Keys(Input& in) : in_(in), old_(con::set_backend(this)) {}
    ~Keys() override { con::set_backend(old_); }
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    int read_key(const con::Model&) override {
        int k = in_.more() ? in_.byte() : con::KEY_ENTER;
        last_ = k;
        return k;
    }
    void bell() override {}
    int last() const { return last_; }

  private:
    Input& in_;
    int last_ = 0;
    con::Backend* old_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    con::model().reset();
    Plain p;
    Input in(data, size);
    Keys keys(in);
    while (in.more()) {
        switch (in.byte() % 12) {
        case 0: {
            int c = in.number();
            int r = in.number();
            con::gotoxy(c, r);
            p.gotoxy(c, r);
            break;
        }
        case 1:
            con::clrscr();
            p.clrscr();
            break;
        case 2:
            con::clreol();
            p.clreol();
            break;
        case 3: {
            int c = in.number();
            con::textcolor(c);
            p.textcolor(c);
            break;
        }
        case 4: {
            int c = in.number();
            con::textbackground(c);
            p.textbackground(c);
            break;
        }
        case 5: {
            std::string s = in.text(200);
            con::cprintf(s.c_str());
            p.cprintf(s.substr(0, s.find('\0')));
            break;
        }
        case 6: {
            std::string s = in.text(200);
            con::print(s.c_str());
            p.print(s.substr(0, s.find('\0')));
            break;
        }
        case 7: {
            auto n = static_cast<std::int16_t>(in.number());
            con::print_int(n);
            p.print(std::to_string(n));
            break;
        }
        case 8: {
            auto b = static_cast<char>(in.byte());
            con::print_char(b);
            p.plain(static_cast<unsigned char>(b));
            break;
        }
        case 9: {
            // A field of exactly its width, with no room for a terminator
            // past it.
            std::size_t width = in.byte() % 40;
            std::unique_ptr<char[]> f(new char[width ? width : 1]);
            for (std::size_t i = 0; i < width; ++i)
                f[i] = static_cast<char>(in.byte());
            con::print_field(f.get(), width);
            p.field(f.get(), width);
            break;
        }
        case 10: {
            int k = con::getche();
            FUZZ_CHECK(k == keys.last());
            p.echo(k);
            break;
        }
        case 11: {
            const std::size_t cap = 1 + in.byte() % 20;
            std::unique_ptr<char[]> buf(new char[cap]);
            // The plain model follows the same keys as they come.
            std::size_t len = 0;
            struct Follow : con::Backend {
                Keys& keys;
                Plain& p;
                std::size_t& len;
                std::size_t cap;
                bool pending = false;
                int key = 0;
                Follow(Keys& k, Plain& pl, std::size_t& l, std::size_t c)
                    : keys(k), p(pl), len(l), cap(c) {}
                void settle() {
                    if (!pending)
                        return;
                    pending = false;
                    if (key == con::KEY_BACKSPACE || key == 127) {
                        if (len > 0) {
                            --len;
                            p.erase_back();
                        }
                    } else if (Plain::printable(key)) {
                        if (len + 1 >= cap) {
                            ++p.bells;
                        } else {
                            ++len;
                            p.put(static_cast<unsigned char>(key), true);
                        }
                    }
                }
                int read_key(const con::Model& m) override {
                    // The previous key has been dealt with by now.
                    settle();
                    same(p);
                    key = keys.read_key(m);
                    pending = key != con::KEY_ENTER && key != '\n';
                    return key;
                }
                void bell() override {}
            } follow(keys, p, len, cap);
            con::Backend* old = con::set_backend(&follow);
            con::gets(buf.get(), cap);
            con::set_backend(old);
            follow.settle();
            FUZZ_CHECK(std::strlen(buf.get()) == len && len < cap);
            break;
        }
        }
        same(p);
    }
    return 0;
}
