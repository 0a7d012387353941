#!/usr/bin/env bash
# Peak memory of a long session of the program, against a bare ncursesw
# program that only opens the screen.
#
#   bench/memory.sh AIRTICKET BARE_CURSES
#
# Both run in tmux at 80x25.  The session works on a full passenger file (12
# flights of 250 passengers, 3000 records): the flight list, every page of
# the passenger lists of three flights, twice, a ticket shown for several
# numbers, a cancellation and a new reservation.  The peak resident set
# (VmHWM) of each process is read from /proc just before it is told to quit.
# It also counts the bytes sent to the terminal for one typed key, to show
# that a key does not repaint the screen.  Exits 1 when the program's peak is
# more than 1.5 times the bare program's, or when one key sends more than a
# few hundred bytes (a repaint of the screen is thousands).
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 AIRTICKET BARE_CURSES" >&2
    exit 2
fi
prog=$(realpath "$1")
bare=$(realpath "$2")
bound=1.5
key_bound=256

command -v tmux >/dev/null || { echo "memory.sh: tmux is needed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/airticket-memory-XXXXXX")
sock="airticket-memory-$$"
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

tm() { tmux -L "$sock" "$@"; }
screen() { tm capture-pane -p -t run 2>/dev/null || true; }

# Waits until the screen shows a text (fixed string), at most 20 s.
wait_for() {
    local i
    for ((i = 0; i < 2000; i++)); do
        if screen | grep -qF -- "$1"; then return 0; fi
        sleep 0.01
    done
    echo "memory.sh: the screen never showed '$1'; it shows:" >&2
    screen >&2
    exit 1
}

# Waits until the screen differs from `$1` and shows the text `$2`.
wait_change() {
    local before=$1 i now
    for ((i = 0; i < 2000; i++)); do
        now=$(screen)
        if [ "$now" != "$before" ] && grep -qF -- "$2" <<<"$now"; then return 0; fi
        sleep 0.01
    done
    echo "memory.sh: the screen never changed to show '$2'; it shows:" >&2
    screen >&2
    exit 1
}

keys() { tm send-keys -t run "$@"; }
line() { tm send-keys -t run -l "$1"; tm send-keys -t run Enter; }

start() { # folder, command
    tm new-session -d -s run -x 80 -y 25 -c "$1" "exec $2"
    tm set-option -t run remain-on-exit off >/dev/null
}

pid_of_pane() { tm display-message -p -t run '#{pane_pid}'; }

peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
# The resident set as it stands: private (anonymous) and file pages.
anon_kb() { awk '/^RssAnon:/ { print $2 }' "/proc/$1/status"; }
file_kb() { awk '/^RssFile:/ { print $2 }' "/proc/$1/status"; }

wait_gone() {
    local i
    for ((i = 0; i < 1000; i++)); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.01
    done
    echo "memory.sh: process $1 did not end" >&2
    exit 1
}

# ---- the bare program ---------------------------------------------------------
mkdir -p "$work/bare"
start "$work/bare" "$bare"
wait_for "bare"
bpid=$(pid_of_pane)
sleep 0.2
bare_kb=$(peak_kb "$bpid")
bare_anon=$(anon_kb "$bpid")
bare_file=$(file_kb "$bpid")
keys q
wait_gone "$bpid"
tm kill-server 2>/dev/null || true

# ---- a full passenger file: 3000 records, 250 on each flight ---------------------
mkdir -p "$work/prog"
perl -e '
    my @names = ("ANIL KUMAR", "PRIYA SHARMA", "RAHUL VERMA", "SUNITA RAO", "VIKRAM SINGH",
                 "MEERA IYER", "ARJUN MEHTA", "KAVITA NAIR", "SANJAY GUPTA", "DEEPA MENON");
    for my $i (0 .. 2999) {
        my $name = sprintf("%s %04d", $names[$i % 10], $i + 1);
        my $addr = sprintf("%d STATION ROAD, DELHI", $i % 500 + 1);
        print pack("a1 a26 a36 a1 s< s< s<", ($i % 3 ? "E" : "X"), $name, $addr,
                   ($i % 2 ? "F" : "M"), 1 + $i % 12, 18 + $i % 60, $i + 1);
    }' >"$work/prog/PASS.DAT"
[ "$(stat -c %s "$work/prog/PASS.DAT")" -eq 210000 ] || { echo "memory.sh: bad PASS.DAT" >&2; exit 1; }

# ---- the session -------------------------------------------------------------------
start "$work/prog" "$prog"
wait_for "AIR TICKET RESERVATION"
ppid=$(pid_of_pane)
menu="ENTER YOUR CHOICE"

# Every page of one flight's passengers.
list_flight() {
    local sno=$1 before page
    keys 5
    wait_for "Enter Sno. of the FLIGHT for which you want to see list"
    line "$sno"
    for ((page = 1; page <= 16; page++)); do
        wait_for "Press any key to continue or Press <ESC> to exit"
        before=$(screen)
        keys Space
        [ "$page" -lt 16 ] && wait_change "$before" "Press any key to continue or Press <ESC> to exit"
    done
    wait_for "Press any key to continue..."
    keys Space
    wait_for "$menu"
}

show_ticket() {
    keys 3
    wait_for "EDIT PASSANGER RECORD"
    keys 1
    wait_for "Enter Ticket no. of the Passanger"
    line "$1"
    wait_for "Press any Key to continue..."
    keys Space
    wait_for "EDIT PASSANGER RECORD"
    keys 0
    wait_for "$menu"
}

keys 4
wait_for "Press any key to continue..."
keys Space
wait_for "$menu"

for _ in 1 2; do
    for sno in 1 6 12; do list_flight "$sno"; done
    for tno in 1 1500 2999; do show_ticket "$tno"; done
done

# Cancel the newest ticket (flight 12) and book its seat again.
keys 2
wait_for "Enter Ticket no. of the Passanger to cancel the Ticket"
line 3000
wait_for "Cancel this ticket (y/n)"
keys y
wait_for "Ticket Cancelled"
keys Space
wait_for "$menu"
keys 1
wait_for "ENTER Sno. of the FLIGHT"
line 12
wait_for "By which Class you want to travel"
keys E
wait_for "ENTER NAME OFTHE PASSENGER"
line "REKHA SEN"
wait_for "ENTER ADDRESS OF THE PASSENGER"
line "50 BALLYGUNGE, CALCUTTA"
wait_for "ENTER SEX OF THE PASSENGER"
keys F
wait_for "ENTER AGE OF THE PASSENGER"
line 44
wait_for "Ticket no. 3000"
keys Space
wait_for "$menu"

# One typed key at a prompt: what goes to the terminal for it.
keys 5
wait_for "Enter Sno. of the FLIGHT for which you want to see list"
sleep 0.2
tm pipe-pane -t run -o "cat >>'$work/one-key.out'"
sleep 0.1
before=$(screen)
keys 7
wait_change "$before" "list of passanger7"
sleep 0.2
tm pipe-pane -t run
one_key_bytes=$(stat -c %s "$work/one-key.out" 2>/dev/null || echo 0)
keys BSpace Enter
wait_for "$menu"

prog_kb=$(peak_kb "$ppid")
prog_anon=$(anon_kb "$ppid")
prog_file=$(file_kb "$ppid")
keys 6
wait_gone "$ppid"

[ "$(stat -c %s "$work/prog/PASS.DAT")" -eq 210000 ] || { echo "memory.sh: PASS.DAT changed size" >&2; exit 1; }

ratio=$(awk -v a="$prog_kb" -v b="$bare_kb" 'BEGIN { printf "%.2f", a / b }')
echo
echo "Peak memory (VmHWM), a long session on a full passenger file (3000 records):"
echo
echo "| program | peak resident set | at the end: private | files (code) |"
echo "|---|--:|--:|--:|"
echo "| airticket | ${prog_kb} kB | ${prog_anon} kB | ${prog_file} kB |"
echo "| bare ncursesw program | ${bare_kb} kB | ${bare_anon} kB | ${bare_file} kB |"
echo "| ratio | ${ratio}x (bound ${bound}x) | | |"
echo
echo "Bytes sent to the terminal for one typed key at a prompt: ${one_key_bytes} (bound ${key_bound})"
if [ "$one_key_bytes" -le 0 ] || [ "$one_key_bytes" -gt "$key_bound" ]; then
    echo "FAILED: one typed key sent ${one_key_bytes} bytes to the terminal" >&2
    exit 1
fi
if awk -v r="$ratio" -v b="$bound" 'BEGIN { exit !(r > b) }'; then
    echo "FAILED: the program's peak memory is more than ${bound} times the bare program's" >&2
    exit 1
fi
