#include "lock.h"
#include "menu.h"
#include "signals.h"
#include "terminal.h"

#include <cstdio>
#include <string>

int main() {
    bool busy = false;
    std::string error;
    if (!lock_folder(busy, error)) {
        if (busy)
            std::fprintf(stderr, "airticket: another copy is running in this folder\n");
        else
            std::fprintf(stderr, "airticket: %s\n", error.c_str());
        return 1;
    }
    // The handlers come first, so that no moment is left in which a signal
    // could end the program with the terminal taken and not given back.
    con::install_signal_handlers();
    if (!con::terminal_open(error)) {
        std::fprintf(stderr, "airticket: %s\n", error.c_str());
        return 1;
    }
    MAIN_MENU();
    con::terminal_close();
    return 0;
}
