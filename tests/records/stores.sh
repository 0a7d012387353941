#!/usr/bin/env bash
# The same data on the files and on PostgreSQL (a throwaway server of the
# script's own): copy moves the fixture's records into a database and back
# byte for byte, all or nothing and only into a target without passengers;
# every reading command gives the same output on both stores; the store is
# chosen by --store or AIRTICKET_STORE, never together with -C; a password
# in the URL is never shown.
# shellcheck source=tests/lib/commands.bash
source "$(dirname "$0")/../lib/commands.bash" "$@"
# shellcheck source=tests/lib/pg.bash
source "$(dirname "$0")/../lib/pg.bash"
pg_start

files=$T/files
whole_fixture_folder "$files"

url=$(pg_database)
run "$RECORDS" -C "$files" copy --to "$url"
expect_rc "copy into an empty database" 0
run "$RECORDS" --store "$url" copy --to "$T/back"
expect_rc "copy out into a new folder" 0
for f in TICKET.DAT PASS.DAT; do
    cmp -s "$files/$f" "$T/back/$f" || fail "$f is not the same after the files went to PostgreSQL and back"
done

# A flight file with no flight in it, and none at all, each stay what they
# are through a database and back: the first start makes flights only
# where there was no file.
for kind in empty none; do
    mkdir -p "$T/$kind"
    [ "$kind" = none ] || : >"$T/$kind/TICKET.DAT"
    kind_url=$(pg_database)
    run "$RECORDS" -C "$T/$kind" copy --to "$kind_url"
    expect_rc "copy of a folder with $kind flight file" 0
    run "$RECORDS" --store "$kind_url" flights
    expect_eq "the flights of a folder with $kind flight file, in the database" \
        "$out" "$("$RECORDS" -C "$T/$kind" flights)"
    run "$RECORDS" --store "$kind_url" copy --to "$T/$kind.back"
    expect_rc "copy back of $kind flight file" 0
    if [ "$kind" = none ]; then
        [ ! -e "$T/$kind.back/TICKET.DAT" ] || fail "a flight file came back where there was none"
    elif [ ! -f "$T/$kind.back/TICKET.DAT" ] || [ -s "$T/$kind.back/TICKET.DAT" ]; then
        fail "the empty flight file did not come back empty"
    fi
    # An import makes the flights only where there was no flight file.
    printf 'sno,class,name,address,sex,age\n1,E,A B,C D,M,30\n' >"$T/$kind.csv"
    run "$RECORDS" -C "$T/$kind" import "$T/$kind.csv"
    files_rc=$rc
    run "$RECORDS" --store "$kind_url" import "$T/$kind.csv"
    expect_rc "an import on $kind flight file, as on the files" "$files_rc"
done

# A trailing piece of a record is no record: left behind, and said so.
fixture_folder "$T/with_piece"
run "$RECORDS" -C "$T/with_piece" copy --to "$(pg_database)"
expect_rc "copy of a file with a trailing piece" 0
case "$err" in *"trailing piece"*"not copied"*) ;; *) fail "the piece left behind was not told: $err" ;; esac

# Into a target that has passengers: exit 1, nothing written, both ways.
before=$(pg_sql "$url" "SELECT count(*), sum(length(bytes)) FROM passengers")
run "$RECORDS" -C "$files" copy --to "$url"
expect_rc "copy into a database with passengers" 1
expect_eq "the database after a refused copy" \
    "$(pg_sql "$url" "SELECT count(*), sum(length(bytes)) FROM passengers")" "$before"
sums=$(cd "$T/back" && sha256sum TICKET.DAT PASS.DAT)
run "$RECORDS" --store "$url" copy --to "$T/back"
expect_rc "copy into a folder with passengers" 1
expect_eq "the folder after a refused copy" "$(cd "$T/back" && sha256sum TICKET.DAT PASS.DAT)" "$sums"

# Every reading command, the same on both stores.
while read -r args; do
    # shellcheck disable=SC2086 # the command's words
    run "$RECORDS" -C "$files" $args
    file_out=$out file_rc=$rc
    # shellcheck disable=SC2086
    run "$RECORDS" --store "$url" $args
    expect_eq "$args: exit status on PostgreSQL" "$rc" "$file_rc"
    # check names the records as the store does: the tables, and the place
    # with its pos (here the same).
    [ "$args" != check ] || file_out=$(sed -E \
        -e 's/^PASS\.DAT record ([0-9]+)/the table passengers record \1 (pos \1)/' \
        -e 's/ on record ([0-9]+)$/ on record \1 (pos \1)/' <<<"$file_out")
    expect_eq "$args on PostgreSQL" "$out" "$file_out"
done <<'COMMANDS'
export
export --format json
export --flight 3
flights
flights --format json
report
report --format csv
report --format json
check
ticket 3
ticket 9999
COMMANDS

# The environment names the store when no option does; -C and --store
# together are a usage error.
run env AIRTICKET_STORE="$url" "$RECORDS" report
expect_rc "report on AIRTICKET_STORE" 0
run "$RECORDS" -C "$files" report
expect_eq "report on AIRTICKET_STORE and on the files" "$(AIRTICKET_STORE="$url" "$RECORDS" report)" "$out"
run "$RECORDS" -C "$files" --store "$url" report
expect_rc "-C with --store" 2

# A password in the URL is never shown, whatever goes wrong.
secret="postgresql://airticket:Sw0rdf1sh@/nodatabase?host=$PG_DIR"
for args in "--store $secret report" "--store $secret copy --to $T/nowhere" \
    "-C $files copy --to $secret"; do
    # shellcheck disable=SC2086
    run "$RECORDS" $args
    expect_rc "$args on a database that is not there" 2
    case "$out$err" in
    *Sw0rdf1sh*) fail "$args showed the password: $err" ;;
    *'airticket:***@'*) ;;
    *) fail "$args: the message does not name the store: $err" ;;
    esac
done
run "$AIRTICKET" --store "$secret" --bogus
case "$err" in *Sw0rdf1sh*) fail "airticket showed the password: $err" ;; esac

# The screens do not come up on a database they cannot use: one not there,
# one made by a later version (left as it is).
run "$AIRTICKET" --store "$secret"
expect_rc "airticket on a database that is not there" 3
case "$err" in
*Sw0rdf1sh*) fail "airticket showed the password: $err" ;;
*'cannot reach the database postgresql://airticket:***@'*) ;;
*) fail "airticket did not say why it cannot start: $err" ;;
esac
later=$(pg_database)
run "$RECORDS" -C "$T/empty" copy --to "$later"
pg_sql "$later" "UPDATE airticket SET value = 3 WHERE key = 'schema'"
run "$AIRTICKET" --store "$later"
expect_rc "airticket on a database of a later version" 3
case "$err" in *"later version"*) ;; *) fail "airticket did not refuse a later version: $err" ;; esac
expect_eq "the schema of a later version after airticket refused it" \
    "$(pg_sql "$later" "SELECT value FROM airticket WHERE key = 'schema'")" 3

finish
