#!/usr/bin/env bash
# The fixture's hand-made records (accents, control bytes, a duplicate, a
# foreign Sno, a trailing piece) through every reading command of the real
# program, byte for byte against the expected output beside them.  None of
# the commands changes a file.
# shellcheck source=tests/lib/commands.bash
source "$(dirname "$0")/../lib/commands.bash" "$@"

data=$T/data
fixture_folder "$data"
cd "$data" || exit 1
before=$(sha256sum TICKET.DAT PASS.DAT)

while IFS='|' read -r expected status args; do
    # shellcheck disable=SC2086
    "$RECORDS" $args >"$T/got" 2>"$T/err"
    rc=$?
    [ "$rc" -eq "$status" ] || fail "$args: exit status $rc, expected $status: $(cat "$T/err")"
    [ -s "$T/err" ] && fail "$args wrote to stderr: $(cat "$T/err")"
    cmp -s "$T/got" "$FIXTURE/$expected" ||
        fail "$args differs from $expected:
$(diff "$T/got" "$FIXTURE/$expected")"
done <<'CASES'
export.csv|0|export
export.csv|0|export --format csv
export.json|0|export --format json
flights.csv|0|flights
flights.json|0|flights --format=json
report.txt|0|report
report.txt|0|report --format text
report.csv|0|report --format csv
report.json|0|report --format json
check.txt|1|check
ticket-3.txt|0|ticket 3
CASES

# No output carries a control character from the files: only the line ends
# (and the CSV's carriage returns) are below a blank.
for f in "$FIXTURE"/*.csv "$FIXTURE"/*.json "$FIXTURE"/*.txt; do
    if LC_ALL=C tr -d '\r\n' <"$f" | LC_ALL=C grep -q '[[:cntrl:]]'; then
        fail "$(basename "$f") holds a control character"
    fi
done

# The CSV and the JSON are what their readers take them for.
if command -v python3 >/dev/null; then
    python3 - "$FIXTURE" <<'PY' || fail "the fixture's CSV or JSON does not read back"
import csv, json, sys
d = sys.argv[1]
rows = list(csv.reader(open(d + "/export.csv", newline="", encoding="utf-8")))
assert rows[0] == "ticket,sno,flight,from,to,class,name,address,sex,age,fare".split(","), rows[0]
assert rows[2][6:8] == ["JOSÉ NUÑEZ", 'Straße 5, "Hof"'], rows[2]
assert rows[3][6] == "BEL\u2022LA \u2190[31mRED", rows[3]
assert rows[6][2:5] == ["", "", ""] and rows[6][10] == "", rows[6]
objs = json.load(open(d + "/export.json", encoding="utf-8"))
assert len(objs) == 6 and [o["ticket"] for o in objs] == [1, 2, 3, 4, 3, 6]
assert objs[5]["flight"] is None and objs[5]["fare"] is None and objs[5]["sno"] == 14
assert objs[2]["address"] == "FLAT 2\\B, MADRAS"
assert [list(o) for o in objs][0] == rows[0]
rep = json.load(open(d + "/report.json", encoding="utf-8"))
assert rep["other"] == {"passengers": 1} and rep["total"] == {"passengers": 6, "takings": 8600}
assert sum(f["takings"] for f in rep["flights"]) == 8600
flights = json.load(open(d + "/flights.json", encoding="utf-8"))
assert len(flights) == 12 and flights[11] == {"sno": 12, "flight": "KL196", "from": "MADRAS",
        "to": "CALCUTTA", "economy_fare": 1600, "executive_fare": 1800}
PY
fi

# Nothing was changed or added.
expect_eq "the data files after the commands" "$(sha256sum TICKET.DAT PASS.DAT)" "$before"
expect_eq "the folder after the commands" "$(ls -A)" "PASS.DAT
TICKET.DAT"

finish
