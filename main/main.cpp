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
    if (!con::terminal_open(error)) {
        std::fprintf(stderr, "airticket: %s\n", error.c_str());
        return 1;
    }
    con::install_signal_handlers();
    MAIN_MENU();
    con::terminal_close();
    return 0;
}
