#include "pgstore/pg.h"

#include <libpq-fe.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pg {
namespace {

// libpq, loaded the first time a connection is made: a program that works
// on the files never maps it (nor the TLS and Kerberos libraries it needs).
#define AIRTICKET_LIBPQ(X)                                                                         \
    X(PQbackendPID)                                                                                \
    X(PQclear)                                                                                     \
    X(PQconsumeInput)                                                                              \
    X(PQcmdTuples)                                                                                 \
    X(PQconnectdbParams)                                                                           \
    X(PQconninfoFree)                                                                              \
    X(PQconninfoParse)                                                                             \
    X(PQenterPipelineMode)                                                                         \
    X(PQerrorMessage)                                                                              \
    X(PQexec)                                                                                      \
    X(PQexecPrepared)                                                                              \
    X(PQexitPipelineMode)                                                                          \
    X(PQflush)                                                                                     \
    X(PQfreemem)                                                                                   \
    X(PQfinish)                                                                                    \
    X(PQgetResult)                                                                                 \
    X(PQgetisnull)                                                                                 \
    X(PQgetlength)                                                                                 \
    X(PQgetvalue)                                                                                  \
    X(PQisBusy)                                                                                    \
    X(PQntuples)                                                                                   \
    X(PQpipelineSync)                                                                              \
    X(PQprepare)                                                                                   \
    X(PQputCopyData)                                                                               \
    X(PQputCopyEnd)                                                                                \
    X(PQresultErrorField)                                                                          \
    X(PQresultErrorMessage)                                                                        \
    X(PQresultStatus)                                                                              \
    X(PQsendPrepare)                                                                               \
    X(PQsendQuery)                                                                                 \
    X(PQsendQueryPrepared)                                                                         \
    X(PQsetNoticeProcessor)                                                                        \
    X(PQsetnonblocking)                                                                            \
    X(PQsocket)                                                                                    \
    X(PQstatus)

struct Libpq {
#define AIRTICKET_DECLARE(f) decltype(&::f) f = nullptr; // NOLINT(bugprone-macro-parentheses)
    AIRTICKET_LIBPQ(AIRTICKET_DECLARE)
#undef AIRTICKET_DECLARE
    bool loaded = false;
    std::string error;
};

Libpq load_libpq() {
    Libpq l;
    void* h = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        l.error = std::string("cannot load libpq (") + (e ? e : "libpq.so.5") + ")";
        return l;
    }
#define AIRTICKET_FIND(f)                                                                          \
    l.f = reinterpret_cast<decltype(&::f)>(::dlsym(h, #f));                                        \
    if (!l.f) {                                                                                    \
        l.error = "libpq has no " #f " (version 14 or later is needed)";                           \
        return l;                                                                                  \
    }
    AIRTICKET_LIBPQ(AIRTICKET_FIND)
#undef AIRTICKET_FIND
    l.loaded = true;
    return l;
}

const Libpq& lib() {
    static const Libpq l = load_libpq();
    return l;
}

} // namespace

namespace {

// ---- passwords in connection strings ----------------------------------

// What a connection string shows of its passwords is decided as libpq reads
// it, and then more widely: a string libpq would refuse (a key in capitals,
// a value in double quotes, a password with a '/' not encoded, a scheme
// misspelt) still carries the secret its writer meant, and the address as
// shown hides that too.
struct Span {
    std::size_t from, to; // the value, [from, to), as libpq ends it
    bool nested;          // a dbname that may itself be a connection string
    std::size_t hide_to;  // the end of what the shown address hides
};

bool is_url(const std::string& s) {
    return s.compare(0, 13, "postgresql://") == 0 || s.compare(0, 11, "postgres://") == 0;
}

// Letters, then ":/": a URL, whatever its scheme and its slashes.
bool looks_like_url(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' ||
                            s[i] == '.' || s[i] == '-'))
        ++i;
    return i > 0 && std::isalpha(static_cast<unsigned char>(s[0])) && s.compare(i, 2, ":/") == 0;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string percent_decoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The spans of the passwords in a URL.  libpq takes the user part as what
// comes before an '@' met before any '/', the password as what follows its
// first ':'; without one, an '@' before the parameters still ends a user
// part as shown (a password with a '/' in it, not encoded).  Then any
// password= among the parameters after the first '?' that follows.
void url_secrets(const std::string& s, std::vector<Span>& out) {
    // The netloc after "scheme://" (or one slash only, misspelt); a
    // third slash starts the path.
    std::size_t p = s.find(":/") + 2;
    if (p < s.size() && s[p] == '/')
        ++p;
    std::size_t q = p;
    while (q < s.size() && s[q] != '@' && s[q] != '/')
        ++q;
    if (q >= s.size() || s[q] != '@') {
        const std::size_t ask = s.find('?', p);
        const std::size_t last = s.rfind('@', ask == std::string::npos ? ask : ask - 1);
        q = last != std::string::npos && last >= p ? last : std::string::npos;
    }
    std::size_t host = p;
    if (q != std::string::npos) {
        const std::size_t colon = s.find(':', p);
        if (colon < q)
            out.push_back({colon + 1, q, false, q});
        host = q + 1;
    }
    const std::size_t ask = s.find('?', host);
    if (ask == std::string::npos)
        return;
    std::size_t at = ask + 1;
    while (at <= s.size()) {
        std::size_t end = s.find('&', at);
        if (end == std::string::npos)
            end = s.size();
        const std::size_t eq = s.find('=', at);
        if (eq < end) {
            const std::string key = lower(percent_decoded(s.substr(at, eq - at)));
            if (key == "password")
                out.push_back({eq + 1, end, false, end});
            else if (key == "dbname")
                out.push_back({eq + 1, end, true, end});
        }
        at = end + 1;
    }
}

// The spans of the password and dbname values of key=value pairs, read as
// libpq reads them: values bare up to a space or quoted in '...', a
// backslash taking the next character as it is.  A word without '=' is
// passed over.
void pair_secrets(const std::string& s, std::vector<Span>& out) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    auto space = [&](std::size_t k) { return std::isspace(static_cast<unsigned char>(s[k])); };
    while (i < n) {
        while (i < n && space(i))
            ++i;
        const std::size_t key_at = i;
        while (i < n && !space(i) && s[i] != '=')
            ++i;
        const std::string key = lower(s.substr(key_at, i - key_at));
        while (i < n && space(i))
            ++i;
        if (i >= n)
            return;
        if (s[i] != '=')
            continue;
        ++i;
        while (i < n && space(i))
            ++i;
        const std::size_t value_at = i;
        std::size_t hide_to;
        if (i < n && s[i] == '\'') {
            ++i;
            while (i < n && s[i] != '\'') {
                if (s[i] == '\\' && i + 1 < n)
                    ++i;
                ++i;
            }
            if (i < n)
                ++i;
            // Text right after the closing quote: hidden with the rest.
            hide_to = i < n && !space(i) ? n : i;
        } else {
            while (i < n && !space(i)) {
                if (s[i] == '\\' && i + 1 < n)
                    ++i;
                ++i;
            }
            hide_to = i;
            // A value in double quotes, as a shell user may write it.
            if (value_at < n && s[value_at] == '"') {
                const std::size_t close = s.find('"', value_at + 1);
                hide_to = close == std::string::npos ? n : std::max(i, close + 1);
            }
        }
        if (key == "password")
            out.push_back({value_at, i, false, hide_to});
        else if (key == "dbname")
            out.push_back({value_at, i, true, i});
        // The pairs after a quoted value are read on from where libpq ends
        // it: they may give a password of their own.
    }
}

std::vector<Span> secrets(const std::string& s) {
    std::vector<Span> spans;
    if (looks_like_url(s))
        url_secrets(s, spans);
    else
        pair_secrets(s, spans);
    return spans;
}

// A value as written in a pair: its quotes and backslashes taken away, as
// libpq takes them ('...'), or also "..." for what is hidden more widely.
std::string unquoted(const std::string& v, bool double_quotes = false) {
    std::string out;
    std::size_t i = 0, n = v.size();
    if (n && (v[0] == '\'' || (double_quotes && v[0] == '"'))) {
        i = 1;
        if (n > 1 && v[n - 1] == v[0])
            --n;
    }
    for (; i < n; ++i) {
        // A backslash escapes the byte after it; one at the very end
        // escapes nothing and libpq drops it.
        if (v[i] == '\\' && ++i == n)
            break;
        out += v[i];
    }
    return out;
}

// What may be a secret in any text, beyond what libpq reads: the value of
// a key that reads as a password's ("password", "sslpassword", "passwd",
// "pwd", in any case, after '=' or ':'), and what stands between the first
// ':' and the last '@' of the credentials of anything written as a URL,
// whatever its scheme or slashes.  [from, to) spans of `s`, in order.
std::vector<std::pair<std::size_t, std::size_t>> loose_secrets(const std::string& s) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    const std::string low = lower(s);
    auto space = [&](std::size_t k) { return std::isspace(static_cast<unsigned char>(s[k])); };
    auto word = [&](std::size_t k) {
        return std::isalnum(static_cast<unsigned char>(s[k])) || s[k] == '_' || s[k] == '-' ||
               s[k] == '%';
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (low.compare(i, 4, "pass") != 0 && low.compare(i, 3, "pwd") != 0)
            continue;
        std::size_t k = i;
        while (k < s.size() && word(k))
            ++k;
        while (k < s.size() && space(k))
            ++k;
        if (k >= s.size() || (s[k] != '=' && s[k] != ':'))
            continue;
        ++k;
        while (k < s.size() && space(k))
            ++k;
        std::size_t end = k;
        if (end < s.size() && (s[end] == '\'' || s[end] == '"')) {
            const std::size_t close = s.find(s[end], end + 1);
            end = close == std::string::npos ? s.size() : close + 1;
        } else {
            while (end < s.size() && !space(end) && s[end] != '&')
                ++end;
        }
        if (end > k)
            out.push_back({k, end});
        i = end > i ? end - 1 : i;
    }
    // Credentials: in each word with an '@', from the first ':' after its
    // "//" (or its start) to the last '@' before the path or parameters.
    for (std::size_t start = 0; start < s.size();) {
        while (start < s.size() && space(start))
            ++start;
        std::size_t stop = start;
        while (stop < s.size() && !space(stop))
            ++stop;
        const std::string w = s.substr(start, stop - start);
        std::size_t from = 0;
        bool scheme = false;
        const std::size_t slashes = w.find("//");
        if (slashes != std::string::npos && slashes < w.find('@')) {
            from = slashes + 2;
        } else {
            // A scheme and its ':' (and any slashes) without "//".
            std::size_t k = 0;
            while (k < w.size() && std::isalpha(static_cast<unsigned char>(w[k])))
                ++k;
            if (k > 0 && k < w.size() && w[k] == ':') {
                scheme = true;
                from = k + 1;
                while (from < w.size() && w[from] == '/')
                    ++from;
            }
        }
        const std::size_t first_at = w.find('@', from);
        if (first_at != std::string::npos) {
            const std::size_t path = w.find_first_of("/?", first_at);
            const std::size_t last_at = w.rfind('@', path == std::string::npos ? path : path - 1);
            std::size_t colon = w.find(':', from);
            if (scheme && colon > first_at) // "user:password@", no scheme before it
                colon = w.find(':');
            if (colon < first_at && last_at > colon)
                out.push_back({start + colon + 1, start + last_at});
        }
        start = stop;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// libpq reads a dbname as a connection string of its own once: in that
// one, a dbname is a name (`nested` false).
void passwords(const std::string& conninfo, std::vector<std::string>& out, bool nested = true) {
    // The loose ones, and their pieces between '@'s, as a message may quote
    // any of them (a host name, a user).
    for (const auto& [from, to] : loose_secrets(conninfo)) {
        const std::string v = conninfo.substr(from, to - from);
        out.push_back(v);
        for (std::size_t a = 0, b; a <= v.size(); a = b + 1) {
            b = std::min(v.find('@', a), v.size());
            if (b - a > 2 && b - a < v.size())
                out.push_back(v.substr(a, b - a));
        }
    }
    const bool url = looks_like_url(conninfo);
    for (const Span& sp : secrets(conninfo)) {
        const std::string raw = conninfo.substr(sp.from, sp.to - sp.from);
        const std::string value = url ? percent_decoded(raw) : unquoted(raw);
        if (sp.nested) {
            if (nested && (value.find('=') != std::string::npos || looks_like_url(value)))
                passwords(value, out, false);
            continue;
        }
        for (const std::string& v : {raw, value}) {
            out.push_back(v);
            // libpq may quote the piece before a '/' (as a port).
            if (url && v.find('/') != std::string::npos)
                out.push_back(v.substr(0, v.find('/')));
        }
        if (sp.hide_to != sp.to) {
            const std::string wide = conninfo.substr(sp.from, sp.hide_to - sp.from);
            out.push_back(wide);
            out.push_back(unquoted(wide, true));
        }
    }
}

std::string first_line(const char* text) {
    std::string s = text ? text : "";
    const std::size_t nl = s.find('\n');
    if (nl != std::string::npos)
        s.erase(nl);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r'))
        s.pop_back();
    return s;
}

} // namespace

bool is_conninfo(const std::string& target) {
    return is_url(target) || target.find('=') != std::string::npos;
}

namespace {

// `text` with each of `secret` in it shown as ***, in one pass (the longest
// that matches where several do).  `starred`: whether a secret with a '*'
// in it counts, which an address already masked would match again and
// again.
std::string hidden(const std::string& text, std::vector<std::string> secret, bool starred) {
    secret.erase(std::remove_if(secret.begin(), secret.end(),
                                [&](const std::string& x) {
                                    return x.empty() ||
                                           (!starred && x.find('*') != std::string::npos);
                                }),
                 secret.end());
    std::sort(secret.begin(), secret.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto match = std::find_if(secret.begin(), secret.end(), [&](const std::string& x) {
            return text.compare(at, x.size(), x) == 0;
        });
        if (match == secret.end()) {
            out += text[at++];
        } else {
            out += "***";
            at += match->size();
        }
    }
    return out;
}

// `s` with every loose secret in it shown as ***.
std::string loosely_masked(const std::string& s) {
    std::string out;
    std::size_t at = 0;
    for (const auto& [from, to] : loose_secrets(s)) {
        if (from < at)
            continue;
        out.append(s, at, from - at);
        out += "***";
        at = to;
    }
    out.append(s, at, std::string::npos);
    return out;
}

// The address with the passwords libpq reads in it replaced by ***.
std::string masked(const std::string& conninfo, bool nested = true) {
    std::string out;
    std::size_t at = 0;
    const bool url = looks_like_url(conninfo);
    std::vector<std::string> secret;
    passwords(conninfo, secret, nested);
    for (const Span& sp : secrets(conninfo)) {
        if (sp.from < at) {
            // Inside a span hidden already, or running on past its end.
            if (!sp.nested)
                at = std::max(at, sp.hide_to);
            continue;
        }
        out.append(conninfo, at, sp.from - at);
        const std::string value = conninfo.substr(sp.from, sp.to - sp.from);
        const std::string inner = url ? percent_decoded(value) : unquoted(value);
        if (!sp.nested) {
            out += "***";
        } else if (!nested || (inner.find('=') == std::string::npos && !looks_like_url(inner))) {
            out += value;
        } else if (url) {
            // A nested string is shown decoded: any text of it that equals
            // a password once its escapes are gone is hidden too.
            out += hidden(loosely_masked(masked(inner, false)), secret, false);
        } else {
            // Quoted again as libpq reads it back.
            out += '\'';
            for (const char c : hidden(loosely_masked(masked(inner, false)), secret, false)) {
                if (c == '\'' || c == '\\')
                    out += '\\';
                out += c;
            }
            out += '\'';
        }
        at = sp.nested ? sp.to : sp.hide_to;
    }
    out.append(conninfo, at, std::string::npos);
    return out;
}

} // namespace

std::string mask(const std::string& conninfo) { return loosely_masked(masked(conninfo)); }

std::string masked_argument(const std::string& arg) {
    const std::size_t eq = arg.find('=');
    if (arg.size() > 1 && arg[0] == '-' && eq != std::string::npos)
        return arg.substr(0, eq + 1) + masked_argument(arg.substr(eq + 1));
    return is_conninfo(arg) || looks_like_url(arg) ? mask(arg) : loosely_masked(arg);
}

std::string scrub(const std::string& text, const std::string& conninfo) {
    std::vector<std::string> secret;
    passwords(conninfo, secret);
    if (const char* env = std::getenv("PGPASSWORD"))
        secret.emplace_back(env);
    return hidden(text, secret, true);
}

// ---- parameters and results ----------------------------------------------

namespace {
constexpr unsigned INT2OID = 21, INT4OID = 23, INT8OID = 20, BYTEAOID = 17;

template <class T> std::string big_endian(T v) {
    std::string s(sizeof v, '\0');
    auto u = static_cast<std::uint64_t>(v);
    for (std::size_t i = 0; i < sizeof v; ++i)
        s[sizeof v - 1 - i] = static_cast<char>((u >> (8 * i)) & 0xff);
    return s;
}
} // namespace

Param int2(std::int16_t v) { return {big_endian(v), INT2OID}; }
Param int4(std::int32_t v) { return {big_endian(v), INT4OID}; }
Param int8(std::int64_t v) { return {big_endian(v), INT8OID}; }
Param boolean(bool v) { return {std::string(1, v ? '\1' : '\0'), 16}; }
Param bytea(const void* data, std::size_t n) {
    return {std::string(static_cast<const char*>(data), n), BYTEAOID};
}

Result& Result::operator=(Result&& o) noexcept {
    std::swap(r_, o.r_);
    return *this;
}
Result::~Result() {
    if (r_)
        lib().PQclear(r_);
}
bool Result::ok() const {
    if (!r_)
        return false;
    const ExecStatusType st = lib().PQresultStatus(r_);
    return st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK;
}
int Result::rows() const { return ok() ? lib().PQntuples(r_) : 0; }
long Result::affected() const { return r_ ? std::strtol(lib().PQcmdTuples(r_), nullptr, 10) : 0; }
bool Result::null(int row, int col) const { return lib().PQgetisnull(r_, row, col) != 0; }
const char* Result::data(int row, int col) const { return lib().PQgetvalue(r_, row, col); }
std::size_t Result::size(int row, int col) const {
    return static_cast<std::size_t>(lib().PQgetlength(r_, row, col));
}
std::int64_t Result::integer(int row, int col) const {
    const auto* p = reinterpret_cast<const unsigned char*>(lib().PQgetvalue(r_, row, col));
    const std::size_t n = size(row, col);
    std::uint64_t u = 0;
    for (std::size_t i = 0; i < n; ++i)
        u = (u << 8) | p[i];
    // Sign-extended from the value's width.
    if (n > 0 && n < 8 && (p[0] & 0x80))
        u |= ~std::uint64_t(0) << (8 * n);
    return static_cast<std::int64_t>(u);
}
std::string Result::state() const {
    const char* s = r_ ? lib().PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
    return s ? s : "";
}
std::string Result::message() const {
    if (!r_)
        return "no connection to the server";
    return first_line(lib().PQresultErrorMessage(r_));
}

// ---- the connection ----------------------------------------------------------

Connection::Connection(std::string conninfo, int lock_ms, int statement_ms)
    : conninfo_(std::move(conninfo)), lock_ms_(lock_ms), statement_ms_(statement_ms) {}

Connection::~Connection() { close(); }

void Connection::close() {
    if (conn_)
        lib().PQfinish(conn_);
    conn_ = nullptr;
    broken_ = false;
    silent_.clear();
    prepared_.clear();
}

bool Connection::wait(bool to_write) {
    const int fd = lib().PQsocket(conn_);
    pollfd p{fd, static_cast<short>(POLLIN | (to_write ? POLLOUT : 0)), 0};
    int n;
    do
        n = fd < 0 ? -1 : ::poll(&p, 1, answer_ms());
    while (n < 0 && errno == EINTR);
    if (n == 0)
        silent_ = "the server gave no answer in " + std::to_string(answer_ms() / 1000) + " s";
    if (n <= 0 || ((p.revents & (POLLIN | POLLERR | POLLHUP)) && !lib().PQconsumeInput(conn_))) {
        broken_ = true;
        return false;
    }
    return true;
}

bool Connection::flushed() {
    for (;;) {
        const int f = lib().PQflush(conn_);
        if (f == 0)
            return true;
        if (f < 0 || !wait(true)) {
            broken_ = true;
            return false;
        }
    }
}

pg_result* Connection::next() {
    if (broken_ || !flushed())
        return nullptr;
    while (lib().PQisBusy(conn_))
        if (!wait(false))
            return nullptr;
    return lib().PQgetResult(conn_);
}

pg_result* Connection::last() {
    PGresult* last = nullptr;
    while (PGresult* r = next()) {
        if (last)
            lib().PQclear(last);
        last = r;
        const ExecStatusType st = lib().PQresultStatus(r);
        if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH)
            break;
    }
    if (broken_ && last) {
        lib().PQclear(last);
        last = nullptr;
    }
    return last;
}

bool Connection::lost() const {
    return broken_ || !conn_ || lib().PQstatus(conn_) != CONNECTION_OK;
}

Result Connection::seen(Result r) {
    // A server shutting down or restarting tells so before it closes the
    // connection: that connection is as good as gone.
    // An error libpq makes itself (no SQLSTATE) is one of the connection.
    const std::string state = r.state();
    const bool own_error =
        !r.r_ || (lib().PQresultStatus(r.r_) == PGRES_FATAL_ERROR && state.empty());
    if (state.compare(0, 3, "57P") == 0 || state.compare(0, 2, "08") == 0 || own_error)
        broken_ = true;
    return r;
}

bool Connection::open(std::string& why, bool* fresh) {
    if (fresh)
        *fresh = false;
    if (!lost())
        return true;
    close();
    if (!lib().loaded) {
        why = lib().error;
        return false;
    }
    // A string libpq cannot read is refused before any connection; its
    // message quotes pieces of the string, so it is not shown when the
    // string may hold a password.
    if (is_conninfo(conninfo_) || looks_like_url(conninfo_)) {
        char* err = nullptr;
        PQconninfoOption* opts = lib().PQconninfoParse(conninfo_.c_str(), &err);
        if (!opts) {
            std::vector<std::string> secret;
            passwords(conninfo_, secret);
            const bool secret_there = !secret.empty() ||
                                      lower(conninfo_).find("pass") != std::string::npos ||
                                      lower(conninfo_).find("pwd") != std::string::npos ||
                                      conninfo_.find('@') != std::string::npos;
            why = secret_there || !err
                      ? "the address is not one libpq can read (key=value pairs or a "
                        "postgresql:// URL, a password's '/', '@' and ':' written %2F, %40, %3A)"
                      : scrub(first_line(err), conninfo_);
            if (err)
                lib().PQfreemem(err);
            return false;
        }
        lib().PQconninfoFree(opts);
    }
    // Ours first: the string's own values, given after, win.  A server that
    // stops answering on TCP is given up within a few seconds too.
    const std::string timeout = std::to_string(CONNECT_SECONDS);
    const char* keys[] = {"connect_timeout",
                          "fallback_application_name",
                          "keepalives",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "tcp_user_timeout",
                          "dbname",
                          nullptr};
    const char* values[] = {timeout.c_str(), "airticket",       "1",    "5", "1", "3",
                            "5000",          conninfo_.c_str(), nullptr};
    conn_ = lib().PQconnectdbParams(keys, values, 1);
    if (!conn_ || lib().PQstatus(conn_) != CONNECTION_OK) {
        why = error();
        close();
        return false;
    }
    // The server's notices (a shutdown announced) are not written over the
    // screen: the errors that matter come with the results.
    lib().PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Never blocked on the socket: every wait is ours, and bounded.
    if (lib().PQsetnonblocking(conn_, 1) != 0) {
        why = error();
        close();
        return false;
    }
    // Every wait of the session bounded; a transaction left open by a
    // stalled copy ends itself.
    Result set = exec("SELECT set_config('lock_timeout', $1, false),"
                      " set_config('statement_timeout', $2, false),"
                      " set_config('idle_in_transaction_session_timeout', $3, false),"
                      " (SELECT backend_start::text FROM pg_stat_activity"
                      " WHERE pid = pg_backend_pid())",
                      {{std::to_string(lock_ms_), 25},
                       {std::to_string(statement_ms_), 25},
                       {std::to_string(statement_ms_ * 2), 25}});
    if (!set.ok() || set.rows() != 1) {
        why = scrub(set.message(), conninfo_);
        close();
        return false;
    }
    session_ = std::to_string(lib().PQbackendPID(conn_)) + " " +
               std::string(set.data(0, 3), set.null(0, 3) ? 0 : set.size(0, 3));
    if (fresh)
        *fresh = true;
    return true;
}

const std::string* Connection::prepare(const char* sql, const std::vector<Param>& params,
                                       Result& failed) {
    // Each statement is prepared once per connection, on its first use.
    auto known = prepared_.find(sql);
    if (known == prepared_.end()) {
        std::vector<unsigned> types;
        types.reserve(params.size());
        for (const Param& p : params)
            types.push_back(p.type);
        const std::string name = "s" + std::to_string(prepared_.size());
        Result made(lib().PQsendPrepare(conn_, name.c_str(), sql, static_cast<int>(types.size()),
                                        types.data()) == 1
                        ? last()
                        : nullptr);
        if (!made.ok()) {
            failed = seen(std::move(made));
            return nullptr;
        }
        known = prepared_.emplace(sql, name).first;
    }
    return &known->second;
}

Result Connection::exec(const char* sql, const std::vector<Param>& params) {
    if (!conn_)
        return Result();
    Result failed;
    const std::string* name = prepare(sql, params, failed);
    if (!name)
        return failed;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Param& p : params) {
        values.push_back(p.bytes.data());
        lengths.push_back(static_cast<int>(p.bytes.size()));
        formats.push_back(1);
    }
    const bool sent =
        lib().PQsendQueryPrepared(conn_, name->c_str(), static_cast<int>(params.size()),
                                  values.data(), lengths.data(), formats.data(), 1) == 1;
    return seen(Result(sent ? last() : nullptr));
}

std::vector<Result> Connection::pipeline(const std::vector<Step>& steps) {
    std::vector<Result> results(steps.size());
    if (!conn_)
        return results;
    // Every statement prepared first, once per connection.
    std::vector<const std::string*> names;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        names.push_back(prepare(steps[i].sql, steps[i].params, results[i]));
        if (!names.back())
            return results;
    }
    if (lib().PQenterPipelineMode(conn_) != 1) {
        broken_ = true;
        return results;
    }
    bool sent = true;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const Param& p : steps[i].params) {
            values.push_back(p.bytes.data());
            lengths.push_back(static_cast<int>(p.bytes.size()));
            formats.push_back(1);
        }
        sent = sent && lib().PQsendQueryPrepared(
                           conn_, names[i]->c_str(), static_cast<int>(steps[i].params.size()),
                           values.data(), lengths.data(), formats.data(), 1) == 1;
    }
    sent = sent && lib().PQpipelineSync(conn_) == 1;
    if (!sent) {
        broken_ = true;
        return results;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        PGresult* r = next();
        if (!r) {
            broken_ = true;
            return results;
        }
        results[i] = seen(Result(r));
        if (lib().PQstatus(conn_) != CONNECTION_OK)
            return results;
        // Each statement's results end with a null one.
        while (PGresult* more = next())
            lib().PQclear(more);
        if (broken_)
            return results;
    }
    // The end of the pipeline, then back to one statement at a time.
    PGresult* sync = next();
    const bool synced = sync && lib().PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    if (sync)
        lib().PQclear(sync);
    if (!synced || lib().PQexitPipelineMode(conn_) != 1)
        broken_ = true;
    return results;
}

Result Connection::run(const char* sql) {
    if (!conn_)
        return Result();
    return seen(Result(lib().PQsendQuery(conn_, sql) == 1 ? last() : nullptr));
}

bool Connection::copy_in(const char* sql, const std::vector<std::vector<Param>>& rows,
                         std::string& why) {
    if (!conn_) {
        why = "no connection to the server";
        return false;
    }
    {
        Result start(lib().PQsendQuery(conn_, sql) == 1 ? last() : nullptr);
        if (lib().PQresultStatus(start.r_) != PGRES_COPY_IN) {
            why = start.r_ ? start.message() : error();
            seen(std::move(start));
            return false;
        }
    }
    std::string buf("PGCOPY\n\377\r\n\0", 11);
    buf.append(8, '\0'); // flags, header extension
    bool sent = true;
    // Without blocking, libpq takes no more data while its buffer is full
    // (0): the socket is waited for, within the bound, and it is offered
    // again.
    auto put = [&](auto call) {
        for (;;) {
            const int r = call();
            if (r == 1)
                return true;
            if (r < 0 || !wait(true))
                return false;
        }
    };
    auto flush = [&](bool all) {
        if (sent && (all || buf.size() > (1u << 16))) {
            sent = put([&] {
                return lib().PQputCopyData(conn_, buf.data(), static_cast<int>(buf.size()));
            });
            buf.clear();
        }
    };
    for (const std::vector<Param>& row : rows) {
        buf += big_endian(static_cast<std::int16_t>(row.size()));
        for (const Param& p : row) {
            buf += big_endian(static_cast<std::int32_t>(p.bytes.size()));
            buf += p.bytes;
        }
        flush(false);
    }
    buf += big_endian(static_cast<std::int16_t>(-1));
    flush(true);
    const char* cut = sent ? nullptr : "the copy was cut short";
    sent = !broken_ && put([&] { return lib().PQputCopyEnd(conn_, cut); }) && sent;
    bool ok = sent;
    while (PGresult* r = next()) {
        Result res = seen(Result(r));
        if (!res.ok()) {
            ok = false;
            why = res.message();
        }
    }
    if (broken_) {
        ok = false;
        seen(Result());
    }
    if (!ok && why.empty())
        why = error();
    return ok;
}

std::string Connection::error() const {
    if (!silent_.empty())
        return silent_;
    if (!conn_)
        return "no connection to the server";
    return scrub(first_line(lib().PQerrorMessage(conn_)), conninfo_);
}

} // namespace pg
