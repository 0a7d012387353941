#!/usr/bin/env bash
# The messages of airticket-records name what the store holds, each thing
# once: on the files TICKET.DAT, PASS.DAT and a record by its place; on a
# database the tables flights and passengers and a record by its place in
# stored order with its key there (pos, sno).  A lock held by another
# program, or by another session of the database server, is told as such.
# One table of cases, each run on both stores (a throwaway PostgreSQL
# server of the script's own).
# shellcheck source=tests/lib/commands.bash
source "$(dirname "$0")/../lib/commands.bash" "$@"
# shellcheck source=tests/lib/pg.bash
source "$(dirname "$0")/../lib/pg.bash"
# shellcheck source=tests/lib/records.bash
source "$(dirname "$0")/../lib/records.bash"
pg_start

# The data, the same on both stores: thirteen flights, the last without a
# terminator in its number; a ticket on two records, a Sno of no flight,
# and 251 passengers on flight 2.  On the database two records removed
# among them (by an administrator) and the last flight's Sno moved on make
# the keys differ from the places, by more after each gap.
passengers() {
    passenger 2 1 "ASHA" "5 MG ROAD" 30 F E
    [ "${1:-}" != db ] || passenger 2 1 "SECOND" "GONE" 30 M E
    passenger 3 3 "RAVI" "12 PARK STREET" 40 M X
    passenger 3 14 "GHOST" "NOWHERE" 50 M E
    passenger 0 2 "FULL" "FLIGHT" 20 F E | head -c 68 >"$T/body"
    local t
    for t in $(seq 10 260); do
        cat "$T/body"
        i16 "$t"
    done
}
files=$T/files
mkdir -p "$files" "$T/db" "$T/twelve" "$T/none"
{
    default_flights
    flight ABCDEFGHIJ X Y 1 1
} >"$files/TICKET.DAT"
cp "$files/TICKET.DAT" "$T/db/"
passengers >"$files/PASS.DAT"
{
    passenger 1 1 "FIRST" "GONE" 30 M E
    passengers db
} >"$T/db/PASS.DAT"
default_flights >"$T/twelve/TICKET.DAT"
main_url=$(pg_database)
"$RECORDS" -C "$T/db" copy --to "$main_url" >/dev/null ||
    { echo "FAIL: the database of the cases could not be made" >&2; exit 1; }
pg_sql "$main_url" "DELETE FROM passengers WHERE pos IN (1, 3); UPDATE flights SET sno = 14 WHERE sno = 13"
printf 'sno,class,name,address,sex,age\n1,E,A B,C D,M,30\n' >"$T/group.csv"
pg_sql "$(pg_url postgres)" "CREATE ROLE nocreate LOGIN" >/dev/null

# A session of psql that holds MODE on the table passengers of URL, in the
# background for at most 10 s; returns once the lock is held.
HOLDER=
hold_table() {
    pg_sql "$1" "BEGIN; LOCK TABLE passengers IN $2 MODE; SELECT pg_sleep(10); COMMIT" \
        >/dev/null 2>&1 &
    HOLDER=$!
    for _ in $(seq 100); do
        [ "$(pg_sql "$1" "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation
            WHERE c.relname = 'passengers' AND l.granted AND l.pid <> pg_backend_pid()")" = 0 ] ||
            return 0
        sleep 0.1
    done
    fail "psql did not take the lock"
}
# Another program holding the lock of folder DIR, for at most 10 s.
hold_folder() {
    rm -f "$T/held"
    # shellcheck disable=SC2016 # expanded by sh
    flock "$1" sh -c ': >"$0"; sleep 10' "$T/held" &
    HOLDER=$!
    for _ in $(seq 100); do
        [ ! -e "$T/held" ] || return 0
        sleep 0.1
    done
    fail "flock did not take the lock"
}
release() {
    [ -n "$HOLDER" ] || return 0
    pkill -P "$HOLDER" 2>/dev/null
    kill "$HOLDER" 2>/dev/null
    wait "$HOLDER" 2>/dev/null
    HOLDER=
}

# on KIND STORE: the store of a kind of case, on the files or the
# database: OPT its option, TARGET what it names (a folder, a URL).
n=0
on() {
    n=$((n + 1))
    local dir=$T/case$n url
    case $2 in
    files)
        case $1 in
        main) dir=$files ;;
        empty) mkdir -p "$dir" ;;
        unmakable) mkdir -p "$dir/TICKET.DAT.new" ;;
        held | held_all)
            cp -r "$T/twelve" "$dir"
            hold_folder "$dir"
            ;;
        esac
        OPT=(-C "$dir") TARGET=$dir
        ;;
    db)
        case $1 in
        main) url=$main_url ;;
        empty) url=$(pg_database) ;;
        unmakable)
            url="$(pg_database) user=nocreate"
            pg_sql "$url" "REVOKE CREATE ON SCHEMA public FROM PUBLIC" 2>/dev/null
            ;;
        held | held_all)
            url=$(pg_database)
            "$RECORDS" -C "$T/twelve" copy --to "$url" >/dev/null
            [ "$1" = held ] && hold_table "$url" "SHARE ROW EXCLUSIVE"
            [ "$1" = held_all ] && hold_table "$url" "ACCESS EXCLUSIVE"
            ;;
        esac
        OPT=(--store "$url") TARGET=$url
        ;;
    esac
}

# Each case: the kind of store, the command (@OPT the store's option,
# @TARGET what it names, @FILES the folder of the data, @CSV a group of one
# passenger), and a line of its output, a pattern, on the files and on the
# database ("-": nothing to say there).  The line must come exactly once.
while IFS='|' read -r kind command on_files on_db; do
    for store in files db; do
        want=$on_files
        [ "$store" = db ] && want=$on_db
        [ "$want" != - ] || continue
        on "$kind" "$store"
        args=()
        for word in $command; do
            case $word in
            @OPT) args+=("${OPT[@]}") ;;
            @TARGET) args+=("$TARGET") ;;
            @FILES) args+=("$files") ;;
            @CSV) args+=("$T/group.csv") ;;
            *) args+=("$word") ;;
            esac
        done
        # A lock held elsewhere is waited for half a second, not three.
        AIRTICKET_LOCK_WAIT_MS=500 run "$RECORDS" "${args[@]}"
        release
        what="$kind: $command on $store"
        said=$(printf '%s\n%s\n' "$out" "$err")
        count=0
        while IFS= read -r line; do
            # shellcheck disable=SC2053 # the wanted line is a pattern
            [[ $line == $want ]] && count=$((count + 1))
        done <<<"$said"
        [ "$count" = 1 ] || fail "$what: the line '$want' came $count times in
$said"
        case $said in
        *"nothing was stored; nothing"* | *"nothing was copied; nothing"*)
            fail "$what says it twice: $said" ;;
        esac
        if [ "$store" = db ]; then
            case $said in
            *TICKET.DAT* | *PASS.DAT* | *"another copy"*)
                fail "$what speaks of files or of a copy: $said" ;;
            esac
        else
            case $said in *"the table"*) fail "$what speaks of tables: $said" ;; esac
        fi
    done
done <<'CASES'
main|@OPT check|TICKET.DAT: holds 13 flights, not 12|the table flights: holds 13 flights, not 12
main|@OPT check|TICKET.DAT record 13: the flight number has no terminator|the table flights record 13 (sno 14): the flight number has no terminator
main|@OPT check|PASS.DAT record 3: ticket 3 is also on record 2|the table passengers record 3 (pos 5): ticket 3 is also on record 2 (pos 4)
main|@OPT check|PASS.DAT record 3: Sno 14 matches no flight|the table passengers record 3 (pos 5): Sno 14 matches no flight
main|@OPT check|TICKET.DAT record 2: flight KL146 has 251 passengers, more than its 250 seats|the table flights record 2 (sno 2): flight KL146 has 251 passengers, more than its 250 seats
main|@OPT check|check: 5 problems in 254 passenger records and 13 flights|check: 5 problems in 254 passenger records and 13 flights
main|@OPT export --flight 20|airticket-records: export: no flight has the Sno 20 (TICKET.DAT has 13 flights)|airticket-records: export: no flight has the Sno 20 (the table flights has 13 flights)
empty|@OPT import @CSV|airticket-records: TICKET.DAT was missing: made it with the twelve flights of a first start|airticket-records: the table flights was missing: made it with the twelve flights of a first start
unmakable|@OPT import @CSV|airticket-records: cannot create TICKET.DAT*; nothing was stored|airticket-records: the database * has no tables of this program, and this role may not make them: ERROR:  permission denied for schema public (see *); nothing was stored
unmakable|-C @FILES copy --to @TARGET|airticket-records: copy: cannot store into *: *TICKET.DAT*; nothing was copied|airticket-records: copy: the database * has no tables of this program, and this role may not make them: ERROR:  permission denied for schema public (see *); nothing was copied
held|@OPT import @CSV|airticket-records: the data is locked by another program; nothing was stored|airticket-records: another session (psql, role airticket, server process *) held the table passengers of * for longer than 0.5 s; nothing was stored
held_all|@OPT report|-|airticket-records: another session (psql, role airticket, server process *) held the table passengers of * for longer than 0.5 s
CASES

# The connection lost while the server took a change's commit (the server
# crashed and came back): told once as not stored.
url=$(pg_database)
"$RECORDS" -C "$T/twelve" copy --to "$url" >/dev/null
pg_sql "$url" "CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS
    \$\$ BEGIN PERFORM pg_sleep(5); RETURN NULL; END \$\$;
    CREATE CONSTRAINT TRIGGER slow AFTER INSERT ON airticket_commits
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION slow()"
"$RECORDS" --store "$url" import "$T/group.csv" >"$T/lost.out" 2>"$T/lost.err" &
importer=$!
for _ in $(seq 100); do
    [ "$(pg_sql "$url" "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'")" = 0 ] ||
        break
    sleep 0.1
done
pg_stop immediate
pg_run
wait "$importer"
err=$(cat "$T/lost.err")
case $err in
"airticket-records: the connection to "*" broke before the change was stored ("*"); nothing was stored") ;;
*) fail "a commit lost with the server: $err" ;;
esac
expect_eq "the passengers after a commit lost with the server" \
    "$(pg_sql "$url" "SELECT count(*) FROM passengers")" 0

finish
