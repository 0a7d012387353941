# shellcheck shell=bash
# Faults injected into the real program with strace, for the fault scripts;
# sourced after harness.bash:
#
#   # shellcheck source=tests/lib/inject.bash
#   . "$HARNESS_LIB/inject.bash"
#   need_strace
#   scenario booking      # or cancel, delete
#   dry_run               # every file call of the operation, without faults
#   inject_each           # each of them fails in turn
#   kill_each write       # the program is killed at each of them in turn
#
# or the same for a booking on both kinds of passenger file, or for both
# deletions: booking_rounds inject_each, deletion_rounds kill_each rename.
#
# The scenarios start each run in a copy of $WORK/template (new_folder).

STRACE_PID=
at_exit stop_strace

# start_in FOLDER [PREFIX...]: a new run of the program in FOLDER, strace
# let go of the last one first.
start_in() {
    stop_strace
    local d=$1
    shift
    start -C "$d" -- "$@"
}
strace_tail() {
    if [ -s "$WORK/strace.err" ]; then
        echo "---- strace ----"
        tail -5 "$WORK/strace.err"
    fi
}
on_fail strace_tail

# ---- strace -----------------------------------------------------------------

need_strace() {
    command -v strace >/dev/null || skip "strace is not installed"
    strace -f -o /dev/null true 2>/dev/null ||
        skip "strace cannot trace a process here (ptrace refused: $(strace -o /dev/null true 2>&1 | head -1))"
    local probe
    probe=$(strace -o /dev/null -e inject=getpid:error=EPERM:when=1 true 2>&1) ||
        skip "this strace cannot inject faults ($probe)"
}

# The data files, by name and by full path, for strace's -P.
data_paths() {
    local f
    for f in PASS.DAT temp.dat PASS.DAT.new; do
        printf -- '-P\n%s\n-P\n%s\n' "$f" "$DIR/$f"
    done
    printf -- '-P\n.\n-P\n%s\n' "$DIR"
}

# attach STRACE-OPTIONS...: strace attached to the program, following only
# the calls on the data files, written to $WORK/trace.
attach() {
    local paths
    mapfile -t paths < <(data_paths)
    : >"$WORK/strace.err"
    # strace takes "." as its own folder: it runs in the program's.
    (cd "$DIR" && exec strace -p "$PID" -y -o "$WORK/trace" "${paths[@]}" "$@") 2>"$WORK/strace.err" &
    STRACE_PID=$!
    local limit=$(($(now_ms) + 10000))
    until grep -q "attached" "$WORK/strace.err"; do
        if ! kill -0 "$STRACE_PID" 2>/dev/null; then
            grep -q "Operation not permitted" "$WORK/strace.err" &&
                skip "strace may not attach to a running program here ($(grep -m1 "Operation not permitted" "$WORK/strace.err"); yama ptrace_scope $(cat /proc/sys/kernel/yama/ptrace_scope 2>/dev/null || echo unknown))"
            fail "strace did not attach: $(cat "$WORK/strace.err")"
        fi
        [ "$(now_ms)" -lt "$limit" ] || fail "strace did not attach in time"
        sleep 0.02
    done
}

# Detaches strace (it lets go of a live program on SIGINT) and waits for it.
stop_strace() {
    [ -n "$STRACE_PID" ] || return 0
    kill -INT "$STRACE_PID" 2>/dev/null || true
    local limit=$(($(now_ms) + 5000))
    while kill -0 "$STRACE_PID" 2>/dev/null; do
        if [ "$(now_ms)" -ge "$limit" ]; then
            kill -KILL "$STRACE_PID" 2>/dev/null || true
            break
        fi
        sleep 0.02
    done
    wait "$STRACE_PID" 2>/dev/null || true
    STRACE_PID=
}

# The calls of the trace, one a line: "NAME N KIND LINE".  N counts the calls
# of that name from 1, as strace's when= counts them; KIND tells what the call
# works on: w a file opened for writing, r one opened for reading, d the
# folder, l the folder once it holds the data lock, c the rename onto PASS.DAT, - anything
# else.
calls_of_trace() {
    awk 'match($0, /^[a-z_0-9]+\(/) {
             name = substr($0, 1, RLENGTH - 1)
             kind = "-"
             if (match($0, /^[a-z_0-9]+\([0-9]+</)) {
                 fd = substr($0, length(name) + 2, RLENGTH - length(name) - 2)
                 if (fd in mode) kind = mode[fd]
             }
             if (name == "openat") {
                 kind = ($0 ~ /O_DIRECTORY/) ? "d" : ($0 ~ /O_WRONLY|O_RDWR/) ? "w" : "r"
                 if (match($0, /= [0-9]+</)) mode[substr($0, RSTART + 2, RLENGTH - 3)] = kind
             }
             # The commit: the rename onto PASS.DAT (the rename of the copy onto
             # temp.dat comes before it and commits nothing).
             if ((name == "rename" || name == "renameat" || name == "renameat2") &&
                 $0 ~ /"PASS\.DAT"\)/) kind = "c"
             if (name == "flock") mode[fd] = "l"
             print name, ++seen[name], kind, $0
         }' "$WORK/trace"
}

# An error that the call could meet for real.
error_for() {
    case $1 in
    openat) echo EACCES ;;
    write) echo ENOSPC ;;
    rename | renameat | renameat2) echo EXDEV ;;
    linkat) echo ENOSPC ;;
    *) echo EIO ;;
    esac
}

# ---- the three operations that change PASS.DAT --------------------------------
#
# A scenario is four functions:
#   go       brings the program to the moment before the operation
#   act      presses the key that starts it
#   outcome  waits for its end and prints "ok" or "failed" as the screen says
#   leave    from the outcome back to the main menu
# Every file call of the operation is seen in a run without faults (dry_run);
# the others fail or kill each of those calls in turn.

scenario() { SCENARIO=$1; }

booking_go() { to_age_prompt 3 "NEW PASSENGER" "NEW ADDRESS" 44; }
booking_act() { press Enter; }
booking_outcome() {
    wait_text "Total Fair: " 20
    settle 20
    local msg="Ticket not saved. Press any key to continue..."
    if [ "$(text_at 10 23 ${#msg})" = "$msg" ]; then
        echo failed
    elif [ -z "$(row 23 | tr -d ' ')" ]; then
        echo ok
    else
        echo "unknown: $(row 23)"
    fi
}
booking_leave() { keys x; }

cancel_go() { to_cancel_confirm "$CANCEL_TNO"; }
cancel_act() { keys y; }
cancel_outcome() {
    local ok="Ticket Cancelled" failed="Cancellation failed. Nothing was changed."
    local limit=$(($(now_ms) + 20000))
    while :; do
        snap
        [ "$(text_at 10 25 ${#failed})" = "$failed" ] && { echo failed; return; }
        [ "$(text_at 10 25 ${#ok})" = "$ok" ] && { settle; echo ok; return; }
        dead && { echo dead; return; }
        [ "$(now_ms)" -lt "$limit" ] || { echo "unknown: $(row 25)"; return; }
        sleep 0.03
    done
}
cancel_leave() { keys x; }

delete_go() { to_delete_prompt "$DELETE_SNO"; }
delete_act() { press Enter; }
delete_outcome() {
    local ok="Records deleted. Press any key to continue..."
    local failed="Records not deleted. Press any key to continue..."
    local limit=$(($(now_ms) + 20000))
    while :; do
        snap
        [ "$(text_at 3 23 ${#failed})" = "$failed" ] && { echo failed; return; }
        [ "$(text_at 3 23 ${#ok})" = "$ok" ] && { echo ok; return; }
        dead && { echo dead; return; }
        [ "$(now_ms)" -lt "$limit" ] || { echo "unknown: $(row 23)"; return; }
        sleep 0.03
    done
}
delete_leave() {
    keys x
    wait_text "EDIT PASSANGER RECORD"
    press Escape
}

# dry_run: the scenario without faults in a copy of the template folder.  Its
# file calls go to $WORK/calls, the PASS.DAT it leaves to $WORK/new.
dry_run() {
    local d
    d=$(new_folder dry)
    cp "$d/PASS.DAT" "$WORK/old" 2>/dev/null || : >"$WORK/old"
    start_in "$d"
    "${SCENARIO}_go"
    attach
    "${SCENARIO}_act"
    local got
    got=$("${SCENARIO}_outcome")
    [ "$got" = ok ] || fail "$SCENARIO without faults: $got"
    stop_strace
    calls_of_trace >"$WORK/calls"
    [ -s "$WORK/calls" ] || fail "$SCENARIO: strace saw no file call"
    cp "$d/PASS.DAT" "$WORK/new"
    "${SCENARIO}_leave"
    quit_from_menu
    say "$SCENARIO: $(wc -l <"$WORK/calls") file calls"
}

# The number of the dry run's first call of kind $1, 0 if none.
commit_index() {
    awk -v kind="$1" '$3 == kind { n = NR; exit } END { print n + 0 }' "$WORK/calls"
}

# inject_each: every file call of the operation fails in turn, with an error
# it could meet for real.  The screen must tell the truth: "failed" and
# PASS.DAT holds its old records, or done and PASS.DAT holds the new ones.
# Up to the commit (the rename of a rewrite; an append has none, as all its
# calls count) every call but the closing of a file that was only read, or
# of the folder that held the lock, must be reported as a failure; after it
# the change stands and is told so.
inject_each() {
    local commit i=0 name n kind line err d got want
    commit=$(commit_index c)
    while read -r name n kind line; do
        i=$((i + 1))
        err=$(error_for "$name")
        d=$(new_folder "inject-$i")
        start_in "$d"
        "${SCENARIO}_go"
        attach -e "inject=$name:error=$err:when=$n"
        "${SCENARIO}_act"
        got=$("${SCENARIO}_outcome")
        stop_strace
        grep -q "(INJECTED)" "$WORK/trace" || fail "$SCENARIO: $err was not injected into call $i: $line"
        if [ "$commit" -gt 0 ] && [ "$i" -gt "$commit" ]; then
            want=ok
        elif [ "$name" = close ] && { [ "$kind" = r ] || [ "$kind" = l ]; }; then
            want=either
        else
            want=failed
        fi
        case $got in
        failed) holds "$d/PASS.DAT" "$WORK/old" ||
            fail "$SCENARIO, call $i ($line) failed with $err: reported as failed but PASS.DAT changed" ;;
        ok) holds "$d/PASS.DAT" "$WORK/new" ||
            fail "$SCENARIO, call $i ($line) failed with $err: reported as done but PASS.DAT is not the new file" ;;
        *) fail "$SCENARIO, call $i ($line) failed with $err: $got" ;;
        esac
        [ "$want" = either ] || [ "$want" = "$got" ] ||
            fail "$SCENARIO, call $i ($line) failed with $err: the screen says '$got', it must say '$want'"
        echo "   $SCENARIO: $name #$n -> $err: $got"
        "${SCENARIO}_leave"
        quit_from_menu
    done <"$WORK/calls"
}

# kill_each COMMIT: the program is killed at each file call of the operation
# in turn (before the call is made).  PASS.DAT must then hold the old records
# up to the first call named COMMIT (rename for a rewrite, write for an
# append) and the new ones after it; never anything in between.
kill_each() {
    local commit i=0 name n kind line d state
    if [ "$1" = rename ]; then
        commit=$(commit_index c)
        [ "$commit" -gt 0 ] || commit=
    else
        commit=$(awk -v k="$1" '$1 == k { print NR; exit }' "$WORK/calls")
    fi
    [ -n "$commit" ] || fail "$SCENARIO: no $1 call in the trace"
    while read -r name n kind line; do
        i=$((i + 1))
        d=$(new_folder "kill-$i")
        start_in "$d"
        "${SCENARIO}_go"
        attach -e "inject=$name:signal=KILL:when=$n"
        "${SCENARIO}_act"
        wait_dead 20
        stop_strace
        [ "$SIGNAL" = 9 ] || fail "$SCENARIO: not killed at call $i ($line): status '$STATUS' signal '$SIGNAL'"
        if [ -f "$d/PASS.DAT" ] && [ $(($(size_of "$d/PASS.DAT") % 70)) -ne 0 ] &&
            ! cmp -s "$d/PASS.DAT" "$WORK/old"; then
            fail "$SCENARIO, killed at call $i ($line): PASS.DAT is torn ($(size_of "$d/PASS.DAT") bytes)"
        fi
        if holds "$d/PASS.DAT" "$WORK/old"; then
            state=old
        elif holds "$d/PASS.DAT" "$WORK/new"; then
            state=new
        else
            fail "$SCENARIO, killed at call $i ($line): PASS.DAT holds neither the old nor the new records"
        fi
        if [ "$i" -le "$commit" ]; then
            [ "$state" = old ] || fail "$SCENARIO, killed at call $i ($line), before the commit: PASS.DAT is already new"
        else
            [ "$state" = new ] || fail "$SCENARIO, killed at call $i ($line), after the commit: PASS.DAT is still old"
        fi
        echo "   $SCENARIO: killed at $name #$n: $state"
    done <"$WORK/calls"
    # What a kill leaves beside PASS.DAT does no harm: the operation runs
    # again, whole, in the folder of the kill at the commit.
    d="$WORK/kill-$commit"
    start_in "$d"
    "${SCENARIO}_go"
    "${SCENARIO}_act"
    [ "$("${SCENARIO}_outcome")" = ok ] || fail "$SCENARIO after a kill at its commit call: not done"
    holds "$d/PASS.DAT" "$WORK/new" || fail "$SCENARIO after a kill at its commit call: PASS.DAT is not the new file"
    "${SCENARIO}_leave"
    quit_from_menu
}

# booking_rounds STEP...: the booking, first where there is no PASS.DAT yet
# (the append creates it), then on one of three records and a trailing piece
# (the append cuts the piece first): each time a dry run, then STEP
# (inject_each, or kill_each write).
booking_rounds() {
    scenario booking
    mkdir -p "$WORK/template"
    default_flights >"$WORK/template/TICKET.DAT"
    rm -f "$WORK/template/PASS.DAT"
    say "no PASS.DAT yet"
    dry_run
    "$@"
    say "PASS.DAT of three records and a trailing piece"
    three_records_and_a_piece >"$WORK/template/PASS.DAT"
    dry_run
    "$@"
}

# deletion_rounds STEP...: a cancellation, then a deletion of a flight's
# passengers, from the deletions' template folder: each time a dry run, then
# STEP (inject_each, or kill_each rename).
deletion_rounds() {
    deletion_template
    local sc
    for sc in cancel delete; do
        scenario "$sc"
        say "$sc"
        dry_run
        "$@"
    done
}

# The folder both deletions start from: five tickets, three of them on
# flight 3, a trailing piece of a record, and what the last deletion left in
# temp.dat.
deletion_template() {
    rm -rf "$WORK/template"
    mkdir "$WORK/template"
    default_flights >"$WORK/template/TICKET.DAT"
    {
        passenger 1 3 "FIRST" "ADDRESS ONE" 30 M E
        passenger 2 5 "SECOND" "ADDRESS TWO" 41 F X
        passenger 3 3 "THIRD" "ADDRESS THREE" 52 M E
        passenger 4 7 "FOURTH" "ADDRESS FOUR" 63 F E
        passenger 5 3 "FIFTH" "ADDRESS FIVE" 74 M X
        piece 25 6 9 "TORN" "A PIECE OF A RECORD" 1 F E
    } >"$WORK/template/PASS.DAT"
    passenger 9 1 "STALE" "LEFT BY THE LAST DELETION" 20 M E >"$WORK/template/temp.dat"
    CANCEL_TNO=2
    DELETE_SNO=3
}
