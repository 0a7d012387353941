# shellcheck shell=bash
# The harness of the scripts that run airticket and airticket-records as
# commands, without a terminal (tests/records/*.sh; harness.bash drives the
# screens in tmux): a command's status and output checked, every failure
# counted and told.  Sourced, never run by itself.
#
#   source "$(dirname "$0")/../lib/commands.bash" "$@"   # $1: airticket, $2: airticket-records
#
# After sourcing: $AIRTICKET and $RECORDS (absolute), $T (a scratch folder,
# removed at exit), $FIXTURE (the fixture folder of the source tree).
set -u
set -o pipefail

if [ $# -lt 2 ] || [ ! -x "$1" ] || [ ! -x "$2" ]; then
    echo "usage: $0 path/to/airticket path/to/airticket-records" >&2
    exit 2
fi
# shellcheck disable=SC2034 # the scripts that source this use them
AIRTICKET=$(readlink -f "$1")
# shellcheck disable=SC2034
RECORDS=$(readlink -f "$2")
FIXTURE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../records/fixture" && pwd)
T=$(mktemp -d "${TMPDIR:-/tmp}/airticket-records-$(basename "$0" .sh).XXXXXX")
trap 'rm -rf "$T"' EXIT
export LANG=C.UTF-8
unset LC_ALL

FAILURES=0
fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

# run [-i INPUT] CMD...: runs CMD with standard input from INPUT (else
# nothing) and no terminal; sets $out, $err and $rc.
run() {
    local input=/dev/null
    if [ "$1" = -i ]; then
        input=$2
        shift 2
    fi
    "$@" <"$input" >"$T/.out" 2>"$T/.err"
    rc=$?
    # shellcheck disable=SC2034 # read by the callers
    out=$(cat "$T/.out")
    err=$(cat "$T/.err")
}

# expect WHAT STATUS: the last run ended with STATUS.
expect_rc() {
    [ "$rc" -eq "$2" ] || fail "$1: exit status $rc, expected $2 (stderr: $err)"
}
# expect_eq WHAT GOT WANTED
expect_eq() {
    [ "$2" = "$3" ] || fail "$1: got
---
$2
---
expected
---
$3
---"
}

# closed_pipe CMD...: runs CMD with its standard output a pipe whose reader
# has gone (as `CMD | head -0` once head has ended) and the default action
# of SIGPIPE; returns its status (128 + the signal when one ended it).
closed_pipe() {
    python3 -c '
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
p = subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=w, restore_signals=True)
sys.exit(p.returncode if p.returncode >= 0 else 128 - p.returncode)' "$@"
}

# A folder with the hand-made fixture records.
fixture_folder() {
    local dir=$1
    mkdir -p "$dir"
    bash "$FIXTURE/make.sh" "$dir" || { echo "FAIL: the fixture could not be made" >&2; exit 1; }
}

# whole_fixture_folder DIR: the same without the piece of a record at the
# end of PASS.DAT, as any store holds it (a database keeps whole records).
whole_fixture_folder() {
    fixture_folder "$1"
    truncate -s $(($(stat -c %s "$1/PASS.DAT") / 70 * 70)) "$1/PASS.DAT"
}

finish() {
    if [ "$FAILURES" -gt 0 ]; then
        echo "$FAILURES check(s) failed" >&2
        exit 1
    fi
    echo "ok"
}
