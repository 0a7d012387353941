// Lines and boxes of single character cells, each cell written by moving the
// cursor to it and writing one character by plain output, so that a line
// takes the colours of the cells it is drawn over.
#pragma once

#include <cstdint>

// The single-line box characters of code page 437.
constexpr char BOX_TOP_LEFT = static_cast<char>(218);
constexpr char BOX_TOP_RIGHT = static_cast<char>(191);
constexpr char BOX_BOTTOM_LEFT = static_cast<char>(192);
constexpr char BOX_BOTTOM_RIGHT = static_cast<char>(217);
constexpr char BOX_HORIZONTAL = static_cast<char>(196);
constexpr char BOX_VERTICAL = static_cast<char>(179);
// The border of the printed ticket.
constexpr char TICKET_STAR = '*';

class DRAW {
  public:
    void LINE_HOR(int coloumn1, int coloumn2, int row, char c);
    void LINE_VER(int row1, int row2, int coloumn, char c);
    // The single-line set is chosen by 218 alone; any other character draws
    // the whole border, corners included, in that character.
    void BOX(int column1, int row1, int column2, int row2, char c);
};

// The full-screen frame under the flight list and the passenger list.
void PAGE_FRAME(DRAW& d);

// The printed ticket: a frame of asterisks from (15, 5) to (66, 21) with the
// The printed ticket: a frame of asterisks from (15, 5) to (66, 21) with the
// ticket's texts inside, `fare` as its total; a ticket whose flight is not
// known (`has_fare` false) shows none.
void TICKET_BOX(std::int16_t tno, const char* from, const char* to, std::int16_t fare,
                const char* fltno, const char* name, const char* address, char sex,
                std::int16_t age, const char* age_label, bool has_fare = true);
// Writes the number on a ticket box already drawn anew, blanking what is
// left of the number it showed before; the frame and the cursor stay.
void TICKET_BOX_NUMBER(std::int16_t shown, std::int16_t tno);
