#!/usr/bin/env bash
# A signal that arrives while a file operation runs is held off until the
# operation is done: strace holds the program for two seconds at one early
# file call of a booking (the open of PASS.DAT), a cancellation (the naming
# of the new passenger file, once it is whole) and a deletion of a flight's
# passengers (its rename onto PASS.DAT), and SIGTERM, Ctrl-C or SIGHUP comes
# meanwhile.  Were it taken at once, the operation would stop half-way.  The operation is finished
# whole (PASS.DAT holds the new records), and then the program ends with
# status 128 + the signal and the terminal put back.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
# shellcheck source=tests/lib/inject.bash
. "$HARNESS_LIB/inject.bash"
alternate_screen on
need_strace
deletion_template

# held CALL NUMBER: waits until strace holds the program at that call.
held() {
    local limit=$(($(now_ms) + 10000)) s
    while :; do
        s=$(cat "/proc/$PID/syscall" 2>/dev/null || true)
        [ "${s%% *}" = "$2" ] && grep -q '^State:.*t' "/proc/$PID/status" && return 0
        dead && fail "the program ended before it reached $1"
        [ "$(now_ms)" -lt "$limit" ] || fail "the program was not held at $1"
        sleep 0.02
    done
}

# during SCENARIO CALL N SIGNAL STATUS
during() {
    local sc=$1 call=$2 n=$3 sig=$4 want=$5 num d
    num=$(syscall_number "$call")
    if [ -z "$num" ] || [ ! -r /proc/self/syscall ]; then
        skip "the kernel does not tell which call a program is in"
    fi
    scenario "$sc"
    dry_run
    d=$(new_folder "$sc-$sig")
    start_in "$d"
    "${sc}_go"
    attach -e "inject=$call:delay_enter=2s:when=$n"
    "${sc}_act"
    held "$call" "$num"
    case $sig in
    INT) press C-c ;;
    *) kill -s "$sig" "$PID" ;;
    esac
    wait_dead 20
    stop_strace
    expect_status "$want" "$sig during $sc's $call"
    expect_restored
    holds "$d/PASS.DAT" "$WORK/new" || fail "$sig during $sc's $call: the operation was not finished whole"
    [ ! -e "$d/PASS.DAT.new" ] || fail "$sig during $sc's $call: PASS.DAT.new was left behind"
    echo "   $sig during $sc's $call: done whole, then status $STATUS"
}

during booking openat 1 TERM 143
during cancel linkat 1 INT 130
during delete renameat 1 HUP 129
pass
