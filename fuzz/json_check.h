// A strict JSON reader for the fuzz targets (RFC 8259): one value and
// nothing but white space around it; objects with no key twice; strings of
// UTF-8 with no control character, their escapes read back (a \u escape of
// a surrogate only as one of a pair); numbers as the grammar has them, kept
// as their text.  Anything else is no JSON: parse() returns false.
#pragma once

#include "console/picture.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

// One value of the tree. The kind says which of the other members counts: text stays empty for
// null, an array fills only items, an object only members. Children are held by value, so a value
// owns all that lies below it.
struct Json {
    enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
    std::string text; // a number's digits, a string's UTF-8, "true" or "false"
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members; // in order
    // The pointer leads into members and holds only until that vector grows or goes away. A linear
    // search is enough, and its first hit is the only one, since object() refuses a second equal
    // key.
    FUZZ_CHECKER const Json* get(const std::string& key) const {
        for (const auto& m : members)
            if (m.first == key)
                return &m.second;
        return nullptr;
    }
};

// A recursive descent over one cursor, i_. Each piece is read from its first character and leaves
// the cursor just behind it. A false is passed straight up to parse() with nothing rewound, so no
// caller may go on after one.
class JsonReader {
  public:
    // Needs a fresh out: items and members are appended to, not cleared, and after a false it may
    // hold part of a value. The last comparison refuses leftovers: of "1 2" the cursor stops at 2,
    // short of the size 3.
    FUZZ_CHECKER static bool parse(const std::string& s, Json& out) {
        JsonReader r(s);
        r.space();
        if (!r.value(out, 0))
            return false;
        r.space();
        return r.i_ == s.size();
    }

  private:
    FUZZ_CHECKER explicit JsonReader(const std::string& s) : s_(s) {}
    // Bounds the recursion, and so the stack. The outermost value has depth 0, so 65 arrays inside
    // one another still pass, the innermost at depth 64; a value within that one is refused.
    static constexpr int DEPTH = 64;
    // Room an object takes at once: those of the records' JSON have 11
    // members or fewer, so that none grows member by member.
    static constexpr std::size_t MEMBERS = 12;

    FUZZ_CHECKER bool more() const { return i_ < s_.size(); }
    // Checks no bound itself, so more() has to come first.
    FUZZ_CHECKER char at() const { return s_[i_]; }
    FUZZ_CHECKER void space() {
        while (more() && (at() == ' ' || at() == '\t' || at() == '\n' || at() == '\r'))
            ++i_;
    }
    // Moves the cursor only on a match. compare() takes no more than what is left, so a cut "tru"
    // is simply unequal to "true".
    FUZZ_CHECKER bool word(const char* w) {
        const std::string t(w);
        if (s_.compare(i_, t.size(), t) != 0)
            return false;
        i_ += t.size();
        return true;
    }

    FUZZ_CHECKER bool value(Json& v, int depth) {
        if (!more() || depth > DEPTH)
            return false;
        switch (at()) {
        case '{':
            return object(v, depth);
        case '[':
            return array(v, depth);
        case '"':
            v.kind = Json::STRING;
            return string(v.text);
        case 't':
            v.kind = Json::BOOL;
            v.text = "true";
            return word("true");
        case 'f':
            v.kind = Json::BOOL;
            v.text = "false";
            return word("false");
        case 'n':
            v.kind = Json::NUL;
            return word("null");
        default:
            // Whatever starts no other value lands here too; number() refuses it unless it begins
            // with a minus or a digit.
            v.kind = Json::NUMBER;
            return number(v.text);
        }
    }

    FUZZ_CHECKER bool object(Json& v, int depth) {
        v.kind = Json::OBJECT;
        v.members.reserve(MEMBERS);
        ++i_;
        space();
        // The empty object has to be taken before the loop, where a key must follow each comma; so
        // {"a":1,} is refused.
        if (more() && at() == '}') {
            ++i_;
            return true;
        }
        for (;;) {
            space();
            std::string key;
            if (!more() || at() != '"' || !string(key) || v.get(key))
                return false;
            space();
            if (!more() || at() != ':')
                return false;
            ++i_;
            space();
            Json item;
            if (!value(item, depth + 1))
                return false;
            v.members.emplace_back(key, std::move(item));
            space();
            if (!more())
                return false;
            if (at() == '}') {
                ++i_;
                return true;
            }
            if (at() != ',')
                return false;
            ++i_;
        }
    }

    FUZZ_CHECKER bool array(Json& v, int depth) {
        v.kind = Json::ARRAY;
        ++i_;
        space();
        if (more() && at() == ']') {
            ++i_;
            return true;
        }
        for (;;) {
            space();
            Json item;
            // After a comma a value must come, so [1,] fails here, on the bracket.
            if (!value(item, depth + 1))
                return false;
            v.items.push_back(std::move(item));
            space();
            if (!more())
                return false;
            if (at() == ']') {
                ++i_;
                return true;
            }
            if (at() != ',')
                return false;
            ++i_;
        }
    }

    FUZZ_CHECKER bool digits() {
        const std::size_t from = i_;
        while (more() && at() >= '0' && at() <= '9')
            ++i_;
        return i_ > from;
    }

    FUZZ_CHECKER bool number(std::string& text) {
        const std::size_t from = i_;
        if (more() && at() == '-')
            ++i_;
        // A leading zero stands alone: of 012 only the 0 is taken, and the caller then fails on
        // the 1.
        if (more() && at() == '0')
            ++i_;
        else if (!more() || at() < '1' || at() > '9' || !digits())
            return false;
        if (more() && at() == '.') {
            ++i_;
            if (!digits())
                return false;
        }
        if (more() && (at() == 'e' || at() == 'E')) {
            ++i_;
            if (more() && (at() == '+' || at() == '-'))
                ++i_;
            if (!digits())
                return false;
        }
        // Keeping the text means no rounding and no range limit: 1e999 passes as it is written.
        text = s_.substr(from, i_ - from);
        return true;
    }

    FUZZ_CHECKER bool hex4(unsigned& u) {
        // The cursor never passes the end, so the subtraction cannot wrap.
        if (s_.size() - i_ < 4)
            return false;
        u = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            u <<= 4;
            if (c >= '0' && c <= '9')
                u |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                u |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                u |= static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    FUZZ_CHECKER bool string(std::string& out) {
        out.clear();
        ++i_; // the opening quote
        for (;;) {
            // The printable ASCII up to a quote, a backslash or anything
            // else, at once.
            const std::size_t run = i_;
            // The casts matter where char is signed: a byte from 0x80 up would be negative there
            // and look like a control character.
            while (more() && static_cast<unsigned char>(at()) >= 0x20 &&
                   static_cast<unsigned char>(at()) < 0x80 && at() != '"' && at() != '\\')
                ++i_;
            out.append(s_, run, i_ - run);
            if (!more())
                return false;
            const unsigned char c = static_cast<unsigned char>(at());
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                ++i_;
                if (!more())
                    return false;
                const char e = s_[i_++];
                static const char simple[] = "\"\\/bfnrt";
                static const char means[] = "\"\\/\b\f\n\r\t";
                // The two tables run in step: n is at index 5 of simple, and index 5 of means is
                // the line feed.
                if (const void* k = e ? std::memchr(simple, e, 8) : nullptr) {
                    out += means[static_cast<const char*>(k) - simple];
                    continue;
                }
                unsigned u;
                if (e != 'u' || !hex4(u))
                    return false;
                // A low surrogate is valid only behind a high one, which the next branch reads
                // together with it.
                if (u >= 0xDC00 && u <= 0xDFFF)
                    return false;
                if (u >= 0xD800 && u <= 0xDBFF) {
                    unsigned low;
                    if (!word("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                }
                out += con::utf8(static_cast<char32_t>(u));
                continue;
            }
            const auto* p = reinterpret_cast<const unsigned char*>(s_.data()) + i_;
            const auto* end = reinterpret_cast<const unsigned char*>(s_.data()) + s_.size();
            const auto* from = p;
            char32_t u;
            // Moves p behind one whole character, whose bytes are then copied unchanged from where
            // it began.
            if (!con::next_utf8(p, end, u))
                return false;
            out.append(reinterpret_cast<const char*>(from), static_cast<std::size_t>(p - from));
            i_ += static_cast<std::size_t>(p - from);
        }
    }

    // Only a reference, so the text must outlive the reader; parse() keeps the reader local for
    // the length of its call.
    const std::string& s_;
    std::size_t i_ = 0;
};

} // namespace fuzz
