#!/usr/bin/env bash
# airticket_bench speaks Google Benchmark's formats: with
# --benchmark_format=json standard output is one JSON document holding every
# benchmark that ran, with csv a CSV table of them, and --benchmark_out
# writes the same to a file in --benchmark_out_format; the ratio tables go
# to standard error then, and to standard output after the console format.
#
#   bench/formats.sh AIRTICKET_BENCH
set -euo pipefail

bench=${1:?usage: bench/formats.sh AIRTICKET_BENCH}
work=$(mktemp -d "${TMPDIR:-/tmp}/airticket-formats.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A short run of the smallest files: every benchmark the program lists for
# them.
run() {
    "$bench" --benchmark_min_time=0.001 --sync=off "--benchmark_filter=/(3000|12)/" "$@"
}
want=$(run --benchmark_list_tests 2>/dev/null | grep -c '/real_time$')
[ "$want" -gt 0 ] || fail "no benchmark is listed"

# count_json FILE: the number of benchmarks in a JSON report.
count_json() {
    python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["benchmarks"]))' "$1"
}

run --benchmark_format=json >"$work/out.json" 2>"$work/err" || fail "the JSON run failed: $(cat "$work/err")"
python3 -m json.tool "$work/out.json" >/dev/null || fail "standard output is not JSON"
[ "$(count_json "$work/out.json")" = "$want" ] || fail "the JSON holds $(count_json "$work/out.json") benchmarks, not $want"
grep -q "^| LAST_TICKETNO | raw_read |" "$work/err" || fail "no table on standard error after JSON"

run --benchmark_format=csv >"$work/out.csv" 2>"$work/err" || fail "the CSV run failed"
head -1 "$work/out.csv" | grep -q '^name,iterations,real_time' || fail "standard output is not CSV: $(head -1 "$work/out.csv")"
[ "$(grep -c '/real_time"' "$work/out.csv")" = "$want" ] || fail "the CSV does not hold $want benchmarks"

run --benchmark_out="$work/file.json" --benchmark_out_format=json >"$work/out.txt" 2>"$work/err" ||
    fail "the run with --benchmark_out failed"
[ "$(count_json "$work/file.json")" = "$want" ] || fail "--benchmark_out did not write the $want benchmarks"
grep -q "^LAST_TICKETNO/3000/real_time" "$work/out.txt" || fail "no console output beside --benchmark_out"
grep -q "^| LAST_TICKETNO | raw_read |" "$work/out.txt" || fail "no table on standard output after the console format"
echo "json, csv and --benchmark_out: $want benchmarks each; the tables beside them"
