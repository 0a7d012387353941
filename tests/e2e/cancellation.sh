#!/usr/bin/env bash
# Cancellation end to end: a passenger file of two records made here, the
# first one cancelled through choice 2.  The other record must come through
# the rewrite with every field as it was: its numbers are the bytes 10, 13
# and 26; the bytes its texts carry behind their terminators become zeros.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"

passenger 10 5 "SUNIL DUTT" "7 LAKE ROAD" 26 M X >"$WORK/first"
passenger 13 9 'MEERA\0OLD NAME\0' 'HILL VIEW, MADRAS\0\r\n\x1a' 13 F E >"$WORK/second"
passenger 13 9 'MEERA' 'HILL VIEW, MADRAS' 13 F E >"$WORK/second.copied"
cat "$WORK/first" "$WORK/second" >"$DIR/PASS.DAT"
cp "$DIR/PASS.DAT" "$WORK/before"
[ "$(size_of "$WORK/before")" = 140 ] || fail "the prepared PASS.DAT is not 140 bytes"

stars() { compose 15 "$(repeat '*' 52)"; }
inside() { compose 15 "*" "$@" 66 "*"; }
PROMPT=$(compose 3 "Enter Ticket no. of the Passanger to cancel the Ticket")
CONFIRM=$(compose 10 "Cancel this ticket (y/n) :")

start
wait_text "ENTER YOUR CHOICE"
keys 2
wait_row 20 "$PROMPT"
expect_rows 23 "$(compose 3 "PRESS <ENTER> TO SEE LIST or 0 TO EXIT")"
type_line 10

# The ticket of number 10, with "Age :" and the age right behind it.
wait_row 23 "$CONFIRM"
expect_blank 1 4
expect_rows 5 "$(stars)" "$(inside 33 "Ticket no. 10")" "$(stars)" "$(inside)" \
    "$(inside 17 "DELHI to MADRAS" 45 "Flight no. KL166")" "$(inside)" \
    "$(inside 20 "Passanger Name : SUNIL DUTT")" "$(inside)" \
    "$(inside 20 "Address : 7 LAKE ROAD")" "$(inside)" \
    "$(inside 20 "Sex : M")" "$(inside)" \
    "$(inside 20 "Age :26")" "$(inside)" \
    "$(inside 45 "Total Fair: 2300")" "$(inside)" "$(stars)" ""
expect_blank 24 25
expect_cursor 37 23
expect_bytes "$DIR/PASS.DAT" "$WORK/before"

# A key other than y or n only asks again; the echoed key is cleared away.
keys q
wait_row 23 "$CONFIRM"
expect_cursor 37 23
expect_bytes "$DIR/PASS.DAT" "$WORK/before"

keys y
wait_row 25 "$(compose 10 "Ticket Cancelled")"
expect_rows 23 "$(compose 10 "Cancel this ticket (y/n) : y")"
# The rewrite is done before the key wait: the other record alone, and the
# scratch file keeps a copy of it.
expect_bytes "$DIR/PASS.DAT" "$WORK/second.copied"
expect_bytes "$DIR/temp.dat" "$WORK/second.copied"
files=$(find "$DIR" -mindepth 1 -printf '%f\n' | sort | tr '\n' ' ')
# The journal holds the cancellation's entry.
[ "$files" = "PASS.DAT TICKET.DAT airticket.journal temp.dat " ] || fail "the folder holds: $files"

press Space
wait_text "ENTER YOUR CHOICE"
keys 6
expect_exit 0
expect_bytes "$DIR/PASS.DAT" "$WORK/second.copied"
pass
