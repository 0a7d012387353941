#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are
# missing.  Runs apt-get update at most once.  Without root it only says what
# is missing.
set -euo pipefail

need=(cmake make ninja-build g++ pkg-config libncurses-dev libgtest-dev libgmock-dev googletest
      libbenchmark-dev tmux strace python3 xxd clang libclang-rt-dev clang-format clang-tidy shellcheck
      util-linux man-db chromium poppler-utils libreoffice-calc-nogui postgresql
      libpq-dev)
missing=()
for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 0
fi
echo "installing: ${missing[*]}"
apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
