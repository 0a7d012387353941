#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own folder and runs each of
# them for a bounded time, all at once, from the seed corpora in
# fuzz/corpus/<target>/: each target is a test of that build (label fuzz,
# listed in fuzz/CMakeLists.txt), run by ctest.  New inputs and crash
# reproducers stay in the build folder.  Without clang or its libFuzzer
# runtime it says so and skips.  The counts of targets passed, failed and
# skipped, from ctest's summary, go to BUILD_FOLDER/results.
#
#   fuzz/run.sh BUILD_FOLDER [SECONDS [TARGET...]]   (all targets without one)
set -euo pipefail

src=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: fuzz/run.sh BUILD_FOLDER [SECONDS [TARGET...]]}
mkdir -p "$build"
# Absolute: the targets work in a scratch folder of their own.
build=$(cd "$build" && pwd)
seconds=${2:-20}
shift $(($# > 1 ? 2 : 1))
# The tests of the targets named, as a ctest regular expression.
only=.
if [ $# -gt 0 ]; then only="^fuzz\\.($(IFS='|' && echo "$*"))\$"; fi
rm -f "$build/results"

cxx=${FUZZ_CXX:-clang++}
if ! command -v "$cxx" >/dev/null; then
    echo "fuzz: SKIPPED: $cxx is not installed, so there is no libFuzzer to build the fuzz targets with"
    echo "fuzz: 0 passed, 0 failed, 1 skipped"
    echo "0 0 1" >"$build/results"
    exit 0
fi
probe=$(mktemp -d "${TMPDIR:-/tmp}/airticket-fuzz-probe.XXXXXX")
trap 'rm -rf "$probe"' EXIT
printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n' >"$probe/t.cpp"
if ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe/t.cpp" -o "$probe/t" 2>"$probe/err"; then
    echo "fuzz: SKIPPED: $cxx cannot link with -fsanitize=fuzzer,address,undefined ($(head -1 "$probe/err"))"
    echo "fuzz: 0 passed, 0 failed, 1 skipped"
    echo "0 0 1" >"$build/results"
    exit 0
fi

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$src" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

export FUZZ_SECONDS=$seconds
echo "fuzz: running the targets for ${seconds}s each, all at once"
# The targets' scratch folders, on a RAM disk where there is one, go with
# this run.
if [ -w /dev/shm ]; then
    AIRTICKET_FUZZ_DIR=$(mktemp -d /dev/shm/airticket-fuzz-run.XXXXXX)
else
    AIRTICKET_FUZZ_DIR=$(mktemp -d "${TMPDIR:-/tmp}/airticket-fuzz-run.XXXXXX")
fi
export AIRTICKET_FUZZ_DIR
trap 'rm -rf "$probe" "$AIRTICKET_FUZZ_DIR"' EXIT
rm -f "$build"/*.result
out="$probe/ctest.out"
targets=$(cd "$build" && ctest -N -L '^fuzz$' -R "$only" | sed -n 's/^Total Tests: //p')
(cd "$build" && ctest -L '^fuzz$' -R "$only" -j "${targets:-1}" --output-on-failure) >"$out" 2>&1 || true
cat "$build"/*.result 2>/dev/null || true
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -1 || true)
if [ -z "$summary" ]; then
    cat "$out"
    echo "fuzz: ctest did not run the targets"
    echo "0 1 0" >"$build/results"
    exit 1
fi
total=${summary##* }
failed=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
[ "$failed" -eq 0 ] || cat "$out"
echo "fuzz: $((total - failed)) passed, $failed failed, 0 skipped"
echo "$((total - failed)) $failed 0" >"$build/results"
[ "$failed" -eq 0 ]
