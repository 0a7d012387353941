#!/usr/bin/env bash
# The first start creates TICKET.DAT with the twelve default flights: whole
# or not at all.  Under strace each file call of that start fails in turn,
# and in a second round the program is killed at each of them.  Every time
# TICKET.DAT is then either missing or exactly the twelve flights, never a
# part of them; a start that could not create it goes on without flights,
# and the next start creates it.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
# shellcheck source=tests/lib/inject.bash
. "$HARNESS_LIB/inject.bash"
need_strace

mkdir "$WORK/template"
default_flights >"$WORK/flights"

# The flight file, its new copy and the folder, by name and by full path.
flight_paths() {
    local f
    for f in TICKET.DAT TICKET.DAT.new; do
        printf -- '-P\n%s\n-P\n%s\n' "$f" "$1/$f"
    done
    printf -- '-P\n.\n-P\n%s\n' "$1"
}

# traced FOLDER STRACE-OPTIONS...: a start of the program under strace.
traced() {
    local d=$1 paths
    shift
    mapfile -t paths < <(flight_paths "$d")
    start_in "$d" strace -y -o "$WORK/trace" "${paths[@]}" "$@" --
}

# whole_or_none FOLDER WHAT [killed]: TICKET.DAT is missing or the twelve
# flights; TICKET.DAT.new is gone unless the program was killed.
whole_or_none() {
    [ ! -e "$1/TICKET.DAT" ] || cmp -s "$1/TICKET.DAT" "$WORK/flights" ||
        fail "$2: TICKET.DAT is $(size_of "$1/TICKET.DAT") bytes, neither missing nor the twelve flights"
    [ ! -e "$1/TICKET.DAT.new" ] || [ "${3:-}" = killed ] || fail "$2: TICKET.DAT.new was left behind"
}

# flights_shown N WHAT: the flight list shows N flights (12 or none).
flights_shown() {
    keys 4
    wait_at 2 23 "Press any key to continue..."
    if [ "$1" = 12 ]; then
        expect_at 9 18 KL196 "$2: the twelfth flight"
    else
        expect_blank_at 2 7 78 "$2: the flight list without a flight file"
    fi
    keys x
}

menu_or_end() { dead || has_text "ENTER YOUR CHOICE"; }

say "a first start without faults"
d=$(new_folder dry)
traced "$d"
wait_text "ENTER YOUR CHOICE"
quit_from_menu
cmp -s "$d/TICKET.DAT" "$WORK/flights" || fail "the first start did not create the twelve flights"
calls_of_trace >"$WORK/calls"
say "$(wc -l <"$WORK/calls") file calls"

i=0
while read -r name n _ line; do
    i=$((i + 1))
    err=$(error_for "$name")
    what="call $i ($line) failed with $err"
    d=$(new_folder "inject-$i")
    traced "$d" -e "inject=$name:error=$err:when=$n"
    poll "$what: the menu or an end" 10 menu_or_end
    grep -q "(INJECTED)" "$WORK/trace" || fail "$what: not injected"
    if dead; then
        # Only the folder's lock may stop the start, and it says so.
        wait_dead
        if [ "$STATUS" != 1 ] || ! grep -q "^airticket: " "$WORK/$WIN.stderr"; then
            fail "$what: the program ended with status '$STATUS' signal '$SIGNAL'"
        fi
        [ ! -e "$d/TICKET.DAT" ] || fail "$what: a start that refused wrote TICKET.DAT"
        echo "   $name #$n -> $err: refused to start: $(grep -m1 "^airticket: " "$WORK/$WIN.stderr")"
        continue
    fi
    whole_or_none "$d" "$what"
    if [ -e "$d/TICKET.DAT" ]; then flights_shown 12 "$what"; else flights_shown 0 "$what"; fi
    quit_from_menu
    state=$([ -e "$d/TICKET.DAT" ] && echo "twelve flights" || echo "no flight file")
    echo "   $name #$n -> $err: $state"
    if [ ! -e "$d/TICKET.DAT" ]; then
        start_in "$d"
        wait_text "ENTER YOUR CHOICE"
        quit_from_menu
        cmp -s "$d/TICKET.DAT" "$WORK/flights" || fail "$what: the next start did not create the twelve flights"
    fi
done <"$WORK/calls"

i=0
while read -r name n _ line; do
    i=$((i + 1))
    what="killed at call $i ($line)"
    d=$(new_folder "kill-$i")
    traced "$d" -e "inject=$name:signal=KILL:when=$n"
    wait_dead
    whole_or_none "$d" "$what" killed
    start_in "$d"
    wait_text "ENTER YOUR CHOICE"
    flights_shown 12 "$what, then started again"
    quit_from_menu
    cmp -s "$d/TICKET.DAT" "$WORK/flights" || fail "$what: the next start did not leave the twelve flights"
    echo "   killed at $name #$n: whole or none, and the next start has the twelve flights"
done <"$WORK/calls"
pass
