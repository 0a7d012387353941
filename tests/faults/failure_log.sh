#!/usr/bin/env bash
# The reasons behind the screens' short messages, on the files: with
# AIRTICKET_LOG naming a file, each operation that failed is one line there
# (the time in UTC, the operation, the store, the system's reason) and, as
# the program ends, standard error says how many failed and why the last
# one did; the screens keep their messages.  A booking past a file size
# limit, a flight file that cannot be read (the flight list empty, the Sno
# refused) and, where a small tmpfs can be mounted, a booking and a
# cancellation on a full disk.  A session without a failure says nothing;
# a log that is a link is refused before any screen.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"

LOG=$WORK/airticket.log
STORE="the files of the current folder"
STAMP='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z'

# expect_log LINE...: the log holds these lines, in order, each after the
# time it was written.
expect_log() {
    local got=() i
    mapfile -t got <"$LOG"
    [ ${#got[@]} -eq $# ] || fail "the log has ${#got[@]} lines, not $#:"$'\n'"$(cat "$LOG")"
    i=0
    for want in "$@"; do
        [[ ${got[$i]} =~ ^$STAMP\ (.*)$ && ${BASH_REMATCH[1]} == "$want" ]] ||
            fail "log line $((i + 1)) is '${got[$i]}', not '<time> $want'"
        i=$((i + 1))
    done
}

# expect_summary COUNT LAST: what the program that ended wrote on standard
# error.
expect_summary() {
    local ops=operations
    [ "$1" != 1 ] || ops=operation
    local want="airticket: $1 $ops failed, told in $LOG; the last: $2"
    [ "$(program_stderr)" = "$want" ] ||
        fail "standard error is '$(program_stderr)', not '$want'"
}

# 58 records are 4060 bytes: the next one goes past 4096.
mkdir "$WORK/template"
default_flights >"$WORK/template/TICKET.DAT"
for i in $(seq 1 58); do
    passenger "$i" $((i % 12 + 1)) "PASSENGER $i" "ADDRESS $i" $((20 + i % 60)) M E
done >"$WORK/template/PASS.DAT"

say "a session without a failure"
d=$(new_folder clean)
start -C "$d" -e "AIRTICKET_LOG=$LOG"
quit_from_menu
expect_no_stderr
if [ ! -f "$LOG" ] || [ -s "$LOG" ]; then fail "the log was not made empty"; fi
[ "$(stat -c %a "$LOG")" = 600 ] || fail "the log was made with mode $(stat -c %a "$LOG")"
echo "   nothing said, the log made empty for its owner alone"

if command -v prlimit >/dev/null; then
    say "a booking past a file size limit"
    d=$(new_folder limit)
    start -C "$d" -e "AIRTICKET_LOG=$LOG" -- prlimit --fsize=4096 --
    to_age_prompt 3 "PAST THE" "SIZE LIMIT" 33
    press Enter
    wait_at 10 23 "Ticket not saved. Press any key to continue..." 20
    keys x
    quit_from_menu
    why="booking a ticket on $STORE: cannot store the record in PASS.DAT: File too large"
    expect_log "$why"
    expect_summary 1 "$why"
    echo "   told: $why"
fi

say "a flight file that cannot be read"
: >"$LOG"
d=$(new_folder unread)
rm "$d/TICKET.DAT"
mkdir "$d/TICKET.DAT"
start -C "$d" -e "AIRTICKET_LOG=$LOG"
wait_text "ENTER YOUR CHOICE"
no_flights_from_menu
quit_from_menu
why="reading the flights on $STORE: cannot read TICKET.DAT: Is a directory"
# The list, the list the reservation shows, the look at Sno 3.
expect_log "$why" "$why" "$why"
expect_summary 3 "$why"
echo "   the lists empty, the Sno refused; each read told: $why"

say "a log that is a link"
ln -s "$WORK/elsewhere.log" "$WORK/link.log"
start -e "AIRTICKET_LOG=$WORK/link.log"
expect_exit 2
[ "$(program_stderr)" = "airticket: cannot open the log $WORK/link.log (AIRTICKET_LOG): it is a symbolic link" ] ||
    fail "a link as the log: '$(program_stderr)'"
[ ! -e "$WORK/elsewhere.log" ] || fail "the log was made through the link"
echo "   refused, status 2, nothing made through it"

MNT=$WORK/disk
mkdir "$MNT"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=64k,mode=0755 airticket-full "$MNT" 2>/dev/null; then
    unmount() { mountpoint -q "$MNT" && { umount "$MNT" 2>/dev/null || umount -l "$MNT"; }; }
    at_exit unmount
    say "a booking and a cancellation on a full disk"
    : >"$LOG"
    mkdir "$MNT/data"
    cp "$WORK/template/TICKET.DAT" "$WORK/template/PASS.DAT" "$MNT/data/"
    cat /dev/zero >"$MNT/filler" 2>/dev/null || true
    start -C "$MNT/data" -e "AIRTICKET_LOG=$LOG"
    to_age_prompt 3 "FULL DISK" "NO ROOM" 33
    press Enter
    wait_at 10 23 "Ticket not saved. Press any key to continue..." 20
    keys x
    to_cancel_confirm 2
    keys y
    wait_text "Cancellation failed. Nothing was changed."
    keys x
    quit_from_menu
    # The booking's journal entry is written first: that is where it fails.
    booking="booking a ticket on $STORE: cannot write airticket.journal: No space left on device"
    cancel="cancelling a ticket on $STORE: cannot rewrite PASS.DAT: No space left on device"
    expect_log "$booking" "$cancel"
    expect_summary 2 "$cancel"
    echo "   both told with the system's reason"
else
    echo "   (a full disk needs root and a tmpfs mount: not tried here)"
fi
pass
