#!/usr/bin/env bash
# The checks that keep the tree clean (`make check`): the C++ sources as
# .clang-format lays them out (nothing to change), every shell script
# clean by shellcheck (with .shellcheckrc), and a build of everything, the
# benchmarks too, with every warning an error, in a folder of its own.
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
    -DCMAKE_CXX_FLAGS=-Werror -DAIRTICKET_BENCH=ON >/dev/null; then
    cmake --build "$build" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" || failed+=("-Werror build")
else
    failed+=("-Werror build (configure)")
fi

if [ ${#failed[@]} -gt 0 ]; then
    echo "check: FAILED: ${failed[*]}"
    exit 1
fi
echo "check: clang-format, shellcheck and the -Werror build are clean"
