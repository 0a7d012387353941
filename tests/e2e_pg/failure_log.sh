#!/usr/bin/env bash
# The reasons behind the screens' short messages, on PostgreSQL: with
# AIRTICKET_LOG naming a file, each operation that failed is one line there
# (the time in UTC, the operation, the database as shown, the server's
# reason, never the password) and, as the program ends, standard error
# says how many failed and why the last one did.  A role that may only
# read books, cancels and deletes (each screen keeps its message; the
# reason is "permission denied"); with the server down the flight list is
# empty and Sno 3 is refused, and each failed read is told.  Run on
# PostgreSQL only (HARNESS_STORE=pg).
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
[ "${HARNESS_STORE:-}" = pg ] || fail "this script runs on PostgreSQL only (HARNESS_STORE=pg)"

LOG=$WORK/airticket.log
SECRET=s3cretpw
STAMP='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z'

# expect_told OPERATION PATTERN...: the log holds one line per pair, in
# order: the time, then "OPERATION on <the database>: <reason>", the reason
# matching PATTERN (an extended regular expression).
expect_told() {
    local got=() i=0
    mapfile -t got <"$LOG"
    [ ${#got[@]} -eq $(($# / 2)) ] || fail "the log has ${#got[@]} lines, not $(($# / 2)):"$'\n'"$(cat "$LOG")"
    while [ $# -gt 0 ]; do
        [[ ${got[$i]} =~ ^$STAMP\ $1\ on\ .*\*\*\*.*:\ .*$2 ]] ||
            fail "log line $((i + 1)) is '${got[$i]}', not '<time> $1 on <the database>: $2'"
        i=$((i + 1))
        shift 2
    done
}

# expect_summary COUNT LAST: standard error says COUNT operations failed,
# the last one as the last line of the log tells it.
expect_summary() {
    local last
    last=$(tail -1 "$LOG" | cut -d' ' -f2-)
    local want="airticket: $1 operations failed, told in $LOG; the last: $last"
    [ "$(program_stderr)" = "$want" ] || fail "standard error is '$(program_stderr)', not '$want'"
}

no_password() {
    ! grep -qF "$SECRET" "$LOG" "$WORK/$WIN.stderr" || fail "the password was shown"
}

default_flights >"$DIR/TICKET.DAT"
passenger 1 3 "RAVI KUMAR" "12 PARK STREET" 34 M E >"$DIR/PASS.DAT"
pg_files_in "$DIR"
DB=${PG_STORE##*dbname=}
pg_sql "$PG_STORE" "CREATE ROLE reader LOGIN PASSWORD '$SECRET';
    GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader" >/dev/null

say "a role that may only read"
PROGRAM_ARGS=(--store "postgresql://reader:$SECRET@/$DB?host=$PG_DIR")
start -e "AIRTICKET_LOG=$LOG"
to_age_prompt 3 "ASHA" "5 MG ROAD" 7
press Enter
wait_at 10 23 "Ticket not saved. Press any key to continue..."
press Space
to_cancel_confirm 1
keys y
wait_text "Cancellation failed. Nothing was changed."
press Space
to_delete_prompt 3
press Enter
wait_text "Records not deleted. Press any key to continue..."
keys x
wait_text "EDIT PASSANGER RECORD"
press Escape
quit_from_menu
denied="permission denied for table passengers"
expect_told "booking a ticket" "$denied" "cancelling a ticket" "$denied" \
    "deleting the passengers of a flight" "$denied"
expect_summary 3
no_password
echo "   each of the three told: $denied; no password"

say "the server down, as the same role"
: >"$LOG"
start -e "AIRTICKET_LOG=$LOG"
wait_text "ENTER YOUR CHOICE"
pg_stop
no_flights_from_menu
pg_run
quit_from_menu
# The first finds the connection it had broken, the next cannot make one.
unreached="(broke reading the flights|cannot reach the database)"
# The list; in the reservation its list, the number of the ticket and the
# look at Sno 3.
expect_told "reading the flights" "$unreached" "reading the flights" "$unreached" \
    "numbering a ticket" "$unreached" "reading the flights" "$unreached"
expect_summary 4
no_password
echo "   the list empty, the Sno refused, each read told; no password"
pass
