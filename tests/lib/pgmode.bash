# shellcheck shell=bash
# The screens' scripts on PostgreSQL (HARNESS_STORE=pg, sourced by
# harness.bash): every program starts with --store on a database of a
# throwaway server of the script's own (pg.bash).  The files the script puts
# in a program's folder go into the database before the program starts
# (when they changed since), and the database comes back into the folder
# before the script looks at a file there and when a program ends, so that
# the script's checks of the files check what the program stored.
# HARNESS_RECORDS names airticket-records, whose copy moves them.

# shellcheck source=tests/lib/pg.bash
. "$HARNESS_LIB/pg.bash"
[ -x "${HARNESS_RECORDS:-}" ] || {
    # shellcheck disable=SC2153 # the harness's
    echo "FAIL [$NAME]: HARNESS_STORE=pg needs HARNESS_RECORDS, the path of airticket-records" >&2
    exit 1
}
pg_start
PG_STORE=$(pg_database)
# shellcheck disable=SC2034 # the harness's
PROGRAM_ARGS=(--store "$PG_STORE")
PG_MIRRORED= # the folder and its files as they were last mirrored

# The state of FOLDER's data files: name, size, inode and time of each.
pg_files_state() {
    (cd "$1" && for f in TICKET.DAT PASS.DAT; do
        if [ -f "$f" ]; then stat -c '%n %s %i %Y.%y' "$f"; fi
    done)
}

# The files of FOLDER into the database when they changed since they were
# mirrored last (the script wrote them), the tables kept as they are for a
# program that runs on them.
pg_files_in() {
    local now
    now="$1 $(pg_files_state "$1")"
    [ "$now" != "$PG_MIRRORED" ] || return 0
    if [ -n "$(pg_sql "$PG_STORE" "SELECT to_regclass('passengers')")" ]; then
        pg_sql "$PG_STORE" "TRUNCATE passengers, flights;
            UPDATE airticket SET value = 0 WHERE key = 'flights'" >/dev/null ||
            fail "the database could not be emptied"
    fi
    if [ -f "$1/TICKET.DAT" ] || [ -f "$1/PASS.DAT" ]; then
        "$HARNESS_RECORDS" -C "$1" copy --to "$PG_STORE" >"$WORK/pg-copy.log" 2>&1 ||
            fail "the files of $1 did not go into the database: $(cat "$WORK/pg-copy.log")"
    fi
    PG_MIRRORED=$now
}

before_program() { pg_files_in "$1"; }
before_keys() { pg_files_in "$DIR"; }

before_files() {
    local out=$WORK/pg-files f
    rm -rf "$out"
    # No tables yet (no program has started on them): nothing to bring back.
    [ -n "$(pg_sql "$PG_STORE" "SELECT to_regclass('passengers')")" ] || return 0
    "$HARNESS_RECORDS" --store "$PG_STORE" copy --to "$out" >"$WORK/pg-copy.log" 2>&1 ||
        fail "the database did not come back into $1: $(cat "$WORK/pg-copy.log")"
    # A file the program would not have made is not made here either.
    for f in TICKET.DAT PASS.DAT; do
        if [ -s "$out/$f" ] || { [ -f "$out/$f" ] && [ -f "$1/$f" ]; }; then cp "$out/$f" "$1/$f"; fi
    done
    PG_MIRRORED="$1 $(pg_files_state "$1")"
}
