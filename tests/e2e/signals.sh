#!/usr/bin/env bash
# SIGTERM, SIGHUP and SIGINT (Ctrl-C on the terminal) at the menu and in the
# middle of a booking: the program ends with status 128 + signal, the
# terminal is as it was before (settings, cursor, keypad, a cleared screen),
# what runs on the terminal after it reads typed lines again, and the
# passenger file holds whole records only.  SIGQUIT (Ctrl-\ on the terminal)
# restores it as well before the core dump; a file size limit ends nothing; a
# terminal that goes away ends the program.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"

MENU_ROW9=$(compose 19 "│" 29 "AIR TICKET RESERVATION" 62 "│")
side() { compose 1 "│" "$@" 80 "│"; }

# go_to STAGE: from the menu to STAGE: menu, name (half a name typed), age
# (one digit typed) or ticket (the ticket shown, its record stored).
go_to() {
    local stage=$1
    wait_row 9 "$MENU_ROW9"
    [ "$stage" != menu ] || return 0
    keys 1
    wait_row 20 "$(side 3 "ENTER Sno. of the FLIGHT : ")"
    type_line 2
    wait_row 21 "$(side 3 "By which Class you want to travel : ")"
    keys e
    wait_row 25 "$(compose 5 "ENTER NAME OFTHE PASSENGER")"
    if [ "$stage" = name ]; then
        keys "HALF NA"
        wait_row 5 "$(compose 5 NAME 15 "HALF NA")"
        return
    fi
    type_line "SIG TEST"
    wait_row 25 "$(compose 5 "ENTER ADDRESS OF THE PASSENGER")"
    type_line "ROAD 1"
    wait_row 25 "$(compose 5 "ENTER SEX OF THE PASSENGER")"
    keys m
    wait_row 25 "$(compose 5 "ENTER AGE OF THE PASSENGER")"
    if [ "$stage" = age ]; then
        keys 3
        wait_row 8 "$(compose 5 AGE 9 : 15 3)"
        return
    fi
    type_line 30
    wait_row 19 "$(compose 15 "*" 45 "Total Fair: 1500" 66 "*")"
}

# run_case STAGE SIGNAL HOW RECORDS: SIGNAL (TERM, HUP, INT or QUIT) at
# STAGE, sent by kill or by keys (Ctrl-C, Ctrl-\); PASS.DAT then holds
# RECORDS records.
run_case() {
    local stage=$1 sig=$2 how=$3 records=$4 num
    num=$(kill -l "$sig")
    say "$sig by $how at $stage"
    start -s
    go_to "$stage"
    # Only ever the program this test started.
    [ "$(readlink "/proc/$PID/exe")" = "$BIN" ] || fail "pid $PID is not the program"
    if [ "$how" = kill ]; then
        kill -s "$sig" "$PID"
    elif [ "$sig" = QUIT ]; then
        press -H 1c
    else
        press C-c
    fi
    expect_exit $((128 + num))
    expect_settings_kept
    expect_no_stderr
    # The screen is cleared; the launcher's line follows at the top.
    wait_text "STATUS=$((128 + num))"
    [ "$(printf '%s\n' "$SCREEN" | grep -v '^$')" = "STATUS=$((128 + num))" ] ||
        fail "after SIG$sig at $stage the screen is not cleared"
    [ "$(pane cursor_flag keypad_cursor_flag keypad_flag)" = "1 0 0" ] ||
        fail "after SIG$sig at $stage cursor/keypad flags are $(pane cursor_flag keypad_cursor_flag keypad_flag), not 1 0 0"
    # Typed keys are echoed and a line is handed over on Enter again.
    type_line "typed after $sig"
    wait_text "GOT:typed after $sig"
    has_text "
typed after $sig
GOT:typed after $sig" || fail "the typed line was not echoed"

    local size=0
    [ ! -f "$DIR/PASS.DAT" ] || size=$(size_of "$DIR/PASS.DAT")
    [ $((size % 70)) = 0 ] || fail "PASS.DAT holds $size bytes, not whole records"
    [ "$size" = $((70 * records)) ] ||
        fail "PASS.DAT holds $((size / 70)) records after SIG$sig at $stage, expected $records"
}

run_case menu TERM kill 0
run_case menu HUP kill 0
run_case menu INT keys 0
run_case name TERM kill 0
run_case age INT keys 0
run_case ticket HUP kill 1
passenger 1 2 "SIG TEST" "ROAD 1" 30 M E >"$WORK/record"
expect_bytes "$DIR/PASS.DAT" "$WORK/record"
run_case ticket TERM kill 2
run_case ticket INT keys 3
# Ctrl-\ quits with a core dump, as SIGQUIT does, but the terminal is
# restored first.
run_case menu QUIT keys 3

# A file size limit that cuts the next record in two: no SIGXFSZ ends the
# program; the append fails, is taken back whole, the screen says so and the
# program goes on.
if command -v prlimit >/dev/null; then
    say "file size limit in the middle of a record"
    cp "$DIR/PASS.DAT" "$WORK/three"
    start -s
    go_to age
    prlimit --pid "$PID" --fsize=$((3 * 70 + 30)) || fail "prlimit failed"
    press Enter # the age "3" typed at the age stage
    wait_row 23 "$(compose 10 "Ticket not saved. Press any key to continue...")"
    expect_bytes "$DIR/PASS.DAT" "$WORK/three"
    press Space
    wait_row 9 "$MENU_ROW9"
    keys 6
    expect_exit 0
    expect_settings_kept
    expect_bytes "$DIR/PASS.DAT" "$WORK/three"
else
    say "prlimit is missing: no file size limit case"
fi

# The terminal goes away: the program ends by itself (it does not spin on a
# dead terminal) and leaves the folder to the next copy.
say "the terminal goes away"
start
wait_row 9 "$MENU_ROW9"
[ "$(readlink "/proc/$PID/exe")" = "$BIN" ] || fail "pid $PID is not the program"
hang_up
wait_dead
start
wait_row 9 "$MENU_ROW9"
keys 6
expect_exit 0
pass
