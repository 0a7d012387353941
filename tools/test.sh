#!/usr/bin/env bash
# Runs the test stages named (`make test` runs all three) and ends with one
# line over everything that ran: "N passed, N failed".  A stage that fails
# does not stop the next one; the status is 1 when anything failed.
#
#   tools/test.sh STAGE...
#
#   fast      the unit tests and the screens' headless tests, on the files
#             and on PostgreSQL (labels unit and pg, without the scripts,
#             the stress and the benchmarks): the loop while working
#   plain     ctest on the build in $BUILD
#   sanitize  ctest on the AddressSanitizer and UndefinedBehaviorSanitizer
#             build in $SANITIZE_BUILD: every test but the scripts that
#             drive the real program, and of those the ones with hostile
#             files
#   fuzz      the fuzz targets, built in $FUZZ_BUILD, $FUZZ_SECONDS each
#
# The builds must be there (the Makefile makes them); JOBS is how many tests
# run at once.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
SANITIZE_BUILD=${SANITIZE_BUILD:-$BUILD-sanitize}
FUZZ_BUILD=${FUZZ_BUILD:-$BUILD-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

passed=0
failed=0
skipped=0
lines=()

# count WHAT PASSED FAILED SKIPPED: adds a stage's results to the total.
count() {
    passed=$((passed + $2))
    failed=$((failed + $3))
    skipped=$((skipped + $4))
    lines+=("$1: $2 passed, $3 failed, $4 skipped")
}

# ctest_stage WHAT FOLDER CTEST-OPTIONS...: ctest in FOLDER, its results
# taken from ctest's own summary: "N% tests passed, F tests failed out of
# T", and the tests it lists as not run (skipped or disabled).
ctest_stage() {
    local what=$1 dir=$2 out
    shift 2
    out=$(mktemp "${TMPDIR:-/tmp}/airticket-ctest.XXXXXX")
    echo "==== $what"
    (cd "$dir" && ctest --output-on-failure -j "$JOBS" "$@") 2>&1 | tee "$out" || true
    local summary total fails skips
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -1)
    if [ -z "$summary" ]; then
        count "$what" 0 1 0
        lines[-1]+=" (ctest did not run)"
    else
        total=${summary##* }
        fails=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
        skips=$(grep -cE '^[[:space:]]*[0-9]+ - .* \((Skipped|Disabled)\)$' "$out" || true)
        count "$what" $((total - fails - skips)) "$fails" "$skips"
    fi
    rm -f "$out"
}

for stage in "$@"; do
    case $stage in
    fast)
        ctest_stage "unit and headless tests ($BUILD)" "$BUILD" -L '^(unit|pg)$' \
            -LE '^(e2e|e2e_pg|stress|bench)$'
        ;;
    plain)
        ctest_stage "tests ($BUILD)" "$BUILD"
        ;;
    sanitize)
        export UBSAN_OPTIONS=print_stacktrace=1
        ctest_stage "tests under the sanitizers ($SANITIZE_BUILD)" "$SANITIZE_BUILD" -LE '^(e2e|faults)$'
        ctest_stage "hostile files under the sanitizers ($SANITIZE_BUILD)" "$SANITIZE_BUILD" -L '^hostile$'
        ;;
    fuzz)
        echo "==== fuzz targets ($FUZZ_BUILD)"
        rm -f "$FUZZ_BUILD/results"
        fuzz/run.sh "$FUZZ_BUILD" "$FUZZ_SECONDS" || true
        if [ -s "$FUZZ_BUILD/results" ]; then
            # shellcheck disable=SC2046 # three numbers
            count "fuzz targets" $(cat "$FUZZ_BUILD/results")
        else
            count "fuzz targets" 0 1 0
            lines[-1]+=" (they did not build or run)"
        fi
        ;;
    *)
        echo "tools/test.sh: no stage '$stage' (fast, plain, sanitize, fuzz)" >&2
        exit 2
        ;;
    esac
done

echo
echo "==== summary"
printf '%s\n' "${lines[@]}"
[ "$skipped" -eq 0 ] || echo "($skipped skipped: they say why above)"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
