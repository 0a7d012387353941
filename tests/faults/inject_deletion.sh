#!/usr/bin/env bash
# A cancellation and a deletion of a flight's passengers on the real program
# while strace makes each of their file calls fail in turn (opens, reads and
# writes of PASS.DAT, temp.dat and PASS.DAT.new, their syncs and closes, the
# rename, the folder's sync).  Until the rename the screen says
# "Cancellation failed. Nothing was changed." or "Records not deleted." and
# PASS.DAT keeps exactly its old records; once the new file is in place the
# change is told as done.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
# shellcheck source=tests/lib/inject.bash
. "$HARNESS_LIB/inject.bash"
need_strace
deletion_template

scenario cancel
dry_run
inject_each

scenario delete
dry_run
inject_each
pass
