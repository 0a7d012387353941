#!/usr/bin/env bash
# The CSV of airticket-records in a real spreadsheet, LibreOffice Calc run
# headless, both ways:
# - an export (accents, names that look like formulas, quotes, commas,
#   blanks) made into a spreadsheet and its cells read back: no cell is a
#   formula, every cell shows its CSV field exactly, and a name or address
#   shows as the record holds it (one that looks like a formula after the
#   guarding ' the export writes before it, which the spreadsheet shows),
#   and the sheet saved again as CSV imports to the very records exported;
# - a group list typed into a sheet (fixture/group.fods) saved as CSV by the
#   spreadsheet in its default 8-bit encoding (windows-1252) and as UTF-8:
#   without --encoding the 8-bit one is refused, saying once what to do; with
#   --encoding windows-1252 it stores what its UTF-8 twin stores.
# shellcheck source=tests/lib/commands.bash
source "$(dirname "$0")/../lib/commands.bash" "$@"
# shellcheck source=tests/lib/records.bash
source "$(dirname "$0")/../lib/records.bash"
# shellcheck source=tests/lib/spreadsheet.bash
source "$(dirname "$0")/../lib/spreadsheet.bash"

if ! sheet_ready; then
    echo "SKIP: no spreadsheet here (tools/deps.sh installs libreoffice-calc-nogui)"
    exit 0
fi

# ---- an export read back by the spreadsheet -----------------------------
# TICKET|SNO|NAME|ADDRESS, as UTF-8; the records hold them in code page 437.
data=$T/data
mkdir -p "$data"
default_flights >"$data/TICKET.DAT"
cat >"$T/people" <<'PEOPLE'
1|3|JOSÉ NUÑEZ|Straße 5, "Hof"
2|3|=1+1|=HYPERLINK("http://x.test","y")
3|4|+44 20 7946|-2+3
4|5|-5|@SUM(A1:A9)
5|6|@ANNE|O'HARA, "QUOTES"
6|7|MÜLLER, "ÄNNE"|  TWO  SPACES  
7|12| LEADING|TRAILING 
8|1|=A1*2,"X"|-A1
9|2|ÅSA BJÖRK 'ÇA'|12 rue de l'Église; Köln ½ £5
10|8|'=QUOTED|''-TWICE
PEOPLE
while IFS='|' read -r tno sno name address; do
    passenger "$tno" "$sno" "$(iconv -f UTF-8 -t CP437 <<<"$name" | tr -d '\n')" \
        "$(iconv -f UTF-8 -t CP437 <<<"$address" | tr -d '\n')" 30 F E
done <"$T/people" >"$data/PASS.DAT"

run "$RECORDS" -C "$data" export
expect_rc "export" 0
printf '%s\n' "$out" >"$T/plain.csv"
"$RECORDS" -C "$data" export --bom >"$T/export.csv"
cmp -s "$T/export.csv" <(printf '\xEF\xBB\xBF'; cat "$T/plain.csv") ||
    fail "export --bom is not the mark and then the export"

# Read as UTF-8, separated by commas, quoted by double quotes, from line 1.
sheet_convert ods 'CSV:44,34,76,1' "$T/sheet" "$T/export.csv" || exit 1
sheet_cells "$T/sheet/export.ods" >"$T/cells.json"
python3 - "$T/export.csv" "$T/cells.json" "$T/people" <<'PY' || fail "the export does not read back"
import csv, json, sys
fields = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8-sig")))
cells = json.load(open(sys.argv[2], encoding="utf-8"))
people = [line.rstrip("\n").split("|") for line in open(sys.argv[3], encoding="utf-8")]
bad = []
assert len(cells) == len(fields) == len(people) + 1, (len(cells), len(fields))
assert [c["text"] for c in cells[0]] == fields[0], cells[0]  # the mark is no text
for r, (row, want) in enumerate(zip(cells, fields)):
    for c, (cell, field) in enumerate(zip(row, want)):
        if cell["formula"] is not None:
            bad.append(f"row {r + 1} column {c + 1}: a formula {cell['formula']!r}")
        if cell["text"] != field:
            bad.append(f"row {r + 1} column {c + 1}: shows {cell['text']!r}, the CSV has {field!r}")
    if len(row) != len(want):
        bad.append(f"row {r + 1}: {len(row)} cells, the CSV has {len(want)} fields")
# The name and the address of each record, with the guard before those that
# begin as a formula does (after any ' of their own).
def guarded(text):
    return text.lstrip("'")[:1] in ("=", "+", "-", "@", "\t", "\r")
for (tno, sno, name, address), row in zip(people, cells[1:]):
    for text, cell in ((name, row[6]), (address, row[7])):
        shows = ("'" if guarded(text) else "") + text
        if cell["text"] != shows or cell["type"] != "string":
            bad.append(f"ticket {tno}: {text!r} shows as {cell['text']!r} ({cell['type']})")
print("\n".join(bad), file=sys.stderr)
sys.exit(1 if bad else 0)
PY

# The sheet saved again as CSV (UTF-8) by the spreadsheet imports to the
# very records exported: the guards come off, nothing else changes.
sheet_convert 'csv:Text - txt - csv (StarCalc):44,34,76' '' "$T/again" "$T/sheet/export.ods" ||
    exit 1
mkdir -p "$T/again/data"
default_flights >"$T/again/data/TICKET.DAT"
run "$RECORDS" -C "$T/again/data" import "$T/again/export.csv"
expect_rc "import of the sheet saved again" 0
cmp -s "$T/again/data/PASS.DAT" "$data/PASS.DAT" ||
    fail "the sheet saved again imports to other records: $(cmp "$T/again/data/PASS.DAT" "$data/PASS.DAT")"

# ---- a group list saved by the spreadsheet -------------------------------
sheet_convert csv '' "$T/8bit" "$FIXTURE/group.fods" || exit 1
sheet_convert 'csv:Text - txt - csv (StarCalc):44,34,76' '' "$T/utf8" "$FIXTURE/group.fods" ||
    exit 1
# The default is 8-bit: É is the one byte 0xC9, no UTF-8.
LC_ALL=C grep -q $'\xC9' "$T/8bit/group.csv" ||
    fail "the spreadsheet's CSV has no windows-1252 É"
iconv -f UTF-8 -t UTF-8 "$T/8bit/group.csv" >/dev/null 2>&1 &&
    fail "the spreadsheet's default CSV is UTF-8: nothing is tested"
grep -q 'JOSÉ NUÑEZ' "$T/utf8/group.csv" || fail "the UTF-8 twin has no JOSÉ NUÑEZ"

for kind in 8bit utf8; do
    mkdir -p "$T/$kind/data"
    default_flights >"$T/$kind/data/TICKET.DAT"
    cp "$T/$kind/group.csv" "$T/$kind/data/group.csv"
done
run "$RECORDS" -C "$T/8bit/data" import group.csv
expect_rc "import of the 8-bit list" 1
expect_eq "the 8-bit list's summary" "$(grep -c 'save it as "CSV UTF-8", or give --encoding windows-1252' <<<"$err")" 1
expect_eq "the 8-bit list's lines" "$(grep -c '^group.csv:[0-9]*: byte 0x.. is not UTF-8 text$' <<<"$err")" 4
[ -e "$T/8bit/data/PASS.DAT" ] && fail "the refused import made PASS.DAT"

run "$RECORDS" -C "$T/8bit/data" import --encoding windows-1252 group.csv
expect_rc "import --encoding windows-1252" 0
eight=$out
run "$RECORDS" -C "$T/utf8/data" import group.csv
expect_rc "import of the UTF-8 twin" 0
expect_eq "the tickets of both" "$eight" "$out"
cmp -s "$T/8bit/data/PASS.DAT" "$T/utf8/data/PASS.DAT" ||
    fail "the 8-bit list and its UTF-8 twin stored different records"

# What is stored is what the sheet holds.
sheet_cells "$FIXTURE/group.fods" >"$T/group.json"
run "$RECORDS" -C "$T/8bit/data" export
printf '%s\n' "$out" >"$T/stored.csv"
python3 - "$T/group.json" "$T/stored.csv" <<'PY' || fail "the stored group is not the sheet's"
import csv, json, sys
sheet = [[c["text"] for c in row] for row in json.load(open(sys.argv[1], encoding="utf-8"))]
stored = list(csv.DictReader(open(sys.argv[2], newline="", encoding="utf-8")))
head = sheet[0]
want = [dict(zip(head, row)) for row in sheet[1:]]
assert len(stored) == len(want), (len(stored), len(want))
for got, row in zip(stored, want):
    for key in head:
        assert got[key] == row[key], (key, got[key], row[key])
PY

finish
