#!/usr/bin/env bash
# A cancellation and a deletion of a flight's passengers on the real program,
# killed (SIGKILL, through strace) at each of their file calls in turn:
# PASS.DAT is never torn, holds its old records until the new file is renamed
# into place and the new records from then on, and the scratch files a kill
# leaves behind do not stop the next deletion.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
# shellcheck source=tests/lib/inject.bash
. "$HARNESS_LIB/inject.bash"
need_strace
deletion_template

scenario cancel
dry_run
kill_each rename

scenario delete
dry_run
kill_each rename
pass
