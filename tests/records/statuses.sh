#!/usr/bin/env bash
# One cause, one exit status, in every command and on both stores: a
# database without the tables of this program, or whose tables the role may
# not see, is never read as an agency without passengers (2 for
# airticket-records, 3 for airticket, nothing on standard output, the
# reason told); the tables are made only in an empty database; a lock held
# past its bound is 1 at a read and at a change; a database that cannot be
# reached is 2 and 3; a folder holding neither file is read as no
# passengers, and said so.  Runs both real programs on a throwaway server of
# its own.
# shellcheck source=tests/lib/commands.bash
source "$(dirname "$0")/../lib/commands.bash" "$@"
# shellcheck source=tests/lib/pg.bash
source "$(dirname "$0")/../lib/pg.bash"
pg_start

files=$T/files
whole_fixture_folder "$files"
printf 'sno,class,name,address,sex,age\n1,E,A B,C D,M,30\n' >"$T/one.csv"

# role_url URL ROLE: the database of URL, as ROLE, as one word.
role_url() {
    local name=${1##*dbname=}
    name=${name##*@/}
    echo "postgresql://$2@/${name%%\?*}?host=$PG_DIR"
}

# The agency, made by the owner; a counter without USAGE on its schema, one
# without SELECT on its tables, one whose search_path finds a schema of its
# own first; a database named wrong (empty, where a
# counter may not create) and one that holds another program's table.
agency=$(role_url "$(pg_database)" airticket)
"$RECORDS" -C "$files" copy --to "$agency" >/dev/null || fail "the agency could not be made"
pg_sql "$agency" "CREATE ROLE nousage LOGIN; CREATE ROLE noselect LOGIN; CREATE ROLE counter LOGIN;
    REVOKE ALL ON SCHEMA public FROM PUBLIC; GRANT USAGE ON SCHEMA public TO noselect, counter;
    GRANT SELECT ON airticket, flights TO nousage, counter;
    GRANT SELECT, INSERT, DELETE ON passengers, airticket_commits TO nousage, counter;
    GRANT USAGE ON SEQUENCE passengers_pos_seq TO nousage, counter;
    GRANT SELECT ON journal, passenger_list TO nousage, counter;
    GRANT INSERT (operation, username, host, terminal, agent, program, command, sno, refers,
        tickets, added, removed, flights_added, flights_removed) ON journal TO nousage, counter;
    GRANT USAGE ON SEQUENCE journal_seq_seq TO nousage, counter;
    CREATE ROLE aside LOGIN; GRANT USAGE ON SCHEMA public TO aside;
    CREATE SCHEMA AUTHORIZATION aside"
other=$(role_url "$(pg_database)" airticket)
pg_sql "$other" "CREATE TABLE invoices (id integer)"
wrong=$(role_url "$(pg_database)" airticket)
gone="postgresql://airticket@/agency?host=$T/no-server"

HIDDEN="may not see the tables of this program"
ABSENT="has no tables of this program"
ROLES='"A database and its roles" in doc/postgresql.md'

# case PROGRAM STATUS TEXT ARGS...: PROGRAM (records or airticket) ends
# with STATUS, its standard error holds TEXT (a pattern); a failure (2, 3) writes
# nothing to standard output.
case_() {
    local program=$1 status=$2 text=$3
    shift 3
    if [ "$program" = records ]; then run "$RECORDS" "$@"; else run "$AIRTICKET" "$@"; fi
    expect_rc "$program $*" "$status"
    # shellcheck disable=SC2254 # TEXT may hold a * for what lies between
    case "$err" in *$text*) ;; *) fail "$program $*: no \"$text\" in: $err" ;; esac
    if [ "$status" -ge 2 ] && [ -n "$out" ]; then fail "$program $*: wrote to standard output: $out"; fi
}

# Every command but import, on each database that is no agency to this
# role, and on one that cannot be reached.
while IFS='|' read -r url text; do
    for args in export flights report "find A" "ticket 1" check "copy --to $T/out"; do
        # shellcheck disable=SC2086 # the command's words
        case_ records 2 "$text" --store "$url" $args
    done
    [ "$text" = "cannot reach" ] || case_ records 2 "$ROLES" --store "$url" report
    [ ! -e "$T/out" ] || fail "a copy from $url made its target"
done <<EOF
$(role_url "$agency" nousage)|$HIDDEN*permission denied for schema public
$(role_url "$agency" noselect)|$HIDDEN*permission denied for table airticket
$(role_url "$agency" aside)|$HIDDEN*in the schema public, not in aside
$(role_url "$wrong" counter)|$ABSENT
$wrong|$ABSENT
$other|$ABSENT
$gone|cannot reach
EOF

# What makes the tables makes them only where this role may, in an empty
# database, and otherwise says which it is.
while IFS='|' read -r status text program args; do
    # shellcheck disable=SC2086 # the command's words
    case_ "$program" "$status" "$text" $args
done <<EOF
3|$HIDDEN*permission denied for schema public|airticket|--store $(role_url "$agency" nousage)
3|$HIDDEN*permission denied for table airticket|airticket|--store $(role_url "$agency" noselect)
3|$ABSENT, and it holds other tables|airticket|--store $other
3|$ABSENT, and this role may not make them*permission denied for schema public|airticket|--store $(role_url "$wrong" counter)
3|cannot reach the database|airticket|--store $gone
2|$HIDDEN*permission denied for schema public|records|--store $(role_url "$agency" nousage) import $T/one.csv
2|$ABSENT, and it holds other tables|records|--store $other import $T/one.csv
2|$ABSENT, and this role may not make them|records|--store $(role_url "$wrong" counter) import $T/one.csv
2|$ABSENT, and it holds other tables|records|-C $files copy --to $other
2|cannot reach the database|records|--store $gone import $T/one.csv
2|cannot reach the database|records|-C $files copy --to $gone
EOF
for db in "$other" "$wrong"; do
    expect_eq "the tables in a database that is no agency" \
        "$(pg_sql "$db" "SELECT count(*) FROM pg_tables WHERE tablename = 'airticket'")" 0
done
# The counter with its rights works as before.
case_ records 0 "" --store "$(role_url "$agency" counter)" report
case_ records 0 "" --store "$(role_url "$agency" counter)" import "$T/one.csv"

# A lock held past its bound: 1, at a read and at a change, on both stores.
# The files' reads take no lock; a database's wait only for a lock no
# reader shares (an administrator's LOCK TABLE).  The targets of the
# copies have no passengers: a refused copy is 1 too.
mkdir "$T/empty" "$T/locked"
bare=$(role_url "$(pg_database)" airticket)
"$RECORDS" -C "$T/empty" copy --to "$bare" >/dev/null 2>&1 || fail "the empty database could not be made"
export AIRTICKET_LOCK_WAIT_MS=500
hold_files() { flock -x "$1" sleep 3 & }
hold_database() {
    pg_sql "$1" "BEGIN; LOCK TABLE flights, passengers IN ACCESS EXCLUSIVE MODE;
        SELECT pg_sleep(3); COMMIT" >/dev/null &
}
while IFS='|' read -r hold held text args; do
    "hold_$hold" "$held"
    sleep 1
    # shellcheck disable=SC2086 # the command's words
    case_ records 1 "$text" $args
    wait
done <<EOF
files|$files|locked|-C $files import $T/one.csv
files|$T/locked|locked|--store $agency copy --to $T/locked
database|$agency|held the table|--store $agency report
database|$agency|held the table|--store $agency export
database|$agency|held the table|--store $agency import $T/one.csv
database|$bare|held the table|-C $files copy --to $bare
EOF
[ ! -e "$T/locked/PASS.DAT" ] || fail "a copy into a locked folder wrote its files"

# A folder holding neither file: no passengers, exit 0, and said so once.
for args in export report flights "find A"; do
    # shellcheck disable=SC2086 # the command's words
    case_ records "$([ "$args" = "find A" ] && echo 1 || echo 0)" \
        "the folder $T/empty holds neither TICKET.DAT nor PASS.DAT" -C "$T/empty" $args
    [ "$(printf '%s\n' "$err" | grep -c 'holds neither')" -eq 1 ] || fail "$args: said more than once: $err"
done
run "$RECORDS" -C "$files" report
case "$err" in *"holds neither"*) fail "a folder with the files was told as without them" ;; esac

finish
