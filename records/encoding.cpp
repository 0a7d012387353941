#include "records/encoding.h"

#include "console/picture.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iconv.h>

namespace rec {
namespace {

const char kBom8[] = "\xEF\xBB\xBF";
const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

iconv_t none() { return reinterpret_cast<iconv_t>(-1); }

// UTF-8 under any of its usual spellings: utf-8, UTF8, utf_8.
bool is_utf8(const std::string& name) {
    std::string n;
    for (char c : name)
        if (c != '-' && c != '_')
            n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n == "UTF8";
}

// The first bytes at p (n of them, n < 4) are a UTF-8 character not yet
// whole: a lead byte and only continuation bytes after it.
bool cut_short(const unsigned char* p, std::size_t n) {
    const std::size_t more = (*p & 0xE0) == 0xC0   ? 1
                             : (*p & 0xF0) == 0xE0 ? 2
                             : (*p & 0xF8) == 0xF0 ? 3
                                                   : 0;
    if (more == 0 || n > more)
        return false;
    for (std::size_t k = 1; k < n; ++k)
        if ((p[k] & 0xC0) != 0x80)
            return false;
    return true;
}

} // namespace

bool Decoder::known(const std::string& name) {
    if (name.empty())
        return false;
    if (is_utf8(name))
        return true;
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == none())
        return false;
    iconv_close(cd);
    return true;
}

Decoder::Decoder(const std::string& name, Bad bad) : told_(std::move(bad)) {
    by_default_ = name.empty();
    open(by_default_ ? "UTF-8" : name);
}

Decoder::~Decoder() {
    if (cd_)
        iconv_close(static_cast<iconv_t>(cd_));
}

void Decoder::open(const std::string& name) {
    if (cd_)
        iconv_close(static_cast<iconv_t>(cd_));
    cd_ = nullptr;
    name_ = is_utf8(name) ? "UTF-8" : name;
    if (!is_utf8(name)) {
        iconv_t cd = iconv_open("UTF-8", name.c_str());
        if (cd != none())
            cd_ = cd;
    }
}

void Decoder::feed(const char* s, std::size_t n, std::string& out) {
    if (head_.size() < 64)
        head_.append(s, std::min(n, 64 - head_.size()));
    if (!started_) {
        carry_.append(s, n);
        if (carry_.size() >= 3)
            start(out, false);
        return;
    }
    convert(s, n, false, out);
}

void Decoder::end(std::string& out) {
    if (!started_)
        start(out, true);
    else
        convert("", 0, true, out);
}

// The byte-order mark, once the first three bytes (or all there are) are in.
void Decoder::start(std::string& out, bool last) {
    started_ = true;
    std::string head;
    head.swap(carry_);
    std::size_t skip = 0;
    if (head.compare(0, 3, kBom8) == 0) {
        open("UTF-8");
        by_default_ = false;
        skip = 3;
    } else if (by_default_ && head.size() >= 2 &&
               (head.compare(0, 2, "\xFF\xFE") == 0 || head.compare(0, 2, "\xFE\xFF") == 0)) {
        open(head[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE");
        by_default_ = false;
        skip = 2;
    }
    convert(head.data() + skip, head.size() - skip, last, out);
}

void Decoder::convert(const char* s, std::size_t n, bool last, std::string& out) {
    std::string joined;
    if (!carry_.empty()) {
        joined.swap(carry_);
        joined.append(s, n);
        s = joined.data();
        n = joined.size();
    }
    const std::size_t at = out.size();
    if (cd_)
        by_iconv(s, n, last, out);
    else
        utf8(s, n, last, out);
    if (first_out_ && out.size() > at) {
        first_out_ = false;
        if (out.compare(at, 3, kBom8) == 0) // a mark the encoding itself spells
            out.erase(at, 3);
    }
}

void Decoder::utf8(const char* s, std::size_t n, bool last, std::string& out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    const unsigned char* const end = p + n;
    const unsigned char* run = p; // the valid bytes not yet written
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const unsigned char* q = p;
        char32_t u;
        if (con::next_utf8(q, end, u)) {
            p = q;
            continue;
        }
        emit(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run), out);
        const std::size_t left = static_cast<std::size_t>(end - p);
        if (!last && left < 4 && cut_short(p, left)) {
            carry_.assign(reinterpret_cast<const char*>(p), left);
            return;
        }
        bad(*p++, out);
        run = p;
    }
    emit(reinterpret_cast<const char*>(run), static_cast<std::size_t>(end - run), out);
}

void Decoder::by_iconv(const char* s, std::size_t n, bool last, std::string& out) {
    iconv_t cd = static_cast<iconv_t>(cd_);
    char* in = const_cast<char*>(s);
    std::size_t in_left = n;
    char buf[16384];
    bool probed = false, cut_tail = false;
    for (;;) {
        char* o = buf;
        std::size_t o_left = sizeof buf;
        const bool flushing = in_left == 0; // the input is all in: the state goes out
        if (flushing && !last)
            return;
        // Before the flush, which puts the converter back at rest and so
        // drops a character or a shift left open: that is no text either.
        // (A tail already told as cut short is not told again.)
        if (flushing && !probed) {
            probed = true;
            if (!cut_tail && !at_rest())
                bad(CUT, out);
        }
        const std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &o, &o_left)
                                       : iconv(cd, &in, &in_left, &o, &o_left);
        const int e = errno;
        emit(buf, static_cast<std::size_t>(o - buf), out);
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing)
                return;
            cut_tail = false;
            continue;
        }
        if (e == E2BIG)
            continue;
        if (flushing)
            return;
        if (e == EINVAL && !last) { // a character cut by the end of the block
            carry_.assign(in, in_left);
            return;
        }
        // Any other failure is the byte's: it is no text of the encoding.
        cut_tail = e == EINVAL;
        bad(static_cast<unsigned char>(*in), out);
        ++in;
        --in_left;
    }
}

void Decoder::emit(const char* s, std::size_t n, std::string& out) {
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] == '\n') {
            if (!after_cr_)
                ++line_;
            after_cr_ = false;
        } else {
            after_cr_ = s[i] == '\r';
            if (after_cr_)
                ++line_;
        }
    }
    out.append(s, n);
}

const char* Decoder::looks_like_utf16() const {
    // Two characters at least, each an ASCII one beside a NUL.
    const std::size_t pairs = head_.size() / 2;
    if (pairs < 2)
        return "";
    bool le = true, be = true;
    for (std::size_t i = 0; i < pairs; ++i) {
        const char a = head_[2 * i], b = head_[2 * i + 1];
        le = le && a != '\0' && b == '\0';
        be = be && a == '\0' && b != '\0';
    }
    return le ? "UTF-16LE" : be ? "UTF-16BE" : "";
}

// Whether the converter stands as a new one does: a probe byte ("!", which
// ends a UTF-7 run and begins a double-byte character of ISO-2022-JP) comes
// out of it as out of a new converter.  Called once, at the end: the probe
// leaves the converter in a state of its own, which the flush then clears.
bool Decoder::at_rest() const {
    iconv_t fresh = iconv_open("UTF-8", name_.c_str());
    if (fresh == none())
        return true;
    struct Probe {
        std::size_t result;
        int error;
        std::string out;
    };
    const auto probe = [](iconv_t cd) {
        char in_buf[] = "!";
        char* in = in_buf;
        std::size_t in_left = 1;
        char buf[64];
        char* o = buf;
        std::size_t o_left = sizeof buf;
        errno = 0;
        const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        return Probe{r, r == static_cast<std::size_t>(-1) ? errno : 0,
                     std::string(buf, static_cast<std::size_t>(o - buf))};
    };
    const Probe used = probe(static_cast<iconv_t>(cd_));
    const Probe anew = probe(fresh);
    iconv_close(fresh);
    return used.result == anew.result && used.error == anew.error && used.out == anew.out;
}

void Decoder::bad(int byte, std::string& out) {
    if (bad_line_ != line_) {
        bad_line_ = line_;
        ++bad_lines_;
        if (told_)
            told_(line_, byte);
    }
    after_cr_ = false;
    out.append(kReplacement, 3);
}

} // namespace rec
