#!/usr/bin/env bash
# A booking on the real program while strace makes each of its file calls
# fail in turn (the open, the size check, the cut of a trailing piece, the
# seek, the write, the sync, the close, the folder's sync of a new file): the
# ticket box says "Ticket not saved" every time, and PASS.DAT keeps exactly
# the records it had.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
# shellcheck source=tests/lib/inject.bash
. "$HARNESS_LIB/inject.bash"
need_strace
scenario booking

mkdir "$WORK/template"
default_flights >"$WORK/template/TICKET.DAT"

say "no PASS.DAT yet: the append creates it"
dry_run
inject_each

say "PASS.DAT of three records and a trailing piece: the append cuts the piece first"
three_records_and_a_piece >"$WORK/template/PASS.DAT"
dry_run
inject_each
pass
