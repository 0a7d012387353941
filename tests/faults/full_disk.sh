#!/usr/bin/env bash
# The program on a full disk: a small tmpfs (mounted here, which needs root)
# holding the data files and a filler that takes every free page.  A booking
# whose record would need a new page, a cancellation and a deletion of a
# flight's passengers are each told as failed and leave PASS.DAT exactly as
# it was; with one page free the rewrite's scratch file fits but the new
# PASS.DAT does not, which is told the same way.  Once there is room again,
# the same booking and cancellation are done and no record is lost.  A file
# size limit (no root needed) stops the booking the same way.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"

# 58 records are 4060 bytes: the next record crosses into a new page.
mkdir "$WORK/template"
default_flights >"$WORK/template/TICKET.DAT"
for i in $(seq 1 58); do
    passenger "$i" $((i % 12 + 1)) "PASSENGER $i" "ADDRESS $i" $((20 + i % 60)) M E
done >"$WORK/template/PASS.DAT"
cp "$WORK/template/PASS.DAT" "$WORK/old"

# A file size limit of 4096 bytes stops the same booking half-way through
# its record, as a full disk does, and needs no root.
if command -v prlimit >/dev/null; then
    say "a file size limit of 4096 bytes"
    d=$(new_folder limit)
    start -C "$d" -- prlimit --fsize=4096 --
    to_age_prompt 3 "PAST THE" "SIZE LIMIT" 33
    press Enter
    wait_at 10 23 "Ticket not saved. Press any key to continue..." 20
    cmp -s "$d/PASS.DAT" "$WORK/old" || fail "the booking past the size limit changed PASS.DAT"
    keys x
    to_cancel_confirm 2
    keys y
    wait_at 10 25 "Ticket Cancelled"
    [ "$(size_of "$d/PASS.DAT")" -eq $((57 * 70)) ] || fail "the cancellation under the size limit was not done"
    keys x
    quit_from_menu
    echo "   booking past the limit: told, PASS.DAT as it was; a cancellation within it: done"
fi

[ "$(id -u)" = 0 ] || skip "mounting a small tmpfs needs root (the size limit part passed)"
MNT="$WORK/disk"
mkdir "$MNT"
mount -t tmpfs -o size=64k,mode=0755 airticket-full "$MNT" 2>"$WORK/mount.err" ||
    skip "mounting a tmpfs was refused: $(cat "$WORK/mount.err")"
unmount() {
    mountpoint -q "$MNT" && { umount "$MNT" 2>/dev/null || umount -l "$MNT"; }
}
at_exit unmount
page=$(getconf PAGESIZE)

free_pages() { echo $(($(stat -f -c '%a*%S' "$MNT") / page)); }

# fill_disk FREE: a fresh folder on the tmpfs with the data files, and every
# page but FREE of them taken.
fill_disk() {
    find "$MNT" -mindepth 1 -delete
    DATA="$MNT/data"
    mkdir "$DATA"
    cp "$WORK/template/TICKET.DAT" "$WORK/template/PASS.DAT" "$DATA/"
    [ "$1" -eq 0 ] || head -c $(($1 * page)) /dev/zero >"$MNT/spare"
    cat /dev/zero >"$MNT/filler" 2>/dev/null || true
    rm -f "$MNT/spare"
    [ "$(free_pages)" -eq "$1" ] || fail "the tmpfs has $(free_pages) pages free, not $1"
}

expect() { # COLUMN ROW TEXT WHAT
    wait_at "$1" "$2" "$3" 20
    holds "$DATA/PASS.DAT" "$WORK/old" || fail "$4: PASS.DAT changed on a full disk"
    [ $(($(size_of "$DATA/PASS.DAT") % 70)) -eq 0 ] || fail "$4: PASS.DAT is torn"
    echo "   $4: told, PASS.DAT as it was"
}

say "no page free"
fill_disk 0
start -C "$DATA"
to_age_prompt 3 "FULL DISK" "NO ROOM" 33
press Enter
expect 10 23 "Ticket not saved. Press any key to continue..." "booking"
keys x
to_cancel_confirm 2
keys y
expect 10 25 "Cancellation failed. Nothing was changed." "cancellation"
keys x
to_delete_prompt 5
press Enter
expect 3 23 "Records not deleted. Press any key to continue..." "deleting flight 5's passengers"
keys x
wait_text "EDIT PASSANGER RECORD"
press Escape
quit_from_menu

say "one page free: room for temp.dat, none for the new PASS.DAT"
fill_disk 1
start -C "$DATA"
to_cancel_confirm 2
keys y
expect 10 25 "Cancellation failed. Nothing was changed." "cancellation"
keys x
[ ! -e "$DATA/PASS.DAT.new" ] || fail "PASS.DAT.new was left on the full disk"
[ "$(size_of "$DATA/temp.dat")" -eq $((57 * 70)) ] ||
    fail "the rewrite did not get as far as the new PASS.DAT (temp.dat has $(size_of "$DATA/temp.dat") bytes)"

say "room again"
rm -f "$MNT/filler"
to_age_prompt 3 "FULL DISK" "NO ROOM" 33
press Enter
wait_text "Total Fair: "
settle
[ -z "$(row 23 | tr -d ' ')" ] || fail "the booking with room again: $(row 23)"
[ "$(size_of "$DATA/PASS.DAT")" -eq $((59 * 70)) ] || fail "the booking with room again was not stored"
cmp -s <(head -c $((58 * 70)) "$DATA/PASS.DAT") "$WORK/old" || fail "the booking changed the records before it"
tail -c 70 "$DATA/PASS.DAT" >"$WORK/booked"
keys x
to_cancel_confirm 2
keys y
wait_at 10 25 "Ticket Cancelled"
# Every record but ticket 2, in their order, and the new one at the end.
{ head -c 70 "$WORK/old"; tail -c +141 "$WORK/old"; cat "$WORK/booked"; } >"$WORK/want"
cmp -s "$DATA/PASS.DAT" "$WORK/want" || fail "after the cancellation with room again PASS.DAT is not the records that remain"
keys x
quit_from_menu
echo "   booking and cancellation with room again: done, no record lost"
pass
