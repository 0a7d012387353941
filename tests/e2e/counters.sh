#!/usr/bin/env bash
# Two counters on one set of files: two copies of the program in one folder,
# then two copies in two folders whose PASS.DAT is one file through a
# symbolic link.  Each pair races for the last seat of a flight (one ticket,
# one "Sorry! Seats are not available."), books twice from the same next
# number (two numbers stored, each ticket showing its own), and cancels a
# ticket that the other counter cancelled and booked again under its number
# meanwhile (nothing changed, and the screen says so).
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"

inside() { compose 15 "*" "$@" 66 "*"; }
CHANGED="This ticket was changed at another counter. Nothing was changed."

# seats N SNO: N records of flight SNO, numbered 1 to N.
seats() {
    python3 -c '
import struct, sys
n, sno = int(sys.argv[1]), int(sys.argv[2])
for t in range(1, n + 1):
    name = ("SEAT %d" % t).encode().ljust(26, b"\0")
    sys.stdout.buffer.write(b"E" + name + b"SOMEWHERE".ljust(36, b"\0") + b"M" +
                            struct.pack("<hhh", sno, 30, t))
' "$1" "$2"
}

# records FILE: each record of FILE as "TNO SNO NAME", one a line.
records() {
    python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
for at in range(0, len(data) - len(data) % 70, 70):
    r = data[at:at + 70]
    sno, age, tno = struct.unpack("<hhh", r[64:70])
    print(tno, sno, r[1:27].split(b"\0")[0].decode("latin-1"))
' "$1"
}

# expect_records FILE LINE...: FILE holds exactly these records.
expect_records() {
    local file=$1 got want
    shift
    got=$(records "$file")
    want=$(printf '%s\n' "$@")
    [ "$got" = "$want" ] || fail "$(basename "$file") holds
$got
expected
$want"
}

# book_up_to_age WIN SNO NAME: at window WIN, a booking typed up to the
# Enter of the age; the seat check and the ticket number are behind it.
book_up_to_age() {
    use_window "$1"
    to_age_prompt "$2" "$3" "DESK" 30
}

# counters WIN1 WIN2 FILE: the three races of the two counters at windows
# WIN1 and WIN2, both at the main menu, on the passenger file FILE (the
# real file).  WIN2's program does the one rewrite.
counters() {
    local one=$1 two=$2 file=$3

    say "the last seat, at $one and $two"
    seats 249 7 >"$file"
    book_up_to_age "$one" 7 "FIRST"
    book_up_to_age "$two" 7 "SECOND"
    use_window "$one"
    press Enter
    wait_row 6 "$(inside 33 "Ticket no. 250")"
    expect_rows 11 "$(inside 20 "Passanger Name : FIRST")"
    use_window "$two"
    press Enter
    wait_row 21 "$(compose 5 "Sorry! Seats are not available.")"
    expect_blank 1 20
    expect_blank 22 25
    [ "$(records "$file" | wc -l)" = 250 ] || fail "flight 7 does not hold 250 records"
    [ "$(records "$file" | tail -1)" = "250 7 FIRST" ] || fail "the last seat is not FIRST's"
    for w in "$one" "$two"; do
        use_window "$w"
        press Space
        wait_text "AIR TICKET RESERVATION"
    done

    say "the same next number, at $one and $two"
    {
        passenger 1 1 "ANIL" "1 RING ROAD" 40 M E
        passenger 2 1 "BINA" "2 RING ROAD" 41 F E
    } >"$file"
    book_up_to_age "$one" 3 "FIRST"
    book_up_to_age "$two" 3 "SECOND"
    use_window "$one"
    press Enter
    wait_row 6 "$(inside 33 "Ticket no. 3")"
    use_window "$two"
    press Enter
    # Drawn as ticket 3, stored as 4: the ticket says 4.
    wait_row 6 "$(inside 33 "Ticket no. 4")"
    expect_rows 11 "$(inside 20 "Passanger Name : SECOND")"
    use_window "$one"
    snap
    expect_rows 6 "$(inside 33 "Ticket no. 3")"
    expect_rows 11 "$(inside 20 "Passanger Name : FIRST")"
    expect_records "$file" "1 1 ANIL" "2 1 BINA" "3 3 FIRST" "4 3 SECOND"
    for w in "$one" "$two"; do
        use_window "$w"
        press Space
        wait_text "AIR TICKET RESERVATION"
    done

    say "a cancellation of a ticket cancelled and booked again, at $one and $two"
    use_window "$one"
    to_cancel_confirm 4
    expect_rows 11 "$(inside 20 "Passanger Name : SECOND")"
    # The other counter cancels ticket 4 and books again: the new booking
    # carries number 4.
    use_window "$two"
    to_cancel_confirm 4
    keys y
    wait_row 25 "$(compose 10 "Ticket Cancelled")"
    press Space
    book_up_to_age "$two" 5 "THIRD"
    press Enter
    wait_row 6 "$(inside 33 "Ticket no. 4")"
    press Space
    wait_text "AIR TICKET RESERVATION"
    use_window "$one"
    keys y
    wait_row 25 "$(compose 10 "$CHANGED")"
    expect_records "$file" "1 1 ANIL" "2 1 BINA" "3 3 FIRST" "4 5 THIRD"
    press Space
    wait_text "AIR TICKET RESERVATION"
}

say "two copies in one folder"
start -w a
wait_text "AIR TICKET RESERVATION"
start -w b
wait_text "AIR TICKET RESERVATION"
counters a b "$DIR/PASS.DAT"
for w in a b; do
    use_window "$w"
    keys 6
    expect_exit 0
    expect_no_stderr
done

say "two folders, one PASS.DAT through a link"
mkdir "$WORK/desk1" "$WORK/desk2"
: >"$WORK/desk2/PASS.DAT"
ln -s ../desk2/PASS.DAT "$WORK/desk1/PASS.DAT"
start -w c -C "$WORK/desk1"
wait_text "AIR TICKET RESERVATION"
start -w d -C "$WORK/desk2"
wait_text "AIR TICKET RESERVATION"
counters c d "$WORK/desk2/PASS.DAT"
[ -L "$WORK/desk1/PASS.DAT" ] || fail "desk1's PASS.DAT is no longer the link"
for w in c d; do
    use_window "$w"
    keys 6
    expect_exit 0
    expect_no_stderr
done
pass
