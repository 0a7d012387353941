#!/usr/bin/env bash
# A terminal smaller than 80x25 gets a notice naming its size instead of the
# screen, and keys are not taken meanwhile; once it is large enough the screen
# is drawn again, on every change of size.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"

MENU_ROW9=$(compose 19 "│" 29 "AIR TICKET RESERVATION" 62 "│")
notice() { echo "This program needs a terminal of at least 80x25; this one is $1."; }

start -y 24
wait_row 1 "$(notice 80x24)"
expect_blank 2 24

# A choice typed at the notice is not taken: 6 would end the program.
keys 6
resize 80 25
wait_row 9 "$MENU_ROW9"
expect_blank 1 5
expect_blank 21 25
expect_cursor 48 18
expect_alive "$PID"
! dead || fail "the key typed at the notice ended the program"

# Too narrow at the menu: the notice again, then the menu as it was.
resize 79 25
wait_row 1 "$(notice 79x25)"
expect_blank 2 25
resize 80 25
wait_row 9 "$MENU_ROW9"
expect_cursor 48 18

# The same in the middle of a screen: the flight list comes back whole.
keys 4
FLIGHT1=$(compose 1 "│" 4 1 9 KL146 20 DELHI 34 MUMBAI 52 1500 67 1700 80 "│")
wait_row 7 "$FLIGHT1"
resize 80 20
wait_row 1 "$(notice 80x20)"
resize 80 25
wait_row 7 "$FLIGHT1"
expect_rows 23 "$(compose 1 "│" 2 "Press any key to continue..." 80 "│")"
expect_cursor 30 23

# A larger terminal shows the screen in its top-left 80x25 corner.
resize 100 30
wait_row 7 "$FLIGHT1"
expect_blank 26 30
keys x
wait_row 9 "$MENU_ROW9"
keys 6
expect_exit 0
pass
