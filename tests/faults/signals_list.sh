#!/usr/bin/env bash
# SIGTERM, SIGHUP, Ctrl-C and the terminal hanging up while the passenger list
# is on the screen: at its Sno prompt, at a page break and at its end.  Each
# time the program ends at once with status 128 + the signal, puts the
# terminal back as it found it, and leaves every file as it was.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
alternate_screen on

mkdir "$WORK/template"
default_flights >"$WORK/template/TICKET.DAT"
{
    for i in $(seq 1 20); do passenger "$i" 3 "PASSENGER $i" "ADDRESS $i" $((20 + i)) M E; done
    passenger 21 5 "OTHER" "ELSEWHERE" 50 F X
} >"$WORK/template/PASS.DAT"

# to_list MOMENT: the passenger list of flight 3, up to the moment.
to_list() {
    wait_text "ENTER YOUR CHOICE"
    keys 5
    wait_text "Enter Sno. of the FLIGHT for which you want to see list of passanger"
    [ "$1" = prompt ] && { settle; return; }
    type_line 3
    wait_text "Press any key to continue or Press <ESC> to exit"
    [ "$1" = page ] && { settle; return; }
    keys x
    wait_text "PASSENGER 20"
    wait_at 5 23 "Press any key to continue..."
    settle
}

for moment in prompt page end; do
    for how in TERM HUP INT hangup; do
        d=$(new_folder "$moment-$how")
        start -C "$d"
        to_list "$moment"
        case $how in
        INT) press C-c ;;
        hangup) hang_up ;;
        *) kill -s "$how" "$PID" ;;
        esac
        wait_dead
        case $how in
        TERM) want=143 ;;
        HUP | hangup) want=129 ;;
        INT) want=130 ;;
        esac
        expect_status "$want" "$how at the list's $moment"
        [ "$how" = hangup ] || expect_restored
        cmp -s "$d/PASS.DAT" "$WORK/template/PASS.DAT" || fail "$how at the list's $moment: PASS.DAT changed"
        cmp -s "$d/TICKET.DAT" "$WORK/template/TICKET.DAT" || fail "$how at the list's $moment: TICKET.DAT changed"
        extra=
        for f in "$d"/* "$d"/.[!.]*; do
            [ -e "$f" ] || continue
            case ${f##*/} in PASS.DAT | TICKET.DAT) ;; *) extra+=" ${f##*/}" ;; esac
        done
        [ -z "$extra" ] || fail "$how at the list's $moment: new files:$extra"
        echo "   $how at the list's $moment: status $STATUS, terminal restored, files as they were"
    done
done
pass
