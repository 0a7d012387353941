// The passwords of a PostgreSQL store's address over arbitrary addresses.
// Input: the address (a connection string, either form), then, after a zero
// byte, the text of a message that may repeat parts of it.
//
// Whatever password libpq reads from the address (its own parser is the
// judge), and that of a dbname which is itself a connection string, the
// address as messages show it carries none: read again by libpq, its
// password is ***; with a dbname in it, or where the shown address is no
// longer one libpq reads, no password is in it.  A message scrubbed with the address
// carries none of them either, wherever they stand in it.
#include "fuzz/fuzz_support.h"
#include "pgstore/pg.h"

#include <libpq-fe.h>

#include <string>
#include <vector>

namespace {

// What libpq reads from a connection string: false when it reads nothing.
bool options(const std::string& conninfo, std::string& password, std::string& dbname) {
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
    if (err)
        PQfreemem(err);
    if (!opts)
        return false;
    password.clear();
    dbname.clear();
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        if (!o->val)
            continue;
        if (std::string(o->keyword) == "password")
            password = o->val;
        else if (std::string(o->keyword) == "dbname")
            dbname = o->val;
    }
    PQconninfoFree(opts);
    return true;
}

bool is_url(const std::string& s) {
    return s.compare(0, 13, "postgresql://") == 0 || s.compare(0, 11, "postgres://") == 0;
}

bool is_conninfo(const std::string& s) { return s.find('=') != std::string::npos || is_url(s); }

// The passwords libpq takes from the address: its own, and that of a
// dbname that is a connection string itself (empty where there is none).
struct Secrets {
    std::string outer, inner;
    std::vector<std::string> all() const {
        std::vector<std::string> v;
        for (const std::string* s : {&outer, &inner})
            if (!s->empty())
                v.push_back(*s);
        return v;
    }
};

// A URL's dbname counts as a connection string only as a parameter after
// '?', as the address's own reading takes it; the path names a database.
bool secrets(const std::string& conninfo, Secrets& out) {
    std::string dbname, inner_db;
    if (!options(conninfo, out.outer, dbname))
        return false;
    const std::size_t ask = conninfo.find('?');
    const bool parameter =
        !is_url(conninfo) ||
        (ask != std::string::npos && conninfo.find("dbname=", ask) != std::string::npos);
    if (!parameter || !is_conninfo(dbname) || !options(dbname, out.inner, inner_db))
        out.inner.clear();
    return true;
}

// A password that is not in `text`; a password of asterisks, or one that
// stands in the address elsewhere too, is left out (*** itself, or a host
// name, may hold it).
bool hidden(const std::string& text, const std::string& password, const std::string& conninfo) {
    if (password.find('*') != std::string::npos)
        return true;
    const std::size_t first = conninfo.find(password);
    if (first != std::string::npos && conninfo.find(password, first + 1) != std::string::npos)
        return true;
    return text.find(password) == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string conninfo = input.substr(0, zero);
    const std::string message = zero == std::string::npos ? "" : input.substr(zero + 1);

    Secrets secret;
    if (!secrets(conninfo, secret))
        secret = Secrets();
    const std::string shown = pg::mask(conninfo);
    // Read again, the shown address has *** for every password; where a
    // nested connection string makes it read otherwise (its quotes are not
    // written again), no password is in it.
    Secrets seen;
    const bool nested = !secret.inner.empty() || conninfo.find("dbname") != std::string::npos;
    if (!nested && secrets(shown, seen)) {
        FUZZ_CHECK(secret.outer.empty() || seen.outer == "***");
    } else {
        for (const std::string& s : secret.all())
            FUZZ_CHECK(hidden(shown, s, conninfo));
    }

    // A message with each password in it, between the input's own texts.
    std::string text = message;
    for (const std::string& s : secret.all())
        text += s + message + conninfo;
    const std::string scrubbed = pg::scrub(text, conninfo);
    for (const std::string& s : secret.all())
        if (s.find('*') == std::string::npos)
            FUZZ_CHECK(scrubbed.find(s) == std::string::npos);
    return 0;
}
