# A terminal smaller than 80x25 gets a notice naming its size instead of the
# screen, and keys are not taken meanwhile; once it is large enough the screen
# is drawn again, on every change of size.
source "$(dirname "$0")/lib.bash" "$@"

MENU_ROW9=$(e2e_compose 19 "│" 29 "AIR TICKET RESERVATION" 62 "│")
notice() { echo "This program needs a terminal of at least 80x25; this one is $1."; }
resize() {
    tm resize-window -t "$E2E_SESSION:main" -x "$1" -y "$2" || e2e_fail "resize-window failed"
}

e2e_start_program -y 24
e2e_wait_row 1 "$(notice 80x24)"
e2e_expect_blank 2 24

# A choice typed at the notice is not taken: 6 would end the program.
e2e_keys 6
resize 80 25
e2e_wait_row 9 "$MENU_ROW9"
e2e_expect_blank 1 5
e2e_expect_blank 21 25
e2e_expect_cursor 48 18
[ "$(tm display-message -p -t "$E2E_SESSION:main" '#{pane_dead}')" = 0 ] ||
    e2e_fail "the key typed at the notice ended the program"

# Too narrow at the menu: the notice again, then the menu as it was.
resize 79 25
e2e_wait_row 1 "$(notice 79x25)"
e2e_expect_blank 2 25
resize 80 25
e2e_wait_row 9 "$MENU_ROW9"
e2e_expect_cursor 48 18

# The same in the middle of a screen: the flight list comes back whole.
e2e_keys 4
FLIGHT1=$(e2e_compose 1 "│" 4 1 9 KL146 20 DELHI 34 MUMBAI 52 1500 67 1700 80 "│")
e2e_wait_row 7 "$FLIGHT1"
resize 80 20
e2e_wait_row 1 "$(notice 80x20)"
resize 80 25
e2e_wait_row 7 "$FLIGHT1"
e2e_expect_rows 23 "$(e2e_compose 1 "│" 2 "Press any key to continue..." 80 "│")"
e2e_expect_cursor 30 23

# A larger terminal shows the screen in its top-left 80x25 corner.
resize 100 30
e2e_wait_row 7 "$FLIGHT1"
e2e_expect_blank 26 30
e2e_keys x
e2e_wait_row 9 "$MENU_ROW9"
e2e_keys 6
e2e_expect_exit 0
e2e_note "ok"
