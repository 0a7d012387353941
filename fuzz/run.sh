#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own folder and runs each of
# them for a bounded time, all at once, from the seed corpora in
# fuzz/corpus/<target>/.  New inputs and crash reproducers stay in the build
# folder.  Without clang or its libFuzzer runtime it says so and skips.
# The counts of targets passed, failed and skipped go to BUILD_FOLDER/results.
#
#   fuzz/run.sh BUILD_FOLDER [SECONDS]
set -euo pipefail

src=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: fuzz/run.sh BUILD_FOLDER [SECONDS]}
mkdir -p "$build"
# Absolute: the targets work in a scratch folder of their own.
build=$(cd "$build" && pwd)
seconds=${2:-20}
targets=(passenger_file flight_file line_input console_model html_pages import_rows export_import)
rm -f "$build/results"

cxx=${FUZZ_CXX:-clang++}
if ! command -v "$cxx" >/dev/null; then
    echo "fuzz: SKIPPED: $cxx is not installed, so there is no libFuzzer to build the fuzz targets with"
    echo "fuzz: 0 passed, 0 failed, ${#targets[@]} skipped"
    echo "0 0 ${#targets[@]}" >"$build/results"
    exit 0
fi
probe=$(mktemp -d "${TMPDIR:-/tmp}/airticket-fuzz-probe.XXXXXX")
trap 'rm -rf "$probe"' EXIT
printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n' >"$probe/t.cpp"
if ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe/t.cpp" -o "$probe/t" 2>"$probe/err"; then
    echo "fuzz: SKIPPED: $cxx cannot link with -fsanitize=fuzzer,address,undefined ($(head -1 "$probe/err"))"
    echo "fuzz: 0 passed, 0 failed, ${#targets[@]} skipped"
    echo "0 0 ${#targets[@]}" >"$build/results"
    exit 0
fi

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$src" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

echo "fuzz: running ${targets[*]} for ${seconds}s each"
# The targets' scratch folders, on a RAM disk where there is one, go with
# this run.
if [ -w /dev/shm ]; then
    AIRTICKET_FUZZ_DIR=$(mktemp -d /dev/shm/airticket-fuzz-run.XXXXXX)
else
    AIRTICKET_FUZZ_DIR=$(mktemp -d "${TMPDIR:-/tmp}/airticket-fuzz-run.XXXXXX")
fi
export AIRTICKET_FUZZ_DIR
trap 'rm -rf "$probe" "$AIRTICKET_FUZZ_DIR"' EXIT
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$build/corpus/$t" "$build/crashes"
    "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
        -artifact_prefix="$build/crashes/$t-" -print_final_stats=1 \
        "$build/corpus/$t" "$src/corpus/$t" >"$build/$t.log" 2>&1 &
    pids+=($!)
done
failed=0
passed=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log" | tail -1)
        echo "fuzz: $t: no finding in ${runs:-?} runs"
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "fuzz: $t: FAILED; the end of its log ($build/$t.log):"
        tail -40 "$build/$t.log"
        for crash in "$build/crashes/$t-"*; do
            [ ! -e "$crash" ] || echo "fuzz: reproduce with: $build/fuzz_$t $crash"
        done
    fi
done
echo "fuzz: $passed passed, $failed failed"
echo "$passed $failed 0" >"$build/results"
[ "$failed" -eq 0 ]
