#!/usr/bin/env bash
# Booking end to end: choice 1, a flight, a class, the passenger's details,
# the printed ticket, the record in PASS.DAT, and the passenger list showing
# it.  A second booking gets the next ticket number, and its record holds
# zeros behind the terminators of its shorter texts, never the bytes of the
# record read last (the ticket number and seat count are read into the same
# buffer).
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"

side() { compose 1 "│" "$@" 80 "│"; }
stars() { compose 15 "$(repeat '*' 52)"; }
inside() { compose 15 "*" "$@" 66 "*"; }

# book SNO CLASS-KEY NAME ADDRESS SEX-KEY AGE: from the main menu up to the
# ticket on the screen.
book() {
    keys 1
    wait_row 20 "$(side 3 "ENTER Sno. of the FLIGHT : ")"
    expect_rows 23 "$(side 3 "PRESS <ENTER> TO EXIT")"
    type_line "$1"
    wait_row 21 "$(side 3 "By which Class you want to travel : ")"
    expect_rows 20 "$(side 3 "ENTER Sno. of the FLIGHT : $1")"
    expect_rows 23 "$(side 3 "E=ECONOMIC, X=EXECUTIVE or PRESS <ENTER> TO EXIT")"
    keys "$2"
    # The details page; the name goes in at column 15, over the tab-placed
    # colon of "NAME\t:".
    wait_row 25 "$(compose 5 "ENTER NAME OFTHE PASSENGER")"
    expect_blank 1 1
    expect_rows 2 "$(compose 34 RESERVATION)" "$(compose 72 "<0>=EXIT")" "" \
        "$(compose 5 NAME)" "$(compose 5 "ADDRESS :")" "$(compose 5 "SEX M/F :")" \
        "$(compose 5 AGE 9 :)"
    expect_cursor 15 5
    passenger_details "$3" "$4" "$5"
    expect_rows 5 "$(compose 5 NAME 15 "$3")" "$(compose 5 "ADDRESS :" 15 "$4")" \
        "$(compose 5 "SEX M/F :" 15 "$5")" "$(compose 5 AGE 9 :)"
    type_line "$6"
}

# expect_ticket TNO ROUTE FLTNO NAME ADDRESS SEX AGE FARE: the ticket box,
# rows 1 to 25.
expect_ticket() {
    wait_row 6 "$(inside 33 "Ticket no. $1")"
    expect_blank 1 4
    expect_rows 5 "$(stars)" "$(inside 33 "Ticket no. $1")" "$(stars)" "$(inside)" \
        "$(inside 17 "$2" 45 "Flight no. $3")" "$(inside)" \
        "$(inside 20 "Passanger Name : $4")" "$(inside)" \
        "$(inside 20 "Address : $5")" "$(inside)" \
        "$(inside 20 "Sex : $6")" "$(inside)" \
        "$(inside 20 "Age : $7")" "$(inside)" \
        "$(inside 45 "Total Fair: $8")" "$(inside)" "$(stars)"
    expect_blank 22 25
    expect_cursor $((45 + 12 + ${#8})) 19
}

start
wait_text "ENTER YOUR CHOICE"

book 3 x "RAVI KUMAR" "12 PARK STREET, DELHI" m 34
expect_ticket 1 "DELHI to CALCUTTA" KL156 "RAVI KUMAR" "12 PARK STREET, DELHI" M 34 1900
# The record is stored before the key that ends the screen is read.
passenger 1 3 "RAVI KUMAR" "12 PARK STREET, DELHI" 34 M X >"$WORK/one"
expect_bytes "$DIR/PASS.DAT" "$WORK/one"
press Space
wait_text "ENTER YOUR CHOICE"

book 3 e ASHA "5 MG ROAD" f 7
expect_ticket 2 "DELHI to CALCUTTA" KL156 ASHA "5 MG ROAD" F 7 1700
{
    cat "$WORK/one"
    passenger 2 3 'ASHA' '5 MG ROAD' 7 F E
} >"$WORK/two"
expect_bytes "$DIR/PASS.DAT" "$WORK/two"
press Enter
wait_text "ENTER YOUR CHOICE"

# The passenger list of flight 3 shows both, in the order of booking.
keys 5
wait_row 20 "$(side 3 "Enter Sno. of the FLIGHT for which you want to see list of passanger")"
type_line 3
wait_row 23 "$(side 5 "Press any key to continue...")"
expect_rows 3 "$(side 3 "Flight no. KL156" 32 "LIST OF PASSANGER")" \
    "$(compose 1 "│$(repeat ─ 78)│")" \
    "$(side 2 " TICKET NO.   NAME○○○○CLASS○○○")" \
    "$(compose 1 "│$(repeat ─ 78)│")" \
    "$(side 5 1 17 "RAVI KUMAR" 49 Executive)" \
    "$(side 5 2 17 ASHA 49 Economic)" \
    "$(side)"
expect_style 5 2 31 "fg=0 bg=7"
keys x
wait_text "ENTER YOUR CHOICE"
keys 6
expect_exit 0
expect_bytes "$DIR/PASS.DAT" "$WORK/two"
# On the files the journal beside PASS.DAT holds each booking's record, with
# the program and the screen it was made on.
if [ "${HARNESS_STORE:-}" != pg ]; then
    for want in "airticket" "reserve" "RAVI KUMAR" "ASHA"; do
        grep -aq "$want" "$DIR/airticket.journal" || fail "the journal does not hold '$want'"
    done
fi
pass
