#!/usr/bin/env bash
# What the operator sees on a prompt's line is what is used, on every kind of
# prompt: the Sno prompts of the reservation, the passenger list and the
# delete screen, the ticket-number prompts of the cancellation and the
# passenger information, and the reservation's class, name and age.  Asked
# again after a refusal, a prompt shows only what is typed now; a line that
# did not fit its room is refused whole, never cut to the part that fitted.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"

side() { compose 1 "│" "$@" 80 "│"; }

{
    passenger 1 1 "ASHA" "1 PARK STREET" 28 F E
    passenger 2 5 "BOB" "12 HILL ROAD" 41 M X
    passenger 3 1 "CHITRA" "7 LAKE VIEW" 63 F E
} >"$WORK/three"
passenger 2 5 "BOB" "12 HILL ROAD" 41 M X >"$WORK/bob"
cp "$WORK/three" "$DIR/PASS.DAT"

# sno_row PROMPT [TYPED]: row 20 of a Sno prompt, on the flight list's
# frame, with what stands typed behind it.
sno_row() { side 3 "$1${2:-}"; }

# sno_prompt_checks PROMPT ROOM HINT: on a Sno prompt that waits, a refused
# line, and then, with HINT at (3, 23) again, the prompt asked again with its
# room blank; a line one character longer than the room, whose first part
# names flight 1, refused whole; then an empty line leaves.
sno_prompt_checks() {
    local prompt=$1 room=$2 blanks
    blanks=$(repeat ' ' $((room - 1)))
    wait_row 20 "$(sno_row "$prompt")"
    type_line 13
    wait_at 3 23 "ENTER CORRECTLY"
    expect_rows 20 "$(sno_row "$prompt" 13)"
    press Space
    wait_at 3 23 "$3"
    wait_row 20 "$(sno_row "$prompt")"
    keys 1
    wait_row 20 "$(sno_row "$prompt" 1)"
    press BSpace
    wait_row 20 "$(sno_row "$prompt")"
    # Room for the blanks and a 1: the 2 of 12 is refused.
    keys "${blanks}12"
    wait_row 20 "$(sno_row "$prompt" "${blanks}1")"
    press Enter
    wait_at 3 23 "ENTER CORRECTLY"
    press Space
    wait_row 20 "$(sno_row "$prompt")"
    press Enter
}

start
wait_text "ENTER YOUR CHOICE"

say "the reservation's Sno prompt"
wait_text "AIR TICKET RESERVATION"
keys 1
sno_prompt_checks "ENTER Sno. of the FLIGHT : " 4 "PRESS <ENTER> TO EXIT"
wait_text "ENTER YOUR CHOICE"
expect_bytes "$DIR/PASS.DAT" "$WORK/three"

say "the passenger list's Sno prompt"
keys 5
sno_prompt_checks "Enter Sno. of the FLIGHT for which you want to see list of passanger" 9 \
    "PRESS <ENTER> TO EXIT"
wait_text "ENTER YOUR CHOICE"

say "the delete screen's Sno prompt"
keys 3
wait_text "EDIT PASSANGER RECORD"
keys 2
sno_prompt_checks "Enter Sno. of the FLIGHT for which all passanger records to be deleted : " 4 \
    "    "
wait_text "EDIT PASSANGER RECORD"
expect_bytes "$DIR/PASS.DAT" "$WORK/three"
# 13, a key, then 1: the line shows 1 alone, and flight 1 is what goes.
keys 2
wait_text "to be deleted : "
type_line 13
wait_at 3 23 "ENTER CORRECTLY"
press Space
keys 1
wait_row 20 "$(sno_row "Enter Sno. of the FLIGHT for which all passanger records to be deleted : " 1)"
press Enter
wait_at 3 23 "Records deleted. Press any key to continue..."
expect_bytes "$DIR/PASS.DAT" "$WORK/bob"
press Space
wait_text "EDIT PASSANGER RECORD"
keys 0
wait_text "AIR TICKET RESERVATION"
cp "$WORK/three" "$DIR/PASS.DAT"

# ticket_prompt_checks PROMPT: on a ticket-number prompt that waits, a number
# no ticket carries and the prompt asked again with nothing behind it; a
# line of ten characters, whose first nine name ticket 2, refused whole; then
# a 0 leaves.
ticket_prompt_checks() {
    local prompt=$1
    wait_row 20 "$(compose 3 "$prompt")"
    type_line 99
    wait_row 23 "$(compose 3 "Record not found")"
    expect_rows 20 "$(compose 3 "${prompt}99")"
    press Space
    wait_row 23 "$(compose 3 "PRESS <ENTER> TO SEE LIST or 0 TO EXIT")"
    wait_row 20 "$(compose 3 "$prompt")"
    keys "+000000023"
    wait_row 20 "$(compose 3 "${prompt}+00000002")"
    press Enter
    wait_row 23 "$(compose 3 "Record not found")"
    has_text "Passanger Name" && fail "a ticket was shown for a line that did not fit"
    press Space
    wait_row 20 "$(compose 3 "$prompt")"
    type_line 0
}

say "the cancellation's ticket-number prompt"
keys 2
ticket_prompt_checks "Enter Ticket no. of the Passanger to cancel the Ticket"
wait_text "ENTER YOUR CHOICE"
expect_bytes "$DIR/PASS.DAT" "$WORK/three"

say "the passenger information's ticket-number prompt"
keys 3
wait_text "EDIT PASSANGER RECORD"
keys 1
ticket_prompt_checks "Enter Ticket no. of the Passanger "
wait_text "EDIT PASSANGER RECORD"
keys 0
wait_text "AIR TICKET RESERVATION"

say "the class prompt and the line fields of the details page"
keys 1
wait_text "ENTER Sno. of the FLIGHT : "
type_line 7
wait_row 21 "$(side 3 "By which Class you want to travel : ")"
keys q
settle
# Asked again, with the q no longer behind the prompt.
expect_rows 21 "$(side 3 "By which Class you want to travel : ")"
keys e
wait_row 25 "$(compose 5 "ENTER NAME OFTHE PASSENGER")"
keys "$(repeat N 30)"
wait_row 5 "$(compose 5 NAME 15 "$(repeat N 26)")"
press Enter
wait_row 25 "$(compose 5 "Enter Correctly (Range: 1..25)")"
press Space
wait_row 25 "$(compose 5 "ENTER NAME OFTHE PASSENGER")"
expect_rows 5 "$(compose 5 NAME)"
passenger_details "RAVI" "HOME" m
# An age of 100 after two blanks: the 0 that did not fit is refused, and
# the line is not taken as 10.
keys "  100"
wait_row 8 "$(compose 5 AGE 9 : 15 "  10")"
press Enter
wait_row 25 "$(compose 5 "ENTER CORRECTLY")"
press Space
wait_row 25 "$(compose 5 "ENTER AGE OF THE PASSENGER")"
expect_rows 8 "$(compose 5 AGE 9 :)"
type_line 0
wait_text "ENTER YOUR CHOICE"
expect_bytes "$DIR/PASS.DAT" "$WORK/three"

say "number lines: anything but blanks, a sign and digits is refused whole"
# PROMPT_KIND|LINE: a Sno line on the reservation, a ticket line on the
# cancellation, an age line; each names 2 or 7 by its first part.
while IFS='|' read -r kind line; do
    case $kind in
    sno)
        keys 1
        wait_text "ENTER Sno. of the FLIGHT : "
        type_line "$line"
        wait_at 3 23 "ENTER CORRECTLY"
        has_text "By which Class" && fail "Sno line '$line' picked a flight"
        press Space
        wait_at 3 23 "PRESS <ENTER> TO EXIT"
        press Enter
        ;;
    ticket)
        keys 2
        wait_text "to cancel the Ticket"
        type_line "$line"
        wait_row 23 "$(compose 3 "Record not found")"
        has_text "Passanger Name" && fail "ticket line '$line' showed a ticket"
        press Space
        wait_row 23 "$(compose 3 "PRESS <ENTER> TO SEE LIST or 0 TO EXIT")"
        type_line 0
        ;;
    age)
        to_age_prompt 7 "RAVI" "HOME" "$line"
        press Enter
        wait_row 25 "$(compose 5 "ENTER CORRECTLY")"
        press Space
        wait_row 25 "$(compose 5 "ENTER AGE OF THE PASSENGER")"
        type_line 0
        ;;
    esac
    wait_text "ENTER YOUR CHOICE"
    expect_bytes "$DIR/PASS.DAT" "$WORK/three"
done <<'LINES'
sno| 7x
sno|7 7
ticket|2abc
ticket|+
age|4x1
age|- 7
LINES

say "a ticket on no flight, and the number after ticket -1"
{
    passenger 7 1 "ASHA" "1 PARK STREET" 28 F E
    passenger -1 -5 "NOWHERE" "FAR" 30 M X
} >"$DIR/PASS.DAT"
keys 3
wait_text "EDIT PASSANGER RECORD"
keys 1
wait_text "Enter Ticket no. of the Passanger "
type_line -1
wait_text "Passanger Name : NOWHERE"
expect_rows 9 "$(compose 15 "*" 17 " to " 45 "Flight no." 66 "*")"
expect_rows 19 "$(compose 15 "*" 45 "Total Fair:" 66 "*")"
press Space
wait_text "EDIT PASSANGER RECORD"
keys 0
to_age_prompt 3 "NEXT" "HOME" 44
press Enter
wait_text "Ticket no. 8"
press Space
wait_text "ENTER YOUR CHOICE"

keys 6
expect_exit 0
expect_no_stderr
pass
