# Shared helpers of the end-to-end tests; sourced by every tests/e2e/*.sh,
# never run by itself.  A test runs the real program in a tmux pane of 80x25
# on a tmux server of its own, in a fresh folder of its own, and reads the
# screen back with capture-pane.
#
#   source "$(dirname "$0")/lib.bash" "$@"   # $1: the program
#
# After sourcing: $BIN (the program, absolute), $T (scratch folder, removed at
# exit), $RUN (the folder the program runs in, inside $T).  Every wait polls
# with a timeout and fails with the last screen shown; nothing hangs.

set -u
set -o pipefail

for tool in tmux python3 cmp xxd; do
    command -v $tool >/dev/null || { echo "FAIL: the end-to-end tests need $tool" >&2; exit 1; }
done

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 path/to/airticket" >&2
    exit 2
fi
BIN=$(readlink -f "$1")
E2E_NAME=$(basename "$0" .sh)
T=$(mktemp -d "${TMPDIR:-/tmp}/airticket-e2e-$E2E_NAME.XXXXXX")
RUN=$T/run
mkdir "$RUN"
E2E_SOCKET="e2e-$$-$E2E_NAME"
E2E_LAST="" # the last screen read, shown when a check fails
E2E_TIMEOUT=${E2E_TIMEOUT:-10}

export LANG=C.UTF-8
unset LC_ALL LC_CTYPE TMUX NO_COLOR

# The server reads this file only: no user configuration.  No status line, so
# the pane is the whole 80x25 window.  A pane whose command has ended stays,
# screen and all.  No alternate screen, so that what the program leaves on
# the screen when it ends stays visible to the checks.
{
    echo "set -g status off"
    echo "set -g remain-on-exit on"
    echo "set -g alternate-screen off"
    infocmp tmux-256color >/dev/null 2>&1 || echo "set -g default-terminal screen"
} >"$T/tmux.conf"

tm() { tmux -L "$E2E_SOCKET" -f "$T/tmux.conf" "$@"; }

e2e_cleanup() {
    tm kill-server >/dev/null 2>&1
    # tmux leaves its socket behind.
    local socket
    socket="${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$E2E_SOCKET"
    [ -S "$socket" ] && rm -f "$socket"
    rm -rf "$T"
}
trap e2e_cleanup EXIT
trap 'exit 1' INT TERM HUP

e2e_fail() {
    {
        echo "FAIL [$E2E_NAME]: $*"
        if [ -n "$E2E_LAST" ]; then
            echo "---- last screen (row: text) ----"
            printf '%s\n' "$E2E_LAST" | awk '{ printf "%2d:%s\n", NR, $0 }'
            echo "---------------------------------"
        fi
    } >&2
    exit 1
}

e2e_note() { echo "[$E2E_NAME] $*"; }

# e2e_start [-w NAME] [-y ROWS] [-e VAR=VALUE]... COMMAND: a new pane of 80
# columns running COMMAND (a shell command line) in $RUN, with VAR=VALUE added
# to its environment.  The first call makes the session "e2e" with window
# "main"; -w NAME makes a further window of that name.
E2E_SESSION=e2e
e2e_start() {
    local win=main rows=25 env=()
    while [ $# -gt 1 ]; do
        case $1 in
        -w) win=$2; shift 2 ;;
        -y) rows=$2; shift 2 ;;
        -e) env+=(-e "$2"); shift 2 ;;
        *) break ;;
        esac
    done
    if ! tm has-session -t "$E2E_SESSION" 2>/dev/null; then
        tm new-session -d -s "$E2E_SESSION" -n "$win" -x 80 -y "$rows" -c "$RUN" "${env[@]}" \
            "$1" || e2e_fail "tmux new-session failed"
    else
        tm new-window -d -t "$E2E_SESSION:" -n "$win" -c "$RUN" "${env[@]}" "$1" ||
            e2e_fail "tmux new-window failed"
        tm resize-window -t "$E2E_SESSION:$win" -x 80 -y "$rows"
    fi
    local size
    size=$(tm display-message -p -t "$E2E_SESSION:$win" '#{pane_width}x#{pane_height}')
    [ "$size" = "80x$rows" ] || e2e_fail "pane is $size, not 80x$rows"
}

# e2e_start_program [-w WIN] [-y ROWS] [-e VAR=VALUE]... [-s]: the program in
# a new pane (options as for e2e_start), run by a shell that records, in
# $T/WIN.*: the terminal settings before (stty.before) and after (stty.after),
# the program's pid (pid), what it wrote to standard error (stderr) and its
# exit status (status).  With -s the shell also shows "STATUS=<exit status>"
# on the terminal after the program.  The shell then stays, answering every
# line typed with "GOT:<line>", so that the terminal can be tried after the
# program.  Waits until the program runs and sets PID.  (The shell, not tmux,
# reaps the program: tmux 3.3 at times never reads an ended pane's status,
# and it scrolls a dead pane by one row.)
e2e_start_program() {
    local win=main args=() show=""
    while [ $# -gt 0 ]; do
        case $1 in
        -w) win=$2; args+=("$1" "$2"); shift 2 ;;
        -y | -e) args+=("$1" "$2"); shift 2 ;;
        -s) show='echo "STATUS=$status"'; shift ;;
        *) e2e_fail "e2e_start_program: unknown option $1" ;;
        esac
    done
    local f=$T/$win
    rm -f "$f".*
    cat >"$f.run.sh" <<EOF
ulimit -c 0
# SIGQUIT from the keyboard goes to every process on the terminal: the shells
# here only note it, the program gets it as it comes (exec resets a caught one).
trap : QUIT
stty -g >'$f.stty.before'
# The subshell keeps the shell's own note on a program killed by a signal
# off the terminal.
( trap : QUIT; bash -c 'echo \$\$ >"\$0.pid.tmp" && mv "\$0.pid.tmp" "\$0.pid" && exec "\$1"' '$f' '$BIN' 2>'$f.stderr'; exit \$? ) 2>/dev/null
status=\$?
stty -g >'$f.stty.after'
$show
echo \$status >'$f.status.tmp' && mv '$f.status.tmp' '$f.status'
while IFS= read -r line; do echo "GOT:\$line"; done
EOF
    e2e_start "${args[@]}" "bash '$f.run.sh'"
    local deadline=$((SECONDS + E2E_TIMEOUT))
    until [ -s "$f.pid" ]; do
        [ $SECONDS -ge $deadline ] && e2e_fail "the program did not start in window $win"
        sleep 0.02
    done
    PID=$(cat "$f.pid")
}

# The screen of a window as 25 lines of text (trailing blanks dropped); -e
# adds the colour sequences.
e2e_capture() {
    local win=main
    [ "${1:-}" = -w ] && { win=$2; shift 2; }
    tm capture-pane -p "$@" -t "$E2E_SESSION:$win"
}

# Reads the screen into E2E_LAST.
e2e_snap() { E2E_LAST=$(e2e_capture "$@") || e2e_fail "capture-pane failed"; }

# Row N (1-based) of the last screen read.
e2e_row() { printf '%s\n' "$E2E_LAST" | sed -n "$1p"; }

# Runs the check "$@" (a command) on fresh screens until it succeeds or the
# time is up; fails with DESCRIPTION and the last screen.
#   e2e_poll [-w WIN] DESCRIPTION COMMAND...
e2e_poll() {
    local winopt=()
    [ "$1" = -w ] && { winopt=(-w "$2"); shift 2; }
    local what=$1 deadline=$((SECONDS + E2E_TIMEOUT))
    shift
    while :; do
        e2e_snap "${winopt[@]}"
        "$@" && return 0
        [ $SECONDS -ge $deadline ] && e2e_fail "timed out waiting for $what"
        sleep 0.05
    done
}

e2e_has_text() { [[ $E2E_LAST == *"$1"* ]]; }
e2e_row_is() { [ "$(e2e_row "$1")" = "$2" ]; }

# Waits until the screen shows TEXT somewhere.
e2e_wait_text() {
    local winopt=()
    [ "$1" = -w ] && { winopt=(-w "$2"); shift 2; }
    e2e_poll "${winopt[@]}" "\"$1\" on the screen" e2e_has_text "$1"
}

# Waits until row N reads exactly TEXT (trailing blanks dropped).
e2e_wait_row() {
    local winopt=()
    [ "$1" = -w ] && { winopt=(-w "$2"); shift 2; }
    e2e_poll "${winopt[@]}" "row $1 to read \"$2\"" e2e_row_is "$1" "$2"
}

# Checks rows of the last screen read: e2e_expect_rows FIRST TEXT...; the
# texts are rows FIRST, FIRST+1, ...
e2e_expect_rows() {
    local row=$1
    shift
    local want
    for want in "$@"; do
        local got
        got=$(e2e_row "$row")
        [ "$got" = "$want" ] || e2e_fail "row $row reads
  \"$got\", expected
  \"$want\""
        row=$((row + 1))
    done
}

# Checks that rows FIRST to LAST of the last screen read are blank.
e2e_expect_blank() {
    local row
    for ((row = $1; row <= $2; row++)); do
        [ -z "$(e2e_row "$row")" ] || e2e_fail "row $row is not blank"
    done
}

# e2e_styles [-w WIN] R C1 C2: the styles of the cells from column C1 to C2
# of row R, one distinct style a line, in the order met: "fg=N bg=N" (N a
# colour number or "default"), then any of "bold", "blink", "reverse".
e2e_styles() {
    local winopt=()
    [ "$1" = -w ] && { winopt=(-w "$2"); shift 2; }
    e2e_capture "${winopt[@]}" -e | python3 -c '
import re, sys
row, c1, c2 = (int(a) for a in sys.argv[1:4])
text = sys.stdin.read()
fg = bg = "default"; flags = set()
cells = []  # (row, column) -> style, in reading order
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
# Cells past the end of a line (trailing blanks are not captured) are not
# reported: ask only about cells that hold something.
print("\n".join(seen))
' "$1" "$2" "$3"
}

# e2e_expect_style [-w WIN] R C1 C2 STYLE: fails unless every cell from C1
# to C2 on row R has the style STYLE.
e2e_expect_style() {
    local winopt=() got
    [ "$1" = -w ] && { winopt=(-w "$2"); shift 2; }
    got=$(e2e_styles "${winopt[@]}" "$1" "$2" "$3") || e2e_fail "reading the colours failed"
    [ "$got" = "$4" ] || e2e_fail "row $1, columns $2 to $3: styles
$got
expected: $4"
}

# Sends keys to a window: e2e_keys [-w WIN] KEY... (tmux key names);
# e2e_type [-w WIN] TEXT sends TEXT literally.
e2e_keys() {
    local win=main
    [ "$1" = -w ] && { win=$2; shift 2; }
    tm send-keys -t "$E2E_SESSION:$win" "$@" || e2e_fail "send-keys $* failed"
}
e2e_type() {
    local win=main
    [ "$1" = -w ] && { win=$2; shift 2; }
    tm send-keys -t "$E2E_SESSION:$win" -l "$1" || e2e_fail "send-keys -l $1 failed"
}
# A line of text and Enter.
e2e_line() {
    local winopt=()
    [ "$1" = -w ] && { winopt=(-w "$2"); shift 2; }
    [ -n "$1" ] && e2e_type "${winopt[@]}" "$1"
    e2e_keys "${winopt[@]}" Enter
}

# Waits until the program started with e2e_start_program has ended and
# fails unless its exit status is STATUS: e2e_expect_exit [-w WIN] STATUS.
# The screen as the program left it is then in E2E_LAST.
e2e_expect_exit() {
    local win=main
    [ "$1" = -w ] && { win=$2; shift 2; }
    local deadline=$((SECONDS + E2E_TIMEOUT))
    until [ -s "$T/$win.status" ]; do
        if [ $SECONDS -ge $deadline ]; then
            e2e_snap -w "$win"
            e2e_fail "the program did not end"
        fi
        sleep 0.05
    done
    local status
    status=$(cat "$T/$win.status")
    e2e_snap -w "$win"
    [ "$status" = "$1" ] || e2e_fail "the program ended with status $status, expected $1"
}

# Fails unless the cursor of a window stands at column C, row R (1-based).
e2e_expect_cursor() {
    local win=main
    [ "$1" = -w ] && { win=$2; shift 2; }
    local at
    at=$(tm display-message -p -t "$E2E_SESSION:$win" '#{cursor_x} #{cursor_y}')
    set -- "$1" "$2" $at
    [ "$(($3 + 1)),$(($4 + 1))" = "$1,$2" ] ||
        e2e_fail "the cursor is at column $(($3 + 1)), row $(($4 + 1)); expected column $1, row $2"
}

# A row of the screen as the tests compare it: e2e_compose COL TEXT ...
# puts each TEXT at its column (1-based), blanks between, no trailing blanks.
e2e_compose() {
    local line="" col text
    while [ $# -ge 2 ]; do
        col=$1 text=$2
        shift 2
        while [ ${#line} -lt $((col - 1)) ]; do line+=" "; done
        line="${line:0:col-1}$text${line:col-1+${#text}}"
    done
    printf '%s' "$line" | sed 's/ *$//'
}
# CHAR repeated N times.
e2e_repeat() {
    local s="" i
    for ((i = 0; i < $2; i++)); do s+=$1; done
    printf '%s' "$s"
}

# Fails unless the process PID is still running.
e2e_expect_alive() {
    kill -0 "$1" 2>/dev/null || e2e_fail "the program (pid $1) is no longer running"
}

# ---- expected file contents -------------------------------------------------
# Each writes bytes to standard output; collect them with a redirection:
#   { e2e_flight ...; e2e_flight ...; } >"$T/expected"

# A text field: TEXT, then zero bytes up to WIDTH.
e2e_field() {
    printf '%s' "$2"
    head -c $(($1 - ${#2})) /dev/zero
}
# A 16-bit signed integer, little-endian.
e2e_i16() {
    local v=$(($1 & 0xFFFF))
    printf "\\x$(printf %02x $((v & 255)))\\x$(printf %02x $((v >> 8)))"
}
# A flight record (44 bytes): fltno from to ecofair exefair.
e2e_flight() {
    e2e_field 10 "$1"
    e2e_field 15 "$2"
    e2e_field 15 "$3"
    e2e_i16 "$4"
    e2e_i16 "$5"
}
# The twelve flights of a new flight file.
e2e_default_flights() {
    e2e_flight KL146 DELHI MUMBAI 1500 1700
    e2e_flight KL146 MUMBAI DELHI 1500 1700
    e2e_flight KL156 DELHI CALCUTTA 1700 1900
    e2e_flight KL156 CALCUTTA DELHI 1700 1900
    e2e_flight KL166 DELHI MADRAS 2100 2300
    e2e_flight KL166 MADRAS DELHI 2100 2300
    e2e_flight KL176 MUMBAI CALCUTTA 1900 2100
    e2e_flight KL176 CALCUTTA MUMBAI 1900 2100
    e2e_flight KL186 MUMBAI MADRAS 1800 2000
    e2e_flight KL186 MADRAS MUMBAI 1800 2000
    e2e_flight KL196 CALCUTTA MADRAS 1600 1800
    e2e_flight KL196 MADRAS CALCUTTA 1600 1800
}
# A passenger record (70 bytes) with zero bytes behind the texts:
# class name address sex sno age ticketno.
e2e_passenger() {
    printf '%s' "$1"
    e2e_field 26 "$2"
    e2e_field 36 "$3"
    printf '%s' "$4"
    e2e_i16 "$5"
    e2e_i16 "$6"
    e2e_i16 "$7"
}

# Fails unless FILE holds exactly the bytes of EXPECTED (a file); shows both
# in hex when they differ.
e2e_expect_bytes() {
    [ -f "$1" ] || e2e_fail "$(basename "$1") does not exist"
    if ! cmp -s "$1" "$2"; then
        {
            echo "$(basename "$1") ($(stat -c %s "$1") bytes) differs from the expected" \
                "$(stat -c %s "$2") bytes:"
            diff <(xxd "$2") <(xxd "$1") | head -40
        } >&2
        e2e_fail "$(basename "$1") holds the wrong bytes"
    fi
}

# A listing of a folder that changes when any file in it is created, removed,
# written or replaced: name, size, inode and modification time of each.
e2e_folder_state() {
    (cd "$1" && find . -mindepth 1 -printf '%p %s %i %T@ %C@\n' | sort)
}
