#!/usr/bin/env bash
# airticket-records import on the real program: killed at random moments it
# leaves the old file or the old file with every row; a 60 MB input is read
# in bounded memory (decoded from windows-1252 or UTF-16 too) and never
# holds the data lock while it is read; the exit
# status tells stored from not stored when the output cannot be written;
# export then import gives the same records, formulas and semicolons too.
# shellcheck source=tests/lib/commands.bash
source "$(dirname "$0")/../lib/commands.bash" "$@"
command -v python3 >/dev/null || { echo "FAIL: import.sh needs python3" >&2; exit 1; }

header=sno,class,name,address,sex,age

# --- kill -9 at random moments: old file, or old file and every row.
kills=$T/kills
fixture_folder "$kills"
rm -f "$kills/PASS.DAT"
{
    echo "$header"
    for sno in 1 2 3 4 5 6 7 8 9 10 11 12; do
        for i in $(seq 1 100); do echo "$sno,E,PASSENGER $i,ADDRESS $sno $i,F,30"; done
    done
} >"$T/group.csv"
# The old records: 200,000 of a file made elsewhere, on no flight (they take
# no seat), all ticket 1, so that the store takes long enough to be killed
# in its midst.
python3 -c '
import struct, sys
rec = struct.pack("<c26s36sch2h", b"E", b"OLD", b"RECORD", b"M", 99, 30, 1)
with open(sys.argv[1], "wb") as f:
    f.write(rec * 200000)' "$T/old.dat"
old_size=$(stat -c %s "$T/old.dat")
full_size=$((old_size + 1200 * 70))
# How long an import takes here; the kills fall anywhere in 1.5 times that.
cp "$T/old.dat" "$kills/PASS.DAT"
t0=$(date +%s%N)
run "$RECORDS" -C "$kills" import "$T/group.csv"
expect_rc "an import that is not killed" 0
span=$((($(date +%s%N) - t0) * 3 / 2 / 1000)) # microseconds
[ "$span" -ge 1000 ] || span=1000
runs=0 whole=0 none=0
deadline=$((SECONDS + 20))
while [ "$runs" -lt 60 ] && [ "$SECONDS" -lt "$deadline" ]; do
    cp "$T/old.dat" "$kills/PASS.DAT"
    rm -f "$kills/PASS.DAT.new"
    "$RECORDS" -C "$kills" import "$T/group.csv" >/dev/null 2>&1 &
    pid=$!
    # Before, during and after the store.
    sleep "$(printf '0.%06d' $((RANDOM * 32768 % span)))"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    runs=$((runs + 1))
    size=$(stat -c %s "$kills/PASS.DAT")
    if cmp -s "$kills/PASS.DAT" "$T/old.dat"; then
        none=$((none + 1))
    elif [ "$size" -eq "$full_size" ] && cmp -s -n "$old_size" "$kills/PASS.DAT" "$T/old.dat"; then
        whole=$((whole + 1))
    else
        fail "kill -9 run $runs left $size bytes: neither the old file ($old_size) nor the old file and every row ($full_size)"
        break
    fi
done
echo "kill -9 of an import ($((span / 1000)) ms of kills): $runs runs, $none left the old file, $whole the old file and every row"
[ "$none" -gt 0 ] && [ "$whole" -gt 0 ] || echo "note: the kills did not meet both outcomes"

# --- 60 MB of input: bounded memory, no lock held while it is read.
big=$T/big
mkdir -p "$big"
peak() { # peak KB of the command's process, by getrusage
    python3 -c '
import resource, subprocess, sys
r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(r.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
}
# "header" then `,` lines; `,` lines alone; one line without end.
{ echo "$header"; yes , | head -c 60000000; } >"$T/commas.csv"
yes , | head -c 60000000 >"$T/bare.csv"
head -c 60000000 /dev/zero | tr '\0' x >"$T/line.csv"
for f in commas bare line; do
    read -r status kb < <(peak "$RECORDS" -C "$big" import "$T/$f.csv")
    echo "import of 60 MB ($f): exit $status, peak $kb KB"
    [ "$status" -eq 1 ] || fail "60 MB ($f): exit status $status, expected 1"
    [ "$kb" -le 65536 ] || fail "60 MB ($f): peak memory $kb KB, more than 64 MB"
done
[ ! -e "$big/PASS.DAT" ] || fail "a refused 60 MB import left a PASS.DAT"
# 60 MB of blank lines after one row, decoded on the way: in UTF-8, in
# windows-1252 and in UTF-16 (120 MB, its byte-order mark saying so), each
# read whole in bounded memory and stored.
{ echo "$header"; printf '3,E,JOS\xC9,B,M,40\n'; yes '' | head -c 60000000; } >"$T/blank-1252.csv"
iconv -f WINDOWS-1252 -t UTF-8 "$T/blank-1252.csv" >"$T/blank-utf8.csv"
iconv -f WINDOWS-1252 -t UTF-16 "$T/blank-1252.csv" >"$T/blank-utf16.csv"
while read -r f options; do
    mkdir -p "$T/decoded-$f"
    # shellcheck disable=SC2086 # the options are words
    read -r status kb < <(peak "$RECORDS" -C "$T/decoded-$f" import $options "$T/blank-$f.csv")
    echo "import of 60 MB of blank lines ($f): exit $status, peak $kb KB"
    [ "$status" -eq 0 ] || fail "blank lines ($f): exit status $status, expected 0"
    [ "$kb" -le 65536 ] || fail "blank lines ($f): peak memory $kb KB, more than 64 MB"
    cmp -s "$T/decoded-$f/PASS.DAT" "$T/decoded-utf8/PASS.DAT" ||
        fail "blank lines ($f): other records than from UTF-8"
done <<'FILES'
utf8
1252 --encoding windows-1252
utf16
FILES

# An import reading a slow input holds no lock: another import (and so a
# booking, which takes the same lock) is stored meanwhile, at once.
mkfifo "$T/slow"
{ echo "$header"; echo "1,E,SLOW ONE,ROAD,M,30"; sleep 5; echo "1,E,SLOW TWO,ROAD,F,31"; } >"$T/slow" &
writer=$!
"$RECORDS" -C "$big" import - <"$T/slow" >"$T/slow.out" 2>"$T/slow.err" &
reader=$!
printf '%s\n2,X,MEANWHILE,STREET,F,44\n' "$header" >"$T/one.csv"
sleep 1
start=$SECONDS
run "$RECORDS" -C "$big" import "$T/one.csv"
expect_rc "an import while another reads its input" 0
expect_eq "its ticket" "$out" "$T/one.csv:2: ticket 1"
[ $((SECONDS - start)) -le 1 ] || fail "the import waited $((SECONDS - start)) s for a lock"
wait "$writer"
wait "$reader"
expect_eq "the slow import after it" "$(cat "$T/slow.out")" "-:2: ticket 2
-:3: ticket 3"

# --- the exit status, whatever becomes of the output.
st=$T/status
mkdir -p "$st"
printf '%s\n1,E,A,B,M,30\n' "$header" >"$T/good.csv"
printf '%s\n1,E,A,B,M,0\n' "$header" >"$T/bad.csv"
printf '%s\n' "$header" >"$T/empty.csv"
# On a full disk and into a pipe whose reader has gone (never the end of
# the program by SIGPIPE): command | exit status | records it stores |
# whether it comes to write its output.
count() { echo $(($(stat -c %s "$st/PASS.DAT" 2>/dev/null || echo 0) / 70)); }
for sink in full pipe; do
    reason="No space left on device"
    [ "$sink" = full ] || reason="Broken pipe"
    while IFS='|' read -r args want stores writes; do
        before=$(count)
        # shellcheck disable=SC2086 # the arguments are words
        if [ "$sink" = full ]; then
            "$RECORDS" -C "$st" $args >/dev/full 2>"$T/.err"
        else
            closed_pipe "$RECORDS" -C "$st" $args 2>"$T/.err"
        fi
        rc=$?
        [ "$rc" -eq "$want" ] || fail "$args >$sink: exit status $rc, expected $want ($(cat "$T/.err"))"
        [ "$(count)" -eq $((before + stores)) ] ||
            fail "$args >$sink: $(($(count) - before)) records stored, expected $stores"
        if [ "$writes" = yes ]; then
            grep -q "^airticket-records: cannot write the output: $reason" "$T/.err" ||
                fail "$args >$sink does not tell why its output failed: $(cat "$T/.err")"
        fi
    done <<TABLE
import $T/good.csv|3|1|yes
import $T/bad.csv|1|0|no
import $T/empty.csv|1|0|no
import $T/missing.csv|2|0|no
export --flight 13|2|0|no
export|2|0|yes
find A|2|0|yes
report|2|0|yes
flights|2|0|yes
check|2|0|yes
ticket 1|2|0|yes
TABLE
    grep -q "cannot write the output: $reason; the rows were stored" <<<"$(
        if [ "$sink" = full ]; then
            "$RECORDS" -C "$st" import "$T/good.csv" 2>&1 >/dev/full
        else
            closed_pipe "$RECORDS" -C "$st" import "$T/good.csv" 2>&1
        fi)" || fail "a stored import does not say that its output failed ($sink)"
done

# --- export then import: formulas, semicolons, the flights made.
rt=$T/roundtrip
mkdir -p "$rt"
printf '%s\n' "sno;class;name;address;sex;age" \
    '1;E;=HYPERLINK("http://x");+1+cmd|calc;M;30' \
    "2;X;@SUM(A1);-2,3 ROAD;F;40" \
    "3;E;''=QUOTED;\"a, b; c\";M;50" \
    "4;x;JOSÉ NUÑEZ;'PLAIN;f;60" >"$T/semi.csv"
run "$RECORDS" -C "$rt" import "$T/semi.csv"
expect_rc "the semicolon file" 0
expect_eq "its summary" "$err" "airticket-records: TICKET.DAT was missing: made it with the twelve flights of a first start
airticket-records: 4 rows of $T/semi.csv stored (fields separated by semicolons)"
# Imports starting together in a folder without flights: the flights are
# made once, and only the import that made them says so.
mkdir -p "$T/together"
for i in 1 2 3 4 5 6; do
    "$RECORDS" -C "$T/together" import "$T/semi.csv" >/dev/null 2>"$T/together.$i.err" &
done
wait
expect_eq "the imports that said they made the flights" \
    "$(cat "$T"/together.*.err | grep -c 'was missing')" 1
expect_eq "the flights made together" "$(stat -c %s "$T/together/TICKET.DAT")" $((12 * 44))
run "$RECORDS" -C "$rt" export
expect_rc "the export" 0
expect_eq "the formulas in the export" "$(cut -d, -f7- <<<"$out" | tr -d '\r')" "name,address,sex,age,fare
\"'=HYPERLINK(\"\"http://x\"\")\",'+1+cmd|calc,M,30,1500
'@SUM(A1),\"'-2,3 ROAD\",F,40,1700
''=QUOTED,\"a, b; c\",M,50,1700
JOSÉ NUÑEZ,'PLAIN,F,60,1900"
cp "$T/.out" "$T/export.csv"
mkdir -p "$rt/again"
run "$RECORDS" -C "$rt/again" import "$T/export.csv"
expect_rc "the export imported again" 0
cmp -s "$rt/PASS.DAT" "$rt/again/PASS.DAT" || fail "export then import did not give the same records"
run "$RECORDS" -C "$rt/again" find "josé"
expect_eq "find" "$(tr -d '\r' <<<"$out")" "ticket,sno,flight,from,to,class,name,address,sex,age,fare
4,4,KL156,CALCUTTA,DELHI,X,JOSÉ NUÑEZ,'PLAIN,F,60,1900"

finish
