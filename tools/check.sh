#!/usr/bin/env bash
# The checks that keep the tree clean (`make check`): the C++ sources as
# .clang-format lays them out (nothing to change), every shell script
# clean by shellcheck (with .shellcheckrc), a build of everything, the
# benchmarks too, with every warning an error, in a folder of its own, and
# clang-tidy (the checks of .clang-tidy) clean on the program's sources.
#
#   tools/check.sh BUILD_FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tools/check.sh BUILD_FOLDER}

# The files of the tree: those git tracks, or, outside a checkout, every
# file but the build folders'.
tree_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files
    else
        find . -path './build*' -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||'
    fi
}
mapfile -t files < <(tree_files | sort)

cxx=()
scripts=()
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    case $f in
    *.cpp | *.h) cxx+=("$f") ;;
    *.sh | *.bash) scripts+=("$f") ;;
    *) if head -1 "$f" | grep -qE '^#!.*[/ ](ba)?sh( |$)'; then scripts+=("$f"); fi ;;
    esac
done

failed=()
echo "== clang-format: ${#cxx[@]} C++ files"
clang-format --dry-run -Werror "${cxx[@]}" || failed+=(clang-format)

echo "== shellcheck: ${#scripts[@]} scripts"
shellcheck "${scripts[@]}" || failed+=(shellcheck)

echo "== a build with warnings as errors in $build"
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then generator=(-G Ninja); fi
if cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS=-Werror -DAIRTICKET_BENCH=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null; then
    cmake --build "$build" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" || failed+=("-Werror build")
else
    failed+=("-Werror build (configure)")
fi

# The program's own sources: the tests, benchmarks and fuzz targets are
# built on other frameworks' macros.
product=()
for f in "${cxx[@]}"; do
    case $f in
    *.cpp) case $f in tests/* | bench/* | fuzz/* | tools/*) ;; *) product+=("$f") ;; esac ;;
    esac
done
echo "== clang-tidy: ${#product[@]} C++ sources"
if [ ! -f "$build/compile_commands.json" ]; then
    failed+=("clang-tidy (no compile_commands.json)")
elif ! printf '%s\n' "${product[@]}" |
    xargs -P "${JOBS:-$(nproc 2>/dev/null || echo 2)}" -n 4 clang-tidy -p "$build" --quiet \
        --warnings-as-errors='*' 2>/dev/null; then
    failed+=(clang-tidy)
fi

if [ ${#failed[@]} -gt 0 ]; then
    echo "check: FAILED: ${failed[*]}"
    exit 1
fi
echo "check: clang-format, shellcheck, the -Werror build and clang-tidy are clean"
