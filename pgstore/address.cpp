/*
 * Sorts a text into folder, address or text without a scheme, and for an address says why it
 * cannot be used, shows it without its secrets or blanks them in place. Two readers share the
 * work. parsed() asks libpq for the final, decoded fields, which decide whether an address is good
 * and what is shown of it; read() walks the raw text to find what could not be read and at which
 * bytes each value stands. unreadable() asks libpq first and turns to read() only to explain a
 * refusal. The keyword list, taken from libpq once, tells both which values are secret.
 */
#include "pgstore/address.h"

#include "pgstore/libpq.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace pg {
namespace {

// The keywords libpq knows, and those of them that are secret (shown by
// libpq's own tools as '*': the password, the key's password).
struct Keywords {
    // These two names serve only until libpq's own list replaces them, so that secrets are still
    // recognised when libpq cannot be loaded.
    std::set<std::string> known, secret{"password", "sslpassword"};
    bool loaded = false;
};

// The static is filled on the first call and kept, a failure included, so the list does not change
// while the program runs.
const Keywords& keywords() {
    static const Keywords k = [] {
        Keywords w;
        if (!lib().loaded)
            return w;
        char* err = nullptr;
        // libpq returns its whole option table here, with the options that were not given too,
        // which is what makes it a list of all keywords.
        PQconninfoOption* opts = lib().PQconninfoParse("", &err);
        if (err)
            lib().PQfreemem(err);
        if (!opts)
            return w;
        // Cleared only once libpq has answered: on the early returns above, the built-in names
        // must stay.
        w.secret.clear();
        for (PQconninfoOption* o = opts; o->keyword; ++o) {
            w.known.insert(o->keyword);
            if (o->dispchar && std::strchr(o->dispchar, '*'))
                w.secret.insert(o->keyword);
        }
        lib().PQconninfoFree(opts);
        w.loaded = true;
        return w;
    }();
    return k;
}

bool secret(const std::string& key) { return keywords().secret.count(key) > 0; }

// The length serves both as a yes or no and as the offset where the user part or the first host
// begins. The match is case-sensitive.
std::size_t url_prefix(const std::string& s) {
    if (s.compare(0, 13, "postgresql://") == 0)
        return 13;
    if (s.compare(0, 11, "postgres://") == 0)
        return 11;
    return 0;
}

// Letters, then ":/": a URL, whatever its scheme and its slashes.
bool looks_like_url(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' ||
                            s[i] == '.' || s[i] == '-'))
        ++i;
    return i > 0 && std::isalpha(static_cast<unsigned char>(s[0])) && s.compare(i, 2, ":/") == 0;
}

// Any '=' is enough, so a folder called "a=b" counts as an address here; target() tests for a
// leading '/', '.' or '~' first to let "./a=b" through as a folder.
bool is_address(const std::string& s) {
    return url_prefix(s) > 0 || s.find('=') != std::string::npos;
}

bool has_word(const std::string& s, const char* word) {
    std::string low = s;
    for (char& c : low)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return low.find(word) != std::string::npos;
}

// Text that is no address libpq reads but may hold a password all the same.
bool may_hold_secret(const std::string& s) {
    // Broad on purpose in its effect: a harmless text that matches is merely starred out, while
    // one that slips through would be shown as it is.
    return s.find_first_of("=@") != std::string::npos || s.find(":/") != std::string::npos ||
           has_word(s, "pass") || has_word(s, "pwd");
}

bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// `raw` with its %XX escapes decoded as libpq decodes them; false for a '%'
// without two hex digits after it, or a %00.
bool decoded(const std::string& raw, std::string& out) {
    // For "a%40b" the '%' at 1 gives hi 4 and lo 0, so byte 64, '@', is added; i moves to 3 and
    // the loop goes on with 'b' at 4. On false, `out` holds only what came before the bad escape.
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out += raw[i];
            continue;
        }
        if (i + 2 >= raw.size())
            return false;
        const int hi = hex(raw[i + 1]), lo = hex(raw[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// One value of an address as it is written: its keyword (a URL's parts are
// named "user", "password", "host", "port" and "dbname") and its bytes.
struct Piece {
    std::string key;
    // Offsets into the raw text, `to` being one past the end. Quotes and escapes are still inside,
    // because hide_secrets() overwrites these very bytes.
    std::size_t from, to;
};

// An address read as libpq reads it, its values in the order written; the
// first thing that could not be read, told without any value.
struct Reading {
    std::vector<Piece> pieces;
    // Empty when the whole text was read. The pieces found before an error stay in `pieces`, where
    // after_secret() looks at the last of them.
    std::string error;
};

bool name_like(const std::string& key) {
    if (key.empty() || key.size() > 40 ||
        !(std::isalpha(static_cast<unsigned char>(key[0])) || key[0] == '_'))
        return false;
    for (const char c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// In "password=my secret" the word "secret" follows the piece for "password" and is probably the
// rest of the password, so the messages must not repeat it.
bool after_secret(const Reading& r) { return !r.pieces.empty() && secret(r.pieces.back().key); }

// Why a keyword is not one, naming it only when it reads as a keyword and
// does not follow a secret's value, of which it may be a piece.
std::string not_a_keyword(const Reading& r, const std::string& key, bool url) {
    // This test has to come first: the last return puts the key itself into the message.
    if (after_secret(r))
        return url ? "a parameter after a secret is not a keyword (a password's '&' is "
                     "written %26)"
                   : "a keyword after a secret is not one (a value with spaces is written in "
                     "'...')";
    if (key.empty())
        return "a value has no keyword before its '='";
    if (!name_like(key))
        return "a keyword is not one libpq knows";
    return "'" + key + "' is not a keyword";
}

// Without libpq's list no keyword can be refused, so each one passes.
bool known(const std::string& key) { return !keywords().loaded || keywords().known.count(key) > 0; }

// key=value pairs: values bare up to a space or quoted in '...', a
// backslash taking the byte after it as it is.
Reading read_pairs(const std::string& s) {
    Reading r;
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (space(s[i])) {
            ++i;
            continue;
        }
        const std::size_t key_at = i;
        // Spaces may stand on both sides of the '='. "host = db1" gives the key "host" and a value
        // from 7 to 10.
        while (i < n && s[i] != '=' && !space(s[i]))
            ++i;
        const std::string key = s.substr(key_at, i - key_at);
        while (i < n && space(s[i]))
            ++i;
        if (i >= n || s[i] != '=') {
            r.error = after_secret(r) ? "a word after a secret has no '=' after it (a value "
                                        "with spaces is written in '...')"
                                      : "a word has no '=' after it (the pairs are written "
                                        "key=value)";
            return r;
        }
        ++i;
        while (i < n && space(s[i]))
            ++i;
        const std::size_t value_at = i;
        if (i < n && s[i] == '\'') {
            // The piece takes in both quotes, as i ends one past the closing one. After a
            // backslash the inner ++i and the loop's own step over the escaped byte, so \' does
            // not close the value; a backslash as the last byte runs into the unclosed-quote
            // error.
            for (++i;; ++i) {
                if (i >= n) {
                    r.error = "a value's quote is not closed";
                    return r;
                }
                if (s[i] == '\\') {
                    if (i + 1 < n)
                        ++i;
                    continue;
                }
                if (s[i] == '\'') {
                    ++i;
                    break;
                }
            }
        } else {
            while (i < n && !space(s[i])) {
                if (s[i] == '\\' && i + 1 < n)
                    ++i;
                ++i;
            }
        }
        // The keyword is tested after its value has been scanned, so an unclosed quote is reported
        // before an unknown keyword. libpq accepts requiressl for old callers and turns it into an
        // sslmode, though it need not be in the option table.
        if (key != "requiressl" && !known(key)) {
            r.error = not_a_keyword(r, key, false);
            return r;
        }
        r.pieces.push_back({key, value_at, i});
    }
    return r;
}

// The name of a URL's part in a message.
std::string part_name(const std::string& key) {
    if (key == "user")
        return "the user name";
    if (key == "password")
        return "the password";
    if (key == "host")
        return "a host";
    if (key == "port")
        return "a port";
    if (key == "dbname")
        return "the database name";
    // Other secrets are not told apart by name. The keyword is put into the message here, so a
    // caller must not pass one that could be a piece of a password.
    return secret(key) ? "a secret" : "the value of '" + key + "'";
}

// A URL's part as a piece, its escapes checked.
bool url_piece(Reading& r, const std::string& s, const std::string& key, std::size_t from,
               std::size_t to) {
    // The decoded value only proves that the escapes are good and is dropped; the piece records
    // where the raw bytes stand.
    std::string value;
    if (!decoded(s.substr(from, to - from), value)) {
        r.error = part_name(key) + " has a '%' without two hex digits after it, or a %00 "
                                   "(a '%' is written %25)";
        return false;
    }
    r.pieces.push_back({key, from, to});
    return true;
}

// postgresql://[user[:password]@][host[:port][,...]][/dbname][?key=value&...]
Reading read_url(const std::string& s) {
    Reading r;
    const std::size_t n = s.size();
    const std::size_t start = url_prefix(s);
    std::size_t p = start;
    while (p < n && s[p] != '@' && s[p] != '/')
        ++p;
    if (p < n && s[p] == '@') {
        std::size_t u = start;
        // Needs no test against n, since the '@' already found at p stops it. With several ':' the
        // first one ends the user name and the rest belong to the password.
        while (s[u] != ':' && s[u] != '@')
            ++u;
        if (u > start && !url_piece(r, s, "user", start, u))
            return r;
        if (s[u] == ':') {
            const std::size_t from = u + 1;
            if (p > from && !url_piece(r, s, "password", from, p))
                return r;
        }
        ++p;
    } else {
        // No user part after all: what was scanned is read again as the first host.
        p = start;
    }
    // The byte that ended the last part, or 0 at the end of the text; it alone decides which part
    // is read next.
    char end = 0;
    // Each pass reads one host with its optional port, and a ',' starts another pass. Empty hosts
    // and ports are allowed and leave no piece.
    for (;;) {
        std::size_t host = p;
        if (p < n && s[p] == '[') {
            // In brackets a ':' belongs to the address instead of starting a port. The piece
            // leaves the brackets out.
            host = ++p;
            while (p < n && s[p] != ']')
                ++p;
            if (p >= n) {
                r.error = "an IPv6 host's '[' is not closed";
                return r;
            }
            if (p == host) {
                r.error = "an IPv6 host in [] is empty";
                return r;
            }
            if (!url_piece(r, s, "host", host, p))
                return r;
            ++p;
            if (p < n && s[p] != ':' && s[p] != '/' && s[p] != '?' && s[p] != ',') {
                r.error = "an IPv6 host's ']' is followed by neither ':', '/', '?' nor ','";
                return r;
            }
        } else {
            while (p < n && s[p] != ':' && s[p] != '/' && s[p] != '?' && s[p] != ',')
                ++p;
            if (p > host && !url_piece(r, s, "host", host, p))
                return r;
        }
        end = p < n ? s[p] : 0;
        if (end == ':') {
            const std::size_t port = ++p;
            while (p < n && s[p] != '/' && s[p] != '?' && s[p] != ',')
                ++p;
            if (p > port && !url_piece(r, s, "port", port, p))
                return r;
            end = p < n ? s[p] : 0;
        }
        if (end != ',')
            break;
        ++p;
    }
    // Only a '/' can be left here, as ':' and ',' were used up in the loop. The name runs up to
    // the '?', so further '/' are part of it.
    if (end && end != '?') {
        const std::size_t db = ++p;
        while (p < n && s[p] != '?')
            ++p;
        if (p > db && !url_piece(r, s, "dbname", db, p))
            return r;
        end = p < n ? s[p] : 0;
    }
    if (!end)
        return r;
    ++p;
    while (p < n) {
        const std::size_t key_at = p;
        std::size_t eq = std::string::npos;
        // `eq` keeps the place of the one '=' allowed. A second one is refused rather than taken
        // into the value, and a bare '&' always ends the parameter, so both must be escaped inside
        // a password.
        for (; p < n && s[p] != '&'; ++p) {
            if (s[p] != '=')
                continue;
            if (eq != std::string::npos) {
                r.error = "a parameter after '?' has a second '=' (a password's '=' is written "
                          "%3D)";
                return r;
            }
            eq = p;
        }
        if (eq == std::string::npos) {
            r.error = after_secret(r) ? "a parameter after a secret has no '=' (a password's "
                                        "'&' is written %26)"
                                      : "a parameter after '?' has no '='";
            return r;
        }
        std::string key, value;
        if (!decoded(s.substr(key_at, eq - key_at), key)) {
            r.error = "a parameter's name has a '%' without two hex digits after it, or a %00";
            return r;
        }
        if (!decoded(s.substr(eq + 1, p - eq - 1), value)) {
            // An unknown name may itself be a piece of a password, so the message then speaks of
            // the password and leaves the name out.
            r.error = part_name(known(key) ? key : "password") +
                      " has a '%' without two hex digits after it, or a %00 (a '%' is "
                      "written %25)";
            return r;
        }
        // libpq takes ssl=true in a URL as another way to write sslmode=require; with any other
        // value "ssl" has to pass as a keyword like the rest.
        if (!(key == "ssl" && value == "true") && !known(key)) {
            // The name goes in as written, not decoded: one with a '%' in it fails name_like() and
            // is therefore not repeated in the message.
            r.error = not_a_keyword(r, s.substr(key_at, eq - key_at), true);
            return r;
        }
        r.pieces.push_back({key, eq + 1, p});
        if (p < n)
            ++p;
    }
    return r;
}

Reading read(const std::string& s) { return url_prefix(s) ? read_url(s) : read_pairs(s); }

// The fields libpq reads from an address, in its own order of keywords:
// those given only.
struct Field {
    std::string key, value;
};

// False both when libpq is not loaded and when it refuses the text. On success `out` holds copies
// of the decoded values in the order of libpq's table, not of the text, so two results can be
// compared index by index.
bool parsed(const std::string& conninfo, std::vector<Field>& out) {
    out.clear();
    if (!lib().loaded)
        return false;
    char* err = nullptr;
    PQconninfoOption* opts = lib().PQconninfoParse(conninfo.c_str(), &err);
    if (err)
        lib().PQfreemem(err);
    if (!opts)
        return false;
    for (PQconninfoOption* o = opts; o->keyword; ++o)
        if (o->val)
            out.push_back({o->keyword, o->val});
    lib().PQconninfoFree(opts);
    return true;
}

// The pointer leads into `fields` and holds only while that vector is unchanged. Null means the
// field was not given, which differs from one given empty.
const Field* field(const std::vector<Field>& fields, const char* key) {
    for (const Field& f : fields)
        if (f.key == key)
            return &f;
    return nullptr;
}

// Each port of a list a number libpq takes (an empty one is the default).
bool ports_are_numbers(const std::string& list) {
    std::size_t from = 0;
    for (;;) {
        // With no further comma the item ends at the end of the list. "5432," thus gives "5432"
        // and then an empty item from 5 to 5, and passes.
        const std::size_t comma = std::min(list.find(',', from), list.size());
        std::size_t a = from, b = comma;
        while (a < b && space(list[a]))
            ++a;
        while (b > a && space(list[b - 1]))
            --b;
        if (b > a) {
            // Five digits at most keep v at 99999 or below, so the sum cannot overflow; a number
            // padded with zeros beyond that is refused too.
            if (b - a > 5)
                return false;
            long v = 0;
            for (std::size_t i = a; i < b; ++i) {
                if (list[i] < '0' || list[i] > '9')
                    return false;
                v = v * 10 + (list[i] - '0');
            }
            if (v < 1 || v > 65535)
                return false;
        }
        if (comma >= list.size())
            return true;
        from = comma + 1;
    }
}

// Why an address libpq reads may not be used: where its reading would put
// pieces of a password into other fields, that libpq's and the server's
// messages repeat.
std::string unusable(const std::string& s, const std::vector<Field>& fields) {
    if (url_prefix(s)) {
        // libpq ends the user part at the first '@' met before any '/'; any
        // other '@' before the parameters is most likely a password's.
        const std::size_t start = url_prefix(s);
        const std::size_t user_at = s.find('@', start);
        const std::size_t rest = user_at < s.find('/', start) ? user_at + 1 : start;
        if (s.find('@', rest) < s.find('?', rest))
            return "an '@' stands after the user part (a password's '@', '/' and ':' are "
                   "written %40, %2F and %3A)";
    }
    if (const Field* port = field(fields, "port"); port && !ports_are_numbers(port->value))
        return "the port is not a number from 1 to 65535";
    // The name is not a secret and would be shown as it stands, with any password inside it.
    if (const Field* db = field(fields, "dbname"); db && is_address(db->value))
        return "the database name is itself an address, which libpq takes as a name";
    return "";
}

// ---- the address shown -------------------------------------------------------

// `v` with every byte but letters, digits, "-._~" and those of `also`
// written %XX.
std::string encoded(const std::string& v, const char* also = "") {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : v) {
        const auto u = static_cast<unsigned char>(c);
        // The test of c comes before strchr because strchr also finds the zero byte that ends
        // `also`. An '@', 0x40, becomes %40: the high half is 4 and the low half 0.
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~' ||
            (c && std::strchr(also, c))) {
            out += c;
        } else {
            out += '%';
            out += digits[u >> 4];
            out += digits[u & 15];
        }
    }
    return out;
}

// A value of a pair, quoted when libpq would not read it bare.
std::string pair_value(const std::string& v) {
    // A quote matters only as the first byte, so it's stays bare, while "a b" is quoted and an
    // empty value becomes ''.
    bool bare = !v.empty() && v[0] != '\'';
    for (const char c : v)
        bare = bare && !space(c) && c != '\\';
    if (bare)
        return v;
    std::string out = "'";
    for (const char c : v) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// Built from libpq's fields and not from the text, so a user, host or database given as a
// parameter moves to its usual place in the URL when it fits there.
std::string shown_url(const std::string& s, const std::vector<Field>& fields) {
    std::string out = s.substr(0, url_prefix(s));
    const Field* user = field(fields, "user");
    const Field* password = field(fields, "password");
    const Field* host = field(fields, "host");
    const Field* port = field(fields, "port");
    const Field* db = field(fields, "dbname");
    // A password without a user still needs this part, written ":***@".
    if ((user && !user->value.empty()) || password) {
        out += user ? encoded(user->value) : "";
        out += password ? ":***@" : "@";
    }
    // One host of a name or an IP address, and one port, as the URL's own;
    // a socket's folder, a list or an empty one among the parameters.
    const bool host_in_netloc = host && !host->value.empty() && host->value[0] != '/' &&
                                host->value.find(',') == std::string::npos;
    const bool port_in_netloc =
        port && !port->value.empty() && port->value.find(',') == std::string::npos;
    const bool netloc = (!host || host_in_netloc) && (!port || port_in_netloc);
    if (netloc && host) {
        // A ':' with nothing but hex digits, ':' and '.' is taken for IPv6 and put in brackets,
        // without which its colons would read as the start of a port.
        const bool v6 =
            host->value.find(':') != std::string::npos &&
            host->value.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
        out += v6 ? "[" + host->value + "]" : encoded(host->value);
    }
    if (netloc && port)
        out += ":" + encoded(port->value);
    if (db && !db->value.empty())
        out += "/" + encoded(db->value);
    std::string params;
    for (const Field& f : fields) {
        // Skips what the URL already shows. The pointers come from field() on this same vector, so
        // comparing addresses is enough. The password is left out whenever given, as ":***@"
        // stands for it; an empty user or database name is kept as a parameter.
        const bool own = (f.key == "password") || (netloc && (&f == host || &f == port)) ||
                         (&f == db && !db->value.empty()) || (&f == user && !user->value.empty());
        if (own)
            continue;
        params += params.empty() ? "?" : "&";
        // '/', ':' and ',' stay as they are to keep paths and lists readable.
        params += f.key + "=" + (secret(f.key) ? "***" : encoded(f.value, "/:,"));
    }
    return out + params;
}

std::string shown_pairs(const std::vector<Field>& fields) {
    static const char* const first[] = {"host", "hostaddr", "port", "user", "password", "dbname"};
    // The six fields that say where and as whom to connect come first, whatever their place in
    // libpq's table; the second loop adds the others in table order.
    std::vector<const Field*> order;
    for (const char* key : first)
        if (const Field* f = field(fields, key))
            order.push_back(f);
    for (const Field& f : fields) {
        bool listed = false;
        for (const char* key : first)
            listed = listed || f.key == key;
        if (!listed)
            order.push_back(&f);
    }
    std::string out;
    for (const Field* f : order) {
        if (!out.empty())
            out += ' ';
        out += f->key + "=" + (secret(f->key) ? "***" : pair_value(f->value));
    }
    return out;
}

const char kUnreadable[] = "(an address libpq cannot read)";

} // namespace

Target target(const std::string& text) {
    if (!text.empty() && (text[0] == '/' || text[0] == '.' || text[0] == '~'))
        return Target::FOLDER;
    if (is_address(text))
        return Target::ADDRESS;
    // Only the part before the first '/' counts: "user@host:5432/db" has no scheme, but "data/a:b"
    // is a folder.
    const std::string head = text.substr(0, text.find('/'));
    return looks_like_url(text) || head.find_first_of("@:") != std::string::npos ? Target::NO_SCHEME
                                                                                 : Target::FOLDER;
}

std::string not_an_address(const std::string& text, const std::string& given,
                           const std::string& folder) {
    switch (target(text)) {
    case Target::FOLDER:
        return given + " takes a database address; " + folder;
    case Target::NO_SCHEME:
        return given +
               " takes a database address, which begins with postgresql:// or is key=value "
               "pairs; " +
               folder;
    case Target::ADDRESS:
        break;
    }
    // Reached for addresses only, as the other two cases return above.
    const std::string why = unreadable(text);
    return why.empty() ? "" : given + ": the address cannot be read: " + why;
}

std::string unreadable(const std::string& conninfo) {
    if (!is_address(conninfo))
        return "it is no database address (postgresql://... or key=value pairs)";
    if (!lib().loaded)
        return lib().error;
    std::vector<Field> fields;
    if (!parsed(conninfo, fields)) {
        // libpq's refusal is final; read() only looks for a reason that holds no value. If it
        // finds none, the general text is used.
        const Reading r = read(conninfo);
        return r.error.empty() ? "it is not one libpq can read (key=value pairs or a "
                                 "postgresql:// URL)"
                               : r.error;
    }
    // libpq can read the address, but its fields may still hold pieces of a password.
    return unusable(conninfo, fields);
}

std::size_t option_name(const std::string& text) {
    std::size_t i = 0;
    // Takes at most two leading dashes, and one is enough. For "--store=x" the name starts at 2
    // and the '=' stands at 7, so 8 is returned; "password=x" has no dash and gives 0.
    while (i < text.size() && i < 2 && text[i] == '-')
        ++i;
    const std::size_t from = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-'))
        ++i;
    return from > 0 && i > from && i < text.size() && text[i] == '=' ? i + 1 : 0;
}

namespace {

std::string shown_value(const std::string& text) {
    if (target(text) != Target::ADDRESS)
        return may_hold_secret(text) ? "***" : text;
    if (!lib().loaded)
        return "(an address not read: " + lib().error + ")";
    std::vector<Field> fields;
    // An address that parses but is unusable is not shown either, since part of its password may
    // sit in a field that is not masked.
    if (!parsed(text, fields) || !unusable(text, fields).empty())
        return kUnreadable;
    return url_prefix(text) ? shown_url(text, fields) : shown_pairs(fields);
}

} // namespace

std::string shown_address(const std::string& text) {
    // With 0 the first substr is empty and the whole text is treated as the value.
    const std::size_t name = option_name(text);
    return text.substr(0, name) + shown_value(text.substr(name));
}

namespace {

// Whether `after` reads as the same fields as `before`, secrets aside.
bool same_but_secrets(const std::string& before, const std::string& after) {
    std::vector<Field> a, b;
    if (!parsed(before, a) || !parsed(after, b) || a.size() != b.size())
        return false;
    // The comparison by index relies on both lists being in libpq's table order. For a secret it
    // only matters that it is empty in both or in neither, since stars replace its bytes.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || (!secret(a[i].key) && a[i].value != b[i].value) ||
            (secret(a[i].key) && a[i].value.empty() != b[i].value.empty()))
            return false;
    return true;
}

} // namespace

void hide_secrets(char* v) {
    // The offsets and the tests use this copy while `v` is overwritten. `v` must be writable and
    // end in a zero byte; its length does not change.
    const std::string s = v;
    if (target(s) == Target::ADDRESS && unreadable(s).empty()) {
        // The raw pieces list a keyword each time it is written, so with "password=a password=b"
        // both values are masked, though libpq keeps one field for them.
        for (const Piece& p : read(s).pieces) {
            if (!secret(p.key))
                continue;
            // A value in quotes keeps them, so that what follows it reads
            // as it did.
            const bool quoted = !url_prefix(s) && p.to - p.from >= 2 && s[p.from] == '\'';
            // In password='a b' the piece runs from 9 to 14, so the three bytes from 10 are
            // starred and password='***' is left.
            const std::size_t from = p.from + (quoted ? 1 : 0), to = p.to - (quoted ? 1 : 0);
            std::memset(v + from, '*', to - from);
        }
        // A secret's characters may have stood where libpq looks for the
        // parts of a URL (a '/' that ends the look for an '@' further on):
        // what is left must read as the same fields, or nothing is left.
        if (!same_but_secrets(s, v))
            std::memset(v, '*', s.size());
    } else if (may_hold_secret(s)) {
        // An address that cannot be used always lands here, as it holds either an '=' or the ":/"
        // of its prefix; the same goes for every address when libpq is not loaded.
        std::memset(v, '*', s.size());
    }
}

std::string passfile_hint(const std::string& conninfo) {
    std::vector<Field> fields;
    std::string path;
    // The first source that is set decides, even if its file does not exist; later ones are not
    // tried. If the address cannot be parsed, the search goes on with the environment.
    if (parsed(conninfo, fields) && field(fields, "passfile"))
        path = field(fields, "passfile")->value;
    else if (const char* env = std::getenv("PGPASSFILE"); env && *env)
        path = env;
    else if (const char* home = std::getenv("HOME"); home && *home)
        path = std::string(home) + "/.pgpass";
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        path = std::string(pw->pw_dir) + "/.pgpass";
    struct stat st;
    // No path or no such file gives no hint, as then nothing was ignored.
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return "";
    if (!S_ISREG(st.st_mode))
        return "; libpq does not read the password file " + path + ": it is not a regular file";
    // Any permission bit for group or others counts: 0640 leaves 040 and gives the hint, 0600
    // leaves 0 and does not.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return "; libpq does not read the password file " + path +
               " while others may read it (chmod 600 it)";
    return "";
}

} // namespace pg
