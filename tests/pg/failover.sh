#!/usr/bin/env bash
# Counters through a failover.  A primary and a streaming standby made from
# it by pg_basebackup -R, the standby made synchronous once it streams; four
# counters book (support/failover_writer.cpp, the reservation screen's
# calls) and imports store small groups, all through the address of both
# hosts with target_session_attrs=read-write.  At a random moment 1 to 5
# seconds in, the primary is stopped as by a crash and the standby promoted;
# the counters and the imports go on against the new primary.  Then, on the
# new primary: every ticket told as booked is there byte for byte, every
# group told as stored with the numbers it was told, every "may be saved"
# looked up (there or not, told which), nothing told as not saved is there,
# no ticket number twice, no flight over its seats.  Before the stop, a
# report on the hot standby works and an import sent there is refused
# (exit 2) and stores nothing.
#
#   failover.sh path/to/airticket_failover_writer path/to/airticket-records
#
# FAILOVER_STOP_MS (1000 to 5000) fixes the moment of the stop and
# FAILOVER_PROMOTE_MS (0 to 4000) the time from the stop to the promotion,
# else each is drawn: a promotion later than the 3 seconds in which a
# counter looks up a commit whose answer was lost leaves it "may be saved".
# In half the runs (FAILOVER_LAG=1; 0 for none) the standby lags at the
# stop: it is held (SIGSTOP) for the last 0.3 seconds before it and let go
# after, so that every counter's commit is then on its way, waiting for the
# standby.  FAILOVER_SEED fixes the counters' choices.  All are printed
# first.
set -euo pipefail
# shellcheck source=tests/lib/pg.bash
. "$(dirname "$0")/../lib/pg.bash"

if [ $# -ne 2 ] || [ ! -x "$1" ] || [ ! -x "$2" ]; then
    echo "usage: $0 path/to/airticket_failover_writer path/to/airticket-records" >&2
    exit 2
fi
WRITER=$(readlink -f "$1")
RECORDS=$(readlink -f "$2")
SEED=${FAILOVER_SEED:-$(date +%s)}
STOP_AFTER=${FAILOVER_STOP_MS:-$((1000 + RANDOM % 4001))}
PROMOTE_AFTER=${FAILOVER_PROMOTE_MS:-$((RANDOM % 4001))}
LAG=${FAILOVER_LAG:-$((RANDOM % 2))}
echo "seed $SEED; the primary stops $STOP_AFTER ms after the counters start," \
    "the standby is promoted $PROMOTE_AFTER ms after that; the standby lags: $LAG"

# Both servers in one folder: data1 and its socket folder s1 the primary,
# data2 and s2 the standby.  pg_as (pg.bash) runs the server's programs in
# $PG_DIR, as nobody when the script runs as root.
PG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/airticket-failover-XXXXXX")
BASE=$PG_DIR
LOGS=$BASE/logs
PIDS=()
# signal N SIG: SIG to server N's postmaster and every process of it.
signal() {
    local postmaster
    postmaster=$(head -1 "$BASE/data$1/postmaster.pid" 2>/dev/null) || return 0
    # shellcheck disable=SC2046 # one pid a word
    kill "-$2" "$postmaster" $(pgrep -P "$postmaster") 2>/dev/null || true
}
# stop_servers: stops both servers as by a crash, a held one let go first.
stop_servers() {
    local n
    for n in 1 2; do
        [ -f "$BASE/data$n/postmaster.pid" ] || continue
        signal "$n" CONT
        pg_as "$(pg_bin pg_ctl)" -D "$BASE/data$n" -m immediate -w stop >/dev/null 2>&1 || true
    done
}
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    stop_servers
    rm -rf "$BASE"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
# A guard does the same once this script is gone by an end that runs no
# trap (a kill -9 at a test's timeout).
guard() {
    while kill -0 "$1" 2>/dev/null; do sleep 1; done
    stop_servers
    rm -rf "$BASE"
}
setsid bash -c "$(declare -f pg_bin pg_as signal stop_servers guard); PG_DIR='$BASE' BASE='$BASE' guard $$" \
    </dev/null >/dev/null 2>&1 &
mkdir -p "$LOGS" "$BASE/s1" "$BASE/s2"
[ "$(id -u)" -ne 0 ] || chown nobody "$BASE" "$BASE/s1" "$BASE/s2"

fail() {
    echo "FAIL: $*" >&2
    local f
    for f in "$BASE"/server*.log "$LOGS"/*.err; do
        [ -s "$f" ] || continue
        echo "---- $f (its end)" >&2
        tail -20 "$f" >&2
    done
    exit 1
}

P1=5441
P2=5442
server_url() { echo "host=$BASE/s$1 port=$((5440 + $1)) user=airticket dbname=agency"; }
PRIMARY=$(server_url 1)
STANDBY=$(server_url 2)
# The counters' address: both hosts, whichever takes writes.
BOTH="host=$BASE/s1,$BASE/s2 port=$P1,$P2 user=airticket dbname=agency connect_timeout=2 target_session_attrs=read-write"

# settings N: what server N listens on.
settings() {
    cat <<EOF
listen_addresses = ''
unix_socket_directories = '$BASE/s$1'
port = $((5440 + $1))
fsync = off
max_connections = 40
EOF
}

# start N: starts server N and waits for it to take connections.
start() {
    pg_as "$(pg_bin pg_ctl)" -D "$BASE/data$1" -l "$BASE/server$1.log" -w -t 30 start >/dev/null ||
        fail "server $1 did not start"
}

# until_true SECONDS URL SQL WHAT: waits, up to SECONDS, for SQL on URL to
# give t.
until_true() {
    local deadline=$(($(date +%s) + $1))
    while [ "$(pg_sql "$2" "$3" 2>/dev/null || true)" != t ]; do
        [ "$(date +%s)" -lt "$deadline" ] || fail "$4 not within $1 seconds"
        sleep 0.1
    done
}

# group FILE K FLIGHTS...: a CSV of one row a flight, named I-K-1, I-K-2...
group() {
    local file=$1 k=$2 i=0 sno
    shift 2
    echo "sno,class,name,address,sex,age" >"$file"
    for sno in "$@"; do
        i=$((i + 1))
        echo "$sno,E,I-$k-$i,GROUP $k ROW $i,F,$((20 + i))" >>"$file"
    done
}

# import_group URL K FLIGHTS...: imports the group K into URL and leaves its
# LOGS/K.import (the status and when it was told, the rows, what the import
# printed) for the check; the import's exit status in $rc.
import_group() {
    local url=$1 k=$2 status
    shift 2
    group "$LOGS/$k.csv" "$k" "$@"
    rc=0
    "$RECORDS" --store "$url" import "$LOGS/$k.csv" >"$LOGS/$k.out" 2>"$LOGS/$k.msg" || rc=$?
    case $rc in
    0 | 3) status=stored ;;
    2) if grep -q "may have been stored" "$LOGS/$k.msg"; then status=maybe; else status=not; fi ;;
    *) status=not ;;
    esac
    {
        echo "$status $(date +%s%3N)"
        cat "$LOGS/$k.csv" "$LOGS/$k.out"
    } >"$LOGS/$k.import"
}

# ---- the primary, its tables and flights, and its standby

pg_as "$(pg_bin initdb)" -D "$BASE/data1" -U airticket -A trust --no-sync -E UTF8 --locale=C \
    >"$BASE/initdb.log" 2>&1 || fail "initdb did not make the primary: $(cat "$BASE/initdb.log")"
settings 1 >>"$BASE/data1/postgresql.conf"
start 1
pg_sql "host=$BASE/s1 port=$P1 user=airticket dbname=postgres" "CREATE DATABASE agency" >/dev/null
# The first group makes the tables and the twelve flights.
import_group "$PRIMARY" first 1 2 3
[ "$rc" -eq 0 ] || fail "the first import on the primary: exit $rc: $(cat "$LOGS/first.msg")"

pg_as "$(pg_bin pg_basebackup)" -h "$BASE/s1" -p "$P1" -U airticket -D "$BASE/data2" -R -X stream \
    -c fast >"$BASE/basebackup.log" 2>&1 ||
    fail "pg_basebackup did not copy the primary: $(cat "$BASE/basebackup.log")"
settings 2 >>"$BASE/data2/postgresql.conf"
start 2
until_true 30 "$PRIMARY" "SELECT count(*) = 1 FROM pg_stat_replication WHERE state = 'streaming'" \
    "the standby streaming"
pg_sql "$PRIMARY" "ALTER SYSTEM SET synchronous_standby_names = '*'" >/dev/null
pg_sql "$PRIMARY" "SELECT pg_reload_conf()" >/dev/null
until_true 30 "$PRIMARY" "SELECT count(*) = 1 FROM pg_stat_replication WHERE sync_state = 'sync'" \
    "the standby synchronous"
echo "the standby streams, synchronous"

# ---- on the hot standby: a report works, an import is refused

until_true 30 "$STANDBY" "SELECT count(*) = 3 FROM passengers" "the first group on the standby"
for url in "$STANDBY" \
    "host=$BASE/s1,$BASE/s2 port=$P1,$P2 user=airticket dbname=agency target_session_attrs=prefer-standby"; do
    rc=0
    "$RECORDS" --store "$url" report >"$LOGS/report.out" 2>"$LOGS/report.err" || rc=$?
    [ "$rc" -eq 0 ] || fail "report on the standby ($url): exit $rc: $(cat "$LOGS/report.err")"
    grep -qx "Total: 3 passengers, takings [0-9]*" "$LOGS/report.out" ||
        fail "report on the standby printed: $(cat "$LOGS/report.out")"
done
echo "report on the hot standby: exit 0"
import_group "$STANDBY" standby 4 5
[ "$rc" -eq 2 ] || fail "an import sent to the standby: exit $rc, not 2: $(cat "$LOGS/standby.msg")"
echo "an import sent to the standby: exit 2: $(head -1 "$LOGS/standby.msg")"

# ---- the counters and the imports, through the failover

STOPFILE=$BASE/stop
started=$(date +%s%3N)
for w in 1 2 3 4; do
    "$WRITER" book "$BOTH" "$LOGS/w$w.book" "W$w" "$STOPFILE" "$((SEED * 10 + w))" \
        2>"$LOGS/w$w.err" &
    PIDS+=($!)
done
(
    k=0
    while [ -d "$LOGS" ] && [ ! -e "$STOPFILE" ]; do
        k=$((k + 1))
        # Groups of two or three rows; one in five has a row for flight 1,
        # which fills up.
        if [ $((k % 5)) -eq 0 ]; then
            import_group "$BOTH" "g$k" 1 $((2 + k % 11)) $((2 + (k + 5) % 11))
        else
            import_group "$BOTH" "g$k" $((2 + k % 11)) $((2 + (k + 3) % 11))
        fi
        sleep 0.05
    done
) 2>"$LOGS/imports.err" &
IMPORTS=$!
PIDS+=("$IMPORTS")

# seconds MS: MS milliseconds as sleep takes them.
seconds() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

if [ "$LAG" -eq 1 ]; then
    sleep "$(seconds $((STOP_AFTER - 300)))"
    signal 2 STOP
    sleep 0.3
else
    sleep "$(seconds "$STOP_AFTER")"
fi
stop_ms=$(date +%s%3N)
pg_as "$(pg_bin pg_ctl)" -D "$BASE/data1" -m immediate -w stop >/dev/null ||
    fail "the primary did not stop"
[ "$LAG" -eq 0 ] || signal 2 CONT
sleep "$(seconds "$PROMOTE_AFTER")"
pg_as "$(pg_bin pg_ctl)" -D "$BASE/data2" -w -t 30 promote >/dev/null ||
    fail "the standby was not promoted"
promoted_ms=$(date +%s%3N)
echo "the primary stopped $((stop_ms - started)) ms after the counters started;" \
    "the standby was promoted $((promoted_ms - stop_ms)) ms after the stop"

# The counters go on against the new primary: for two seconds at least,
# and until each has been told ten tickets booked there and two groups were
# stored there.
after_promotion() {
    awk -v t="$promoted_ms" '$1 == "BOOKED" && $2 >= t { n++ } END { print n + 0 }' "$@"
}
sleep 2
deadline=$(($(date +%s) + 30))
for w in 1 2 3 4 imports; do
    while if [ $w = imports ]; then
        [ "$(cat "$LOGS"/g*.import | awk -v t="$promoted_ms" '$1 == "stored" && $2 >= t' |
            wc -l)" -lt 2 ]
    else
        [ "$(after_promotion "$LOGS/w$w.book")" -lt 10 ]
    fi; do
        [ "$(date +%s)" -lt "$deadline" ] ||
            fail "the counters went on against the new primary too slowly ($w)"
        sleep 0.1
    done
done
touch "$STOPFILE"
deadline=$(($(date +%s) + 30))
for pid in "${PIDS[@]}"; do
    while kill -0 "$pid" 2>/dev/null; do
        [ "$(date +%s)" -lt "$deadline" ] || fail "a counter or the imports did not end within 30 seconds"
        sleep 0.1
    done
    wait "$pid" || fail "a counter or the imports ended with status $?"
done
PIDS=()

# ---- what the new primary holds

[ "$(pg_sql "$STANDBY" "SELECT pg_is_in_recovery()")" = f ] || fail "the standby is not the primary"
rc=0
"$WRITER" check "$STANDBY" "$LOGS" "$stop_ms" "$promoted_ms" || rc=$?
[ "$rc" -eq 0 ] || fail "the new primary does not hold what the counters were told"
echo "PASS"
