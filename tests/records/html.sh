#!/usr/bin/env bash
# The HTML pages of airticket-records: parsed as HTML, then opened in a real
# browser (Debian's chromium, headless) on a folder whose records carry
# markup: the pages print (a ticket on one page, the tickets of a flight one
# to a page), their pictures are not blank, and the markup in the records
# shows as text: the browser's DOM holds no element it could make.
# shellcheck source=tests/lib/commands.bash
source "$(dirname "$0")/../lib/commands.bash" "$@"
# shellcheck source=tests/lib/records.bash
source "$(dirname "$0")/../lib/records.bash"
check=$(dirname "$0")/html_check.py
for tool in python3 chromium pdfinfo pdftotext; do
    command -v "$tool" >/dev/null || {
        echo "FAIL: html.sh needs $tool (tools/deps.sh installs it)" >&2
        exit 1
    }
done

data=$T/data
mkdir -p "$data"
# Flight 2 with markup in every text; the other eleven as made.
{
    default_flights | head -c 44
    flight '<i>KL</i>' '"><img src=x>' "&amp;<u>'" 1500 1700
    default_flights | tail -c +89
} >"$data/TICKET.DAT"
script='<script>alert(1)</script>'
img='"><img src=x onerror=alert(1)>'
{
    passenger 1 1 "$script" "$img" 34 M E
    passenger 2 2 '<img src=x>&amp;'"'"'"' '</dd><a href=x>link</a>' 41 F X
    passenger 3 1 'JOS\x90 NU\xa5EZ' 'BEL\x07LA \x1b[31mRED' 29 M E
    passenger 4 14 "GHOST" "NOWHERE" 30 F E
    passenger 5 1 "WWWWWWWWWWWWWWWWWWWWWWWWW" "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW" 150 F X
} >"$data/PASS.DAT"
before=$(cd "$data" && sha256sum TICKET.DAT PASS.DAT)

# page NAME ARGS...: the page airticket-records writes for ARGS, in $T/NAME.
page() {
    local name=$1
    shift
    run "$RECORDS" -C "$data" "$@"
    expect_rc "$*" 0
    expect_eq "$*: stderr" "$err" ""
    cp "$T/.out" "$T/$name"
}
page t1.html ticket 1 --format html
page t2.html ticket 2 --format html
page t3.html ticket 3 --format=html
page t4.html ticket 4 --format html
page t5.html ticket 5 --format html
page flight1.html ticket --all --flight 1 --format html
page report.html report --format html

# ---- parsed as HTML --------------------------------------------------------
# parsed FILE SECTIONS TEXT...: FILE is a whole, strict page with SECTIONS
# tickets, and shows each TEXT.
parsed() {
    python3 "$check" page "$T/$1" "${@:2}" || fail "$1 is not the page it should be"
}
name2='<img src=x>&amp;'"'"'"'
address2='</dd><a href=x>link</a>'
parsed t1.html 1 "$script" "$img" KL146 DELHI MUMBAI 1500 "E (economic)"
parsed t2.html 1 "$name2" "$address2" '<i>KL</i>' '"><img src=x>' "&amp;<u>'" 1700 "X (executive)"
parsed t3.html 1 'JOSÉ NUÑEZ' 'BEL•LA ←[31mRED'
parsed t4.html 1 GHOST NOWHERE
parsed t5.html 1 WWWWWWWWWWWWWWWWWWWWWWWWW WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
parsed flight1.html 3 "$script" 'JOSÉ NUÑEZ' WWWWWWWWWWWWWWWWWWWWWWWWW
parsed report.html 0 '<i>KL</i>' '"><img src=x>' 'Passengers on no flight' '5 passengers' 6400

# The ticket of a passenger on no flight: its flight fields and fare empty.
for field in flight from to fare; do
    grep -qF "<dd class=\"$field\"></dd>" "$T/t4.html" || fail "ticket 4 shows a $field"
done
# The tickets of flight 1 in file order, and the fares of their classes.
expect_eq "the tickets of flight 1" "$(grep -o 'Ticket no. [0-9]*</h1>' "$T/flight1.html")" \
    "Ticket no. 1</h1>
Ticket no. 3</h1>
Ticket no. 5</h1>"
expect_eq "the fares of flight 1's tickets" \
    "$(grep -o '<dd class="fare">[0-9]*' "$T/flight1.html" | cut -d'>' -f2)" "1500
1500
1700"

# The checks see a page that lets a record's markup through.
printf '<!DOCTYPE html>\n<html><head><meta charset="utf-8"></head><body><p>%s</p></body></html>\n' \
    "$img" >"$T/raw.html"
python3 "$check" page "$T/raw.html" 0 2>/dev/null && fail "the page check lets an <img> through"
python3 "$check" dom "$T/raw.html" 2>/dev/null && fail "the DOM check lets an <img> through"

# ---- in the browser ----------------------------------------------------------
# browser ARGS... PAGE: headless chromium on a page of $T, in a profile and
# a home of its own; its messages in $T/browser.log.
browser() {
    local page=${*: -1} args=("${@:1:$#-1}")
    local sandbox=()
    [ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
    HOME=$T/home XDG_CONFIG_HOME=$T/home XDG_CACHE_HOME=$T/home timeout 120 \
        chromium --headless --disable-gpu --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync --disable-crash-reporter \
        --user-data-dir="$(mktemp -d "$T/profile.XXXXXX")" "${sandbox[@]}" "${args[@]}" \
        "file://$T/$page" 2>>"$T/browser.log"
}

# pdf NAME PAGE PAGES: PAGE printed to NAME.pdf takes PAGES pages.
pdf() {
    browser --no-pdf-header-footer --print-to-pdf="$T/$1.pdf" "$2" >/dev/null
    [ -s "$T/$1.pdf" ] || {
        fail "$2 was not printed: $(tail -3 "$T/browser.log")"
        return
    }
    expect_eq "the printed pages of $2 ($1)" \
        "$(pdfinfo "$T/$1.pdf" | sed -n 's/^Pages: *//p')" "$3"
}
mkdir -p "$T/home"
# Letter (the browser's paper), then A4.
sed 's/^@page { /@page { size: A4; /' "$T/t5.html" >"$T/t5-a4.html"
sed 's/^@page { /@page { size: A4; /' "$T/flight1.html" >"$T/flight1-a4.html"
pdf t1 t1.html 1
pdf t4 t4.html 1
pdf t5 t5.html 1
pdf t5-a4 t5-a4.html 1
pdf flight1 flight1.html 3
pdf flight1-a4 flight1-a4.html 3

# What was printed reads as the records' texts.
if [ -s "$T/t1.pdf" ]; then
    text=$(pdftotext -layout "$T/t1.pdf" -)
    for want in "Ticket no. 1" "$script" "$img" "KL146" "1500"; do
        grep -qF -- "$want" <<<"$text" || fail "the printed ticket 1 does not show '$want'"
    done
fi
if [ -s "$T/flight1.pdf" ]; then
    for n in 1 2 3; do
        grep -qF "Ticket no. $((2 * n - 1))" <<<"$(pdftotext -f $n -l $n "$T/flight1.pdf" -)" ||
            fail "printed page $n of flight 1 is not ticket $((2 * n - 1))"
    done
fi

# The DOM the browser made of the pages: the records' markup is text.
for p in t1 t2 report; do
    browser --dump-dom "$p.html" >"$T/$p.dom"
    [ -s "$T/$p.dom" ] || fail "no DOM of $p.html: $(tail -3 "$T/browser.log")"
done
python3 "$check" dom "$T/t1.dom" "$script" "$img" || fail "ticket 1 in the browser"
python3 "$check" dom "$T/t2.dom" "$name2" "$address2" '<i>KL</i>' ||
    fail "ticket 2 in the browser"
python3 "$check" dom "$T/report.dom" '<i>KL</i>' '"><img src=x>' "&amp;<u>'" ||
    fail "the report in the browser"

# Pictures of the pages: not blank.
for p in t1 report; do
    browser --screenshot="$T/$p.png" --window-size=1000,900 "$p.html" >/dev/null
    if [ -s "$T/$p.png" ]; then
        python3 "$check" png "$T/$p.png" || fail "the picture of $p.html is blank"
    else
        fail "no picture of $p.html: $(tail -3 "$T/browser.log")"
    fi
done

expect_eq "the data files after the pages" "$(cd "$data" && sha256sum TICKET.DAT PASS.DAT)" \
    "$before"
finish
