#!/usr/bin/env bash
# airticket-records copy --to FOLDER on the real program, killed (kill -9)
# at random moments of a large copy: the folder holds neither data file, or
# both whole; or, killed between the two renames, the copied flights and no
# passenger file, which the next copy fills.  No other file stays but a
# scratch file of a kill in the instant between its naming and its rename.
# shellcheck source=tests/lib/commands.bash
source "$(dirname "$0")/../lib/commands.bash" "$@"
command -v python3 >/dev/null || { echo "FAIL: copy.sh needs python3" >&2; exit 1; }

from=$T/from
fixture_folder "$from"
# 400,000 passengers (28 MB), so that a copy takes long enough to be
# killed in its midst.
python3 -c '
import struct, sys
rec = struct.pack("<c26s36sch2h", b"E", b"A PASSENGER", b"AN ADDRESS", b"M", 1, 30, 1)
with open(sys.argv[1], "wb") as f:
    f.write(rec * 400000)' "$from/PASS.DAT"

to=$T/to
# both: the folder holds both files, each byte for byte the source's.
both() { cmp -s "$to/TICKET.DAT" "$from/TICKET.DAT" && cmp -s "$to/PASS.DAT" "$from/PASS.DAT"; }
t0=$(date +%s%N)
run "$RECORDS" -C "$from" copy --to "$to"
expect_rc "a copy that is not killed" 0
both || fail "a copy that is not killed left other files than the source's"
# The kills fall anywhere in 1.5 times the copy's span.
span=$((($(date +%s%N) - t0) * 3 / 2 / 1000)) # microseconds
[ "$span" -ge 1000 ] || span=1000

runs=0 none=0 whole=0 between=0
deadline=$((SECONDS + 30))
while [ "$runs" -lt 60 ] && [ "$SECONDS" -lt "$deadline" ]; do
    rm -rf "$to"
    "$RECORDS" -C "$from" copy --to "$to" >/dev/null 2>&1 &
    pid=$!
    sleep "$(printf '0.%06d' $((RANDOM * 32768 % span)))"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    runs=$((runs + 1))
    # The journal may hold the copy's entry, which the next change settles.
    left=$(find "$to" -mindepth 1 ! -name 'TICKET.DAT' ! -name 'PASS.DAT' \
        ! -name 'TICKET.DAT.new.*' ! -name 'PASS.DAT.new.*' ! -name airticket.journal 2>/dev/null)
    [ -z "$left" ] || fail "kill -9 run $runs left $left"
    if [ ! -e "$to/TICKET.DAT" ] && [ ! -e "$to/PASS.DAT" ]; then
        none=$((none + 1))
    elif both; then
        whole=$((whole + 1))
        continue
    elif cmp -s "$to/TICKET.DAT" "$from/TICKET.DAT" && [ ! -e "$to/PASS.DAT" ]; then
        between=$((between + 1))
    else
        fail "kill -9 run $runs left TICKET.DAT of $(stat -c %s "$to/TICKET.DAT" 2>&1) and PASS.DAT of $(stat -c %s "$to/PASS.DAT" 2>&1) bytes: neither none nor both whole"
        break
    fi
    # Whatever the kill left, the next copy stores the whole copy.
    run "$RECORDS" -C "$from" copy --to "$to"
    expect_rc "the copy after kill -9 run $runs" 0
    both || fail "the copy after kill -9 run $runs left other files than the source's"
done
echo "kill -9 of a copy ($((span / 1000)) ms of kills): $runs runs, $none left no file, $whole both whole, $between the flights only"
[ "$none" -gt 0 ] && [ "$whole" -gt 0 ] || echo "note: the kills did not meet both outcomes"

finish
