# Two copies in one folder: the second says on standard error that another
# copy runs here and ends with status 1, before it touches the terminal or
# any file; the first goes on.  Once the first has ended a copy starts again.
source "$(dirname "$0")/lib.bash" "$@"

MENU_ROW9=$(e2e_compose 19 "│" 29 "AIR TICKET RESERVATION" 62 "│")
e2e_passenger E "ANIL" "1 RING ROAD" M 2 40 1 >"$RUN/PASS.DAT"

e2e_start_program
FIRST=$PID
e2e_wait_row 9 "$MENU_ROW9"

# The flight file is taken away meanwhile: a second copy that went on would
# make a new one.
mv "$RUN/TICKET.DAT" "$T/TICKET.DAT"
before=$(e2e_folder_state "$RUN")

e2e_start_program -w second -s
e2e_expect_exit -w second 1
[ "$(cat "$T/second.stderr")" = "airticket: another copy is running in this folder" ] ||
    e2e_fail "the second copy wrote to standard error: $(cat "$T/second.stderr")"
[ "$(wc -l <"$T/second.stderr")" = 1 ] || e2e_fail "the second copy's message is not one line"
# It never took the terminal: the shell's line is all there is, and the
# terminal settings are as they were.
e2e_expect_rows 1 "STATUS=1"
e2e_expect_blank 2 24
cmp -s "$T/second.stty.before" "$T/second.stty.after" ||
    e2e_fail "the second copy changed the terminal settings"
[ "$(e2e_folder_state "$RUN")" = "$before" ] ||
    e2e_fail "the second copy changed the folder:
before: $before
after:  $(e2e_folder_state "$RUN")"

# The first still answers keys.
mv "$T/TICKET.DAT" "$RUN/TICKET.DAT"
e2e_expect_alive "$FIRST"
e2e_keys 4
e2e_wait_row 7 "$(e2e_compose 1 "│" 4 1 9 KL146 20 DELHI 34 MUMBAI 52 1500 67 1700 80 "│")"
e2e_keys x
e2e_wait_row 9 "$MENU_ROW9"
e2e_keys 6
e2e_expect_exit 0

# The lock went with the first copy.
e2e_start_program -w third
e2e_wait_row -w third 9 "$MENU_ROW9"
e2e_keys -w third Escape
e2e_expect_exit -w third 0
[ -s "$T/third.stderr" ] && e2e_fail "the third copy wrote: $(cat "$T/third.stderr")"
e2e_note "ok"
