#!/usr/bin/env bash
# airticket-records copy of 300,000 passengers (21 MB) holds no more than a
# block of them, whatever their number: from the files into a database,
# from the database into a folder and into another database, and from a
# folder into a folder, each keeps its peak memory (the kernel's count of
# the process's largest resident size) under 40 MB, and every copy gives
# the records in their order, byte for byte.  Under the sanitizers
# (AIRTICKET_SANITIZED set), whose own memory a process holds too, the
# copies and their bytes are checked without the bound.
# shellcheck source=tests/lib/commands.bash
source "$(dirname "$0")/../lib/commands.bash" "$@"
# shellcheck source=tests/lib/pg.bash
source "$(dirname "$0")/../lib/pg.bash"
command -v python3 >/dev/null || { echo "FAIL: copy_memory.sh needs python3" >&2; exit 1; }
pg_start

LIMIT_KB=40960
files=$T/files
fixture_folder "$files"
# Each record its own name and number, so that a copy out of order shows.
python3 -c '
import struct, sys
with open(sys.argv[1], "wb") as f:
    for i in range(300000):
        f.write(struct.pack("<c26s36sch2h", b"E", b"PASSENGER %06d" % i, b"AN ADDRESS", b"M",
                            i % 30000 + 1, 30, i % 12 + 1))' "$files/PASS.DAT"

# peak_kb CMD...: runs CMD as run does; sets $peak, the largest resident
# size of CMD in KiB.
peak_kb() {
    run python3 -c '
import resource, subprocess, sys
p = subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(p.returncode)' "$@"
    peak=${out##*$'\n'}
}

db=$(pg_database)
db2=$(pg_database)
# what, the option and its value that name the source, the target, the
# folder to compare with the source's files (none for a database).
cases=(
    "files into a database|-C|$files|$db|"
    "a database into a folder|--store|$db|$T/back|$T/back"
    "a database into another|--store|$db|$db2|"
    "a folder into a folder|-C|$files|$T/again|$T/again"
)
for c in "${cases[@]}"; do
    IFS='|' read -r what option source target folder <<<"$c"
    peak_kb "$RECORDS" "$option" "$source" copy --to "$target"
    expect_rc "a copy of $what" 0
    [[ $out == *"300000 passengers copied"* ]] || fail "a copy of $what said: $out"
    if ! [[ $peak =~ ^[0-9]+$ ]] || ((peak == 0 || (peak > LIMIT_KB && ${AIRTICKET_SANITIZED:-0} == 0))); then
        fail "a copy of $what took $peak KiB at its peak, more than $LIMIT_KB"
    fi
    if [ -n "$folder" ]; then
        for f in TICKET.DAT PASS.DAT; do
            cmp -s "$files/$f" "$folder/$f" || fail "a copy of $what changed $f"
        done
    fi
done
run "$RECORDS" --store "$db2" copy --to "$T/last"
expect_rc "a copy out of the second database" 0
cmp -s "$files/PASS.DAT" "$T/last/PASS.DAT" || fail "two databases on, PASS.DAT is not the same"
finish
