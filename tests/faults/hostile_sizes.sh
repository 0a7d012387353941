#!/usr/bin/env bash
# Record files of odd sizes made elsewhere: a flight file of 0, 1 and 30
# records and one with a trailing piece, a passenger file of 1 byte and of
# 69.  Only whole records count: the flight list shows the flights there are
# (at most the fifteen rows inside its frame), a Sno without a flight is
# refused, an existing flight file is never rewritten, the first ticket of a
# passenger file without a whole record is number 1, and the piece is gone
# once a record is stored or the file is rewritten.  A PASS.DAT that is there
# but cannot be read is never replaced.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"

mkdir "$WORK/template"

# flights N: N flight records, numbered from FL1.
flights() {
    local i
    for i in $(seq 1 "$1"); do flight "FL$i" "FROM $i" "TO $i" $((100 + i)) $((200 + i)); done
}

# refused SNO: the reservation refuses the Sno and asks again.
refused() {
    type_line "$1"
    wait_at 3 23 "ENTER CORRECTLY"
    keys x
    wait_at 3 23 "PRESS <ENTER> TO EXIT"
}

# flight_file WHAT ROWS BOOKABLE REFUSED: the flight list shows ROWS flights;
# the reservation takes Sno BOOKABLE and refuses Sno REFUSED ("-": none).
flight_file() {
    local what=$1 rows=$2 ok=$3 no=$4 d r shown
    say "flight file: $what"
    d=$(new_folder "flights-$rows-$ok")
    cp "$d/TICKET.DAT" "$WORK/flights"
    start -C "$d"
    wait_text "ENTER YOUR CHOICE"
    keys 4
    wait_text "EXECUTIVE FAIR"
    wait_at 2 23 "Press any key to continue..."
    settle
    shown=$((rows < 15 ? rows : 15))
    for r in $(seq 1 "$shown"); do
        expect_at 4 $((6 + r)) "$r " "Sno $r"
        expect_at 9 $((6 + r)) "FL$r " "flight $r"
        expect_at 52 $((6 + r)) "$((100 + r))" "fare of flight $r"
    done
    for r in $(seq $((7 + shown)) 21); do expect_blank_at 2 "$r" 78 "$what"; done
    expect_at 1 22 "│" "frame"
    expect_at 2 22 "$(repeat ─ 78)" "frame's lower line"
    expect_at 1 24 "└" "frame"
    expect_blank 25 25
    keys x
    wait_text "ENTER YOUR CHOICE"
    keys 1
    wait_text "ENTER Sno. of the FLIGHT : "
    [ "$no" = - ] || refused "$no"
    if [ "$ok" = - ]; then
        for r in 1 12; do refused $r; done
        press Enter
    else
        type_line "$ok"
        wait_text "By which Class you want to travel : "
        press Enter
    fi
    quit_from_menu
    cmp -s "$d/TICKET.DAT" "$WORK/flights" || fail "$what: TICKET.DAT was rewritten"
}

: >"$WORK/template/TICKET.DAT"
flight_file "0 bytes" 0 - -
flights 1 >"$WORK/template/TICKET.DAT"
flight_file "1 record" 1 1 2
flights 30 >"$WORK/template/TICKET.DAT"
flight_file "30 records" 30 12 13
{ flights 12; printf "A PIECE OF 20 BYTES."; } >"$WORK/template/TICKET.DAT"
flight_file "12 records and a piece of 20 bytes" 12 12 13

default_flights >"$WORK/template/TICKET.DAT"
passenger 77 4 "PIECE" "OF A RECORD" 9 F X >"$WORK/piece"
for n in 1 69; do
    say "passenger file of $n bytes"
    head -c "$n" "$WORK/piece" >"$WORK/template/PASS.DAT"
    d=$(new_folder "pass-$n")
    start -C "$d"
    wait_text "ENTER YOUR CHOICE"
    keys 5
    wait_text "Enter Sno. of the FLIGHT for which you want to see list of passanger"
    type_line 4
    wait_at 5 10 "Records not found"
    keys x
    to_age_prompt 4 "FIRST" "ON A PIECE" 20
    press Enter
    wait_text "Ticket no. 1"
    settle
    expect_blank 23 23
    [ "$(size_of "$d/PASS.DAT")" -eq 70 ] || fail "booking on a file of $n bytes: PASS.DAT has $(size_of "$d/PASS.DAT") bytes"
    keys x
    quit_from_menu

    # A rewrite drops the piece as well.
    d=$(new_folder "pass-$n-rewrite")
    start -C "$d"
    to_delete_prompt 4
    press Enter
    wait_at 3 23 "Records not found. Press any key to continue..."
    [ "$(size_of "$d/PASS.DAT")" -eq 0 ] || fail "a rewrite kept the piece of $n bytes"
    keys x
    wait_text "EDIT PASSANGER RECORD"
    press Escape
    quit_from_menu
    echo "   $n bytes: no record seen, first ticket number 1, the piece gone"
done
say "a PASS.DAT that is there but cannot be read (a folder of that name)"
rm -f "$WORK/template/PASS.DAT"
mkdir "$WORK/template/PASS.DAT"
d=$(new_folder pass-folder)
start -C "$d"
to_age_prompt 3 "NOWHERE" "TO STORE" 30
press Enter
wait_at 10 23 "Ticket not saved. Press any key to continue..."
keys x
to_delete_prompt 3
press Enter
wait_at 3 23 "Records not deleted. Press any key to continue..."
keys x
wait_text "EDIT PASSANGER RECORD"
press Escape
quit_from_menu
[ -d "$d/PASS.DAT" ] || fail "the PASS.DAT that could not be read was replaced"
echo "   told as not saved and not deleted; nothing replaced it"
pass
