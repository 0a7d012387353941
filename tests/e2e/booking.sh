# Booking end to end: choice 1, a flight, a class, the passenger's details,
# the printed ticket, the record in PASS.DAT, and the passenger list showing
# it.  A second booking gets the next ticket number, and its record holds
# zeros behind the terminators of its shorter texts, never the bytes of the
# record read last (the ticket number and seat count are read into the same
# buffer).
source "$(dirname "$0")/lib.bash" "$@"

side() { e2e_compose 1 "│" "$@" 80 "│"; }
stars() { e2e_compose 15 "$(e2e_repeat '*' 52)"; }
inside() { e2e_compose 15 "*" "$@" 66 "*"; }
wait_for_menu() { e2e_wait_text "ENTER YOUR CHOICE"; }

# book SNO CLASS-KEY NAME ADDRESS SEX-KEY AGE: from the main menu up to the
# ticket on the screen.
book() {
    e2e_keys 1
    e2e_wait_row 20 "$(side 3 "ENTER Sno. of the FLIGHT : ")"
    e2e_expect_rows 23 "$(side 3 "PRESS <ENTER> TO EXIT")"
    e2e_line "$1"
    e2e_wait_row 21 "$(side 3 "By which Class you want to travel : ")"
    e2e_expect_rows 20 "$(side 3 "ENTER Sno. of the FLIGHT : $1")"
    e2e_expect_rows 23 "$(side 3 "E=ECONOMIC, X=EXECUTIVE or PRESS <ENTER> TO EXIT")"
    e2e_keys "$2"
    # The details page; the name goes in at column 15, over the tab-placed
    # colon of "NAME\t:".
    e2e_wait_row 25 "$(e2e_compose 5 "ENTER NAME OFTHE PASSENGER")"
    e2e_expect_blank 1 1
    e2e_expect_rows 2 "$(e2e_compose 34 RESERVATION)" "$(e2e_compose 72 "<0>=EXIT")" "" \
        "$(e2e_compose 5 NAME)" "$(e2e_compose 5 "ADDRESS :")" "$(e2e_compose 5 "SEX M/F :")" \
        "$(e2e_compose 5 AGE 9 :)"
    e2e_expect_cursor 15 5
    e2e_line "$3"
    e2e_wait_row 25 "$(e2e_compose 5 "ENTER ADDRESS OF THE PASSENGER")"
    e2e_line "$4"
    e2e_wait_row 25 "$(e2e_compose 5 "ENTER SEX OF THE PASSENGER")"
    e2e_keys "$5"
    e2e_wait_row 25 "$(e2e_compose 5 "ENTER AGE OF THE PASSENGER")"
    e2e_expect_rows 5 "$(e2e_compose 5 NAME 15 "$3")" "$(e2e_compose 5 "ADDRESS :" 15 "$4")" \
        "$(e2e_compose 5 "SEX M/F :" 15 "$5")" "$(e2e_compose 5 AGE 9 :)"
    e2e_line "$6"
}

# The ticket box, rows 1 to 25.
expect_ticket() { # TNO ROUTE FLTNO NAME ADDRESS SEX AGE FARE
    e2e_wait_row 6 "$(inside 33 "Ticket no. $1")"
    e2e_expect_blank 1 4
    e2e_expect_rows 5 "$(stars)" "$(inside 33 "Ticket no. $1")" "$(stars)" "$(inside)" \
        "$(inside 17 "$2" 45 "Flight no. $3")" "$(inside)" \
        "$(inside 20 "Passanger Name : $4")" "$(inside)" \
        "$(inside 20 "Address : $5")" "$(inside)" \
        "$(inside 20 "Sex : $6")" "$(inside)" \
        "$(inside 20 "Age : $7")" "$(inside)" \
        "$(inside 45 "Total Fair: $8")" "$(inside)" "$(stars)"
    e2e_expect_blank 22 25
    e2e_expect_cursor $((45 + 12 + ${#8})) 19
}

e2e_start_program
wait_for_menu

book 3 x "RAVI KUMAR" "12 PARK STREET, DELHI" m 34
expect_ticket 1 "DELHI to CALCUTTA" KL156 "RAVI KUMAR" "12 PARK STREET, DELHI" M 34 1900
# The record is stored before the key that ends the screen is read.
e2e_passenger X "RAVI KUMAR" "12 PARK STREET, DELHI" M 3 34 1 >"$T/one"
e2e_expect_bytes "$RUN/PASS.DAT" "$T/one"
e2e_keys Space
wait_for_menu

book 3 e ASHA "5 MG ROAD" f 7
expect_ticket 2 "DELHI to CALCUTTA" KL156 ASHA "5 MG ROAD" F 7 1700
{
    cat "$T/one"
    printf 'E'
    printf 'ASHA'; head -c 22 /dev/zero                            # name, 26 bytes
    printf '5 MG ROAD'; head -c 27 /dev/zero                       # address, 36 bytes
    printf 'F'
    e2e_i16 3; e2e_i16 7; e2e_i16 2
} >"$T/two"
e2e_expect_bytes "$RUN/PASS.DAT" "$T/two"
e2e_keys Enter
wait_for_menu

# The passenger list of flight 3 shows both, in the order of booking.
e2e_keys 5
e2e_wait_row 20 "$(side 3 "Enter Sno. of the FLIGHT for which you want to see list of passanger")"
e2e_line 3
e2e_wait_row 23 "$(side 5 "Press any key to continue...")"
e2e_expect_rows 3 "$(side 3 "Flight no. KL156" 32 "LIST OF PASSANGER")" \
    "$(e2e_compose 1 "│$(e2e_repeat ─ 78)│")" \
    "$(side 2 " TICKET NO.   NAME○○○○CLASS○○○")" \
    "$(e2e_compose 1 "│$(e2e_repeat ─ 78)│")" \
    "$(side 5 1 17 "RAVI KUMAR" 49 Executive)" \
    "$(side 5 2 17 ASHA 49 Economic)" \
    "$(side)"
e2e_expect_style 5 2 31 "fg=0 bg=7"
e2e_keys x
wait_for_menu
e2e_keys 6
e2e_expect_exit 0
e2e_expect_bytes "$RUN/PASS.DAT" "$T/two"
e2e_note "ok"
