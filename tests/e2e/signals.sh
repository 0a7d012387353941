# SIGTERM, SIGHUP and SIGINT (Ctrl-C on the terminal) at the menu and in the
# middle of a booking: the program ends with status 128 + signal, the
# terminal is as it was before (settings, cursor, keypad, a cleared screen),
# the shell behind it reads typed lines again, and the passenger file holds
# whole records only.  SIGQUIT (Ctrl-\ on the terminal) restores it as well
# before the core dump; a file size limit ends nothing; a terminal that goes
# away ends the program.
source "$(dirname "$0")/lib.bash" "$@"

MENU_ROW9=$(e2e_compose 19 "│" 29 "AIR TICKET RESERVATION" 62 "│")
side() { e2e_compose 1 "│" "$@" 80 "│"; }

# Brings window WIN from the menu to STAGE: menu, name (half a name typed),
# age (one digit typed) or ticket (the ticket shown, its record stored).
go_to() {
    local win=$1 stage=$2
    e2e_wait_row -w "$win" 9 "$MENU_ROW9"
    [ "$stage" = menu ] && return
    e2e_keys -w "$win" 1
    e2e_wait_row -w "$win" 20 "$(side 3 "ENTER Sno. of the FLIGHT : ")"
    e2e_line -w "$win" 2
    e2e_wait_row -w "$win" 21 "$(side 3 "By which Class you want to travel : ")"
    e2e_keys -w "$win" e
    e2e_wait_row -w "$win" 25 "$(e2e_compose 5 "ENTER NAME OFTHE PASSENGER")"
    if [ "$stage" = name ]; then
        e2e_type -w "$win" "HALF NA"
        e2e_wait_row -w "$win" 5 "$(e2e_compose 5 NAME 15 "HALF NA")"
        return
    fi
    e2e_line -w "$win" "SIG TEST"
    e2e_wait_row -w "$win" 25 "$(e2e_compose 5 "ENTER ADDRESS OF THE PASSENGER")"
    e2e_line -w "$win" "ROAD 1"
    e2e_wait_row -w "$win" 25 "$(e2e_compose 5 "ENTER SEX OF THE PASSENGER")"
    e2e_keys -w "$win" m
    e2e_wait_row -w "$win" 25 "$(e2e_compose 5 "ENTER AGE OF THE PASSENGER")"
    if [ "$stage" = age ]; then
        e2e_type -w "$win" 3
        e2e_wait_row -w "$win" 8 "$(e2e_compose 5 AGE 9 : 15 3)"
        return
    fi
    e2e_line -w "$win" 30
    e2e_wait_row -w "$win" 19 "$(e2e_compose 15 "*" 45 "Total Fair: 1500" 66 "*")"
}

# One case: STAGE, SIGNAL (TERM, HUP or INT), HOW (kill, or keys for Ctrl-C)
# and the number of records PASS.DAT holds afterwards.
n=0
run_case() {
    local stage=$1 sig=$2 how=$3 records=$4
    local win=w$((n += 1)) num
    num=$(kill -l "$sig")
    e2e_note "$sig by $how at $stage"
    e2e_start_program -w "$win" -s
    go_to "$win" "$stage"
    # Only ever the program this test started.
    [ "$(readlink "/proc/$PID/exe")" = "$BIN" ] || e2e_fail "pid $PID is not the program"
    if [ "$how" = kill ]; then
        kill -s "$sig" "$PID"
    elif [ "$sig" = QUIT ]; then
        e2e_keys -w "$win" -H 1c
    else
        e2e_keys -w "$win" C-c
    fi
    e2e_expect_exit -w "$win" $((128 + num))
    cmp -s "$T/$win.stty.before" "$T/$win.stty.after" || e2e_fail "after SIG$sig at $stage the \
terminal settings differ: $(cat "$T/$win.stty.before") / $(cat "$T/$win.stty.after")"
    [ -s "$T/$win.stderr" ] && e2e_fail "the program wrote: $(cat "$T/$win.stderr")"
    # The screen is cleared; the shell's line follows at the bottom.
    e2e_wait_text -w "$win" "STATUS=$((128 + num))"
    [ "$(printf '%s\n' "$E2E_LAST" | grep -v '^$')" = "STATUS=$((128 + num))" ] ||
        e2e_fail "after SIG$sig at $stage the screen is not cleared"
    local flags
    flags=$(tm display-message -p -t "$E2E_SESSION:$win" '#{cursor_flag}#{keypad_cursor_flag}#{keypad_flag}')
    [ "$flags" = 100 ] || e2e_fail "after SIG$sig at $stage cursor/keypad flags are $flags, not 100"
    # Typed keys are echoed and a line is handed over on Enter again.
    e2e_line -w "$win" "typed after $sig"
    e2e_wait_text -w "$win" "GOT:typed after $sig"
    e2e_has_text "
typed after $sig
GOT:typed after $sig" || e2e_fail "the typed line was not echoed"

    local size=0
    [ -f "$RUN/PASS.DAT" ] && size=$(stat -c %s "$RUN/PASS.DAT")
    [ $((size % 70)) = 0 ] || e2e_fail "PASS.DAT holds $size bytes, not whole records"
    [ "$size" = $((70 * records)) ] ||
        e2e_fail "PASS.DAT holds $((size / 70)) records after SIG$sig at $stage, expected $records"
}

run_case menu TERM kill 0
run_case menu HUP kill 0
run_case menu INT keys 0
run_case name TERM kill 0
run_case age INT keys 0
run_case ticket HUP kill 1
e2e_passenger E "SIG TEST" "ROAD 1" M 2 30 1 >"$T/record"
e2e_expect_bytes "$RUN/PASS.DAT" "$T/record"
run_case ticket TERM kill 2
run_case ticket INT keys 3
# Ctrl-\ quits with a core dump, as SIGQUIT does, but the terminal is
# restored first.
run_case menu QUIT keys 3

# A file size limit that cuts the next record in two: no SIGXFSZ ends the
# program; the append fails, is taken back whole, the screen says so and the
# program goes on.
if command -v prlimit >/dev/null; then
    e2e_note "file size limit in the middle of a record"
    cp "$RUN/PASS.DAT" "$T/three"
    e2e_start_program -w limit -s
    go_to limit age
    prlimit --pid "$PID" --fsize=$((3 * 70 + 30)) || e2e_fail "prlimit failed"
    e2e_keys -w limit Enter # the age "3" typed at the age stage
    e2e_wait_row -w limit 23 "$(e2e_compose 10 "Ticket not saved. Press any key to continue...")"
    e2e_expect_bytes "$RUN/PASS.DAT" "$T/three"
    e2e_keys -w limit Space
    e2e_wait_row -w limit 9 "$MENU_ROW9"
    e2e_keys -w limit 6
    e2e_expect_exit -w limit 0
    cmp -s "$T/limit.stty.before" "$T/limit.stty.after" || e2e_fail "terminal settings differ"
    e2e_expect_bytes "$RUN/PASS.DAT" "$T/three"
else
    e2e_note "prlimit is missing: no file size limit case"
fi

# The terminal goes away: the program ends by itself (it does not spin on a
# dead terminal) and leaves the folder to the next copy.
e2e_start_program -w gone
e2e_wait_row -w gone 9 "$MENU_ROW9"
[ "$(readlink "/proc/$PID/exe")" = "$BIN" ] || e2e_fail "pid $PID is not the program"
tm kill-window -t "$E2E_SESSION:gone"
deadline=$((SECONDS + E2E_TIMEOUT))
while [ -e "/proc/$PID" ] && [ "$(awk '{ print $3 }' "/proc/$PID/stat" 2>/dev/null)" != Z ]; do
    [ $SECONDS -ge $deadline ] && e2e_fail "the program still runs after its terminal went away"
    sleep 0.05
done
e2e_start_program -w after
e2e_wait_row -w after 9 "$MENU_ROW9"
e2e_keys -w after 6
e2e_expect_exit -w after 0
e2e_note "ok"
