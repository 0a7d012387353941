#!/usr/bin/env bash
# The page on airticket-records (doc/records.md, linked from the README)
# shows real output: every command in it is run again, in its order, on the
# folders it describes, and must print what the page shows.
# shellcheck source=tests/lib/commands.bash
source "$(dirname "$0")/../lib/commands.bash" "$@"
command -v python3 >/dev/null || { echo "FAIL: readme.sh needs python3" >&2; exit 1; }

readme=$(cd "$(dirname "$0")/../.." && pwd)/doc/records.md
office=$T/office
fixture_folder "$office"
rm "$office/PASS.DAT"
fixture_folder "$T/damaged"

python3 - "$readme" "$office" "$AIRTICKET" "$RECORDS" <<'PY' || fail "doc/records.md's outputs are not what the programs print"
import re, subprocess, sys
readme, office, airticket, records = sys.argv[1:]
text = open(readme, encoding="utf-8").read()
section = text
steps = []  # (command, expected output)
for block in re.findall(r"```text\n(.*?)```", section, re.S):
    for part in re.split(r"^\$ ", block, flags=re.M)[1:]:
        command, _, output = part.partition("\n")
        steps.append((command, output))
assert len(steps) >= 15, "the section shows %d commands" % len(steps)
failed = False
status = 0
for command, expected in steps:
    if command.startswith("cat "):
        # The input files are the page's own.
        open(office + "/" + command[4:], "w", encoding="utf-8").write(expected)
        continue
    if command == "echo $?":
        got = "%d\n" % status
    else:
        words = command.split()
        # iconv stands in for a spreadsheet that saves in its own encoding.
        program = {"airticket": airticket, "airticket-records": records, "iconv": "iconv"}[words[0]]
        run = subprocess.run([program] + words[1:], cwd=office, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        status = run.returncode
        got = run.stdout.decode("utf-8").replace("\r\n", "\n")
    if got != expected:
        failed = True
        print("doc/records.md: '%s' prints\n%s\nnot\n%s" % (command, got, expected), file=sys.stderr)
sys.exit(1 if failed else 0)
PY

finish
