#include "draw.h"

#include "console.h"

void DRAW::LINE_HOR(int coloumn1, int coloumn2, int row, char c) {
    for (int col = coloumn1; col <= coloumn2; ++col) {
        con::gotoxy(col, row);
        con::print_char(c);
    }
}

void DRAW::LINE_VER(int row1, int row2, int coloumn, char c) {
    for (int row = row1; row <= row2; ++row) {
        con::gotoxy(coloumn, row);
        con::print_char(c);
    }
}

void DRAW::BOX(int column1, int row1, int column2, int row2, char c) {
    char c1 = c, c2 = c, c3 = c, c4 = c, c11 = c, c12 = c;
    if (static_cast<unsigned char>(c) == 218) {
        c1 = static_cast<char>(218);
        c2 = static_cast<char>(191);
        c3 = static_cast<char>(192);
        c4 = static_cast<char>(217);
        c11 = static_cast<char>(196);
        c12 = static_cast<char>(179);
    }
    con::gotoxy(column1, row1);
    con::print_char(c1);
    con::gotoxy(column2, row1);
    con::print_char(c2);
    con::gotoxy(column1, row2);
    con::print_char(c3);
    con::gotoxy(column2, row2);
    con::print_char(c4);
    LINE_HOR(column1 + 1, column2 - 1, row1, c11);
    LINE_HOR(column1 + 1, column2 - 1, row2, c11);
    LINE_VER(row1 + 1, row2 - 1, column1, c12);
    LINE_VER(row1 + 1, row2 - 1, column2, c12);
}

void PAGE_FRAME(DRAW& d) {
    d.BOX(1, 2, 80, 24, static_cast<char>(218));
    d.LINE_HOR(2, 79, 4, static_cast<char>(196));
    d.LINE_HOR(2, 79, 6, static_cast<char>(196));
    d.LINE_HOR(2, 79, 22, static_cast<char>(196));
}
