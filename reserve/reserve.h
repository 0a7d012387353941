// The reservation side: one flight record followed by one passenger record,
// so that its screens hold the flight and the passenger they work on side by
// side.  It has no data of its own.
#pragma once

#include "passanger.h"
#include "ticket.h"

class RESERVE : public TICKET, public PASSANGER {
  public:
    void RESERVATION();
    void CANCELLATION();
    void DISPLAY_TICKET();
    void DELETE_ALL();

  private:
    void show_ticket(std::int16_t tno);
};
