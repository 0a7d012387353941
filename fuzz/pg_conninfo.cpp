// The addresses of a PostgreSQL store over arbitrary texts.  Input: the
// text given as an address (up to a zero byte, which no address holds).
//
// libpq's own reading of the text is the judge.  Where it reads the text
// and the program uses it, the address shown reads again as the same fields
// with *** for each secret one, and holds none of the secrets given (the
// same fields with other secrets are shown the same); where
// the program refuses it, the address shown is the one text that says so,
// and the reason names at most a keyword written before an '=', with no
// value.  An argument whose secrets are overwritten reads as the same
// fields with '*' for each secret, and one that cannot be read and may
// hold a password is overwritten whole.
#include "fuzz/fuzz_support.h"
#include "pgstore/address.h"

#include <libpq-fe.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The fields libpq reads from a text, in its order; false when it reads
// nothing.
using Fields = std::vector<std::pair<std::string, std::string>>;
bool fields(const std::string& conninfo, Fields& out) {
    out.clear();
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
    if (err)
        PQfreemem(err);
    if (!opts)
        return false;
    for (PQconninfoOption* o = opts; o->keyword; ++o)
        if (o->val)
            out.emplace_back(o->keyword, o->val);
    PQconninfoFree(opts);
    return true;
}

// The keywords libpq knows, and those it holds secret.
const std::set<std::string>& secret_keys() {
    static const std::set<std::string> keys = [] {
        std::set<std::string> k;
        PQconninfoOption* opts = PQconndefaults();
        for (PQconninfoOption* o = opts; o && o->keyword; ++o)
            if (o->dispchar && std::string(o->dispchar).find('*') != std::string::npos)
                k.insert(o->keyword);
        PQconninfoFree(opts);
        return k;
    }();
    return keys;
}
bool secret(const std::string& key) { return secret_keys().count(key) > 0; }

std::string encoded(const std::string& v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : v) {
        const auto u = static_cast<unsigned char>(c);
        out += '%';
        out += digits[u >> 4];
        out += digits[u & 15];
    }
    return out;
}

// The address of the same fields, in the same form, each secret given
// another value: its fields all as parameters (a URL's) or quoted (pairs).
std::string with_other_secrets(const std::string& text, const Fields& given) {
    const std::size_t scheme = text.compare(0, 13, "postgresql://") == 0 ? 13
                               : text.compare(0, 11, "postgres://") == 0 ? 11
                                                                         : 0;
    std::string out = scheme ? text.substr(0, scheme) + "?" : "";
    for (const auto& [key, v] : given) {
        const std::string value = secret(key) ? "Q" : v;
        if (scheme) {
            out += (out.back() == '?' ? "" : "&") + key + "=" + encoded(value);
            continue;
        }
        out += key + "='";
        for (const char c : value)
            out += c == '\'' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        out += "' ";
    }
    return out;
}

// The reasons an address is refused, a keyword it quotes written K.
const std::set<std::string>& reasons() {
    static const std::set<std::string> r = {
        "'K' is not a keyword",
        "a keyword is not one libpq knows",
        "a value has no keyword before its '='",
        "a keyword after a secret is not one (a value with spaces is written in '...')",
        "a parameter after a secret is not a keyword (a password's '&' is written %26)",
        "a word after a secret has no '=' after it (a value with spaces is written in '...')",
        "a word has no '=' after it (the pairs are written key=value)",
        "a value's quote is not closed",
        "an IPv6 host's '[' is not closed",
        "an IPv6 host in [] is empty",
        "an IPv6 host's ']' is followed by neither ':', '/', '?' nor ','",
        "a parameter after '?' has a second '=' (a password's '=' is written %3D)",
        "a parameter after a secret has no '=' (a password's '&' is written %26)",
        "a parameter after '?' has no '='",
        "a parameter's name has a '%' without two hex digits after it, or a %00",
        "it is not one libpq can read (key=value pairs or a postgresql:// URL)",
        "an '@' stands after the user part (a password's '@', '/' and ':' are written %40, "
        "%2F and %3A)",
        "the port is not a number from 1 to 65535",
        "the database name is itself an address, which libpq takes as a name",
    };
    return r;
}

// A reason holds no value: it is one of those above, a keyword it quotes
// standing in the text right before an '='.
bool holds_no_value(const std::string& why, const std::string& text) {
    const std::string escapes = " has a '%' without two hex digits after it, or a %00 (a '%' "
                                "is written %25)";
    if (why.size() > escapes.size() &&
        why.compare(why.size() - escapes.size(), escapes.size(), escapes) == 0) {
        const std::string part = why.substr(0, why.size() - escapes.size());
        return part == "the user name" || part == "the password" || part == "a host" ||
               part == "a port" || part == "the database name" || part == "a secret" ||
               (part.compare(0, 14, "the value of '") == 0 && part.back() == '\'' &&
                text.find(part.substr(14, part.size() - 15) + "=") != std::string::npos);
    }
    if (why.size() > 19 && why[0] == '\'' &&
        why.compare(why.size() - 18, 18, "' is not a keyword") == 0) {
        const std::string key = why.substr(1, why.size() - 19);
        for (std::size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + 1)) {
            std::size_t end = at + key.size();
            while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end])))
                ++end;
            const bool before = at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1])) ||
                                text[at - 1] == '?' || text[at - 1] == '&' || text[at - 1] == '\'';
            if (before && end < text.size() && text[end] == '=')
                return true;
        }
        return false;
    }
    return reasons().count(why) > 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string whole = input.substr(0, input.find('\0'));
    // An option written "--name=VALUE": its value is judged.
    const std::size_t name = pg::option_name(whole);
    const std::string text = whole.substr(name);
    const std::string shown_whole = pg::shown_address(whole);
    FUZZ_CHECK(shown_whole.compare(0, name, whole, 0, name) == 0);
    const std::string shown = shown_whole.substr(name);
    const bool address = pg::target(text) == pg::Target::ADDRESS;
    const std::string why = address ? pg::unreadable(text) : "";

    Fields given, seen;
    const bool read = address && fields(text, given);
    if (read && why.empty()) {
        // Shown right: the same fields, the secrets as ***.
        FUZZ_CHECK(fields(shown, seen));
        FUZZ_CHECK(seen.size() == given.size());
        for (std::size_t i = 0; i < given.size() && i < seen.size(); ++i) {
            FUZZ_CHECK(seen[i].first == given[i].first);
            FUZZ_CHECK(seen[i].second == (secret(given[i].first) ? "***" : given[i].second));
        }
        // And none of a secret: the same fields with other secrets show
        // the same.
        FUZZ_CHECK(pg::shown_address(with_other_secrets(text, given)) == shown);
    } else if (address) {
        FUZZ_CHECK(shown == "(an address libpq cannot read)");
        FUZZ_CHECK(!why.empty());
        FUZZ_CHECK(holds_no_value(why, text));
    } else {
        FUZZ_CHECK(shown == text || shown == "***");
    }

    // The argument overwritten in place.
    std::string over = whole;
    pg::hide_secrets(over.data() + name);
    FUZZ_CHECK(over.size() == whole.size() && over.compare(0, name, whole, 0, name) == 0);
    const std::string arg = over.substr(name);
    if (read && why.empty() && arg.find_first_not_of('*') == std::string::npos) {
        // All of it overwritten: what was left would have read otherwise.
    } else if (read && why.empty()) {
        FUZZ_CHECK(fields(arg, seen));
        FUZZ_CHECK(seen.size() == given.size());
        for (std::size_t i = 0; i < given.size() && i < seen.size(); ++i) {
            FUZZ_CHECK(seen[i].first == given[i].first);
            if (!secret(given[i].first))
                FUZZ_CHECK(seen[i].second == given[i].second);
            else
                FUZZ_CHECK(seen[i].second.find_first_not_of('*') == std::string::npos);
        }
    } else if ((address && !why.empty()) || shown == "***") {
        FUZZ_CHECK(arg.find_first_not_of('*') == std::string::npos);
    }
    return 0;
}
