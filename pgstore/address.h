// The addresses of PostgreSQL databases, as libpq reads them: which target
// is one, what a message shows of one, and what in one cannot be read.  An
// address is shown as it is built again from the fields libpq reads from
// it, a password (and every other secret option) as ***; where libpq
// cannot read it, it is not shown at all, and what could not be read is
// named without any of its values.
#pragma once

#include <string>

namespace pg {

// What a store's target names: a database address (a postgresql:// or
// postgres:// URL, or key=value pairs), a text that reads as an address
// without its scheme (`user@host:port/db`, `host:port/db`, another scheme)
// and is neither, or else a folder.  A folder whose name holds '=', or ':'
// or '@' before its first '/', is given as ./NAME.
enum class Target { FOLDER, ADDRESS, NO_SCHEME };
Target target(const std::string& text);

// Why `text` cannot be the database address that `given` gives ("--store",
// "AIRTICKET_STORE (in the environment)"), as a message says it: a folder
// or a text without its scheme ("... takes a database address; " and
// `folder`, how a folder is given instead), or an address libpq cannot
// read; "" when it is one to use.  No value of `text` is in it.
std::string not_an_address(const std::string& text, const std::string& given,
                           const std::string& folder);

// Any text a message may show that may be an address (a target, a
// command-line argument): an address as built again from the fields libpq
// reads from it, with *** for each secret given (one libpq cannot read
// shows as a text that says so); an option written "--name=VALUE" with its
// VALUE shown so, whatever the name (a misspelt --store); other text that
// may hold a password as ***; the rest as it is.
std::string shown_address(const std::string& text);
// The length of the "--name=" before the value of an option written so
// (a name of letters, digits and '-'), 0 for any other text.
std::size_t option_name(const std::string& text);

// Why the address `conninfo` is no address libpq can use, naming the
// keyword or part it could not read and never a value ("'sslmod' is not a
// keyword", "the port is not a number from 1 to 65535"); "" when it is one.
std::string unreadable(const std::string& conninfo);

// Overwrites with '*', in place, the values of the secret options of the
// address `value`, as libpq reads them; all of it when it is no address
// libpq can use and may hold a password, or when what is left would not
// read as the same fields (a secret held a character of the URL's parts).  For the values of the
// program's own arguments, so that its command line no longer shows a password.
void hide_secrets(char* value);

// After a connection that failed for want of a password: a hint, to add
// to the message, when the password file libpq would have read (the
// address's passfile, else $PGPASSFILE, else ~/.pgpass) is there but
// ignored for its mode; "" else.
std::string passfile_hint(const std::string& conninfo);

} // namespace pg
