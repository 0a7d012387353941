# shellcheck shell=bash
# A real spreadsheet for the scripts of tests/records: LibreOffice Calc run
# headless (Debian's libreoffice-calc-nogui) to convert files, and the cells
# of the documents it makes read back.  Sourced after commands.bash, never
# run by itself.
#
#   sheet_ready || { echo "SKIP: ..."; exit 0; }
#   sheet_convert ods 'CSV:44,34,76,1' "$T/out" a.csv    # -> $T/out/a.ods
#   sheet_cells "$T/out/a.ods"                           # the cells as JSON

# True when the spreadsheet is installed.
sheet_ready() { command -v soffice >/dev/null; }

# sheet_convert TO INFILTER OUTDIR FILE...: converts each FILE into OUTDIR as
# TO (an extension, or "csv:FILTER:OPTIONS"), read with INFILTER (empty: the
# spreadsheet's own choice).  The spreadsheet runs with a profile of its own
# in $T, never the user's, and is stopped after 180 seconds.
sheet_convert() {
    local to=$1 infilter=$2 outdir=$3
    shift 3
    local args=(--headless --norestore --nolockcheck "-env:UserInstallation=file://$T/soffice"
        --convert-to "$to" --outdir "$outdir")
    [ -n "$infilter" ] && args+=("--infilter=$infilter")
    mkdir -p "$T/soffice-home" "$outdir"
    HOME=$T/soffice-home timeout -k 10 180 soffice "${args[@]}" "$@" >"$T/.soffice" 2>&1
    local status=$? f base
    for f in "$@"; do
        base=$(basename "${f%.*}")
        if [ ! -s "$outdir/$base.${to%%:*}" ]; then
            echo "FAIL: the spreadsheet did not convert $f to ${to%%:*} (status $status):" >&2
            cat "$T/.soffice" >&2
            return 1
        fi
    done
}

# sheet_cells FILE: the first sheet of a spreadsheet document (.ods, or a
# flat .fods) as a JSON array of rows, each an array of cells
# {"type": office:value-type or null, "formula": the formula or null,
#  "text": the text the cell shows}.  Empty rows at the end are left out.
sheet_cells() {
    python3 - "$1" <<'PY'
import json, sys, zipfile
import xml.etree.ElementTree as ET

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
}
def q(ns, name):
    return "{%s}%s" % (NS[ns], name)

path = sys.argv[1]
if path.endswith(".fods"):
    root = ET.parse(path).getroot()
else:
    root = ET.fromstring(zipfile.ZipFile(path).read("content.xml"))

def shown(el):
    # The text of a paragraph: runs of spaces, tabs and line breaks are
    # elements of their own.
    out = [el.text or ""]
    for child in el:
        if child.tag == q("text", "s"):
            out.append(" " * int(child.get(q("text", "c"), "1")))
        elif child.tag == q("text", "tab"):
            out.append("\t")
        elif child.tag == q("text", "line-break"):
            out.append("\n")
        else:
            out.append(shown(child))
        out.append(child.tail or "")
    return "".join(out)

table = root.find(".//" + q("table", "table"))
rows = []
for row in table.iter(q("table", "table-row")):
    cells = []
    for cell in row:
        if cell.tag not in (q("table", "table-cell"), q("table", "covered-table-cell")):
            continue
        c = {
            "type": cell.get(q("office", "value-type")),
            "formula": cell.get(q("table", "formula")),
            "text": "\n".join(shown(p) for p in cell.findall(q("text", "p"))),
        }
        cells += [c] * int(cell.get(q("table", "number-columns-repeated"), "1"))
    while cells and cells[-1]["type"] is None and cells[-1]["text"] == "":
        cells.pop()
    repeated = int(row.get(q("table", "number-rows-repeated"), "1"))
    rows += [cells] * (repeated if cells else min(repeated, 1))
while rows and not rows[-1]:
    rows.pop()
json.dump(rows, sys.stdout, ensure_ascii=False)
PY
}
