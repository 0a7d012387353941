#!/usr/bin/env bash
# The store's address on the command lines of both programs: a folder, a
# text without its scheme or one libpq cannot read is refused before
# anything is reached, saying what gave it and never a value of it; an
# option given twice is a usage error; a password is gone from the
# program's command line while it runs; a password file libpq ignores for
# its mode is pointed at; the progress line of copy fits in 79 columns.
# Against a throwaway server of the script's own.
# shellcheck source=tests/lib/commands.bash
source "$(dirname "$0")/../lib/commands.bash" "$@"
# shellcheck source=tests/lib/pg.bash
source "$(dirname "$0")/../lib/pg.bash"
pg_start

rusage="usage: airticket-records [-C DIR | --store URL] COMMAND [OPTIONS]"
ausage="usage: airticket [--store URL] [--help | --version]"
cusage="usage: airticket-records copy --to TARGET"
folder="a folder is given with -C"
files="the files are those of the folder airticket is started in"
scheme="takes a database address, which begins with postgresql:// or is key=value pairs"
at="an '@' stands after the user part (a password's '@', '/' and ':' are written %40, %2F and %3A)"
mkdir "$T/agency"
cd "$T/agency" || exit 1

# PROGRAM | AIRTICKET_STORE | arguments | status | standard error (its
# lines joined by '\'); the secret s3cret never shown.
while IFS='|' read -r program env args status message; do
    [ -n "$program" ] || continue
    # shellcheck disable=SC2034 # run by the eval below
    bin=$RECORDS
    # shellcheck disable=SC2034
    if [ "$program" = airticket ]; then bin=$AIRTICKET; fi
    eval "run env AIRTICKET_STORE=\"$env\" \"\$bin\" $args"
    what="$program $args${env:+ (AIRTICKET_STORE=$env)}"
    expect_rc "$what" "$status"
    expect_eq "$what: stderr" "${err//$'\n'/\\}" "$message"
    expect_eq "$what: stdout" "$out" ""
    case "$out$err" in *s3cret*) fail "$what showed the password" ;; esac
done <<CASES
records||--store /srv/agency report|2|airticket-records: --store takes a database address; $folder\\$rusage
records||--store=counter@db:5432/agency report|2|airticket-records: --store $scheme; $folder\\$rusage
records||--store counter:s3cret@db/agency report|2|airticket-records: --store $scheme; $folder\\$rusage
records||--store pgsql://a:s3cret@db report|2|airticket-records: --store $scheme; $folder\\$rusage
records||--store 'postgresql://counter:p@ss:w/rd@host/agency' report|2|airticket-records: --store: the address cannot be read: $at\\$rusage
records||--store 'postgresql://sec:pa@ss/wo:rd@%2Fsrv%2Fsock/sdb' report|2|airticket-records: --store: the address cannot be read: $at\\$rusage
records||--store 'postgresql://db/agency?password=abcd&efgh' report|2|airticket-records: --store: the address cannot be read: a parameter after a secret has no '=' (a password's '&' is written %26)\\$rusage
records||--store 'postgresql://db/agency?pasword=s3cret' report|2|airticket-records: --store: the address cannot be read: 'pasword' is not a keyword\\$rusage
records||--store 'host=db sslmod=require password=s3cret' report|2|airticket-records: --store: the address cannot be read: 'sslmod' is not a keyword\\$rusage
records||--store 'postgresql://db:5x/agency' report|2|airticket-records: --store: the address cannot be read: the port is not a number from 1 to 65535\\$rusage
records||--store postgresql://a:s3cret@db --store postgresql://b@db report|2|airticket-records: --store is given twice\\$rusage
records||-C . -C . report|2|airticket-records: -C is given twice\\$rusage
records||--store postgresql://a:s3cret@db -C . report|2|airticket-records: -C and --store cannot be given together\\$rusage
records|/srv/agency|report|2|airticket-records: AIRTICKET_STORE (in the environment) takes a database address; $folder
records|postgresql://db/agency?pasword=s3cret|report|2|airticket-records: AIRTICKET_STORE (in the environment): the address cannot be read: 'pasword' is not a keyword
records||copy --to counter:s3cret@db/agency|2|airticket-records: copy: --to $scheme; a folder whose name holds '=', ':' or '@' is given as ./NAME\\$cusage
records||copy --to 'host=db pasword=s3cret'|2|airticket-records: copy: --to: the address cannot be read: 'pasword' is not a keyword\\$cusage
records||copy --to a --to b|2|airticket-records: copy: --to is given twice\\$cusage
airticket||--store /srv/agency|2|airticket: --store takes a database address; $files\\$ausage
airticket||--store counter:s3cret@db:5432/agency|2|airticket: --store $scheme; $files\\$ausage
airticket||--store 'postgresql://db/agency?pasword=s3cret'|2|airticket: --store: the address cannot be read: 'pasword' is not a keyword\\$ausage
airticket||--store postgresql://a:s3cret@db --store=postgresql://b@db|2|airticket: --store is given twice\\$ausage
airticket||postgresql://a:s3cret@db|2|airticket: unexpected argument 'postgresql://a:***@db'\\$ausage
airticket|/srv/agency||2|airticket: AIRTICKET_STORE (in the environment) takes a database address; $files
CASES
expect_eq "files made by the arguments" "$(ls -A)" ""

# A database reached with an address holding nothing but its scheme: every
# setting from the PG* variables.
url=$(pg_database)
name=${url##*dbname=}
fixture_folder "$T/from"
truncate -s $(($(stat -c %s "$T/from/PASS.DAT") / 70 * 70)) "$T/from/PASS.DAT"
run env PGHOST="$PG_DIR" PGUSER=airticket PGDATABASE="$name" "$RECORDS" -C "$T/from" \
    copy --to postgresql://
expect_rc "copy --to postgresql:// with the PG* variables" 0
expect_eq "copy --to postgresql:// with the PG* variables" "$out" \
    "$("$RECORDS" -C "$T/from" copy --to "$(pg_database)" | sed 's/ into .*/ into postgresql:\/\//')"

# The password is gone from the command line of a running program: each
# waits on a server that has stopped answering, long enough to be looked at.
secret="postgresql://airticket:Sw0rdf1sh@/$name?host=$PG_DIR"
pg_pause STOP
for command in "$AIRTICKET --store $secret" "$RECORDS --store=$secret report" \
    "$RECORDS -C $T copy --to $secret"; do
    # shellcheck disable=SC2086 # the command's words
    $command >/dev/null 2>&1 &
    pid=$!
    sleep 0.5
    line=$(tr '\0' ' ' <"/proc/$pid/cmdline")
    case "$line" in
    *Sw0rdf1sh*) fail "the command line of a running program shows the password: $line" ;;
    *'airticket:*********@'*) ;;
    *) fail "the command line of a running program is not its own: $line" ;;
    esac
    wait "$pid"
done
pg_pause CONT

# A password file that others may read is ignored by libpq: the failure
# for want of a password says so.
pg_sql "$(pg_url postgres)" "CREATE ROLE pwrole LOGIN PASSWORD 'Sw0rdf1sh'" >/dev/null
hba=$PG_DIR/data/pg_hba.conf
{ echo "local all pwrole scram-sha-256"; cat "$hba"; } >"$T/hba" && cat "$T/hba" >"$hba"
pg_sql "$(pg_url postgres)" "SELECT pg_reload_conf()" >/dev/null
mkdir "$T/home"
echo "*:*:*:pwrole:Sw0rdf1sh" >"$T/home/.pgpass"
chmod 644 "$T/home/.pgpass"
for mode in 644 600; do
    chmod "$mode" "$T/home/.pgpass"
    run env HOME="$T/home" "$RECORDS" --store "host=$PG_DIR user=pwrole dbname=postgres" flights
    case "$mode:$err" in
    644:*"libpq does not read the password file $T/home/.pgpass while others may read it (chmod 600 it)"*) ;;
    644:*) fail "a password file readable by others was not pointed at: $err" ;;
    600:*"password file"* | 600:*"no password supplied"*) fail "a password file of mode 600 was not read: $err" ;;
    esac
done

# The progress line of a copy on a terminal fits in 79 columns, whatever
# the length of the target's name.
long=$T/$(printf 'a-folder-with-a-long-name-%.0s' 1 2 3 4)
script -qec "$(printf '%q ' "$RECORDS" -C "$T/from" copy --to "$long")" /dev/null >"$T/tty" 2>&1
grep -q "copied into" "$T/tty" || fail "the copy on a terminal did not copy: $(cat "$T/tty")"
while IFS= read -r piece; do
    piece=${piece%$'\e[K'}
    [ "${#piece}" -le 79 ] || fail "a progress line of ${#piece} columns: $piece"
done < <(tr '\r' '\n' <"$T/tty" | grep '^copy: storing')
grep -q '^copy: storing' < <(tr '\r' '\n' <"$T/tty") || fail "the copy showed no progress: $(cat "$T/tty")"

finish
