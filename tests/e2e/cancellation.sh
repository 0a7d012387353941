# Cancellation end to end: a passenger file of two records made here, the
# first one cancelled through choice 2.  The other record must come through
# the rewrite with every field as it was: its numbers are the bytes 10, 13
# and 26; the bytes its texts carry behind their terminators become zeros.
source "$(dirname "$0")/lib.bash" "$@"

{
    printf 'X'
    printf 'SUNIL DUTT\0'; head -c 15 /dev/zero
    printf '7 LAKE ROAD\0'; head -c 24 /dev/zero
    printf 'M'
    e2e_i16 5; e2e_i16 26; e2e_i16 10
} >"$T/first"
{
    printf 'E'
    printf 'MEERA\0OLD NAME\0'; head -c 11 /dev/zero
    printf 'HILL VIEW, MADRAS\0\r\n\032'; head -c 15 /dev/zero
    printf 'F'
    e2e_i16 9; e2e_i16 13; e2e_i16 13
} >"$T/second"
{
    printf 'E'
    printf 'MEERA'; head -c 21 /dev/zero
    printf 'HILL VIEW, MADRAS'; head -c 19 /dev/zero
    printf 'F'
    e2e_i16 9; e2e_i16 13; e2e_i16 13
} >"$T/second.copied"
cat "$T/first" "$T/second" >"$RUN/PASS.DAT"
cp "$RUN/PASS.DAT" "$T/before"
[ "$(stat -c %s "$T/before")" = 140 ] || e2e_fail "the prepared PASS.DAT is not 140 bytes"

stars() { e2e_compose 15 "$(e2e_repeat '*' 52)"; }
inside() { e2e_compose 15 "*" "$@" 66 "*"; }
PROMPT=$(e2e_compose 3 "Enter Ticket no. of the Passanger to cancel the Ticket")
CONFIRM=$(e2e_compose 10 "Cancel this ticket (y/n) :")

e2e_start_program
e2e_wait_text "ENTER YOUR CHOICE"
e2e_keys 2
e2e_wait_row 20 "$PROMPT"
e2e_expect_rows 23 "$(e2e_compose 3 "PRESS <ENTER> TO SEE LIST or 0 TO EXIT")"
e2e_line 10

# The ticket of number 10, with "Age :" and the age right behind it.
e2e_wait_row 23 "$CONFIRM"
e2e_expect_blank 1 4
e2e_expect_rows 5 "$(stars)" "$(inside 33 "Ticket no. 10")" "$(stars)" "$(inside)" \
    "$(inside 17 "DELHI to MADRAS" 45 "Flight no. KL166")" "$(inside)" \
    "$(inside 20 "Passanger Name : SUNIL DUTT")" "$(inside)" \
    "$(inside 20 "Address : 7 LAKE ROAD")" "$(inside)" \
    "$(inside 20 "Sex : M")" "$(inside)" \
    "$(inside 20 "Age :26")" "$(inside)" \
    "$(inside 45 "Total Fair: 2300")" "$(inside)" "$(stars)" ""
e2e_expect_blank 24 25
e2e_expect_cursor 37 23
e2e_expect_bytes "$RUN/PASS.DAT" "$T/before"

# A key other than y or n only asks again; the echoed key is cleared away.
e2e_keys q
e2e_wait_row 23 "$CONFIRM"
e2e_expect_cursor 37 23
e2e_expect_bytes "$RUN/PASS.DAT" "$T/before"

e2e_keys y
e2e_wait_row 25 "$(e2e_compose 10 "Ticket Cancelled")"
e2e_expect_rows 23 "$(e2e_compose 10 "Cancel this ticket (y/n) : y")"
# The rewrite is done before the key wait: the other record alone, and the
# scratch file keeps a copy of it.
e2e_expect_bytes "$RUN/PASS.DAT" "$T/second.copied"
e2e_expect_bytes "$RUN/temp.dat" "$T/second.copied"
files=$(cd "$RUN" && ls -A | tr '\n' ' ')
[ "$files" = "PASS.DAT TICKET.DAT temp.dat " ] || e2e_fail "the folder holds: $files"

e2e_keys Space
e2e_wait_text "ENTER YOUR CHOICE"
e2e_keys 6
e2e_expect_exit 0
e2e_expect_bytes "$RUN/PASS.DAT" "$T/second.copied"
e2e_note "ok"
