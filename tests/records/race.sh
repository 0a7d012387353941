#!/usr/bin/env bash
# An import racing a booking on the screens: the real program in tmux at
# 80x25 begins a reservation, an import stores a group while the screen
# waits for keys, and the booking is then finished.  Both are kept, every
# record whole, and no ticket number is given twice.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@" # $1: airticket, $2: airticket-records
RECORDS=$(readlink -f "${2:?usage: $0 path/to/airticket path/to/airticket-records}")

# records WHAT ARGS...: airticket-records on the program's folder, which
# must succeed; its standard output in OUT.
records() {
    local what=$1
    shift
    OUT=$("$RECORDS" -C "$DIR" "$@" 2>"$WORK/records.err") ||
        fail "$what: airticket-records $* failed: $(cat "$WORK/records.err")"
}
expect_same() { [ "$2" = "$3" ] || fail "$1: got
$2
expected
$3"; }

start
wait_text "AIR TICKET RESERVATION"
# A booking already in the file.
keys 1
wait_text "ENTER Sno. of the FLIGHT"
type_line 2
wait_text "By which Class"
keys X
wait_text "ENTER NAME"
type_line FIRST
type_line DESK
keys M
type_line 40
wait_text "Ticket no. 1"
keys z
wait_text "AIR TICKET RESERVATION"

# The screen begins the next booking: it has looked at the file and waits.
keys 1
wait_text "ENTER Sno. of the FLIGHT"
type_line 1
wait_text "By which Class"
keys E
wait_text "ENTER NAME"
type_line SCREEN
type_line COUNTER
keys M
keys 30
wait_text "ENTER AGE"

# Meanwhile a group comes in from the shell.
printf 'sno,class,name,address,sex,age\n1,E,GROUP ONE,SCHOOL,F,12\n1,E,GROUP TWO,SCHOOL,M,13\n1,X,TEACHER,SCHOOL,F,45\n' >"$WORK/group.csv"
records "the import during the booking" import "$WORK/group.csv"
expect_same "the import's tickets" "$OUT" "$WORK/group.csv:2: ticket 2
$WORK/group.csv:3: ticket 3
$WORK/group.csv:4: ticket 4"

# The booking is finished after the group, with a number of its own.
press Enter
wait_text "Passanger Name : SCREEN"
wait_text "Ticket no. 5"
keys z
wait_text "AIR TICKET RESERVATION"

records "export after the race" export
names=$(tail -n +2 <<<"$OUT" | cut -d, -f1,7 | tr -d '\r')
expect_same "the records after the race" "$(sort -t, -k2 <<<"$names" | cut -d, -f2)" "FIRST
GROUP ONE
GROUP TWO
SCREEN
TEACHER"
records "check after the race" check
expect_same "check after the race" "$OUT" "check: no problems in 5 passenger records and 12 flights"
expect_same "PASS.DAT's length" "$(size_of "$DIR/PASS.DAT")" 350

quit_from_menu
pass
