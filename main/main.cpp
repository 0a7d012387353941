#include "console/picture.h"
#include "main/failure_log.h"
#include "main/menu.h"
#include "main/terminal.h"
#include "open/open.h"
#include "os/signals.h"
#include "pgstore/address.h"
#include "store/journal.h"
#include "store/store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifndef AIRTICKET_VERSION
#define AIRTICKET_VERSION "unknown"
#endif

namespace {

// The exit statuses, the same on either store (the table of --help and of
// the manual page).  A signal ends the program with 128 + its number.
constexpr int DONE = 0;         // quit, or the help or the version shown
constexpr int NO_TERMINAL = 1;  // the terminal cannot be used
constexpr int USAGE = 2;        // an argument not taken, help or a log that cannot be written
constexpr int STORE_FAILED = 3; // the database cannot be reached or used: no screen came up

const char kUsage[] = "usage: airticket [--store URL] [--help | --version]\n";

const char kHelp[] = "Books air tickets on a network of twelve flights, on an 80x25 colour text\n"
                     "screen: reserve, cancel, show a ticket, delete a flight's passengers, list\n"
                     "the flights and list a flight's passengers.\n"
                     "\n"
                     "It works on the files of the current folder: TICKET.DAT (the flights, made\n"
                     "with the twelve default flights at the first start), PASS.DAT (one record\n"
                     "per ticket) and temp.dat (scratch of the deletions).  The keys of every\n"
                     "screen are in `man airticket`; airticket-records exports, reports, checks\n"
                     "and imports the same files.  With --store it works on a PostgreSQL\n"
                     "database instead, for counters on several machines.\n"
                     "\n"
                     "      --store URL  work on the database of URL, a libpq connection string\n"
                     "                   (postgresql://... or key=value pairs); without it,\n"
                     "                   $AIRTICKET_STORE when it is set\n"
                     "  -h, --help       show this help and exit\n"
                     "      --version    show the version and exit\n"
                     "\n"
                     "Exit status, the same on the files and on a database:\n"
                     "  0  the operator quit, or the help or the version was shown\n"
                     "  1  the terminal cannot be used\n"
                     "  2  an argument that is not taken, help that cannot be written, or a\n"
                     "     log file (AIRTICKET_LOG) that cannot be opened\n"
                     "  3  the database cannot be reached, has no tables of this program and\n"
                     "     may not get them here, its tables are hidden from this role, or were\n"
                     "     made by a later version; no screen came up\n"
                     "  128 + N  ended by signal N (SIGHUP, SIGINT, SIGTERM; a lost terminal\n"
                     "     is SIGHUP)\n";

bool is(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

bool known(const char* arg) { return is(arg, "--help") || is(arg, "-h") || is(arg, "--version"); }

// The arguments, handled before any file or the terminal is touched.
int arguments(int argc, char* argv[]) {
    if (argc == 2 && known(argv[1])) {
        const bool ok = is(argv[1], "--version")
                            ? std::printf("airticket %s\n", AIRTICKET_VERSION) > 0
                            : std::fputs(kUsage, stdout) >= 0 && std::fputs("\n", stdout) >= 0 &&
                                  std::fputs(kHelp, stdout) >= 0;
        if (std::fflush(stdout) != 0 || !ok) {
            std::fprintf(stderr, "airticket: cannot write to standard output: %s\n",
                         std::strerror(errno));
            return USAGE;
        }
        return DONE;
    }
    // The first argument that is not taken; with two that are, the second.
    int bad = 1;
    while (bad < argc - 1 && known(argv[bad]))
        ++bad;
    // A database URL is shown without its password.
    const std::string arg = pg::shown_address(argv[bad]);
    std::fprintf(stderr, "airticket: unexpected argument '%s'\n%s", con::shown(arg).c_str(),
                 kUsage);
    return USAGE;
}

} // namespace

int main(int argc, char* argv[]) {
    // --store URL (or --store=URL) names the store; the rest are the other
    // arguments.  The secrets of the URL are overwritten in the program's
    // own arguments as soon as it is read, so that the command line other
    // users see no longer holds them.
    std::string url;
    bool on_store = false, twice = false;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const bool joined = std::strncmp(argv[i], "--store=", 8) == 0;
        if (!joined && !is(argv[i], "--store")) {
            rest.push_back(argv[i]);
            continue;
        }
        if (!joined && i + 1 >= argc) {
            std::fprintf(stderr, "airticket: --store needs a URL\n%s", kUsage);
            return USAGE;
        }
        char* value = joined ? argv[i] + 8 : argv[++i];
        url = value;
        pg::hide_secrets(value);
        twice = twice || on_store;
        on_store = true;
    }
    if (twice) {
        std::fprintf(stderr, "airticket: --store is given twice\n%s", kUsage);
        return 2;
    }
    if (rest.size() > 1)
        return arguments(static_cast<int>(rest.size()), rest.data());
    if (on_store && url.empty()) {
        std::fprintf(stderr, "airticket: --store needs a URL\n%s", kUsage);
        return USAGE;
    }
    const char* env = std::getenv("AIRTICKET_STORE");
    const bool from_env = !on_store && env && *env;
    if (from_env)
        url = env;
    // An address that is none is told before anything is reached, with
    // what gave it.
    if (!url.empty()) {
        const std::string why =
            pg::not_an_address(url, from_env ? "AIRTICKET_STORE (in the environment)" : "--store",
                               "the files are those of the folder airticket is started in");
        if (!why.empty()) {
            std::fprintf(stderr, "airticket: %s\n%s", con::shown(why).c_str(),
                         from_env ? "" : kUsage);
            return 2;
        }
    }
    // Every operation of the store that fails is told to the log, from the
    // first on: the system log, or the file AIRTICKET_LOG names.
    static faillog::Log log;
    if (const char* file = std::getenv("AIRTICKET_LOG"); file && *file) {
        std::string why;
        if (!log.to_file(file, why)) {
            std::fprintf(stderr, "airticket: cannot open the log %s (AIRTICKET_LOG): %s\n",
                         con::shown(file).c_str(), why.c_str());
            return USAGE;
        }
    } else {
        log.to_system_log();
    }
    store::install_sink(&log);
    // The data: the database of the URL, else the files of the current
    // folder.  A database is reached, and its tables made on its first
    // start, before the screen is taken: one that cannot be reached or was
    // made by a later version is told as it is, and no screen comes up.
    // Who makes this copy's changes and from where, for the journal: this
    // user, on this host and terminal; each screen names itself before it
    // changes the data.
    store::set_origin(store::local_origin("airticket"));
    store::set_command("first start");
    static store::Opened data;
    data = store::open(url.empty() ? "." : url);
    if (!data.store) {
        std::fprintf(stderr, "airticket: %s\n", con::shown(data.refusal).c_str());
        return STORE_FAILED;
    }
    if (data.database && data.store->create_flights() == store::Store::Create::FAILED &&
        data.store->failure() != store::Failure::BUSY) {
        std::fprintf(stderr, "airticket: %s\n", con::shown(data.store->error()).c_str());
        return STORE_FAILED;
    }
    store::install(data.store.get());
    // The handlers come first, so that no moment is left in which a signal
    // could end the program with the terminal taken and not given back.
    fio::install_signal_handlers();
    std::string error;
    if (!con::terminal_open(error)) {
        std::fprintf(stderr, "airticket: %s\n", error.c_str());
        return NO_TERMINAL;
    }
    MAIN_MENU();
    con::terminal_close();
    // The screens said only that something failed: how many did, and why
    // the last one did, once the terminal is back.
    if (const std::string said = log.summary(); !said.empty())
        std::fputs(said.c_str(), stderr);
    return DONE;
}
