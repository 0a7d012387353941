#!/usr/bin/env bash
# Names swapped while a deletion of a flight's passengers runs, for a few
# seconds each, deletion after deletion on a file of 60,000 passengers:
#  - another user's loop puts a link to a file outside under the scratch
#    names (PASS.DAT.new, temp.dat) again and again: PASS.DAT stays a file
#    of its own with exactly the records it should hold, and the file
#    outside is never written;
#  - PASS.DAT is a link that a loop points at X's passenger file and at Y's
#    in turn: each deletion replaces the file it read, so X's file holds X's
#    records and Y's holds Y's, never the other's.
# And a PASS.DAT that is, or leads through, a link to temp.dat is refused
# before anything is removed.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
# shellcheck source=tests/lib/inject.bash
. "$HARNESS_LIB/inject.bash"

RACE_MS=${RACE_MS:-4000}
ATTACKER=
stop_attacker() {
    [ -n "$ATTACKER" ] || return 0
    kill "$ATTACKER" 2>/dev/null || true
    wait "$ATTACKER" 2>/dev/null || true
    ATTACKER=
}
at_exit stop_attacker

# many TAG FILE: 60,000 passengers whose names begin with TAG, a third of
# them on flight 3; FILE.kept: the same without flight 3's.
many() {
    local i
    for i in $(seq 1 200); do
        passenger "$i" $((i % 3 + 2)) "$1 PASSENGER $i" "ADDRESS $i" 30 M E
    done >"$WORK/block"
    for i in $(seq 1 300); do cat "$WORK/block"; done >"$2"
    for i in $(seq 1 200); do
        [ $((i % 3 + 2)) = 3 ] || passenger "$i" $((i % 3 + 2)) "$1 PASSENGER $i" "ADDRESS $i" 30 M E
    done >"$WORK/block"
    for i in $(seq 1 300); do cat "$WORK/block"; done >"$2.kept"
}

# delete_once: one deletion of flight 3's passengers from the main menu
# back to it; GOT is what the screen said (ok, none or failed).
delete_once() {
    to_delete_prompt 3
    press Enter
    local limit=$(($(now_ms) + 20000))
    GOT=
    while [ -z "$GOT" ]; do
        snap
        at_is 3 23 "Records not deleted." && GOT=failed
        at_is 3 23 "Records not found." && GOT=none
        at_is 3 23 "Records deleted." && GOT=ok
        [ "$(now_ms)" -lt "$limit" ] || fail "no outcome of the deletion: $(row 23)"
        [ -n "$GOT" ] || sleep 0.02
    done
    keys x
    wait_text "EDIT PASSANGER RECORD"
    press Escape
}

# one_of FILE WHAT A B: FILE is a regular file of its own holding A or B.
one_of() {
    { [ -f "$1" ] && [ ! -L "$1" ]; } || fail "$2: $1 is no longer a file of its own"
    cmp -s "$1" "$3" || cmp -s "$1" "$4" || fail "$2: $1 holds neither its records nor them without flight 3's ($(size_of "$1") bytes)"
}

mkdir "$WORK/template"
default_flights >"$WORK/template/TICKET.DAT"
many X "$WORK/x"
many Y "$WORK/y"

say "links swapped in under the scratch names"
d=$(new_folder scratch)
cp "$WORK/x" "$d/PASS.DAT"
printf 'NOT A PASSENGER FILE' >"$WORK/victim"
(
    cd "$d"
    while :; do
        ln -sfn "$WORK/victim" x.l && mv -T x.l PASS.DAT.new
        ln -sfn "$WORK/victim" y.l && mv -T y.l temp.dat
    done
) >/dev/null 2>&1 &
ATTACKER=$!
start -C "$d"
end=$(($(now_ms) + RACE_MS))
runs=0
while [ "$(now_ms)" -lt "$end" ]; do
    delete_once
    runs=$((runs + 1))
    one_of "$d/PASS.DAT" "run $runs ($GOT)" "$WORK/x" "$WORK/x.kept"
    [ "$GOT" = failed ] || cmp -s "$d/PASS.DAT" "$WORK/x.kept" || fail "run $runs: told $GOT, but flight 3's passengers are there"
    [ "$(cat "$WORK/victim")" = "NOT A PASSENGER FILE" ] || fail "run $runs: the file outside was written"
done
stop_attacker
quit_from_menu
echo "   $runs deletions with the scratch names swapped: PASS.DAT whole, nothing written outside"

say "PASS.DAT a link re-pointed between two passenger files"
mkdir "$WORK/X" "$WORK/Y"
d=$(new_folder W)
cp "$WORK/x" "$WORK/X/PASS.DAT"
cp "$WORK/y" "$WORK/Y/PASS.DAT"
ln -s ../X/PASS.DAT "$d/PASS.DAT"
(
    cd "$d"
    while :; do
        ln -sfn ../Y/PASS.DAT new.l && mv -T new.l PASS.DAT
        ln -sfn ../X/PASS.DAT new.l && mv -T new.l PASS.DAT
    done
) >/dev/null 2>&1 &
ATTACKER=$!
# The folders of the links are the harness's: a deletion there sees X and Y
# by the links' relative names.
[ "$(dirname "$d")" = "$WORK" ] || fail "the run's folder is not in $WORK"
start -C "$d"
end=$(($(now_ms) + RACE_MS))
runs=0
while [ "$(now_ms)" -lt "$end" ]; do
    delete_once
    runs=$((runs + 1))
    one_of "$WORK/X/PASS.DAT" "run $runs ($GOT)" "$WORK/x" "$WORK/x.kept"
    one_of "$WORK/Y/PASS.DAT" "run $runs ($GOT)" "$WORK/y" "$WORK/y.kept"
done
stop_attacker
quit_from_menu
echo "   $runs deletions through a re-pointed link: each file kept its own records"

say "PASS.DAT a link to the scratch file"
for hops in direct hop; do
    d=$(new_folder "to-temp-$hops")
    three_records_and_a_piece >"$d/temp.dat"
    cp "$d/temp.dat" "$WORK/before"
    if [ "$hops" = direct ]; then
        ln -s temp.dat "$d/PASS.DAT"
    else
        ln -s temp.dat "$d/hop"
        ln -s hop "$d/PASS.DAT"
    fi
    start -C "$d"
    delete_once
    quit_from_menu
    [ "$GOT" = failed ] || fail "PASS.DAT -> temp.dat ($hops): the deletion says '$GOT'"
    expect_bytes "$d/temp.dat" "$WORK/before"
    [ -L "$d/PASS.DAT" ] || fail "PASS.DAT -> temp.dat ($hops): the link was replaced"
    [ "$(find "$d" -name 'temp.dat?*' -o -name 'PASS.DAT.new*' | wc -l)" = 0 ] ||
        fail "PASS.DAT -> temp.dat ($hops): a scratch file was left behind"
    echo "   PASS.DAT -> temp.dat ($hops): refused, temp.dat as it was"
done
pass
