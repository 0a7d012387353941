# Two copies in one folder: both start and both work; what one stores the
# other sees on the next screen it draws.
source "$(dirname "$0")/lib.bash" "$@"

MENU_ROW9=$(e2e_compose 19 "│" 29 "AIR TICKET RESERVATION" 62 "│")
e2e_passenger E "ANIL" "1 RING ROAD" M 2 40 1 >"$RUN/PASS.DAT"

e2e_start_program
FIRST=$PID
e2e_wait_row 9 "$MENU_ROW9"

e2e_start_program -w second
e2e_wait_row -w second 9 "$MENU_ROW9"
e2e_expect_alive "$FIRST"

# The first still answers keys.
e2e_keys 4
e2e_wait_row 7 "$(e2e_compose 1 "│" 4 1 9 KL146 20 DELHI 34 MUMBAI 52 1500 67 1700 80 "│")"
e2e_keys x
e2e_wait_row 9 "$MENU_ROW9"
e2e_keys 6
e2e_expect_exit 0

e2e_keys -w second Escape
e2e_expect_exit -w second 0
[ -s "$T/second.stderr" ] && e2e_fail "the second copy wrote: $(cat "$T/second.stderr")"
e2e_note "ok"
