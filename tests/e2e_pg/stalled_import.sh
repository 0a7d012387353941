#!/usr/bin/env bash
# An import and a copy into the database whose program stalls while it
# sends its rows (stopped, as by SIGSTOP, a slow disk or a stalled pipe):
# the data is not held meanwhile, so that a booking on the screens goes
# through at once; let go on, the import is numbered after it and stored
# whole, and the copy finds the passenger booked meanwhile and copies
# nothing.  Run on PostgreSQL only (HARNESS_STORE=pg).
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
[ "${HARNESS_STORE:-}" = pg ] || fail "this script runs on PostgreSQL only (HARNESS_STORE=pg)"
STOP_ON_COPY=${HARNESS_STOP_ON_COPY:-}
[ -f "$STOP_ON_COPY" ] || fail "HARNESS_STOP_ON_COPY names no library that stops a client at its COPY"

STALLED=
let_go() {
    if [ -n "$STALLED" ]; then
        kill -CONT "$STALLED" 2>/dev/null || true
        kill "$STALLED" 2>/dev/null || true
    fi
}
at_exit let_go

# stalled WHAT ARGS...: airticket-records ARGS in the background, stopped
# as it begins to send its rows; the server waits for them.
stalled() {
    local what=$1
    shift
    # A program built with AddressSanitizer takes the library after its
    # runtime, which its check of the order would refuse.
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
        LD_PRELOAD=$STOP_ON_COPY "$HARNESS_RECORDS" "$@" >"$WORK/stalled.out" 2>"$WORK/stalled.err" &
    STALLED=$!
    local limit=$(($(now_ms) + 10000))
    until [[ $(ps -o stat= -p "$STALLED" 2>/dev/null) == T* ]]; do
        [ "$(now_ms)" -lt "$limit" ] || fail "$what did not stop at its rows: $(cat "$WORK/stalled.err")"
        sleep 0.01
    done
    [ "$(pg_sql "$PG_STORE" "SELECT count(*) FROM pg_stat_activity
        WHERE state = 'active' AND query LIKE 'COPY %'")" = 1 ] ||
        fail "$what stopped, but not while the server waited for its rows"
    say "$what stopped while it sends its rows"
}

# let_go_on WHAT STATUS: the stalled program let go on; it ends with STATUS.
let_go_on() {
    kill -CONT "$STALLED"
    local rc=0
    wait "$STALLED" || rc=$?
    STALLED=
    [ "$rc" -eq "$2" ] || fail "$1 ended with $rc, not $2: $(cat "$WORK/stalled.err")"
}

# book TNO NAME: a booking on flight 3 on the screens, told as ticket TNO.
book() {
    local t0
    t0=$(now_ms)
    to_age_prompt 3 "$2" "5 MG ROAD" 30
    press Enter
    wait_text "Ticket no. $1"
    say "booked ticket $1 in $(($(now_ms) - t0)) ms beside the stalled program"
    press Space
}

start
wait_text "ENTER YOUR CHOICE"

# A copy of a folder into the database (it has the flights, no passenger
# yet), stalled: a booking meanwhile, and the copy then copies nothing.
src=$WORK/src
mkdir -p "$src"
default_flights >"$src/TICKET.DAT"
passenger 1 1 "COPIED" "ELSEWHERE" 40 F X >"$src/PASS.DAT"
stalled "the copy" -C "$src" copy --to "$PG_STORE"
book 1 "DURING COPY"
let_go_on "the copy" 1
grep -q "already has passengers; nothing was copied" "$WORK/stalled.err" ||
    fail "the copy did not say why it copied nothing: $(cat "$WORK/stalled.err")"

# An import, stalled: a booking meanwhile, then the group after it.
printf 'sno,class,name,address,sex,age\n2,E,GROUP ONE,SCHOOL,F,12\n2,X,GROUP TWO,SCHOOL,M,45\n' \
    >"$WORK/group.csv"
stalled "the import" --store "$PG_STORE" import "$WORK/group.csv"
book 2 "DURING IMPORT"
let_go_on "the import" 0
[ "$(cat "$WORK/stalled.out")" = "$WORK/group.csv:2: ticket 3
$WORK/group.csv:3: ticket 4" ] || fail "the import's tickets: $(cat "$WORK/stalled.out")"

quit_from_menu
{
    passenger 1 3 "DURING COPY" "5 MG ROAD" 30 M E
    passenger 2 3 "DURING IMPORT" "5 MG ROAD" 30 M E
    passenger 3 2 "GROUP ONE" "SCHOOL" 12 F E
    passenger 4 2 "GROUP TWO" "SCHOOL" 45 M X
} >"$WORK/expected"
expect_bytes "$DIR/PASS.DAT" "$WORK/expected"
pass
