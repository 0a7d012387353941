#!/usr/bin/env bash
# A booking on the real program, killed (SIGKILL, through strace) at each of
# its file calls in turn: PASS.DAT never holds a torn record; it holds the
# old records until the record is written and the new ones from then on, and
# what a kill leaves behind does not stop the next booking.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
# shellcheck source=tests/lib/inject.bash
. "$HARNESS_LIB/inject.bash"
need_strace
scenario booking

mkdir "$WORK/template"
default_flights >"$WORK/template/TICKET.DAT"

say "no PASS.DAT yet"
dry_run
kill_each write

say "PASS.DAT of three records and a trailing piece"
three_records_and_a_piece >"$WORK/template/PASS.DAT"
dry_run
kill_each write
pass
