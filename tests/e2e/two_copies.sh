#!/usr/bin/env bash
# Two copies in one folder: the second says on standard error that another
# copy runs here and ends with status 1, before it touches the terminal or
# any file; the first goes on.  Once the first has ended a copy starts again.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"

MENU_ROW9=$(compose 19 "│" 29 "AIR TICKET RESERVATION" 62 "│")
passenger 1 2 "ANIL" "1 RING ROAD" 40 M E >"$DIR/PASS.DAT"

start -w first
FIRST=$PID
wait_row 9 "$MENU_ROW9"

# The flight file is taken away meanwhile: a second copy that went on would
# make a new one.
mv "$DIR/TICKET.DAT" "$WORK/TICKET.DAT"
before=$(folder_state "$DIR")

start -w second -s
expect_exit 1
[ "$(program_stderr)" = "airticket: another copy is running in this folder" ] ||
    fail "the second copy wrote to standard error: $(program_stderr)"
[ "$(program_stderr | wc -l)" = 1 ] || fail "the second copy's message is not one line"
# It never took the terminal: the launcher's line is all there is, and the
# terminal settings are as they were.
wait_row 1 "STATUS=1"
expect_blank 2 25
expect_settings_kept
[ "$(folder_state "$DIR")" = "$before" ] ||
    fail "the second copy changed the folder:
before: $before
after:  $(folder_state "$DIR")"

# The first still answers keys.
mv "$WORK/TICKET.DAT" "$DIR/TICKET.DAT"
use_window first
expect_alive "$FIRST"
keys 4
wait_row 7 "$(compose 1 "│" 4 1 9 KL146 20 DELHI 34 MUMBAI 52 1500 67 1700 80 "│")"
keys x
wait_row 9 "$MENU_ROW9"
keys 6
expect_exit 0

# The lock went with the first copy.
start -w third
wait_row 9 "$MENU_ROW9"
press Escape
expect_exit 0
expect_no_stderr
pass
