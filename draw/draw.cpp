/*
 * Draws by moving the cursor before each character; BOX places its corners itself and leaves the
 * sides to the line methods, and PAGE_FRAME adds dividers to a box.
 */
#include "draw/draw.h"

#include "console/console.h"

// Both ends are drawn; nothing is when coloumn1 is past coloumn2.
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
    if (c == BOX_TOP_LEFT) {
        c1 = BOX_TOP_LEFT;
        c2 = BOX_TOP_RIGHT;
        c3 = BOX_BOTTOM_LEFT;
        c4 = BOX_BOTTOM_RIGHT;
        c11 = BOX_HORIZONTAL;
        c12 = BOX_VERTICAL;
    }
    con::gotoxy(column1, row1);
    con::print_char(c1);
    con::gotoxy(column2, row1);
    con::print_char(c2);
    con::gotoxy(column1, row2);
    con::print_char(c3);
    con::gotoxy(column2, row2);
    con::print_char(c4);
    // The sides stop one cell short of the corners, which would otherwise be overwritten.
    LINE_HOR(column1 + 1, column2 - 1, row1, c11);
    LINE_HOR(column1 + 1, column2 - 1, row2, c11);
    LINE_VER(row1 + 1, row2 - 1, column1, c12);
    LINE_VER(row1 + 1, row2 - 1, column2, c12);
}

void PAGE_FRAME(DRAW& d) {
    d.BOX(1, 2, 80, 24, BOX_TOP_LEFT);
    // Columns 2 to 79 leave the border at 1 and 80 unbroken.
    d.LINE_HOR(2, 79, 4, BOX_HORIZONTAL);
    d.LINE_HOR(2, 79, 6, BOX_HORIZONTAL);
    d.LINE_HOR(2, 79, 22, BOX_HORIZONTAL);
}
