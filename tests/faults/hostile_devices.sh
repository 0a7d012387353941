#!/usr/bin/env bash
# Devices where the data files belong, on a tmpfs of 1 MB so that a fault
# cannot fill a disk: /dev/zero as PASS.DAT (a link to it, and a character
# device of its own), as TICKET.DAT, as temp.dat and as PASS.DAT.new.  Only
# a regular file is a data file: every screen answers at once, as on an
# empty file, nothing is written to the device or put in its place, and the
# scratch files are made afresh beside it.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
# The outcome of each operation as its screen tells it.
# shellcheck source=tests/lib/inject.bash
. "$HARNESS_LIB/inject.bash"

[ "$(id -u)" = 0 ] || skip "a tmpfs of 1 MB can be mounted by root only"
SMALL=$WORK/small
mkdir "$SMALL"
why=$(mount -t tmpfs -o size=1m tmpfs "$SMALL" 2>&1) || skip "no tmpfs can be mounted here: $why"
unmount_small() { umount "$SMALL" 2>/dev/null || umount -l "$SMALL"; }
at_exit unmount_small

mkdir "$WORK/template"
default_flights >"$WORK/template/TICKET.DAT"
passenger 1 3 "FIRST" "ADDRESS ONE" 30 M E >"$WORK/r1"
passenger 2 5 "SECOND" "ADDRESS TWO" 41 F X >"$WORK/r2"
cat "$WORK/r1" "$WORK/r2" >"$WORK/all"

# in_small NAME: a fresh folder on the tmpfs with the template's files.
in_small() {
    local d=$SMALL/$1
    mkdir "$d"
    cp -a "$WORK/template/." "$d/"
    printf '%s' "$d"
}

# Every limit of these waits is the harness's: seconds, where a scan of
# /dev/zero would never end.
list_of_flight() { # SNO: the passenger list of flight SNO, back to the menu
    wait_text "ENTER YOUR CHOICE"
    keys 5
    wait_text "Enter Sno. of the FLIGHT for which you want to see list of passanger"
    type_line "$1"
    wait_at 5 10 "Records not found"
    keys x
}
no_ticket() { # TNO: a cancellation of TNO finds no such ticket
    wait_text "ENTER YOUR CHOICE"
    keys 2
    wait_text "Enter Ticket no. of the Passanger to cancel the Ticket"
    type_line "$1"
    wait_text "Record not found"
    keys x
    wait_text "Enter Ticket no. of the Passanger to cancel the Ticket"
    type_line 0
}
expect_small_unused() {
    local used
    used=$(du -sk "$SMALL" | cut -f1)
    [ "$used" -lt 200 ] || fail "the tmpfs holds $used kB: something was written to it"
}

# passenger_device WHAT MAKE: PASS.DAT made by MAKE (run in the folder).
passenger_device() {
    local what=$1 d kind
    d=$(in_small "pass-$2")
    (cd "$d" && "$2") || { echo "   (no $what here)"; return 0; }
    kind=$(stat -c %F "$d/PASS.DAT")
    start -C "$d"
    list_of_flight 3
    no_ticket 1
    booking_go
    booking_act
    [ "$(booking_outcome)" = failed ] || fail "PASS.DAT $what: a booking was told as stored"
    booking_leave
    DELETE_SNO=3
    delete_go
    delete_act
    [ "$(delete_outcome)" = failed ] || fail "PASS.DAT $what: a deletion was told as done"
    delete_leave
    quit_from_menu
    [ "$(stat -c %F "$d/PASS.DAT")" = "$kind" ] || fail "PASS.DAT $what was replaced"
    { [ ! -e "$d/temp.dat" ] && [ ! -e "$d/PASS.DAT.new" ]; } || fail "PASS.DAT $what: scratch files were made"
    expect_small_unused
    echo "   PASS.DAT $what: read as empty, at once; nothing stored or replaced"
}
link_to_zero() { ln -s /dev/zero PASS.DAT; }
device_of_zero() { mknod PASS.DAT c "$(stat -c %t /dev/zero)" "$(stat -c %T /dev/zero)" 2>/dev/null; }

say "/dev/zero as PASS.DAT"
passenger_device "a link to /dev/zero" link_to_zero
passenger_device "a device like /dev/zero" device_of_zero

say "/dev/zero as TICKET.DAT"
d=$(in_small flights)
rm "$d/TICKET.DAT"
ln -s /dev/zero "$d/TICKET.DAT"
start -C "$d"
wait_text "ENTER YOUR CHOICE"
keys 4
wait_at 2 23 "Press any key to continue..."
settle
for r in $(seq 7 21); do expect_blank_at 2 "$r" 78 "the flight list of /dev/zero"; done
keys x
wait_text "ENTER YOUR CHOICE"
keys 1
wait_text "ENTER Sno. of the FLIGHT : "
type_line 1
wait_at 3 23 "ENTER CORRECTLY"
keys x
wait_at 3 23 "PRESS <ENTER> TO EXIT"
press Enter
quit_from_menu
[ "$(readlink "$d/TICKET.DAT")" = /dev/zero ] || fail "TICKET.DAT was replaced"
[ ! -e "$d/TICKET.DAT.new" ] || fail "a new flight file was made"
expect_small_unused
echo "   no flights, at once; TICKET.DAT left as it is"

say "/dev/zero as the scratch files"
for scratch in temp.dat PASS.DAT.new; do
    d=$(in_small "scratch-$scratch")
    cp "$WORK/all" "$d/PASS.DAT"
    ln -s /dev/zero "$d/$scratch"
    start -C "$d"
    CANCEL_TNO=1
    cancel_go
    cancel_act
    [ "$(cancel_outcome)" = ok ] || fail "$scratch a link to /dev/zero: the cancellation failed"
    cancel_leave
    quit_from_menu
    expect_bytes "$d/PASS.DAT" "$WORK/r2"
    [ ! -L "$d/$scratch" ] || fail "$scratch is still the link to /dev/zero"
    expect_small_unused
    echo "   $scratch a link to /dev/zero: removed and made afresh, the cancellation done"
done
pass
