#!/usr/bin/env bash
# The picture of airticket-records' report page for doc/records.md (`make
# screens`): a folder with the twelve flights and a few hundred bookings made
# by the tool's own import, its report as HTML, and headless chromium's
# screenshot of it.
#
#   tools/report_screen.sh path/to/airticket-records OUT.png
set -euo pipefail
records=$(readlink -f "${1:?usage: tools/report_screen.sh AIRTICKET-RECORDS OUT.png}")
out=${2:?usage: tools/report_screen.sh AIRTICKET-RECORDS OUT.png}
command -v chromium >/dev/null || {
    echo "tools/report_screen.sh: chromium is missing (tools/deps.sh installs it)" >&2
    exit 1
}
# shellcheck source=tests/lib/records.bash
source "$(dirname "$0")/../tests/lib/records.bash"
work=$(mktemp -d "${TMPDIR:-/tmp}/airticket-screen.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/office" "$work/home"
default_flights >"$work/office/TICKET.DAT"
# Flight n: a share of its seats in each class that changes from flight to
# flight, the same every time.
awk 'BEGIN {
    print "sno,class,name,address,sex,age"
    for (sno = 1; sno <= 12; sno++) {
        eco = (sno * 53) % 170 + 12; exe = (sno * 29) % 45 + 3
        for (i = 1; i <= eco + exe; i++)
            printf "%d,%s,PASSENGER %d-%d,%d MG ROAD,%s,%d\n", sno, i <= eco ? "E" : "X",
                   sno, i, i, i % 2 ? "M" : "F", 20 + i % 60
    }
}' >"$work/group.csv"
"$records" -C "$work/office" import "$work/group.csv" >/dev/null
"$records" -C "$work/office" report --format html >"$work/report.html"

sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
HOME=$work/home XDG_CONFIG_HOME=$work/home XDG_CACHE_HOME=$work/home timeout 120 \
    chromium --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --disable-crash-reporter --hide-scrollbars \
    --user-data-dir="$work/profile" "${sandbox[@]}" --window-size=980,960 \
    --screenshot="$work/report.png" "file://$work/report.html" 2>"$work/browser.log" >/dev/null || {
    cat "$work/browser.log" >&2
    exit 1
}
mv "$work/report.png" "$out"
echo "$out"
