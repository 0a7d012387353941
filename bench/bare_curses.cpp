// The smallest program that opens the screen with ncursesw the way the
// program does, and waits for one key: the yardstick of its memory.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif

#include <clocale>
#include <cstdio>
#include <curses.h>

int main() {
    std::setlocale(LC_ALL, "");
    if (!newterm(nullptr, stdout, stdin)) {
        std::fprintf(stderr, "bare_curses: cannot open the terminal\n");
        return 1;
    }
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    if (has_colors())
        start_color();
    mvaddstr(0, 0, "bare");
    refresh();
    wint_t ch;
    get_wch(&ch);
    endwin();
    return 0;
}
