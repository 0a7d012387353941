#!/usr/bin/env bash
# The journal of the files under kill -9: a driver that books, cancels,
# deletes flights' passengers, imports small groups and undoes at random,
# and airticket-records importing a small group beside it, both killed at
# random moments.  After each kill the journal, settled as the next change
# settles it, replayed from the empty folder gives PASS.DAT byte for byte,
# every entry found the file as the one before left it, and check finds no
# change the journal does not account for.
# shellcheck source=tests/lib/commands.bash
source "$(dirname "$0")/../lib/commands.bash" "$@"
if [ $# -lt 3 ] || [ ! -x "$3" ]; then
    echo "usage: $0 path/to/airticket path/to/airticket-records path/to/journal_tool" >&2
    exit 2
fi
TOOL=$(readlink -f "$3")

data=$T/data
mkdir "$data"
{
    echo "sno,class,name,address,sex,age"
    echo "3,E,A ROW,AN ADDRESS,F,30"
    echo "5,X,ANOTHER ROW,SOMEWHERE ELSE,M,41"
} >"$T/group.csv"

runs=0 entries=0
deadline=$((SECONDS + 40))
while [ "$runs" -lt 300 ] && [ "$SECONDS" -lt "$deadline" ]; do
    runs=$((runs + 1))
    (cd "$data" && exec "$TOOL" drive "$RANDOM") &
    driver=$!
    "$RECORDS" -C "$data" import "$T/group.csv" >/dev/null 2>&1 &
    import=$!
    # Anywhere in the first 80 ms.
    sleep "$(printf '0.%03d' $((RANDOM % 80 + 1)))"
    kill -9 "$driver" "$import" 2>/dev/null
    wait "$driver" "$import" 2>/dev/null
    if ! entries=$(cd "$data" && "$TOOL" check 2>&1); then
        fail "after kill -9 run $runs: $entries"
        cp -r "$data" "${TMPDIR:-/tmp}/airticket-kill-journal-failed.$$"
        echo "the folder is kept in ${TMPDIR:-/tmp}/airticket-kill-journal-failed.$$" >&2
        break
    fi
done
echo "kill -9 of changes with their journal: $runs runs, $entries entries at the end"
[ "$FAILURES" -eq 0 ] || exit 1
echo PASS
