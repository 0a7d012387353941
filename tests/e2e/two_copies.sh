#!/usr/bin/env bash
# Two copies in one folder: both start and both work; what one stores the
# other sees on the next screen it draws.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"

MENU_ROW9=$(compose 19 "│" 29 "AIR TICKET RESERVATION" 62 "│")
passenger 1 2 "ANIL" "1 RING ROAD" 40 M E >"$DIR/PASS.DAT"

start -w first
FIRST=$PID
wait_row 9 "$MENU_ROW9"

start -w second
wait_row 9 "$MENU_ROW9"
expect_alive "$FIRST"

# The first still answers keys.
use_window first
keys 4
wait_row 7 "$(compose 1 "│" 4 1 9 KL146 20 DELHI 34 MUMBAI 52 1500 67 1700 80 "│")"
keys x
wait_row 9 "$MENU_ROW9"
keys 6
expect_exit 0

use_window second
press Escape
expect_exit 0
expect_no_stderr
pass
