#!/usr/bin/env bash
# The command lines of both programs: help, version and every kind of wrong
# argument, each with its exit status, its output and no file touched.
# shellcheck source=tests/lib/commands.bash
source "$(dirname "$0")/../lib/commands.bash" "$@"

empty=$T/empty
mkdir "$empty"
cd "$empty" || exit 1

# ---- airticket ---------------------------------------------------------
usage="usage: airticket [--help | --version]"
for arg in --help -h; do
    run "$AIRTICKET" "$arg"
    expect_rc "airticket $arg" 0
    expect_eq "airticket $arg: first line" "$(head -1 <<<"$out")" "$usage"
    grep -qF "man airticket" <<<"$out" || fail "airticket $arg does not point to man airticket"
    for file in TICKET.DAT PASS.DAT temp.dat; do
        grep -qF "$file" <<<"$out" || fail "airticket $arg does not name $file"
    done
    expect_eq "airticket $arg: stderr" "$err" ""
done
run "$AIRTICKET" --version
expect_rc "airticket --version" 0
[[ "$out" =~ ^airticket\ [0-9]+\.[0-9]+ ]] || fail "airticket --version printed '$out'"

# Every other argument: one line naming it, the usage line, status 2.
# Control bytes in an argument are shown escaped.
while IFS='|' read -r args named; do
    # shellcheck disable=SC2086
    eval "run \"\$AIRTICKET\" $args"
    expect_rc "airticket $args" 2
    expect_eq "airticket $args: stderr" "$err" "airticket: unexpected argument '$named'
$usage"
    expect_eq "airticket $args: stdout" "$out" ""
done <<'CASES'
foo|foo
-x|-x
--helpx|--helpx
''|
--help extra|extra
extra --help|extra
--version --help|--help
-h -h|-h
$'\e[31mred'|\x1B[31mred
$'\xc2\x9b31m'|\xC2\x9B31m
$'caf\xc3\xa9\xff'|café\xFF
CASES

# None of that touched a file or needed a terminal: the folder is empty.
expect_eq "files made by airticket's arguments" "$(ls -A)" ""

# A help that cannot be written is told, with status 2.
if [ -w /dev/full ]; then
    "$AIRTICKET" --help >/dev/full 2>"$T/.err"
    rc=$?
    err=$(cat "$T/.err")
    expect_rc "airticket --help >/dev/full" 2
    grep -qF "cannot write" <<<"$err" || fail "airticket --help >/dev/full said '$err'"
fi

# ---- airticket-records ------------------------------------------------
rusage="usage: airticket-records [-C DIR] COMMAND [OPTIONS]"
for arg in --help -h; do
    run "$RECORDS" "$arg"
    expect_rc "airticket-records $arg" 0
    expect_eq "airticket-records $arg: first line" "$(head -1 <<<"$out")" "$rusage"
    for command in export flights report ticket check import; do
        grep -qE "^  $command( |$)" <<<"$out" || fail "airticket-records $arg does not list $command"
    done
done
run "$RECORDS" --version
expect_rc "airticket-records --version" 0
[[ "$out" =~ ^airticket-records\ [0-9]+\.[0-9]+ ]] || fail "airticket-records --version printed '$out'"

# Each command's own help.
while IFS='|' read -r command synopsis; do
    for arg in --help -h; do
        run "$RECORDS" "$command" "$arg"
        expect_rc "airticket-records $command $arg" 0
        expect_eq "airticket-records $command $arg: first line" "$(head -1 <<<"$out")" \
            "usage: airticket-records $command$synopsis"
    done
done <<'CASES'
export| [--flight SNO] [--format csv|json] [--bom]
flights| [--format csv|json]
report| [--format text|csv|json|html]
ticket| TNO [--format text|html]
check|
find| TEXT [--format csv|json] [--bom]
import| [--encoding NAME] FILE
CASES

# Usage errors: a line saying what is wrong, then a usage line; status 2.
while IFS='|' read -r args message usage_of; do
    eval "run \"\$RECORDS\" $args"
    expect_rc "airticket-records $args" 2
    expect_eq "airticket-records $args: first line of stderr" "$(head -1 <<<"$err")" \
        "airticket-records: $message"
    expect_eq "airticket-records $args: usage" "$(sed -n 2p <<<"$err")" \
        "usage: airticket-records$usage_of"
    expect_eq "airticket-records $args: stdout" "$out" ""
done <<'CASES'
|no command given| [-C DIR] COMMAND [OPTIONS]
frobnicate|unknown command 'frobnicate'| [-C DIR] COMMAND [OPTIONS]
--frob export|unknown option '--frob'| [-C DIR] COMMAND [OPTIONS]
-C|-C needs a folder| [-C DIR] COMMAND [OPTIONS]
export --format xml|export: unknown format 'xml'| export [--flight SNO] [--format csv|json] [--bom]
export --format text|export: unknown format 'text'| export [--flight SNO] [--format csv|json] [--bom]
export --format|export: --format needs a value| export [--flight SNO] [--format csv|json] [--bom]
export --flight|export: --flight needs a value| export [--flight SNO] [--format csv|json] [--bom]
export --flight x|export: the Sno 'x' is not a number| export [--flight SNO] [--format csv|json] [--bom]
export --flight 40000|export: the Sno '40000' is not a number| export [--flight SNO] [--format csv|json] [--bom]
export now|export: unexpected argument 'now'| export [--flight SNO] [--format csv|json] [--bom]
export -v|export: unknown option '-v'| export [--flight SNO] [--format csv|json] [--bom]
export --bom --format json|export: --bom is for CSV output| export [--flight SNO] [--format csv|json] [--bom]
export --bom=yes|export: unknown option '--bom=yes'| export [--flight SNO] [--format csv|json] [--bom]
export --encoding cp437|export: unknown option '--encoding'| export [--flight SNO] [--format csv|json] [--bom]
flights --bom|flights: unknown option '--bom'| flights [--format csv|json]
flights --flight 1|flights: unknown option '--flight'| flights [--format csv|json]
report --format=xml|report: unknown format 'xml'| report [--format text|csv|json|html]
ticket|ticket: no ticket number given| ticket TNO [--format text|html]
ticket 7x|ticket: '7x' is not a ticket number from -32768 to 32767| ticket TNO [--format text|html]
ticket 32768|ticket: '32768' is not a ticket number from -32768 to 32767| ticket TNO [--format text|html]
ticket 1 2|ticket: unexpected argument '2'| ticket TNO [--format text|html]
ticket 1 --format csv|ticket: unknown format 'csv'| ticket TNO [--format text|html]
ticket 1 --format json|ticket: unknown format 'json'| ticket TNO [--format text|html]
ticket 1 --flight 3|ticket: --flight goes with --all| ticket TNO [--format text|html]
ticket --all --format html|ticket: --all needs --flight SNO| ticket TNO [--format text|html]
ticket --all --flight 3|ticket: --all is for --format html| ticket TNO [--format text|html]
ticket --all --flight x --format html|ticket: the Sno 'x' is not a number| ticket TNO [--format text|html]
ticket --all --flight 3 --format html 7|ticket: unexpected argument '7'| ticket TNO [--format text|html]
export --format html|export: unknown format 'html'| export [--flight SNO] [--format csv|json] [--bom]
flights --format html|flights: unknown format 'html'| flights [--format csv|json]
check --all|check: unknown option '--all'| check
check now|check: unexpected argument 'now'| check
import|import: no file given| import [--encoding NAME] FILE
import a.csv b.csv|import: unexpected argument 'b.csv'| import [--encoding NAME] FILE
import a.csv --encoding|import: --encoding needs a value| import [--encoding NAME] FILE
import --encoding no-such-code a.csv|import: unknown encoding 'no-such-code'| import [--encoding NAME] FILE
import --encoding= a.csv|import: unknown encoding ''| import [--encoding NAME] FILE
import --encoding $'\e[1m' a.csv|import: unknown encoding '\x1B[1m'| import [--encoding NAME] FILE
import --bom a.csv|import: unknown option '--bom'| import [--encoding NAME] FILE
find x --bom --format=json|find: --bom is for CSV output| find TEXT [--format csv|json] [--bom]
find x --encoding cp437|find: unknown option '--encoding'| find TEXT [--format csv|json] [--bom]
$'\e]0;x\a'|unknown command '\x1B]0;x\x07'| [-C DIR] COMMAND [OPTIONS]
CASES

# -C works in another folder; one that cannot be entered is a failure.
run "$RECORDS" -C "$T/nowhere" check
expect_rc "-C a missing folder" 2
grep -qF "airticket-records: cannot work in $T/nowhere: No such file or directory" <<<"$err" ||
    fail "-C a missing folder said '$err'"
fixture_folder "$T/data"
run "$RECORDS" -C "$T/data" flights --format=csv
expect_rc "-C DIR flights" 0
expect_eq "-C DIR flights" "$out" "$(cat "$FIXTURE/flights.csv")"
run "$RECORDS" "-C$T/data" export --flight=12
expect_rc "-CDIR export --flight=12" 0
expect_eq "-CDIR export --flight=12: rows" "$(wc -l <<<"$out")" 2

# None of that made a file here.
expect_eq "files made by airticket-records' arguments" "$(ls -A)" ""

# Output that cannot be written is told, with status 2.
if [ -w /dev/full ]; then
    "$RECORDS" -C "$T/data" export >/dev/full 2>"$T/.err"
    rc=$?
    err=$(cat "$T/.err")
    expect_rc "export >/dev/full" 2
    expect_eq "export >/dev/full" "$err" \
        "airticket-records: cannot write the output: No space left on device"
fi

# The program needs no terminal library.
if ldd "$RECORDS" | grep -q curses; then
    fail "airticket-records is linked with the terminal library"
fi

finish
