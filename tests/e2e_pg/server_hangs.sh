#!/usr/bin/env bash
# A database server that hangs (its processes stopped, as a machine that
# freezes) while an operator books, cancels and deletes: each screen gives
# its failure message within a few seconds instead of waiting on, nothing
# is stored half, and once the server answers again the next operation
# connects by itself and goes through.  Run on PostgreSQL only
# (HARNESS_STORE=pg).
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
[ "${HARNESS_STORE:-}" = pg ] || fail "this script runs on PostgreSQL only (HARNESS_STORE=pg)"

resume() { pg_pause CONT; }
at_exit resume

# hung WHAT TEXT: with the server stopped, TEXT comes within the bound.
hung() {
    local t0
    t0=$(now_ms)
    wait_text "$2" 20
    local waited=$(($(now_ms) - t0))
    [ "$waited" -lt 15000 ] || fail "$1: the failure took $waited ms"
    say "$1 on a hung server: told in $waited ms"
}

start
to_age_prompt 3 "RAVI KUMAR" "12 PARK STREET" 34
press Enter
wait_text "Ticket no. 1"
press Space

# A booking while the server hangs.
to_age_prompt 3 "ASHA" "5 MG ROAD" 7
pg_pause STOP
press Enter
hung "a booking" "Ticket not saved. Press any key to continue..."
pg_pause CONT
press Space

# A cancellation while it hangs.
to_cancel_confirm 1
pg_pause STOP
keys y
hung "a cancellation" "Cancellation failed. Nothing was changed."
pg_pause CONT
press Space

# A deletion of a flight's passengers while it hangs.
to_delete_prompt 3
pg_pause STOP
press Enter
hung "a deletion" "Records not deleted. Press any key to continue..."
pg_pause CONT
keys x
wait_text "EDIT PASSANGER RECORD"
press Escape

# The server back: the same booking goes through on a new connection, and
# the one ticket booked before is still there, alone with it.
to_age_prompt 3 "ASHA" "5 MG ROAD" 7
press Enter
wait_text "Ticket no. 2"
press Space
quit_from_menu
{
    passenger 1 3 "RAVI KUMAR" "12 PARK STREET" 34 M E
    passenger 2 3 "ASHA" "5 MG ROAD" 7 M E
} >"$WORK/expected"
expect_bytes "$DIR/PASS.DAT" "$WORK/expected"
pass
