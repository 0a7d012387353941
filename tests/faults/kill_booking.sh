#!/usr/bin/env bash
# A booking on the real program, killed (SIGKILL, through strace) at each of
# its file calls in turn: PASS.DAT never holds a torn record; it holds the
# old records until the record is written and the new ones from then on, and
# what a kill leaves behind does not stop the next booking.
. "$(dirname "$0")/lib.bash"
need_strace
scenario booking

mkdir "$WORK/template"
default_flights >"$WORK/template/TICKET.DAT"

say "no PASS.DAT yet"
dry_run
kill_each write

say "PASS.DAT of three records and a trailing piece"
{
    passenger 1 3 "FIRST" "ADDRESS ONE" 30 M E
    passenger 2 5 "SECOND" "ADDRESS TWO" 41 F X
    passenger 3 3 "THIRD" "ADDRESS THREE" 52 M E
    # The piece is the start of the last record again, so that the scans
    # leave the same bytes behind whether it is there or has been cut.
    passenger 3 3 "THIRD" "ADDRESS THREE" 52 M E >"$WORK/last"
    head -c 30 "$WORK/last"
} >"$WORK/template/PASS.DAT"
dry_run
kill_each write
echo "PASS"
