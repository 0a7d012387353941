#include "menu.h"
#include "signals.h"
#include "terminal.h"

#include <cstdio>
#include <string>

int main() {
    // The handlers come first, so that no moment is left in which a signal
    // could end the program with the terminal taken and not given back.
    fio::install_signal_handlers();
    std::string error;
    if (!con::terminal_open(error)) {
        std::fprintf(stderr, "airticket: %s\n", error.c_str());
        return 1;
    }
    MAIN_MENU();
    con::terminal_close();
    return 0;
}
