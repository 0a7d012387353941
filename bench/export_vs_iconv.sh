#!/usr/bin/env bash
# The time of `airticket-records export` on a passenger file of 300,000
# records, side by side with `cat | iconv -f CP437 -t UTF-8` of the same
# file: the plainest way to turn the same bytes into UTF-8 text.
#
#   bench/export_vs_iconv.sh AIRTICKET-RECORDS [RECORDS] [RUNS]
#
# Each command runs RUNS times (5) with its output going to /dev/null; the
# table shows the median of each and the ratio to the baseline.  Exits 1 when
# the CSV export takes more than 3 times the baseline.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 AIRTICKET-RECORDS [RECORDS] [RUNS]" >&2
    exit 2
fi
prog=$(realpath "$1")
count=${2:-300000}
runs=${3:-5}
bound=3
for tool in iconv perl; do
    command -v $tool >/dev/null || { echo "export_vs_iconv.sh: $tool is needed" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/airticket-export-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The twelve flights, and passenger records spread over them: names and
# addresses of ordinary lengths, some with accents and a comma.
perl -e '
    my @f = (["KL146","DELHI","MUMBAI",1500,1700], ["KL146","MUMBAI","DELHI",1500,1700],
             ["KL156","DELHI","CALCUTTA",1700,1900], ["KL156","CALCUTTA","DELHI",1700,1900],
             ["KL166","DELHI","MADRAS",2100,2300], ["KL166","MADRAS","DELHI",2100,2300],
             ["KL176","MUMBAI","CALCUTTA",1900,2100], ["KL176","CALCUTTA","MUMBAI",1900,2100],
             ["KL186","MUMBAI","MADRAS",1800,2000], ["KL186","MADRAS","MUMBAI",1800,2000],
             ["KL196","CALCUTTA","MADRAS",1600,1800], ["KL196","MADRAS","CALCUTTA",1600,1800]);
    open(my $t, ">", "TICKET.DAT") or die;
    print $t pack("a10 a15 a15 s< s<", @$_) for @f;
    close($t) or die;
    my @first = ("ANIL", "PRIYA", "JOS\x90", "SUNITA", "M\x9aLLER", "KAVITA", "RAVI", "NU\xa5EZ");
    my @last = ("KUMAR", "SHARMA", "RAO", "SINGH", "MEHTA", "NAIR", "GUPTA", "PILLAI");
    open(my $p, ">", "PASS.DAT") or die;
    for my $i (0 .. $ARGV[0] - 1) {
        my $name = $first[$i % 8] . " " . $last[($i >> 3) % 8];
        my $addr = (1 + $i % 97) . " MARINE DRIVE, " . $f[$i % 12][1];
        print $p pack("a1 a26 a36 a1 s< s< s<", $i % 3 ? "E" : "X", $name, $addr,
                      $i % 2 ? "F" : "M", 1 + $i % 12, 1 + $i % 90, 1 + $i % 32767);
    }
    close($p) or die;
' "$count"

# Median wall time of a command line, in milliseconds.
median_ms() {
    local times=() i start end
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        bash -c "$1" >/dev/null
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p" |
        awk '{ printf "%.1f", $1 / 1000 }'
}

# Warm the page cache, and check that the export is whole.
rows=$("$prog" export | wc -l)
[ "$rows" -eq $((count + 1)) ] || { echo "export_vs_iconv.sh: export gave $rows lines" >&2; exit 1; }
# shellcheck disable=SC2002 # the pipe of the two tools is the yardstick
cat PASS.DAT | iconv -f CP437 -t UTF-8 >/dev/null

base=$(median_ms "cat PASS.DAT | iconv -f CP437 -t UTF-8")
csv=$(median_ms "'$prog' export")
json=$(median_ms "'$prog' export --format json")
bytes=$(stat -c %s PASS.DAT)
ratio() { awk -v a="$1" -v b="$base" 'BEGIN { printf "%.2fx", a / b }'; }

echo
echo "export of $count records ($bytes bytes), median of $runs runs:"
echo
echo "| command | time | ratio |"
echo "|---|--:|--:|"
echo "| cat PASS.DAT \| iconv -f CP437 -t UTF-8 | $base ms | 1.00x |"
echo "| airticket-records export | $csv ms | $(ratio "$csv") |"
echo "| airticket-records export --format json | $json ms | $(ratio "$json") |"
echo
if awk -v a="$csv" -v b="$base" -v k="$bound" 'BEGIN { exit !(a > k * b) }'; then
    echo "export_vs_iconv.sh: the export takes more than ${bound}x the baseline" >&2
    exit 1
fi
echo "export within ${bound}x of cat | iconv"
