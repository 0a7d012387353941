#include "draw.h"

#include "console.h"

void TICKET_BOX(std::int16_t tno, const char* from, const char* to, std::int16_t ecofair,
                std::int16_t exefair, const char* fltno, const char* name, const char* address,
                char sex, std::int16_t age, char cls, const char* age_label) {
    DRAW d;
    d.BOX(15, 5, 66, 21, '*');
    d.LINE_HOR(16, 65, 7, '*');
    con::gotoxy(33, 6);
    con::print("Ticket no. ");
    con::print_int(tno);
    con::gotoxy(17, 9);
    con::print_field(from, 14);
    con::print(" to ");
    con::print_field(to, 14);
    con::gotoxy(45, 9);
    con::print("Flight no. ");
    con::print_field(fltno, 9);
    con::gotoxy(20, 11);
    con::print("Passanger Name : ");
    con::print_field(name, 25);
    con::gotoxy(20, 13);
    con::print("Address : ");
    con::print_field(address, 35);
    con::gotoxy(20, 15);
    con::print("Sex : ");
    con::print_field(&sex, 1);
    con::gotoxy(20, 17);
    con::print(age_label);
    con::print_int(age);
    con::gotoxy(45, 19);
    con::print("Total Fair: ");
    con::print_int(cls == 'E' ? ecofair : exefair);
}
