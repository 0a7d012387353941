#!/usr/bin/env bash
# Links where the data files belong.  A temp.dat or PASS.DAT.new planted as
# a symbolic or a hard link, to PASS.DAT or to a file outside the data, is
# removed and made afresh: the cancellation or deletion is done, PASS.DAT
# keeps every record it should, and nothing outside is written.  A PASS.DAT
# that is a symbolic link stays one: bookings go to the file it points at
# (a link to no file yet creates it), a cancellation replaces that file in
# its own folder with its mode.  A PASS.DAT with another hard link is never
# replaced (the cancellation and the deletion say they failed and change
# nothing) but takes bookings, seen through both names.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
# The outcome of each operation as its screen tells it.
# shellcheck source=tests/lib/inject.bash
. "$HARNESS_LIB/inject.bash"

mkdir "$WORK/template" "$WORK/outside"
default_flights >"$WORK/template/TICKET.DAT"
passenger 1 3 "FIRST" "ADDRESS ONE" 30 M E >"$WORK/r1"
passenger 2 5 "SECOND" "ADDRESS TWO" 41 F X >"$WORK/r2"
passenger 3 3 "THIRD" "ADDRESS THREE" 52 M E >"$WORK/r3"
cat "$WORK/r1" "$WORK/r2" "$WORK/r3" >"$WORK/all"
cat "$WORK/r1" "$WORK/r3" >"$WORK/without-2" # ticket 2 cancelled
cp "$WORK/r2" "$WORK/without-3"               # flight 3's passengers deleted
PRECIOUS="$WORK/outside/precious"

# run_op OP FOLDER: OP (cancel: ticket 2; delete: flight 3; booking: one on
# flight 3) in a program started in FOLDER, which then quits; GOT is what
# the screen said (ok or failed).
run_op() {
    local op=$1
    CANCEL_TNO=2
    DELETE_SNO=3
    start -C "$2"
    "${op}_go"
    "${op}_act"
    GOT=$("${op}_outcome")
    "${op}_leave"
    quit_from_menu
}

links() { stat -c %h "$1"; }
is_link() { [ -L "$1" ]; }

say "planted scratch files"
for scratch in temp.dat PASS.DAT.new; do
    if [ "$scratch" = temp.dat ]; then op=cancel want=without-2; else op=delete want=without-3; fi
    for plant in "symlink-data" "hardlink-data" "symlink-outside" "hardlink-outside" "symlink-nowhere"; do
        d=$(new_folder "$scratch-$plant")
        cp "$WORK/all" "$d/PASS.DAT"
        printf 'NOT A PASSENGER FILE' >"$PRECIOUS"
        rm -f "$WORK/outside/made"
        case $plant in
        symlink-data) ln -s PASS.DAT "$d/$scratch" ;;
        hardlink-data) ln "$d/PASS.DAT" "$d/$scratch" ;;
        symlink-outside) ln -s "$PRECIOUS" "$d/$scratch" ;;
        hardlink-outside) ln "$PRECIOUS" "$d/$scratch" ;;
        symlink-nowhere) ln -s "$WORK/outside/made" "$d/$scratch" ;;
        esac
        run_op "$op" "$d"
        [ "$GOT" = ok ] || fail "$scratch as $plant: the $op says '$GOT'"
        expect_bytes "$d/PASS.DAT" "$WORK/$want"
        { [ -f "$d/PASS.DAT" ] && ! is_link "$d/PASS.DAT" && [ "$(links "$d/PASS.DAT")" = 1 ]; } ||
            fail "$scratch as $plant: PASS.DAT is not a file of its own"
        [ "$(cat "$PRECIOUS")" = "NOT A PASSENGER FILE" ] || fail "$scratch as $plant: the file outside was written"
        [ ! -e "$WORK/outside/made" ] || fail "$scratch as $plant: a file was made outside"
        if [ "$scratch" = temp.dat ]; then
            { ! is_link "$d/temp.dat" && [ "$(links "$d/temp.dat")" = 1 ]; } ||
                fail "temp.dat as $plant: not made afresh"
            expect_bytes "$d/temp.dat" "$WORK/$want"
        else
            { [ ! -e "$d/PASS.DAT.new" ] && ! is_link "$d/PASS.DAT.new"; } ||
                fail "PASS.DAT.new as $plant: still there"
        fi
        echo "   $scratch as $plant: $op done, nothing written through it"
    done
done

say "PASS.DAT a symbolic link to the file in another folder"
d=$(new_folder linked)
mkdir "$d/shared"
cp "$WORK/all" "$d/shared/PASS.DAT"
chmod 640 "$d/shared/PASS.DAT"
ln -s shared/PASS.DAT "$d/PASS.DAT"
run_op cancel "$d"
[ "$GOT" = ok ] || fail "cancellation through the link: '$GOT'"
{ is_link "$d/PASS.DAT" && [ "$(readlink "$d/PASS.DAT")" = shared/PASS.DAT ]; } ||
    fail "the link was replaced"
expect_bytes "$d/shared/PASS.DAT" "$WORK/without-2"
[ "$(stat -c %a "$d/shared/PASS.DAT")" = 640 ] || fail "the linked file lost its mode"
{ [ ! -e "$d/PASS.DAT.new" ] && [ ! -e "$d/shared/PASS.DAT.new" ]; } || fail "a new file was left behind"
run_op booking "$d"
[ "$GOT" = ok ] || fail "booking through the link: '$GOT'"
[ "$(size_of "$d/shared/PASS.DAT")" = 210 ] || fail "the booking did not go to the linked file"
is_link "$d/PASS.DAT" || fail "the booking replaced the link"
echo "   the file it points at changed, the link stayed"

say "PASS.DAT a symbolic link to no file yet"
d=$(new_folder dangling)
mkdir "$d/shared"
ln -s shared/PASS.DAT "$d/PASS.DAT"
run_op booking "$d"
[ "$GOT" = ok ] || fail "booking through a link to no file: '$GOT'"
[ "$(size_of "$d/shared/PASS.DAT")" = 70 ] || fail "the booking did not create the linked file"
is_link "$d/PASS.DAT" || fail "the booking replaced the link"
echo "   the first booking made the file the link points at"

say "PASS.DAT with another hard link"
d=$(new_folder hard)
cp "$WORK/all" "$d/PASS.DAT"
mkdir "$d/other"
ln "$d/PASS.DAT" "$d/other/PASS.DAT"
inode=$(stat -c %i "$d/PASS.DAT")
for op in cancel delete; do
    run_op "$op" "$d"
    [ "$GOT" = failed ] || fail "the $op of a hard-linked PASS.DAT says '$GOT'"
    expect_bytes "$d/PASS.DAT" "$WORK/all"
    [ "$(stat -c %i "$d/PASS.DAT")" = "$inode" ] || fail "the $op replaced the hard-linked PASS.DAT"
done
[ ! -e "$d/temp.dat" ] || fail "a refused rewrite wrote temp.dat"
run_op booking "$d"
[ "$GOT" = ok ] || fail "booking on a hard-linked PASS.DAT: '$GOT'"
[ "$(size_of "$d/other/PASS.DAT")" = 280 ] || fail "the booking is not seen through the other name"
[ "$(links "$d/PASS.DAT")" = 2 ] || fail "the booking split the hard links"
echo "   cancellation and deletion refused, the booking stored, both names one file"
pass
