// The reservation side: one flight record followed by one passenger record,
// so that its screens hold the flight and the passenger they work on side by
// side.  It has no data of its own.
#pragma once

#include "passanger/passanger.h"
#include "ticket/ticket.h"

class RESERVE : public TICKET, public PASSANGER {
  public:
    // Books one seat: a flight from the flight list, the class and the
    // passenger's details, then the printed ticket and one record stored.
    // Main-menu choice 1.
    void RESERVATION();
    // Shows a ticket by its number and, once the operator confirms, removes
    // its records, provided no other counter changed the ticket meanwhile.
    // Main-menu choice 2.
    void CANCELLATION();
    // Shows one passenger's ticket by its number; changes no file.  Choice 1
    // of the passenger-records submenu.
    void DISPLAY_TICKET();
    // The flight list (lists.h) on the flight part.  Main-menu choice 4.
    void ENQUIRY();
    // The passenger list (lists.h) on the passenger part.
    void LIST();
    // Removes every passenger record of a flight chosen by its Sno.  Choice 2
    // of the passenger-records submenu.
    void DELETE_ALL();

  private:
    // The start of both screens that pick a ticket by its number: on a
    // cleared screen, the ticket-number prompt asking `question` (the hint of
    // the passenger list and the refusal are the same on both), then the
    // ticket of the first record that carries the number typed (`tno`), on a
    // cleared screen; `shown` gets that record as the screen shows it.  False
    // when the operator leaves at the prompt.
    bool pick_ticket(const char* question, std::int16_t& tno, PASSANGER& shown);
};
