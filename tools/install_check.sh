#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what lands there: the
# two programs, and their manual pages, which render without a warning.
#
#   tools/install_check.sh BUILD_FOLDER
set -euo pipefail

build=${1:?usage: install_check.sh BUILD_FOLDER}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/airticket-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install check: $*" >&2; exit 1; }
[ -x "$prefix/bin/airticket" ] || fail "no executable bin/airticket"
page="$prefix/share/man/man1/airticket.1"
[ -f "$page" ] || fail "no manual page share/man/man1/airticket.1"

# groff, with every warning on, says nothing about the page.
warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"

# man renders it, with its sections.
if command -v man >/dev/null; then
    text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>&1) || fail "man -l failed: $text"
else
    text=$(groff -man -Tutf8 "$page" 2>&1)
fi
plain=${text//?$'\b'/} # without the overstrikes of bold and underline
for section in NAME SYNOPSIS DESCRIPTION KEYS FILES ENVIRONMENT "EXIT STATUS"; do
    grep -q "^$section" <<<"$plain" || fail "the page has no $section section"
done
for word in TICKET.DAT PASS.DAT temp.dat TERM NO_COLOR ESCDELAY; do
    grep -qF "$word" <<<"$text" || fail "the page does not mention $word"
done

# airticket-records and its page beside them.
[ -x "$prefix/bin/airticket-records" ] || fail "no executable bin/airticket-records"
"$prefix/bin/airticket-records" --version >/dev/null || fail "bin/airticket-records does not run"
page="$prefix/share/man/man1/airticket-records.1"
[ -f "$page" ] || fail "no manual page share/man/man1/airticket-records.1"
warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns on airticket-records.1: $warnings"
text=$(groff -man -Tutf8 "$page" 2>&1 | sed 's/.\x08//g')
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS IMPORT FILES "EXIT STATUS"; do
    grep -q "^$section" <<<"$text" || fail "airticket-records.1 has no $section section"
done
for word in export flights report ticket check import TICKET.DAT PASS.DAT; do
    grep -qF "$word" <<<"$text" || fail "airticket-records.1 does not mention $word"
done
echo "installed bin/airticket, bin/airticket-records and their manual pages; the pages render cleanly"
