# Shared code of the fault scripts: a fresh folder, the real program in tmux
# at 80x25, its screen, record files made byte by byte, and strace attached at
# the moment that matters.  Every wait has a time limit; nothing here hangs.
#
# A script sources this file with the program's path as $1.

set -euo pipefail

BIN=$(readlink -f "${1:?usage: $0 path/to/airticket}")
[ -x "$BIN" ] || { echo "FAIL: no program at $1" >&2; exit 1; }
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset TMUX NO_COLOR

NAME=$(basename "$0" .sh)
SOCK="faults-$NAME-$$"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/airticket-faults-$NAME.XXXXXX")
RUN=0          # number of the current run (tmux session r$RUN)
PID=           # the program of the current run
DIR=           # the folder it runs in
STRACE_PID=
CLEANUP_HOOKS=()

cleanup() {
    set +e
    stop_strace
    # The program of the last run ends first, and its parent with it, so that
    # nothing writes into the folder while it is removed.
    if [ "$RUN" -gt 0 ] && ! dead; then
        [ -n "$PID" ] && kill -KILL "$PID" 2>/dev/null
        local limit=$(($(now_ms) + 3000))
        until dead || [ "$(now_ms)" -ge "$limit" ]; do sleep 0.02; done
    fi
    tmux -L "$SOCK" kill-server >/dev/null 2>&1
    local h
    for h in "${CLEANUP_HOOKS[@]}"; do $h; done
    rm -rf "$WORK"
}
trap cleanup EXIT

TMUX_CMD=(tmux -L "$SOCK" -f "$WORK/tmux.conf")
cat >"$WORK/tmux.conf" <<'EOF'
set -s exit-empty off
set -g status off
set -g default-terminal tmux-256color
set -wg remain-on-exit on
EOF

t() { "${TMUX_CMD[@]}" "$@"; }

say() { echo "== $*"; }

fail() {
    echo "FAIL: $*" >&2
    if [ "$RUN" -gt 0 ]; then
        echo "---- screen of run $RUN (folder $DIR) ----" >&2
        screen >&2 || true
        echo "---- program's standard error ----" >&2
        cat "$WORK/stderr.$RUN" >&2 2>/dev/null || true
        if [ -s "$WORK/strace.err" ]; then
            echo "---- strace ----" >&2
            tail -5 "$WORK/strace.err" >&2
        fi
    fi
    exit 1
}

skip() {
    echo "SKIP: $*"
    exit 0
}

now_ms() { date +%s%3N; }

# ---- the program in tmux ----------------------------------------------------

# The pane runs the program through a small perl parent that keeps its
# process id, its standard error, its end (exit status and signal) and the
# terminal's modes after it (stty -a) in files: tmux itself loses track of a
# child that strace has been attached to.  The parent ignores the terminal's
# signals, so that a Ctrl-C or a hangup ends the program alone.
WRAPPER='my ($err, $end) = splice(@ARGV, 0, 2);
open(STDERR, ">", $err) or die "$err: $!";
my $pid = fork() // die "fork: $!";
if ($pid == 0) { exec { $ARGV[0] } @ARGV; exit 127; }
$SIG{INT} = $SIG{HUP} = $SIG{QUIT} = $SIG{TERM} = "IGNORE";
open(my $p, ">", "$end.pid.part") or die;
print $p "$pid\n";
close $p;
rename("$end.pid.part", "$end.pid");
waitpid($pid, 0);
my $w = $?;
my $modes = qx{stty -a 2>&1};
open(my $m, ">", "$end.stty") or die;
print $m $modes;
close $m;
open(my $f, ">", "$end.part") or die;
print $f ($w >> 8), " ", ($w & 127), "\n";
close $f;
rename("$end.part", $end);'

# start FOLDER [COMMAND PREFIX...]: a new run of the program in FOLDER at
# 80x25; the previous run's session is closed first.  PID is the process the
# pane runs: the program itself, or the prefix's command (strace).
start() {
    local dir=$1
    shift
    stop_strace
    if [ "$RUN" -gt 0 ]; then t kill-session -t "r$RUN" >/dev/null 2>&1 || true; fi
    RUN=$((RUN + 1))
    DIR=$dir
    local cmd
    cmd="exec perl -e $(printf '%q' "$WRAPPER") $(printf '%q ' "$WORK/stderr.$RUN" "$WORK/end.$RUN" "$@" "$BIN")"
    t new-session -d -s "r$RUN" -x 80 -y 25 -c "$dir" "$cmd"
    local limit=$(($(now_ms) + 5000))
    until [ -f "$WORK/end.$RUN.pid" ]; do
        [ "$(now_ms)" -lt "$limit" ] || fail "the program did not start"
        sleep 0.01
    done
    PID=$(cat "$WORK/end.$RUN.pid")
}

screen() { t capture-pane -p -N -t "r$RUN"; }
# The screen with its colours, as escape sequences of tmux's own.
screen_colours() { t capture-pane -p -e -N -t "r$RUN"; }
row() { screen | sed -n "${1}p"; }
# text_at COLUMN ROW LENGTH: the characters shown there.
text_at() {
    local r
    r=$(row "$2")
    printf '%s' "${r:$(($1 - 1)):$3}"
}
pane() { t display -p -t "r$RUN" "#{$1}"; }
dead() { [ -f "$WORK/end.$RUN" ]; }

# keys TEXT: typed as it stands.  key NAME...: tmux key names (Enter, Escape, C-c).
keys() { t send-keys -t "r$RUN" -l -- "$1"; }
key() { t send-keys -t "r$RUN" "$@"; }

# wait_text TEXT [SECONDS]: until the screen shows TEXT.
wait_text() {
    local text=$1 limit=$(($(now_ms) + ${2:-10} * 1000))
    while :; do
        screen | grep -qF -- "$text" && return 0
        dead && fail "the program ended while waiting for '$text'"
        [ "$(now_ms)" -lt "$limit" ] || fail "timed out waiting for '$text'"
        sleep 0.03
    done
}

# wait_at COLUMN ROW TEXT [SECONDS]: until TEXT stands at (COLUMN, ROW).
wait_at() {
    local limit=$(($(now_ms) + ${4:-10} * 1000))
    while :; do
        [ "$(text_at "$1" "$2" "${#3}")" = "$3" ] && return 0
        dead && fail "the program ended while waiting for '$3' at ($1, $2)"
        [ "$(now_ms)" -lt "$limit" ] || fail "timed out waiting for '$3' at ($1, $2)"
        sleep 0.03
    done
}

# The number of a system call, as /proc/PID/syscall shows it ('' if unknown).
syscall_number() {
    printf '#include <sys/syscall.h>\nSYS_%s\n' "$1" | cpp -P 2>/dev/null | tail -1 | grep -E '^[0-9]+$' || true
}
READ_NR=$(syscall_number read)

# True while the program waits for a key: blocked reading its terminal.
# Where the kernel does not tell, a screen that has stopped changing must do.
waiting_for_key() {
    [ -n "$READ_NR" ] && [ -r /proc/self/syscall ] || return 0
    local s
    s=$(cat "/proc/$PID/syscall" 2>/dev/null) || return 1
    [[ $s == "$READ_NR 0x0 "* ]]
}

# settle [SECONDS]: until the program has ended or waits for a key and the
# screen has stopped changing.
settle() {
    local limit=$(($(now_ms) + ${1:-10} * 1000)) last="" cur same=0
    while :; do
        if dead || waiting_for_key; then
            cur=$(screen)
            if [ "$cur" = "$last" ]; then
                same=$((same + 1))
                [ $same -ge 2 ] && return 0
            else
                same=0
                last=$cur
            fi
        fi
        [ "$(now_ms)" -lt "$limit" ] || fail "the program did not settle"
        sleep 0.04
    done
}

# wait_dead [SECONDS]: until the program has ended; sets STATUS (its exit
# status) and SIGNAL (the signal that ended it, empty if none).
wait_dead() {
    local limit=$(($(now_ms) + ${1:-10} * 1000))
    until dead; do
        [ "$(now_ms)" -lt "$limit" ] || fail "the program did not end"
        sleep 0.03
    done
    read -r STATUS SIGNAL <"$WORK/end.$RUN"
    [ "$SIGNAL" != 0 ] || SIGNAL=
}

# The terminal's modes once the program has ended (stty -a).
modes_after() { cat "$WORK/end.$RUN.stty"; }

# restored: the program has put the terminal back as it found it: out of the
# full-screen area, keypad mode off, line editing and echo on.
restored() {
    [ "$(pane alternate_on)" = 0 ] || fail "the terminal is still in its full-screen area"
    [ "$(pane keypad_flag)" = 0 ] || fail "the terminal's keypad mode is still on"
    local m
    m=" $(modes_after | tr '\n' ' ') "
    [[ $m == *" icanon "* && $m == *" echo "* ]] || fail "line editing or echo is still off: $m"
}

# quit_from_menu: 6 at the main menu; the program must end with status 0.
quit_from_menu() {
    wait_text "ENTER YOUR CHOICE"
    keys 6
    wait_dead
    [ "$STATUS" = 0 ] || fail "the program ended with status '$STATUS' signal '$SIGNAL'"
}

# ---- navigation -------------------------------------------------------------

# to_age_prompt SNO NAME ADDRESS AGE: a reservation up to the last Enter.
to_age_prompt() {
    wait_text "ENTER YOUR CHOICE"
    keys 1
    wait_text "ENTER Sno. of the FLIGHT : "
    keys "$1"
    key Enter
    wait_text "By which Class you want to travel : "
    keys e
    wait_text "ENTER NAME OFTHE PASSENGER"
    keys "$2"
    key Enter
    wait_text "ENTER ADDRESS OF THE PASSENGER"
    keys "$3"
    key Enter
    wait_text "ENTER SEX OF THE PASSENGER"
    keys m
    wait_text "ENTER AGE OF THE PASSENGER"
    keys "$4"
    settle
}

# to_cancel_confirm TNO: the cancellation up to its y/n question.
to_cancel_confirm() {
    wait_text "ENTER YOUR CHOICE"
    keys 2
    wait_text "Enter Ticket no. of the Passanger to cancel the Ticket"
    keys "$1"
    key Enter
    wait_text "Cancel this ticket (y/n) : "
    settle
}

# to_delete_prompt SNO: deleting a flight's passengers up to the last Enter.
to_delete_prompt() {
    wait_text "ENTER YOUR CHOICE"
    keys 3
    wait_text "EDIT PASSANGER RECORD"
    keys 2
    wait_text "for which all passanger records to be deleted : "
    keys "$1"
    settle
}

# ---- record files -----------------------------------------------------------

# Bytes are given as printf %b texts: '\e' is ESC, '\x9b' one byte, '\0' NUL.
le16() { printf "\\\\x%02x\\\\x%02x" $(($1 & 255)) $((($1 >> 8) & 255)); }

# field WIDTH TEXT: TEXT and NULs up to WIDTH bytes (no terminator when TEXT
# fills the width).
field() {
    local n
    n=$(printf '%b' "$2" | wc -c)
    [ "$n" -le "$1" ] || { echo "field of $n bytes wider than $1" >&2; exit 2; }
    printf '%b' "$2"
    head -c $(($1 - n)) /dev/zero
}

# passenger TNO SNO NAME ADDRESS AGE SEX CLASS: one 70-byte record.
passenger() {
    field 1 "$7"
    field 26 "$3"
    field 36 "$4"
    field 1 "$6"
    printf '%b' "$(le16 "$2")$(le16 "$5")$(le16 "$1")"
}

# A passenger file of three records and a trailing piece.  The piece is the
# start of the last record again, so that the scans leave the same bytes
# behind whether it is there or has been cut.
three_records_and_a_piece() {
    passenger 1 3 "FIRST" "ADDRESS ONE" 30 M E
    passenger 2 5 "SECOND" "ADDRESS TWO" 41 F X
    passenger 3 3 "THIRD" "ADDRESS THREE" 52 M E
    passenger 3 3 "THIRD" "ADDRESS THREE" 52 M E >"$WORK/last"
    head -c 30 "$WORK/last"
}

# flight FLTNO FROM TO ECOFAIR EXEFAIR: one 44-byte record.
flight() {
    field 10 "$1"
    field 15 "$2"
    field 15 "$3"
    printf '%b' "$(le16 "$4")$(le16 "$5")"
}

default_flights() {
    flight KL146 DELHI MUMBAI 1500 1700
    flight KL146 MUMBAI DELHI 1500 1700
    flight KL156 DELHI CALCUTTA 1700 1900
    flight KL156 CALCUTTA DELHI 1700 1900
    flight KL166 DELHI MADRAS 2100 2300
    flight KL166 MADRAS DELHI 2100 2300
    flight KL176 MUMBAI CALCUTTA 1900 2100
    flight KL176 CALCUTTA MUMBAI 1900 2100
    flight KL186 MUMBAI MADRAS 1800 2000
    flight KL186 MADRAS MUMBAI 1800 2000
    flight KL196 CALCUTTA MADRAS 1600 1800
    flight KL196 MADRAS CALCUTTA 1600 1800
}

size_of() { stat -c %s "$1"; }

# whole FILE: its bytes up to the last whole 70-byte record.
whole() { head -c $(($(size_of "$1") / 70 * 70)) "$1"; }

# holds FILE REF: FILE holds exactly REF's whole records and is itself whole
# or byte for byte REF (a trailing piece may stay where nothing was written).
# A missing FILE holds an empty REF.
holds() {
    [ -f "$1" ] || { [ ! -s "$2" ]; return; }
    cmp -s "$1" "$2" && return 0
    [ $(($(size_of "$1") % 70)) -eq 0 ] || return 1
    cmp -s <(whole "$1") <(whole "$2")
}

# new_folder NAME: a fresh folder with a copy of the template folder's files.
new_folder() {
    local d="$WORK/$1"
    rm -rf "$d"
    mkdir -p "$d"
    cp -a "$WORK/template/." "$d/"
    printf '%s' "$d"
}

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
# folder, l the folder once it holds the data lock, c the rename, - anything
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
             if (name == "rename" || name == "renameat" || name == "renameat2") kind = "c"
             if (name == "flock") mode[fd] = "l"
             print name, ++seen[name], kind, $0
         }' "$WORK/trace"
}

# An error that the call could meet for real.
error_for() {
    case $1 in
    openat) echo EACCES ;;
    write) echo ENOSPC ;;
    rename) echo EXDEV ;;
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
booking_act() { key Enter; }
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
        [ "$(text_at 10 25 ${#failed})" = "$failed" ] && { echo failed; return; }
        [ "$(text_at 10 25 ${#ok})" = "$ok" ] && { settle; echo ok; return; }
        dead && { echo dead; return; }
        [ "$(now_ms)" -lt "$limit" ] || { echo "unknown: $(row 25)"; return; }
        sleep 0.03
    done
}
cancel_leave() { keys x; }

delete_go() { to_delete_prompt "$DELETE_SNO"; }
delete_act() { key Enter; }
delete_outcome() {
    local ok="Records deleted. Press any key to continue..."
    local failed="Records not deleted. Press any key to continue..."
    local limit=$(($(now_ms) + 20000))
    while :; do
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
    key Escape
}

# dry_run: the scenario without faults in a copy of the template folder.  Its
# file calls go to $WORK/calls, the PASS.DAT it leaves to $WORK/new.
dry_run() {
    local d
    d=$(new_folder dry)
    cp "$d/PASS.DAT" "$WORK/old" 2>/dev/null || : >"$WORK/old"
    start "$d"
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
        start "$d"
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
    commit=$(awk -v k="$1" '$1 == k { print NR; exit }' "$WORK/calls")
    [ -n "$commit" ] || fail "$SCENARIO: no $1 call in the trace"
    while read -r name n kind line; do
        i=$((i + 1))
        d=$(new_folder "kill-$i")
        start "$d"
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
    start "$d"
    "${SCENARIO}_go"
    "${SCENARIO}_act"
    [ "$("${SCENARIO}_outcome")" = ok ] || fail "$SCENARIO after a kill at its commit call: not done"
    holds "$d/PASS.DAT" "$WORK/new" || fail "$SCENARIO after a kill at its commit call: PASS.DAT is not the new file"
    "${SCENARIO}_leave"
    quit_from_menu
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
        passenger 6 9 "TORN" "A PIECE OF A RECORD" 1 F E >"$WORK/piece"
        head -c 25 "$WORK/piece"
    } >"$WORK/template/PASS.DAT"
    passenger 9 1 "STALE" "LEFT BY THE LAST DELETION" 20 M E >"$WORK/template/temp.dat"
    CANCEL_TNO=2
    DELETE_SNO=3
}

# ---- what a byte looks like ---------------------------------------------------

# Code page 437 as the screen shows it: the glyph of every byte, the control
# bytes included (0 is a blank).
CP437=(
    0020 263A 263B 2665 2666 2663 2660 2022 25D8 25CB 25D9 2642 2640 266A 266B 263C
    25BA 25C4 2195 203C 00B6 00A7 25AC 21A8 2191 2193 2192 2190 221F 2194 25B2 25BC
    0020 0021 0022 0023 0024 0025 0026 0027 0028 0029 002A 002B 002C 002D 002E 002F
    0030 0031 0032 0033 0034 0035 0036 0037 0038 0039 003A 003B 003C 003D 003E 003F
    0040 0041 0042 0043 0044 0045 0046 0047 0048 0049 004A 004B 004C 004D 004E 004F
    0050 0051 0052 0053 0054 0055 0056 0057 0058 0059 005A 005B 005C 005D 005E 005F
    0060 0061 0062 0063 0064 0065 0066 0067 0068 0069 006A 006B 006C 006D 006E 006F
    0070 0071 0072 0073 0074 0075 0076 0077 0078 0079 007A 007B 007C 007D 007E 2302
    00C7 00FC 00E9 00E2 00E4 00E0 00E5 00E7 00EA 00EB 00E8 00EF 00EE 00EC 00C4 00C5
    00C9 00E6 00C6 00F4 00F6 00F2 00FB 00F9 00FF 00D6 00DC 00A2 00A3 00A5 20A7 0192
    00E1 00ED 00F3 00FA 00F1 00D1 00AA 00BA 00BF 2310 00AC 00BD 00BC 00A1 00AB 00BB
    2591 2592 2593 2502 2524 2561 2562 2556 2555 2563 2551 2557 255D 255C 255B 2510
    2514 2534 252C 251C 2500 253C 255E 255F 255A 2554 2569 2566 2560 2550 256C 2567
    2568 2564 2565 2559 2558 2552 2553 256B 256A 2518 250C 2588 2584 258C 2590 2580
    03B1 00DF 0393 03C0 03A3 03C3 00B5 03C4 03A6 0398 03A9 03B4 221E 03C6 03B5 2229
    2261 00B1 2265 2264 2320 2321 00F7 2248 00B0 2219 00B7 221A 207F 00B2 25A0 00A0
)

# glyphs TEXT [MAX]: the glyphs of a field's bytes (a printf %b text) as the
# screen shows them: up to the first NUL, at most MAX of them.
glyphs() {
    local b out="" n=0
    for b in $(printf '%b' "$1" | od -An -v -tu1); do
        [ "$b" -eq 0 ] && break
        [ -n "${2:-}" ] && [ "$n" -ge "$2" ] && break
        out+=$(printf "\\u${CP437[$b]}")
        n=$((n + 1))
    done
    printf '%s' "$out"
}
