#!/usr/bin/env bash
# Record files made elsewhere with hostile text and numbers: names,
# addresses, cities and flight numbers holding escape sequences (a window
# title, colours, a screen clear, a terminal reset, leaving the full-screen
# area, questions the terminal would answer with keys), control bytes and
# bytes above 127, text fields with no terminator that fill their whole
# width, the smallest and largest numbers, and Snos out of range.  Every
# screen shows every byte as its glyph and nothing else: the terminal's title,
# colours and full-screen area stay as they were and no answer comes back as a
# key.  A cancellation and a deletion remove exactly their records and keep
# every other byte, and the program ends normally.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
alternate_screen on

F1_NO='\e]0;PWNED\a'
F1_FROM='\e[31mRED'
F1_TO='\e[2J\ec'
F2_NO='ABCDEFGHIJ'
F2_FROM='\x80\x9b\x84\x90\x8d\x9d\x9e\x9f\xa0\xb0\xc4\xdb\xe0\xfe\xff'
F2_TO='\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f'
F3_NO='\e[?1049l'
F3_FROM='\e]2;X\a'
F3_TO='\e[6n'

N1='\e]2;HIJACK\a\e[41m'
A1='\e[?1049l\e[H\e[2J\ec'
N2='\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a'
A2='\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f\xa0\xa1\xa2\xa3'
N9='\e[6n\e[c'
A9="\\eP+q544e\\e\\\\"

mkdir "$WORK/template"
{
    flight "$F1_NO" "$F1_FROM" "$F1_TO" -32768 32767
    flight "$F2_NO" "$F2_FROM" "$F2_TO" 1 -1
    flight "$F3_NO" "$F3_FROM" "$F3_TO" 0 0
    default_flights | tail -c $((9 * 44))
} >"$WORK/template/TICKET.DAT"
R() { passenger "$@" >"$WORK/rec.$1"; cat "$WORK/rec.$1"; }
{
    R 1 1 "$N1" "$A1" 30 M E
    R 2 1 "$N2" "$A2" -32768 '\e' '\a'
    R 3 13 "OUT OF RANGE" "SNO 13" 32767 F X
    R 4 -1 "MINUS ONE" "SNO -1" 1 M E
    R 5 0 "ZERO" "SNO 0" 2 F E
    R 6 32767 "HUGE SNO" "SNO 32767" 3 M X
    R -7 1 "NEGATIVE TICKET" "TICKET -7" -1 F X
    R 30000 1 "HUGE TICKET" "TICKET 30000" 99 M E
    R 8 2 "$N9" "$A9" 40 F E
    R 32767 2 "LAST NUMBER" "THE LAST ONE" 50 M E
} >"$WORK/template/PASS.DAT"
cp "$WORK/template/PASS.DAT" "$WORK/old"

d=$(new_folder run)
start -C "$d"
wait_text "ENTER YOUR CHOICE"
settle
TITLE=$(pane pane_title)

# untouched WHAT: the terminal's title, full-screen area and colours are the
# program's own, and the screen's frame is still there (rows given).
untouched() {
    local what=$1 r c
    shift
    [ "$(pane pane_title)" = "$TITLE" ] || fail "$what: the terminal's title became '$(pane pane_title)'"
    [ "$(pane alternate_on)" = 1 ] || fail "$what: the terminal left its full-screen area"
    for r in "$@"; do
        c=$(screen_colours | sed -n "${r}p")
        [[ $c != *$'\e'* ]] || fail "$what: row $r changes colours: $(printf '%s' "$c" | cat -v)"
    done
}
# Still waiting for a key: no answer of the terminal came back as keys.
still_at() { # COLUMN ROW TEXT WHAT
    settle
    sleep 0.3
    snap
    expect_at "$@"
    waiting_for_key || fail "$4: the program is not waiting for a key"
}

say "flight list"
keys 4
wait_text "KL196"
settle
expect_at 30 3 "LIST OF THE FLIGHTS" "title"
expect_at 1 2 "┌" "frame"
expect_at 80 24 "┘" "frame"
expect_at 4 7 "1" "Sno"
expect_at 9 7 "$(glyphs "$F1_NO")" "flight 1's number"
expect_at 20 7 "$(glyphs "$F1_FROM")" "flight 1's from"
expect_at 34 7 "$(glyphs "$F1_TO")" "flight 1's to"
expect_at 52 7 "-32768" "flight 1's economic fare"
expect_at 67 7 "32767" "flight 1's executive fare"
expect_at 9 8 "$(glyphs "$F2_NO")" "flight 2's number of ten bytes"
expect_at 20 8 "$(glyphs "$F2_FROM" 14)" "flight 2's from of fifteen bytes"
expect_at 34 8 "$(glyphs "$F2_TO")" "flight 2's to of fifteen control bytes"
expect_at 52 8 "1" "flight 2's economic fare"
expect_at 67 8 "-1" "flight 2's executive fare"
expect_at 9 9 "$(glyphs "$F3_NO")" "flight 3's number"
expect_at 20 9 "$(glyphs "$F3_FROM")" "flight 3's from"
expect_at 34 9 "$(glyphs "$F3_TO")" "flight 3's to"
untouched "flight list" 7 8 9 10 11
still_at 2 23 "Press any key to continue..." "flight list"
keys x

say "passenger list of flight 1"
wait_text "ENTER YOUR CHOICE"
keys 5
wait_text "Enter Sno. of the FLIGHT for which you want to see list of passanger"
type_line 1
wait_at 5 23 "Press any key to continue..."
settle
expect_at 3 3 "Flight no. $(glyphs "$F1_NO")" "the flight number"
r=7
for rec in "1|$N1|Economic" "2|$N2|Economic" "-7|NEGATIVE TICKET|Executive" "30000|HUGE TICKET|Economic"; do
    IFS='|' read -r tno name cls <<<"$rec"
    expect_at 5 $r "$tno" "ticket number"
    expect_at 17 $r "$(glyphs "$name")" "name of ticket $tno"
    expect_at 49 $r "$cls" "class of ticket $tno"
    r=$((r + 1))
done
expect_blank_at 2 11 78 "no passenger of another flight under flight 1"
untouched "passenger list" 7 8 9 10 11
still_at 5 23 "Press any key to continue..." "passenger list"
keys x

say "passenger list of flight 2: questions to the terminal"
wait_text "ENTER YOUR CHOICE"
keys 5
wait_text "Enter Sno. of the FLIGHT for which you want to see list of passanger"
type_line 2
wait_at 5 23 "Press any key to continue..."
expect_at 3 3 "Flight no. $(glyphs "$F2_NO")" "the flight number of ten bytes"
expect_at 17 7 "$(glyphs "$N9")" "a name asking the terminal"
expect_at 17 8 "LAST NUMBER" "the last ticket"
untouched "passenger list" 7 8 9
still_at 5 23 "Press any key to continue..." "passenger list"
keys x

say "passenger information: fields that fill their width"
wait_text "ENTER YOUR CHOICE"
keys 3
wait_text "EDIT PASSANGER RECORD"
keys 1
wait_text "Enter Ticket no. of the Passanger "
type_line 2
wait_text "Press any Key to continue..."
settle
expect_at 33 6 "Ticket no. 2" "ticket number"
expect_at 17 9 "$(glyphs "$F1_FROM" 14) to $(glyphs "$F1_TO" 14)" "route"
expect_at 45 9 "Flight no. $(glyphs "$F1_NO" 9)" "flight number"
expect_at 20 11 "Passanger Name : $(glyphs "$N2" 25) " "name of 26 bytes, 25 of them shown"
expect_at 20 13 "Address : $(glyphs "$A2" 35) *" "address of 36 bytes, 35 of them shown"
expect_at 20 15 "Sex : $(glyphs '\e')" "sex"
expect_at 20 17 "Age :-32768" "age"
expect_at 45 19 "Total Fair: 32767" "fare of class BEL"
untouched "ticket" 9 11 13 15 17 19
keys x
wait_text "EDIT PASSANGER RECORD"
press Escape

say "cancelling ticket 3 of flight 13"
to_cancel_confirm 3
keys y
wait_at 10 25 "Ticket Cancelled"
cat "$WORK"/rec.{1,2,4,5,6,-7,30000,8,32767} >"$WORK/want"
cmp -s "$d/PASS.DAT" "$WORK/want" || fail "the cancellation of ticket 3 did not keep every other record byte for byte"
keys x

say "booking after ticket 32767"
wait_text "ENTER YOUR CHOICE"
keys 1
wait_text "ENTER Sno. of the FLIGHT : "
type_line 1
wait_at 5 21 "Sorry! No ticket numbers are left."
untouched "booking" 7 8 9
keys x
cmp -s "$d/PASS.DAT" "$WORK/want" || fail "the refused booking changed PASS.DAT"

say "deleting flight 1's passengers"
to_delete_prompt 1
press Enter
wait_at 3 23 "Records deleted. Press any key to continue..."
cat "$WORK"/rec.{4,5,6,8,32767} >"$WORK/want"
cmp -s "$d/PASS.DAT" "$WORK/want" || fail "deleting flight 1 did not keep every other record byte for byte"
keys x
wait_text "EDIT PASSANGER RECORD"
press Escape

quit_from_menu
[ "$(pane pane_title)" = "$TITLE" ] || fail "the terminal's title became '$(pane pane_title)'"
expect_restored
cmp -s "$d/TICKET.DAT" "$WORK/template/TICKET.DAT" || fail "TICKET.DAT changed"
pass
