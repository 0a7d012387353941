#!/usr/bin/env bash
# The journal end to end, on the files and on PostgreSQL (a throwaway server
# of the script's own): the screens in tmux and the imports leave one entry
# each, with who (AIRTICKET_AGENT, else user@host), the terminal, the
# program and its screen or command; journal lists them oldest first in
# text, CSV and JSON and filters them; undo puts back a cancellation, a
# deletion and a booking once, and refuses a number taken meanwhile, a
# booking changed since, an import and an entry that is not there; check
# tells a change another program made to PASS.DAT and the next change
# records it; copy carries the journal both ways; --prune-before takes the
# older entries away.  JOURNAL_STORES names the stores run on ("files pg").
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@" # $1: airticket, $2: airticket-records
RECORDS=$(readlink -f "${2:?usage: $0 path/to/airticket path/to/airticket-records}")
STORES=${JOURNAL_STORES:-files pg}
unset AIRTICKET_AGENT AIRTICKET_STORE
if [[ " $STORES " == *" pg "* ]]; then
    # shellcheck source=tests/lib/pg.bash
    . "$HARNESS_LIB/pg.bash"
    pg_start
fi

# records WHAT ARGS...: airticket-records on the store worked on (ON), with
# no terminal, which must succeed; its standard output in OUT.
records() {
    local what=$1
    shift
    OUT=$("$RECORDS" "${ON[@]}" "$@" </dev/null 2>"$WORK/records.err") ||
        fail "$what: airticket-records $* failed ($?): $(cat "$WORK/records.err")"
}
# refused WHAT STATUS TEXT ARGS...: the same ending with STATUS, its standard
# error holding TEXT, standard output empty.
refused() {
    local what=$1 status=$2 text=$3 rc=0
    shift 3
    OUT=$("$RECORDS" "${ON[@]}" "$@" </dev/null 2>"$WORK/records.err") || rc=$?
    ERR=$(cat "$WORK/records.err")
    [ "$rc" = "$status" ] || fail "$what: exit status $rc, expected $status ($ERR)"
    [[ $ERR == *"$text"* ]] || fail "$what: no '$text' in: $ERR"
    [ -z "$OUT" ] || fail "$what: wrote to standard output: $OUT"
}
expect_same() { [ "$2" = "$3" ] || fail "$1: got
$2
expected
$3"; }

# The journal's lines, in LINES.
journal_lines() {
    records "the journal $*" journal "$@"
    LINES=()
    [ -z "$OUT" ] || mapfile -t LINES <<<"$OUT"
}
# seqs ARGS...: the entries journal ARGS lists, by their numbers.
seqs() {
    journal_lines "$@"
    local l s=""
    for l in "${LINES[@]}"; do s+="${s:+ }${l%% *}"; done
    printf '%s' "$s"
}
# entry_is N OPERATION SNO TICKETS WHO PROGRAM COMMAND: line N of LINES (from
# 1) is entry N with these fields, a time of this run and, for the screens,
# a terminal.
entry_is() {
    local seq time op sno tickets who where program command
    read -r seq time op sno tickets who where program command <<<"${LINES[$1 - 1]:-}"
    expect_same "entry $1" "$seq $op $sno $tickets $who $program $command" "$1 ${*:2}"
    if ! [[ $time =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$ ]] ||
        [[ $time < $BEGAN ]] || [[ $time > $(date -u +%FT%TZ) ]]; then
        fail "entry $1: the time $time is not one of this run (from $BEGAN)"
    fi
    if [ "$6" = airticket ]; then
        [[ $where == /dev/* ]] || fail "entry $1: the terminal is $where"
    elif [ "$KIND" = files ]; then
        [ "$where" = - ] || fail "entry $1 had no terminal, yet shows $where"
    fi
}
# The tickets of the store, in ticket order, with their names.
tickets() {
    records "the passengers" export
    printf '%s\n' "$OUT" | tr -d '\r' | awk -F, 'NR > 1 { print $1 ":" $7 }' | sort -n | tr '\n' ' '
}

# The screens' steps, from the main menu back to it.
book() {
    to_age_prompt "$1" "$2" "DESK" 30
    press Enter
    wait_text "Ticket no. $3"
    press Space
    wait_text "AIR TICKET RESERVATION"
}
cancel() {
    to_cancel_confirm "$1"
    keys y
    wait_text "Ticket Cancelled"
    press Space
    wait_text "AIR TICKET RESERVATION"
}
delete_flight() {
    to_delete_prompt "$1"
    press Enter
    wait_at 3 23 "Records deleted."
    keys x
    wait_text "EDIT PASSANGER RECORD"
    keys 0
    wait_text "AIR TICKET RESERVATION"
}

csv() {
    printf 'sno,class,name,address,sex,age\n' >"$WORK/rows.csv"
    printf '%s\n' "$@" >>"$WORK/rows.csv"
}

ME="$(id -un)@$(hostname)"
for KIND in $STORES; do
    say "on $KIND"
    DIR=$WORK/$KIND
    mkdir -p "$DIR"
    if [ "$KIND" = pg ]; then
        url=$(pg_database)
        ON=(--store "$url")
        PROGRAM_ARGS=(--store "$url")
    else
        ON=(-C "$DIR")
        PROGRAM_ARGS=()
    fi
    BEGAN=$(date -u +%FT%TZ)

    # The first start makes the flights; the screen stays at its menu
    # while a group comes in from the shell.
    start -C "$DIR" -e AIRTICKET_AGENT=ANNA
    wait_text "AIR TICKET RESERVATION"
    csv "3,E,JOSÉ PÉREZ,1 MAIN ST,M,40" "7,E,TWO,B,F,30" "7,X,THREE,C,M,50"
    AIRTICKET_AGENT=RAJ records "the group" import "$WORK/rows.csv"
    book 3 SCREEN 4
    cancel 4
    # Ticket 4 is given again: the last record is ticket 3.
    csv "3,E,LATE,D,F,20"
    AIRTICKET_AGENT=RAJ records "the late booking" import "$WORK/rows.csv"
    expect_same "the late booking's ticket" "$OUT" "$WORK/rows.csv:2: ticket 4"
    book 3 KEPT 5
    cancel 1
    delete_flight 7
    keys 6
    expect_exit 0

    journal_lines
    [ "${#LINES[@]}" = 8 ] || fail "the journal holds ${#LINES[@]} entries, not 8: $OUT"
    entry_is 1 first-start - - ANNA airticket first start
    read -r _ _ _ sno _ <<<"${LINES[1]}"
    entry_is 2 import "$sno" 1..3 RAJ airticket-records import
    entry_is 3 book 3 4 ANNA airticket reserve
    entry_is 4 cancel 3 4 ANNA airticket cancel
    read -r _ _ _ sno _ <<<"${LINES[4]}"
    entry_is 5 import "$sno" 4 RAJ airticket-records import
    entry_is 6 book 3 5 ANNA airticket reserve
    entry_is 7 cancel 3 1 ANNA airticket cancel
    entry_is 8 delete-flight 7 2,3 ANNA airticket delete flight

    # The filters, alone and together.
    expect_same "--ticket 4" "$(seqs --ticket 4)" "3 4 5"
    expect_same "--flight 7" "$(seqs --flight 7)" "2 8"
    expect_same "--flight 3 --ticket 1" "$(seqs --flight 3 --ticket 1)" "2 7"
    expect_same "--since the start" "$(seqs --since "$BEGAN")" "1 2 3 4 5 6 7 8"
    expect_same "--since today" "$(seqs --since "$(date -u +%F)")" "1 2 3 4 5 6 7 8"
    expect_same "--since tomorrow" "$(seqs --since "$(date -u -d tomorrow +%F)")" ""
    refused "a time of no form taken" 2 "is not a time" journal --since "$(date -u +%F) 08:00"

    # CSV and JSON: every entry, every text, the records in full.
    records "the journal as CSV" journal --format csv
    printf '%s' "$OUT" >"$WORK/journal.csv"
    records "the journal as JSON" journal --format json
    printf '%s' "$OUT" >"$WORK/journal.json"
    python3 - "$WORK/journal.csv" "$WORK/journal.json" <<'PY' || fail "the CSV or the JSON is not the journal"
import csv, json, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8", newline="")))
assert rows[0] == ("seq,time,operation,refers,sno,tickets,agent,user,host,terminal,role,client,"
                   "program,command,added,removed,found_changed").split(","), rows[0]
ops = ["first-start", "import", "book", "cancel", "import", "book", "cancel", "delete-flight"]
assert [r[2] for r in rows[1:]] == ops, rows
assert [r[6] for r in rows[1:]] == ["ANNA", "RAJ", "ANNA", "ANNA", "RAJ", "ANNA", "ANNA", "ANNA"]
assert rows[8][5] == "2 3" and rows[8][15] == "2", rows[8]
entries = json.load(open(sys.argv[2], encoding="utf-8"))
assert [e["operation"] for e in entries] == ops
assert [e["seq"] for e in entries] == list(range(1, 9))
cancelled = entries[6]["removed"]
assert [(p["ticket"], p["sno"], p["name"], p["address"]) for p in cancelled] == \
    [(1, 3, "JOSÉ PÉREZ", "1 MAIN ST")], cancelled
assert entries[2]["added"][0]["name"] == "SCREEN" and entries[2]["command"] == "reserve"
assert len(entries[0]["flights_added"]) == 12
assert sorted(p["ticket"] for p in entries[7]["removed"]) == [2, 3]
PY

    # undo: refused where the number or the record changed since, and for
    # what cannot be put back; nothing changes then.
    before=$(tickets)
    refused "undo of a cancellation whose number was given again" 1 "ticket 4" undo 4
    refused "undo of a booking whose ticket was cancelled" 1 "nothing was changed" undo 3
    refused "undo of an import" 1 "nothing was changed" undo 2
    refused "undo of an entry not there" 1 "nothing was changed" undo 999
    expect_same "the passengers after the refusals" "$(tickets)" "$before"
    expect_same "the passengers before the undos" "$before" "4:LATE 5:KEPT "

    records "undo of a booking" undo 6
    [[ $OUT == "undo: entry 6 put back"* ]] || fail "undo of a booking said: $OUT"
    records "undo of a cancellation" undo 7
    [[ $OUT == "undo: entry 7 put back"* ]] || fail "undo of a cancellation said: $OUT"
    records "undo of a deletion" undo 8
    [[ $OUT == "undo: entry 8 put back"* ]] || fail "undo of a deletion said: $OUT"
    expect_same "the passengers after the undos" "$(tickets)" \
        "1:JOSÉ PÉREZ 2:TWO 3:THREE 4:LATE "
    refused "a second undo of a cancellation" 1 "nothing was changed" undo 7
    refused "undo of an undo" 1 "nothing was changed" undo 9
    journal_lines --since "$BEGAN"
    [ "${#LINES[@]}" = 11 ] || fail "after the undos the journal holds ${#LINES[@]} entries: $OUT"
    # An undo names the flight and tickets of what it put back, or none.
    for undo in "9 6 3 5" "10 7 3 1" "11 8 7 2,3"; do
        read -r seq of sno tickets <<<"$undo"
        read -r _ _ _ got_sno got_tickets _ <<<"${LINES[$seq - 1]:-}"
        [ "$got_sno $got_tickets" = "- -" ] || [ "$got_sno $got_tickets" = "$sno $tickets" ] ||
            fail "entry $seq, the undo of $of, names flight $got_sno and tickets $got_tickets"
        entry_is "$seq" "undo:$of" "$got_sno" "$got_tickets" "$ME" airticket-records undo
    done

    # On the files another program appends to PASS.DAT: check tells it, and
    # the next change records that it found the data so.
    [ "$KIND" != files ] || passenger 900 1 OTHER PROGRAM 30 M E >>"$DIR/PASS.DAT"
    rc=0
    "$RECORDS" "${ON[@]}" check >"$WORK/check.out" 2>&1 || rc=$?
    if [ "$KIND" = files ]; then
        # One problem, the change, named with the entry it came after; the
        # records the undos put back at the end are no problem.
        if [ "$rc" != 1 ] || ! grep -q "^check: 1 problem " "$WORK/check.out" ||
            ! grep -q "PASS.DAT.*changed by another program.* entry 11" "$WORK/check.out"; then
            fail "check did not tell the change another program made: $(cat "$WORK/check.out")"
        fi
        csv "1,E,AFTER,E,M,20"
        records "a change after another program" import "$WORK/rows.csv"
        journal_lines
        [[ ${LINES[-1]} == *" [found the passengers changed by another program]" ]] ||
            fail "the change after another program does not say so: ${LINES[-1]}"
    else
        [ "$rc" = 0 ] || fail "check on $KIND: $(cat "$WORK/check.out")"
    fi

    # copy carries the journal: the target's is the source's, then the
    # copy's own entry; both ways between the stores.  (Whether a change
    # found the source's data changed elsewhere is the source's own: the
    # target may keep it or not.)
    journal_lines
    source_lines=("${LINES[@]}")
    targets=("$WORK/copy-$KIND")
    if [ "$KIND" = files ] && [[ " $STORES " == *" pg "* ]]; then targets+=("$(pg_database)"); fi
    for target in "${targets[@]}"; do
        records "the copy into $target" copy --to "$target"
        copied=$("$RECORDS" "$([ -d "$target" ] && echo -C || echo --store)" "$target" journal) ||
            fail "the journal of the copy could not be read"
        unmarked='s/ \[found the passengers changed by another program\]$//'
        expect_same "the journal copied into $target" \
            "$(printf '%s\n' "$copied" | head -n -1 | sed "$unmarked")" \
            "$(printf '%s\n' "${source_lines[@]}" | sed "$unmarked")"
        read -r seq _ op _ <<<"$(printf '%s\n' "$copied" | tail -1)"
        expect_same "the copy's own entry" "$seq $op" "$((${#source_lines[@]} + 1)) copy"
    done

    # --prune-before: every older entry goes, and an entry says so.
    n=${#source_lines[@]}
    records "a pruning of nothing" journal --prune-before 1970-01-01
    expect_same "a pruning of nothing" "$OUT" \
        "journal: 0 entries older than 1970-01-01T00:00:00Z taken away from $(
            [ "$KIND" = files ] && echo airticket.journal || echo the table journal)"
    records "the pruning" journal --prune-before "$(date -u -d tomorrow +%F)"
    [[ $OUT == "journal: $((n + 1)) entries older than "* ]] || fail "the pruning said: $OUT"
    journal_lines
    if [ "${#LINES[@]}" != 1 ] || [[ ${LINES[0]} != *" prune"* ]]; then
        fail "after the pruning the journal holds: $OUT"
    fi
    refused "undo of a pruned entry" 1 "nothing was changed" undo 7
done
pass
