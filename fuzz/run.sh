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
targets=(passenger_file flight_file line_input console_model decoder html_pages import_rows
    export_import pg_conninfo)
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
# The most one input may take in a single allocation: the import holds a
# few rows and the records it stores, well under a megabyte; the others get
# a bound that only a runaway allocation passes.
malloc_limit() {
    case $1 in
    import_rows) echo 1 ;;
    *) echo 64 ;;
    esac
}
# A target of a part the tree does not have (the PostgreSQL store) is not
# built: it is skipped, and said so.
ran=()
pids=()
skipped=0
for t in "${targets[@]}"; do
    if [ ! -x "$build/fuzz_$t" ]; then
        echo "fuzz: $t: SKIPPED: not built (the tree has no code for it)"
        skipped=$((skipped + 1))
        continue
    fi
    mkdir -p "$build/corpus/$t" "$build/crashes"
    "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
        -malloc_limit_mb="$(malloc_limit "$t")" \
        -artifact_prefix="$build/crashes/$t-" -print_final_stats=1 \
        "$build/corpus/$t" "$src/corpus/$t" >"$build/$t.log" 2>&1 &
    ran+=("$t")
    pids+=($!)
done
failed=0
passed=0
for i in "${!ran[@]}"; do
    t=${ran[$i]}
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log" | tail -1)
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$build/$t.log" | tail -1)
        echo "fuzz: $t: no finding in ${runs:-?} runs (${rate:-?} a second)"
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
echo "fuzz: $passed passed, $failed failed, $skipped skipped"
echo "$passed $failed $skipped" >"$build/results"
[ "$failed" -eq 0 ]
