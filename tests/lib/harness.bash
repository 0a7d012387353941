# shellcheck shell=bash
# The harness of the scripts that drive the real program (tests/e2e/*.sh,
# tests/faults/*.sh): the program in a tmux pane of 80x25 on a tmux server
# of the script's own, its screen read back, keys sent, checks that show the
# screen when they fail, record files made byte by byte, and a scratch
# folder removed at the end.  Sourced, never run:
#
#   #!/usr/bin/env bash
#   # What the script checks, in a sentence or two.
#   set -euo pipefail
#   # shellcheck source=tests/lib/harness.bash
#   . "$(dirname "$0")/../lib/harness.bash" "$@"   # $1: the program
#
#   start                                  # the program in $DIR, at 80x25
#   wait_text "ENTER YOUR CHOICE"
#   keys 4                                 # typed as it stands
#   wait_at 2 23 "Press any key to continue..."
#   expect_at 9 7 "KL146" "the first flight"
#   press Escape                           # tmux key names
#   ...
#   keys 6
#   expect_exit 0
#   pass
#
# After sourcing:
#   BIN   the program (absolute path)
#   NAME  the script's name, without .sh
#   WORK  the script's scratch folder, removed at exit
#   DIR   the folder the next program runs in ($WORK/run at first; start -C
#         changes it)
#   WIN   the window of the program worked on (start makes one, use_window
#         switches), PID its process id
#   SCREEN, ROWS  the last screen read (snap, and every wait): SCREEN its
#         text, trailing blanks dropped; ROWS its rows at full width
#   STATUS, SIGNAL  how the program ended (wait_dead)
#
# Every wait polls with a time limit ($HARNESS_TIMEOUT seconds, 10 unless
# given) and fails with the last screen; nothing waits for ever.  Columns and
# rows are 1-based, as on the program's screen.

set -euo pipefail

HARNESS_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
NAME=$(basename "$0" .sh)

for tool in tmux perl python3 cmp xxd; do
    command -v "$tool" >/dev/null || {
        echo "FAIL [$NAME]: the tests that drive the program need $tool" >&2
        exit 1
    }
done
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 path/to/airticket" >&2
    exit 2
fi
BIN=$(readlink -f "$1")

export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset TMUX NO_COLOR LC_CTYPE

TIMEOUT=${HARNESS_TIMEOUT:-10}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/airticket-$NAME.XXXXXX")
DIR=$WORK/run
mkdir "$DIR"
SOCKET=airticket-$NAME-$$
SESSION=h
WIN=
PID=
STATUS=
SIGNAL=
SCREEN=
FULL=
ROWS=()
STARTS=0
WINDOWS=() # the windows whose program may still run
AT_EXIT=()
ON_FAIL=()

# The store the programs work on: the files of their folder, unless
# HARNESS_STORE=pg runs them on PostgreSQL (pgmode.bash).  PROGRAM_ARGS go
# to every program started; before_program FOLDER runs before one starts in
# FOLDER, before_keys before keys are sent, before_files FOLDER before the
# script looks at FOLDER's files.
PROGRAM_ARGS=()
before_program() { :; }
before_files() { :; }
before_keys() { :; }

# ---- the scratch folder and the end ------------------------------------------

# at_exit COMMAND: runs COMMAND when the script ends, after every program has
# ended and before the scratch folder is removed; the last registered first.
at_exit() { AT_EXIT=("$1" "${AT_EXIT[@]}"); }
# on_fail COMMAND: runs COMMAND when a check fails, after the screen is shown.
on_fail() { ON_FAIL+=("$1"); }

harness_cleanup() {
    set +e
    # Every program still running ends first, so that nothing writes into the
    # folder while it is removed.
    local w pid limit
    for w in "${WINDOWS[@]}"; do
        [ -f "$WORK/$w.end" ] && continue
        pid=$(cat "$WORK/$w.pid" 2>/dev/null) && kill -KILL "$pid" 2>/dev/null
    done
    limit=$(($(now_ms) + 3000))
    for w in "${WINDOWS[@]}"; do
        until [ -f "$WORK/$w.end" ] || [ "$(now_ms)" -ge "$limit" ]; do sleep 0.02; done
    done
    tm kill-server >/dev/null 2>&1
    # tmux leaves its socket behind.
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET"
    for w in "${AT_EXIT[@]}"; do "$w"; done
    rm -rf "$WORK"
}
trap harness_cleanup EXIT
trap 'exit 1' INT TERM HUP

say() { echo "== $*"; }

# fail MESSAGE: the script fails; the last screen read, the program's
# standard error and what on_fail adds are shown with it.
fail() {
    {
        echo "FAIL [$NAME]: $*"
        if [ -n "$WIN" ]; then
            [ -n "$SCREEN" ] || SCREEN=$(tm capture-pane -p -t "$SESSION:$WIN" 2>/dev/null) || true
            echo "---- last screen of window $WIN, folder $DIR (row: text) ----"
            printf '%s\n' "$SCREEN" | awk '{ printf "%2d:%s\n", NR, $0 }'
            if [ -s "$WORK/$WIN.stderr" ]; then
                echo "---- the program's standard error ----"
                cat "$WORK/$WIN.stderr"
            fi
            echo "--------"
        fi
        local h
        for h in "${ON_FAIL[@]}"; do "$h"; done
    } >&2
    exit 1
}

# skip REASON: the script cannot run here; says so and ends with status 0.
skip() {
    echo "SKIP: $*"
    exit 0
}

pass() { echo "PASS [$NAME]"; }

now_ms() { echo $((${EPOCHREALTIME/[.,]/} / 1000)); }

# ---- the program in tmux -------------------------------------------------------

# The server reads this file only: no user configuration.  No status line,
# so that the pane is the whole window; a new window is 80x25; an ended
# pane stays.  The pane does not keep a full-screen area of its own
# (alternate_screen), so that what the program leaves on the screen stays
# there to be checked.
{
    echo "set -s exit-empty off"
    echo "set -g status off"
    echo "set -g default-size 80x25"
    echo "set -g remain-on-exit on"
    echo "set -g alternate-screen off"
    if infocmp tmux-256color >/dev/null 2>&1; then
        echo "set -g default-terminal tmux-256color"
    else
        echo "set -g default-terminal screen"
    fi
} >"$WORK/tmux.conf"

# tm ARGUMENT...: tmux, on the script's own server.
tm() { tmux -L "$SOCKET" -f "$WORK/tmux.conf" "$@"; }

# alternate_screen on|off: whether the panes of the programs started from now
# on keep the terminal's full-screen area apart, as most terminals do (off
# at first).  On, pane alternate_on tells whether the program is in it.
ALTERNATE=off
alternate_screen() {
    ALTERNATE=$1
    sed -i "s/^set -g alternate-screen .*/set -g alternate-screen $1/" "$WORK/tmux.conf"
    if tm has-session -t "$SESSION" 2>/dev/null; then tm set-option -g alternate-screen "$1"; fi
}

# start [-w WIN] [-y ROWS] [-e VAR=VALUE]... [-C FOLDER] [-s] [-- PREFIX...]:
# the program in a new window WIN (r1, r2, ... unless named) of 80 columns
# and ROWS rows (25), in FOLDER (DIR unless given; DIR becomes FOLDER), with
# VAR=VALUE in its environment, run after PREFIX (a command such as strace
# or prlimit and its arguments) when given.  With -s the pane shows
# "STATUS=N" when the program has ended.  Waits until it runs; WIN and PID
# are then its window and process id.  The windows of programs that have
# ended are closed first: look at their screens before.
start() {
    local win="" rows=25 env=() show=() dir=$DIR
    while [ $# -gt 0 ]; do
        case $1 in
        -w) win=$2; shift 2 ;;
        -y) rows=$2; shift 2 ;;
        -e) env+=(-e "$2"); shift 2 ;;
        -C) dir=$2; shift 2 ;;
        -s) show=(-s); shift ;;
        --) shift; break ;;
        *) fail "start: unknown option $1" ;;
        esac
    done
    close_ended
    STARTS=$((STARTS + 1))
    [ -n "$win" ] || win=r$STARTS
    local f=$WORK/$win
    rm -f "$f".*
    DIR=$dir
    WIN=$win
    PID=
    SCREEN=
    ROWS=()
    before_program "$dir"
    local cmd=(bash -c 'ulimit -c 0 && exec "$@"' launch "$HARNESS_LIB/launch.pl" "${show[@]}" "$f" "$@" "$BIN"
        ${PROGRAM_ARGS[@]+"${PROGRAM_ARGS[@]}"})
    if tm has-session -t "$SESSION" 2>/dev/null; then
        tm new-window -d -t "$SESSION:" -n "$win" -c "$dir" "${env[@]}" -- "${cmd[@]}" ||
            fail "tmux new-window failed"
        [ "$rows" = 25 ] || tm resize-window -t "$SESSION:$win" -x 80 -y "$rows"
    else
        tm new-session -d -s "$SESSION" -n "$win" -x 80 -y "$rows" -c "$dir" "${env[@]}" -- "${cmd[@]}" ||
            fail "tmux new-session failed"
    fi
    WINDOWS+=("$win")
    local size
    size=$(tm display-message -p -t "$SESSION:$win" '#{pane_width}x#{pane_height}')
    [ "$size" = "80x$rows" ] || fail "the pane is $size, not 80x$rows"
    local limit=$(($(now_ms) + TIMEOUT * 1000))
    until [ -s "$f.pid" ]; do
        [ "$(now_ms)" -lt "$limit" ] || fail "the program did not start in window $win"
        sleep 0.01
    done
    PID=$(cat "$f.pid")
}

# use_window WIN: the checks and keys from now on go to window WIN.
use_window() {
    WIN=$1
    PID=$(cat "$WORK/$WIN.pid")
    SCREEN=
    ROWS=()
}

# Closes the windows whose program has ended.
close_ended() {
    local w still=()
    for w in "${WINDOWS[@]}"; do
        if [ -f "$WORK/$w.end" ]; then
            tm kill-window -t "$SESSION:$w" >/dev/null 2>&1 || true
        else
            still+=("$w")
        fi
    done
    WINDOWS=("${still[@]}")
}

# hang_up: the terminal of window WIN goes away (its window is closed) while
# the program runs.
hang_up() { tm kill-window -t "$SESSION:$WIN" || fail "kill-window failed"; }

# resize COLUMNS ROWS: the window of the program changes its size.
resize() { tm resize-window -t "$SESSION:$WIN" -x "$1" -y "$2" || fail "resize-window failed"; }

# pane NAME...: values tmux keeps about the pane, by their format names
# (pane_title, alternate_on, keypad_flag, cursor_flag ...), blank between.
pane() {
    local format="" n
    for n in "$@"; do format+="${format:+ }#{$n}"; done
    tm display-message -p -t "$SESSION:$WIN" "$format"
}

# True once the program of window WIN has ended.
dead() { [ -f "$WORK/$WIN.end" ]; }

# wait_dead [SECONDS]: until the program has ended; then STATUS is its exit
# status and SIGNAL the signal that ended it (empty if none).  The pane may
# not show all the program wrote yet: settle before looking at the screen.
wait_dead() {
    local limit=$(($(now_ms) + ${1:-$TIMEOUT} * 1000))
    until dead; do
        [ "$(now_ms)" -lt "$limit" ] || { snap; fail "the program did not end"; }
        sleep 0.01
    done
    read -r STATUS SIGNAL <"$WORK/$WIN.end"
    [ "$SIGNAL" != 0 ] || SIGNAL=
    before_files "$DIR"
}

# expect_exit STATUS: waits until the program has ended and fails unless its
# status, as a shell tells it (128 + the signal for one ended by a signal),
# is STATUS.
expect_exit() {
    wait_dead
    local got=$STATUS
    [ -z "$SIGNAL" ] || got=$((128 + SIGNAL))
    [ "$got" = "$1" ] || { settle; fail "the program ended with status $got, expected $1"; }
}

# expect_status STATUS WHAT: the program has ended by itself (not by a
# signal) with exit status STATUS.
expect_status() {
    if [ "$STATUS" != "$1" ] || [ -n "$SIGNAL" ]; then
        fail "$2: status '$STATUS' signal '$SIGNAL', want status $1"
    fi
}

# quit_from_menu: 6 at the main menu; the program must end with status 0.
quit_from_menu() {
    wait_text "ENTER YOUR CHOICE"
    keys 6
    expect_exit 0
}

# From the main menu, as when the flights cannot be read: the list of
# flights is empty and the reservation refuses Sno 3; back at the menu.
no_flights_from_menu() {
    keys 4
    wait_at 2 23 "Press any key to continue..."
    expect_blank_at 4 7 2
    keys x
    wait_text "ENTER YOUR CHOICE"
    keys 1
    wait_text "ENTER Sno. of the FLIGHT : "
    type_line 3
    wait_at 3 23 "ENTER CORRECTLY"
    press Space
    wait_at 3 23 "PRESS <ENTER> TO EXIT"
    press Enter
    wait_text "ENTER YOUR CHOICE"
}

# What the program wrote to its standard error, its terminal's settings
# (stty -g) before and after it, its terminal's modes after it (stty -a).
program_stderr() { cat "$WORK/$WIN.stderr"; }
stty_before() { cat "$WORK/$WIN.stty.before"; }
stty_after() { cat "$WORK/$WIN.stty.after"; }
modes_after() { cat "$WORK/$WIN.modes"; }

expect_no_stderr() { [ ! -s "$WORK/$WIN.stderr" ] || fail "the program wrote: $(program_stderr)"; }
expect_settings_kept() {
    cmp -s "$WORK/$WIN.stty.before" "$WORK/$WIN.stty.after" ||
        fail "the terminal's settings differ after the program: $(stty_before) / $(stty_after)"
}

# expect_restored: the program has put the terminal back as it found it: out
# of the full-screen area (with alternate_screen on), keypad mode off, line
# editing and echo on.
expect_restored() {
    if [ "$ALTERNATE" = on ]; then
        [ "$(pane alternate_on)" = 0 ] || fail "the terminal is still in its full-screen area"
    fi
    [ "$(pane keypad_flag)" = 0 ] || fail "the terminal's keypad mode is still on"
    local m
    m=" $(modes_after | tr '\n' ' ') "
    [[ $m == *" icanon "* && $m == *" echo "* ]] || fail "line editing or echo is still off: $m"
}

# Fails unless the process PID is still running.
expect_alive() { kill -0 "$1" 2>/dev/null || fail "the program (pid $1) is no longer running"; }

# ---- keys ----------------------------------------------------------------------

# keys TEXT: TEXT typed as it stands.  press KEY...: keys by their tmux names
# (Enter, Escape, Space, BSpace, C-c; -H 1c for a byte given in hex).
# type_line TEXT: TEXT and Enter.
keys() {
    before_keys
    tm send-keys -t "$SESSION:$WIN" -l -- "$1" || fail "send-keys '$1' failed"
}
press() {
    before_keys
    tm send-keys -t "$SESSION:$WIN" "$@" || fail "send-keys $* failed"
}
type_line() {
    [ -z "$1" ] || keys "$1"
    press Enter
}

# ---- the screen ------------------------------------------------------------------

# A text and its trailing blanks: ${BASH_REMATCH[1]} is the text without them.
TRAILING='^(.*[^ ])? *$'

# snap: reads the screen into SCREEN and ROWS.
snap() {
    local text r
    text=$(tm capture-pane -p -N -t "$SESSION:$WIN") || fail "capture-pane failed"
    mapfile -t ROWS <<<"$text"
    FULL=$text
    SCREEN=
    for r in "${ROWS[@]}"; do
        [[ $r =~ $TRAILING ]]
        SCREEN+=${BASH_REMATCH[1]}$'\n'
    done
    SCREEN=${SCREEN%$'\n'}
}

# The screen as text, trailing blanks dropped; with colours as escape
# sequences of tmux's own.
screen() { snap && printf '%s\n' "$SCREEN"; }
screen_colours() { tm capture-pane -p -e -N -t "$SESSION:$WIN"; }

# row N: row N of the last screen read, trailing blanks dropped.
row() {
    [[ ${ROWS[$1 - 1]:-} =~ $TRAILING ]]
    printf '%s\n' "${BASH_REMATCH[1]}"
}

# text_at COLUMN ROW LENGTH: the characters there on the last screen read.
text_at() {
    local r=${ROWS[$2 - 1]:-}
    printf '%s' "${r:$1-1:$3}"
}

# has_text TEXT: the last screen read shows TEXT, within a row or across the
# ends of rows (a row's trailing blanks count within it, not across).
has_text() { [[ $SCREEN == *"$1"* || $FULL == *"$1"* ]]; }
row_is() { [ "$(row "$1")" = "$2" ]; }
at_is() { [ "$(text_at "$1" "$2" "${#3}")" = "$3" ]; }

# poll DESCRIPTION SECONDS COMMAND...: runs COMMAND on fresh screens until it
# succeeds on a screen that has stopped changing (the same on a second look
# a moment later: a frame the terminal has only partly drawn would pass a
# check of one row and fail the next check of another); fails with
# DESCRIPTION once SECONDS have passed, or as soon as the program ends when
# it ran at the start.
poll() {
    local what=$1 limit=$(($(now_ms) + $2 * 1000)) ran=yes seen
    shift 2
    dead && ran=
    while :; do
        snap
        if "$@"; then
            seen=$FULL
            sleep 0.03
            snap
            [ "$FULL" != "$seen" ] || return 0
        fi
        if [ -n "$ran" ] && dead; then
            settle
            "$@" && return 0
            fail "the program ended while waiting for $what"
        fi
        [ "$(now_ms)" -lt "$limit" ] || fail "timed out waiting for $what"
        sleep 0.03
    done
}

# wait_text TEXT [SECONDS]: until the screen shows TEXT somewhere.
wait_text() { poll "'$1' on the screen" "${2:-$TIMEOUT}" has_text "$1"; }
# wait_row N TEXT [SECONDS]: until row N reads TEXT (trailing blanks dropped).
wait_row() { poll "row $1 to read '$2'" "${3:-$TIMEOUT}" row_is "$1" "$2"; }
# wait_at COLUMN ROW TEXT [SECONDS]: until TEXT stands at (COLUMN, ROW).
wait_at() { poll "'$3' at ($1, $2)" "${4:-$TIMEOUT}" at_is "$1" "$2" "$3"; }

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
# screen has stopped changing; the screen is then in SCREEN.
settle() {
    local limit=$(($(now_ms) + ${1:-$TIMEOUT} * 1000)) last="" same=0
    while :; do
        if dead || waiting_for_key; then
            snap
            if [ "$SCREEN" = "$last" ]; then
                same=$((same + 1))
                [ $same -lt 2 ] || return 0
            else
                same=0
                last=$SCREEN
            fi
        fi
        [ "$(now_ms)" -lt "$limit" ] || { snap; fail "the program did not settle"; }
        sleep 0.04
    done
}

# ---- checks of the last screen read ------------------------------------------------

# expect_rows FIRST TEXT...: the TEXTs are rows FIRST, FIRST+1, ... (trailing
# blanks dropped).
expect_rows() {
    local r=$1 want got
    shift
    for want in "$@"; do
        got=$(row "$r")
        [ "$got" = "$want" ] || fail "row $r reads
  '$got', expected
  '$want'"
        r=$((r + 1))
    done
}

# expect_blank FIRST LAST: rows FIRST to LAST are blank.
expect_blank() {
    local r
    for ((r = $1; r <= $2; r++)); do
        [ -z "$(row "$r")" ] || fail "row $r is not blank"
    done
}

# expect_at COLUMN ROW TEXT [WHAT]: TEXT stands at (COLUMN, ROW).
expect_at() {
    at_is "$1" "$2" "$3" || fail "${4:-the text} at ($1, $2): '$(text_at "$1" "$2" "${#3}")', expected '$3'"
}

# expect_blank_at COLUMN ROW LENGTH [WHAT]: LENGTH blanks from (COLUMN, ROW).
expect_blank_at() {
    [ -z "$(text_at "$1" "$2" "$3" | tr -d ' ')" ] || fail "${4:-the screen}: row $2 is not blank: $(row "$2")"
}

# expect_cursor COLUMN ROW: the cursor stands there.
expect_cursor() {
    local x y
    read -r x y <<<"$(tm display-message -p -t "$SESSION:$WIN" '#{cursor_x} #{cursor_y}')"
    [ "$((x + 1)),$((y + 1))" = "$1,$2" ] ||
        fail "the cursor is at column $((x + 1)), row $((y + 1)); expected column $1, row $2"
}

# styles ROW C1 C2: the styles of the cells from column C1 to C2 of ROW on
# the screen now, one distinct style a line, in the order met: "fg=N bg=N"
# (N a colour number or "default"), then any of "bold", "blink", "reverse".
# Cells past the end of a row's text are not reported.
styles() {
    tm capture-pane -p -e -t "$SESSION:$WIN" | python3 -c '
import re, sys
row, c1, c2 = (int(a) for a in sys.argv[1:4])
text = sys.stdin.read()
fg = bg = "default"; flags = set()
r, c = 1, 1
seen = []
def style():
    s = "fg=%s bg=%s" % (fg, bg)
    for f in ("bold", "blink", "reverse"):
        if f in flags: s += " " + f
    return s
i = 0
while i < len(text):
    ch = text[i]
    if ch == "\x1b":
        m = re.match(r"\x1b\[([0-9;:]*)m", text[i:])
        if not m:
            sys.exit("unexpected sequence at row %d: %r" % (r, text[i:i+10]))
        codes = [int(x) if x else 0 for x in m.group(1).replace(":", ";").split(";")]
        k = 0
        while k < len(codes):
            n = codes[k]
            if n == 0: fg = bg = "default"; flags = set()
            elif n == 1: flags.add("bold")
            elif n == 5: flags.add("blink")
            elif n == 7: flags.add("reverse")
            elif n == 22: flags.discard("bold")
            elif n == 25: flags.discard("blink")
            elif n == 27: flags.discard("reverse")
            elif 30 <= n <= 37: fg = str(n - 30)
            elif n == 39: fg = "default"
            elif 40 <= n <= 47: bg = str(n - 40)
            elif n == 49: bg = "default"
            elif 90 <= n <= 97: fg = str(n - 90 + 8)
            elif 100 <= n <= 107: bg = str(n - 100 + 8)
            elif n in (38, 48) and k + 2 < len(codes) and codes[k + 1] == 5:
                if n == 38: fg = str(codes[k + 2])
                else: bg = str(codes[k + 2])
                k += 2
            k += 1
        i += m.end()
        continue
    if ch == "\n":
        r, c = r + 1, 1
    else:
        if r == row and c1 <= c <= c2:
            s = style()
            if s not in seen: seen.append(s)
        c += 1
    i += 1
print("\n".join(seen))
' "$1" "$2" "$3"
}

# expect_style ROW C1 C2 STYLE: every cell from C1 to C2 of ROW has STYLE.
expect_style() {
    local got
    got=$(styles "$1" "$2" "$3") || fail "reading the colours failed"
    [ "$got" = "$4" ] || fail "row $1, columns $2 to $3: styles
$got
expected: $4"
}

# ---- expected rows ---------------------------------------------------------------

# compose COLUMN TEXT ...: a row as the checks compare it: each TEXT at its
# column, blanks between, no trailing blanks.
compose() {
    local line="" col text
    while [ $# -ge 2 ]; do
        col=$1 text=$2
        shift 2
        while [ ${#line} -lt $((col - 1)) ]; do line+=" "; done
        line="${line:0:col-1}$text${line:col-1+${#text}}"
    done
    [[ $line =~ $TRAILING ]]
    printf '%s\n' "${BASH_REMATCH[1]}"
}

# repeat CHARACTER N: CHARACTER N times.
repeat() {
    local s="" i
    for ((i = 0; i < $2; i++)); do s+=$1; done
    printf '%s' "$s"
}

# The glyphs of code page 437 as the screen shows them: the glyph of every
# byte, the control bytes included (0 is a blank).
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
    local b g out="" n=0
    for b in $(printf '%b' "$1" | od -An -v -tu1); do
        [ "$b" -ne 0 ] || break
        [ -z "${2:-}" ] || [ "$n" -lt "$2" ] || break
        printf -v g '%b' "\\u${CP437[$b]}"
        out+=$g
        n=$((n + 1))
    done
    printf '%s' "$out"
}

# ---- record files ----------------------------------------------------------------

# The builders of records.bash: i16, field, passenger, piece, flight,
# default_flights; size_of, whole and holds.
# shellcheck source=tests/lib/records.bash
. "$HARNESS_LIB/records.bash"

# A passenger file of three records and a trailing piece.  The piece is the
# start of the last record again, so that the scans leave the same bytes
# behind whether it is there or has been cut.
three_records_and_a_piece() {
    passenger 1 3 "FIRST" "ADDRESS ONE" 30 M E
    passenger 2 5 "SECOND" "ADDRESS TWO" 41 F X
    passenger 3 3 "THIRD" "ADDRESS THREE" 52 M E
    piece 30 3 3 "THIRD" "ADDRESS THREE" 52 M E
}

# expect_bytes FILE EXPECTED: FILE holds exactly the bytes of the file
# EXPECTED; both are shown in hex when they differ.
expect_bytes() {
    before_files "$(dirname "$1")"
    [ -f "$1" ] || fail "$(basename "$1") does not exist"
    if ! cmp -s "$1" "$2"; then
        {
            echo "$(basename "$1") ($(size_of "$1") bytes) differs from the expected $(size_of "$2") bytes:"
            diff <(xxd "$2") <(xxd "$1") | head -40
        } >&2
        fail "$(basename "$1") holds the wrong bytes"
    fi
}

# folder_state FOLDER: a listing of FOLDER that changes when any file in it
# is created, removed, written or replaced: name, size, inode and times.
folder_state() { (cd "$1" && find . -mindepth 1 -printf '%p %s %i %T@ %C@\n' | sort); }

# new_folder NAME: prints the path of a fresh folder $WORK/NAME holding a
# copy of the files of $WORK/template.
new_folder() {
    local d=$WORK/$1
    rm -rf "$d"
    mkdir -p "$d"
    cp -a "$WORK/template/." "$d/"
    printf '%s' "$d"
}

# ---- getting about the program ----------------------------------------------------------

# passenger_details NAME ADDRESS SEX: the reservation's details page from its
# name prompt up to its age prompt.
passenger_details() {
    type_line "$1"
    wait_row 25 "$(compose 5 "ENTER ADDRESS OF THE PASSENGER")"
    type_line "$2"
    wait_row 25 "$(compose 5 "ENTER SEX OF THE PASSENGER")"
    keys "$3"
    wait_row 25 "$(compose 5 "ENTER AGE OF THE PASSENGER")"
}

# to_age_prompt SNO NAME ADDRESS AGE: a reservation up to its last Enter.
to_age_prompt() {
    wait_text "ENTER YOUR CHOICE"
    keys 1
    wait_text "ENTER Sno. of the FLIGHT : "
    type_line "$1"
    wait_text "By which Class you want to travel : "
    keys e
    wait_row 25 "$(compose 5 "ENTER NAME OFTHE PASSENGER")"
    passenger_details "$2" "$3" m
    keys "$4"
    settle
}

# to_cancel_confirm TNO: a cancellation up to its y/n question.
to_cancel_confirm() {
    wait_text "ENTER YOUR CHOICE"
    keys 2
    wait_text "Enter Ticket no. of the Passanger to cancel the Ticket"
    type_line "$1"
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

if [ "${HARNESS_STORE:-files}" = pg ]; then
    # shellcheck source=tests/lib/pgmode.bash
    . "$HARNESS_LIB/pgmode.bash"
fi
