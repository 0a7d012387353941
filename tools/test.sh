#!/usr/bin/env bash
# Runs the test stages named (`make test` runs all three) and ends with one
# line over everything that ran: "N passed, N failed".  A stage that fails
# does not stop the next one; the status is 1 when anything failed.
#
#   tools/test.sh STAGE...
#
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

# attribute NAME FILE: the first value of the XML attribute NAME in FILE.
attribute() { grep -o "$1=\"[0-9]*\"" "$2" | head -1 | tr -dc '0-9'; }

# ctest_stage WHAT FOLDER CTEST-OPTIONS...: ctest in FOLDER, its results
# read from its JUnit report.
ctest_stage() {
    local what=$1 dir=$2 report
    shift 2
    report=$(mktemp "${TMPDIR:-/tmp}/airticket-ctest.XXXXXX")
    echo "==== $what"
    (cd "$dir" && ctest --output-on-failure -j "$JOBS" --output-junit "$report" "$@") || true
    if [ ! -s "$report" ]; then
        count "$what" 0 1 0
        lines[-1]+=" (ctest did not run)"
    else
        local tests fails skips disabled
        tests=$(attribute tests "$report")
        fails=$(attribute failures "$report")
        skips=$(attribute skipped "$report")
        disabled=$(attribute disabled "$report")
        count "$what" $((tests - fails - skips - disabled)) "$fails" $((skips + disabled))
    fi
    rm -f "$report"
}

for stage in "$@"; do
    case $stage in
    plain)
        ctest_stage "tests ($BUILD)" "$BUILD"
        ;;
    sanitize)
        export UBSAN_OPTIONS=print_stacktrace=1
        ctest_stage "tests under the sanitizers ($SANITIZE_BUILD)" "$SANITIZE_BUILD" -E '^(e2e|faults)\.'
        ctest_stage "hostile files under the sanitizers ($SANITIZE_BUILD)" "$SANITIZE_BUILD" -R '^faults\.hostile_'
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
        echo "tools/test.sh: no stage '$stage' (plain, sanitize, fuzz)" >&2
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
