#!/usr/bin/env bash
# Passenger files made elsewhere, out of order or with bytes behind their
# texts' terminators.  A booking takes the last record's number + 1, or the
# highest number + 1 when that one is already taken, and no number past
# 32767; the ticket shows the number stored, and a cancellation of that
# number removes the new passenger alone.  A new record carries zeros behind
# its texts' terminators, never the bytes of the record read before it; a
# cancellation copies every other record with zeros there too, and a field
# without a terminator as it is.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
# The outcome of each operation as its screen tells it.
# shellcheck source=tests/lib/inject.bash
. "$HARNESS_LIB/inject.bash"

inside() { compose 15 "*" "$@" 66 "*"; }
mkdir "$WORK/template"
default_flights >"$WORK/template/TICKET.DAT"

# tickets TNO...: a passenger file of these ticket numbers, in this order.
tickets() {
    local t
    for t in "$@"; do passenger "$t" 5 "HOLDER OF $t" "ADDRESS OF $t" 30 F X; done
}

# The booking of booking_go, as its record must lie in the file.
new_record() { passenger "$1" 3 "NEW PASSENGER" "NEW ADDRESS" 44 M E; }

say "out-of-order files"
for k in "3:2 1" "6:5 3 4" "2:9 1" "none:32767 5 4"; do
    want=${k%%:*}
    read -ra numbers <<<"${k#*:}"
    name=${k#*:}
    d=$(new_folder "order-${name// /-}")
    tickets "${numbers[@]}" >"$d/PASS.DAT"
    cp "$d/PASS.DAT" "$WORK/before"
    start -C "$d"
    if [ "$want" = none ]; then
        wait_text "ENTER YOUR CHOICE"
        keys 1
        wait_text "ENTER Sno. of the FLIGHT : "
        type_line 3
        wait_at 5 21 "Sorry! No ticket numbers are left."
        keys x
        quit_from_menu
        expect_bytes "$d/PASS.DAT" "$WORK/before"
        echo "   tickets ${numbers[*]}: no number is left"
        continue
    fi
    booking_go
    booking_act
    [ "$(booking_outcome)" = ok ] || fail "tickets ${numbers[*]}: the booking was not stored"
    wait_row 6 "$(inside 33 "Ticket no. $want")"
    booking_leave
    { cat "$WORK/before"; new_record "$want"; } >"$WORK/after"
    expect_bytes "$d/PASS.DAT" "$WORK/after"
    # Its cancellation takes the new passenger only.
    CANCEL_TNO=$want
    cancel_go
    cancel_act
    [ "$(cancel_outcome)" = ok ] || fail "tickets ${numbers[*]}: the cancellation of $want failed"
    cancel_leave
    quit_from_menu
    expect_bytes "$d/PASS.DAT" "$WORK/before"
    echo "   tickets ${numbers[*]}: ticket $want stored, shown, and cancelled alone"
done

say "bytes behind the terminators"
d=$(new_folder spare)
{
    passenger 1 5 'ANNA\0OLD NAME' 'ONE ROAD\0SOMEONE ELSE'"'"'S ADDRESS' 30 F X
    passenger 2 5 "$(repeat N 26)" "$(repeat A 36)" 31 M E # no terminators
    passenger 3 5 'LAST\0JUNK JUNK JUNK' 'THREE ROAD\0ANOTHER ADDRESS' 32 F E
} >"$d/PASS.DAT"
cp "$d/PASS.DAT" "$WORK/before"
start -C "$d"
booking_go
booking_act
[ "$(booking_outcome)" = ok ] || fail "the booking after a record with bytes behind its texts was not stored"
booking_leave
{ cat "$WORK/before"; new_record 4; } >"$WORK/after"
expect_bytes "$d/PASS.DAT" "$WORK/after"
echo "   the new record has zeros behind its texts"
CANCEL_TNO=3
cancel_go
cancel_act
[ "$(cancel_outcome)" = ok ] || fail "the cancellation failed"
cancel_leave
quit_from_menu
{
    passenger 1 5 'ANNA' 'ONE ROAD' 30 F X
    passenger 2 5 "$(repeat N 26)" "$(repeat A 36)" 31 M E
    new_record 4
} >"$WORK/copied"
expect_bytes "$d/PASS.DAT" "$WORK/copied"
expect_bytes "$d/temp.dat" "$WORK/copied"
echo "   the cancellation copied the others with zeros behind their texts, the full fields as they were"
pass
