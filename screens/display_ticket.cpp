// The passenger information screen: shows one passenger's ticket.
#include "console/console.h"
#include "screens/reserve.h"

void RESERVE::DISPLAY_TICKET() {
    std::int16_t tno = 0;
    PASSANGER shown;
    if (!pick_ticket("Enter Ticket no. of the Passanger ", tno, shown))
        return;
    con::print_at(10, 25, "Press any Key to continue...");
    con::getch();
}
