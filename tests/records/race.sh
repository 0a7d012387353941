#!/usr/bin/env bash
# An import racing a booking on the screens: the real program in tmux at
# 80x25 begins a reservation, an import stores a group while the screen
# waits for keys, and the booking is then finished.  Both are kept, every
# record whole, and no ticket number is given twice.
source "$(dirname "$0")/lib.bash" "$@"
command -v tmux >/dev/null || { echo "FAIL: race.sh needs tmux" >&2; exit 1; }

run_dir=$T/run
mkdir "$run_dir"
sock="records-race-$$"
{
    echo "set -g status off"
    echo "set -g remain-on-exit on"
    infocmp tmux-256color >/dev/null 2>&1 || echo "set -g default-terminal screen"
} >"$T/tmux.conf"
tm() { tmux -L "$sock" -f "$T/tmux.conf" "$@"; }
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$T"' EXIT
screen() { tm capture-pane -p -t race 2>/dev/null; }
# Waits until the screen shows a text, at most 10 s.
wait_for() {
    local i
    for ((i = 0; i < 1000; i++)); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.01
    done
    echo "FAIL: the screen never showed '$1'; it shows:" >&2
    screen >&2
    exit 1
}
keys() { tm send-keys -t race "$@"; }

tm new-session -d -s race -x 80 -y 25 "cd '$run_dir' && exec '$AIRTICKET'"
wait_for "AIR TICKET RESERVATION"
# A booking already in the file.
keys 1
wait_for "ENTER Sno. of the FLIGHT"
keys 2 Enter
wait_for "By which Class"
keys X
wait_for "ENTER NAME"
keys "FIRST" Enter "DESK" Enter M "40" Enter
wait_for "Ticket no. 1"
keys z
wait_for "AIR TICKET RESERVATION"

# The screen begins the next booking: it has looked at the file and waits.
keys 1
wait_for "ENTER Sno. of the FLIGHT"
keys 1 Enter
wait_for "By which Class"
keys E
wait_for "ENTER NAME"
keys "SCREEN" Enter "COUNTER" Enter M "30"

# Meanwhile a group comes in from the shell.
printf 'sno,class,name,address,sex,age\n1,E,GROUP ONE,SCHOOL,F,12\n1,E,GROUP TWO,SCHOOL,M,13\n1,X,TEACHER,SCHOOL,F,45\n' >"$T/group.csv"
run "$RECORDS" -C "$run_dir" import "$T/group.csv"
expect_rc "the import during the booking" 0
expect_eq "the import's tickets" "$out" "$T/group.csv:2: ticket 2
$T/group.csv:3: ticket 3
$T/group.csv:4: ticket 4"

# The booking is finished after the group.
keys Enter
wait_for "Passanger Name : SCREEN"
keys z
wait_for "AIR TICKET RESERVATION"

run "$RECORDS" -C "$run_dir" export
expect_rc "export after the race" 0
names=$(tail -n +2 <<<"$out" | cut -d, -f1,7 | tr -d '\r')
expect_eq "the records after the race" "$(sort -t, -k2 <<<"$names" | cut -d, -f2)" "FIRST
GROUP ONE
GROUP TWO
SCREEN
TEACHER"
run "$RECORDS" -C "$run_dir" check
expect_rc "check after the race" 0
expect_eq "check after the race" "$out" "check: no problems in 5 passenger records and 12 flights"
expect_eq "PASS.DAT's length" "$(stat -c %s "$run_dir/PASS.DAT")" 350

keys 6
finish
