#!/usr/bin/env bash
# Runs one fuzz target for $FUZZ_SECONDS (default 20) from its seeds, as the
# test fuzz.TARGET: new inputs go to BUILD/corpus/TARGET, a finding to
# BUILD/crashes/ and fails the test.  The targets' scratch folder is
# $AIRTICKET_FUZZ_DIR (run.sh makes one on a RAM disk), else one of its own.
#
#   fuzz/target.sh BINARY TARGET MALLOC_MB SEEDS BUILD
set -euo pipefail
binary=$1 target=$2 malloc_mb=$3 seeds=$4 build=$5
seconds=${FUZZ_SECONDS:-20}
if [ -z "${AIRTICKET_FUZZ_DIR:-}" ]; then
    AIRTICKET_FUZZ_DIR=$(mktemp -d "${TMPDIR:-/tmp}/airticket-fuzz-$target.XXXXXX")
    trap 'rm -rf "$AIRTICKET_FUZZ_DIR"' EXIT
    export AIRTICKET_FUZZ_DIR
fi
mkdir -p "$build/corpus/$target" "$build/crashes"
log="$build/$target.log"
status=0
"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -malloc_limit_mb="$malloc_mb" -artifact_prefix="$build/crashes/$target-" \
    -print_final_stats=1 "$build/corpus/$target" "$seeds/$target" >"$log" 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    echo "fuzz: $target: no finding in ${runs:-?} runs (${rate:-?} a second)" |
        tee "$build/$target.result"
    exit 0
fi
echo "fuzz: $target: FAILED (the end of its log, $log, is below)" | tee "$build/$target.result"
tail -40 "$log"
for crash in "$build/crashes/$target-"*; do
    [ ! -e "$crash" ] || echo "fuzz: reproduce with: $binary $crash"
done
exit 1
