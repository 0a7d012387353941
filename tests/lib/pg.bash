# shellcheck shell=bash
# A throwaway PostgreSQL server for the scripts, as tests/support/pgserver.h
# makes one for the C++ tests: initdb into a folder of its own, postgres
# listening only on a Unix socket in that folder (no TCP port), run as the
# user nobody when the script runs as root (the server refuses root),
# stopped and removed when the script ends, whatever the end.  Sourced after
# harness.bash or commands.bash (or alone):
#
#   . "$(dirname "$0")/../lib/pg.bash"
#   pg_start                    # the server; $PG_DIR its folder
#   url=$(pg_database)          # a new empty database: its connection string
#   pg_sql "$url" "SELECT 1"    # psql on it
#   pg_stop immediate; pg_run   # stopped as by a crash, started again
#
# The server's programs come from $AIRTICKET_PG_BIN, else the newest
# /usr/lib/postgresql/*/bin, else the PATH.

PG_DIR=

pg_bin() {
    if [ -n "${AIRTICKET_PG_BIN:-}" ]; then
        echo "$AIRTICKET_PG_BIN/$1"
        return
    fi
    local best
    best=$(find /usr/lib/postgresql -maxdepth 3 -path '*/bin/initdb' 2>/dev/null | sort -V | tail -1)
    if [ -n "$best" ]; then echo "$(dirname "$best")/$1"; else echo "$1"; fi
}

# pg_as CMD...: CMD as the server's user, in the server's folder.
pg_as() {
    if [ "$(id -u)" -eq 0 ]; then
        (cd "$PG_DIR" && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- "$@")
    else
        (cd "$PG_DIR" && "$@")
    fi
}

pg_cleanup() {
    [ -n "$PG_DIR" ] || return 0
    pg_as "$(pg_bin pg_ctl)" -D "$PG_DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$PG_DIR"
    PG_DIR=
}

pg_start() {
    PG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/airticket-pg-XXXXXX")
    # Stopped and removed at the end, after the script's own cleanup.
    if declare -F at_exit >/dev/null; then
        at_exit pg_cleanup
    else
        local before
        before=$(trap -p EXIT | sed -e "s/^trap -- '//" -e "s/' EXIT\$//")
        # shellcheck disable=SC2064 # the script's own cleanup, as it is now
        trap "pg_cleanup; $before" EXIT
    fi
    [ "$(id -u)" -ne 0 ] || chown nobody "$PG_DIR"
    if ! pg_as "$(pg_bin initdb)" -D "$PG_DIR/data" -U airticket -A trust --no-sync -E UTF8 \
        --locale=C >"$PG_DIR/initdb.log" 2>&1; then
        cat "$PG_DIR/initdb.log" >&2
        echo "FAIL: initdb did not make the test server" >&2
        exit 1
    fi
    cat >>"$PG_DIR/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$PG_DIR'
fsync = off
max_connections = 60
EOF
    pg_run
}

# pg_run: starts the server again (after pg_stop).
pg_run() {
    if ! pg_as "$(pg_bin pg_ctl)" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w -t 60 start \
        >/dev/null; then
        cat "$PG_DIR/server.log" >&2
        echo "FAIL: the test server did not start" >&2
        exit 1
    fi
}

# pg_stop [MODE]: stops the server, as by a crash unless MODE says fast.
pg_stop() { pg_as "$(pg_bin pg_ctl)" -D "$PG_DIR/data" -m "${1:-immediate}" -w stop >/dev/null; }

# pg_pause STOP|CONT: stops or resumes the server's postmaster and every
# process of it, as a machine that hangs and comes back.
pg_pause() {
    local postmaster
    postmaster=$(head -1 "$PG_DIR/data/postmaster.pid")
    # shellcheck disable=SC2046 # one pid a word
    kill "-$1" "$postmaster" $(pgrep -P "$postmaster") 2>/dev/null || true
}

# pg_url DB: the connection string of database DB.
pg_url() { echo "host=$PG_DIR user=airticket dbname=$1"; }

# pg_database: makes a new empty database; prints its connection string.
pg_database() {
    local name
    name=t$(date +%s%N)
    pg_sql "$(pg_url postgres)" "CREATE DATABASE $name" >/dev/null
    pg_url "$name"
}

# pg_sql URL SQL: psql on URL, unaligned, no headers.
pg_sql() { "$(pg_bin psql)" -X -q -A -t -v ON_ERROR_STOP=1 -d "$1" -c "$2"; }
