#!/usr/bin/env bash
# First start in an empty folder: the flight file is created, the main menu is
# drawn on its panel, choice 4 lists the flights and waits for a key, 6 and
# Esc end the program on a cleared screen with status 0.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"

# panel_row [COLUMN TEXT]: a row inside the menu panel.
panel_row() { compose 19 "│" "$@" 62 "│"; }
MENU=(
    "$(compose 19 "┌$(repeat ─ 42)┐")"
    "$(panel_row)"
    "$(panel_row)"
    "$(panel_row 29 "AIR TICKET RESERVATION")"
    "$(panel_row 29 "$(repeat '~' 22)")"
    "$(panel_row 30 "1 : RESERVATION")"
    "$(panel_row 30 "2 : CANCELLATION")"
    "$(panel_row 30 "3 : PASSANGER RECORDS ->")"
    "$(panel_row 30 "4 : ENQUIRY")"
    "$(panel_row 30 "5 : LIST OF PASSANGERS")"
    "$(panel_row 30 "6 : QUIT")"
    "$(panel_row)"
    "$(panel_row 30 "ENTER YOUR CHOICE")"
    "$(panel_row)"
    "$(compose 19 "└$(repeat ─ 42)┘")"
)
wait_for_menu() { wait_row 18 "${MENU[12]}"; }
expect_menu() {
    expect_blank 1 5
    expect_rows 6 "${MENU[@]}"
    expect_blank 21 25
    expect_cursor 48 18
}

start
wait_for_menu
expect_menu

# The flight file exists before the first menu, with the twelve flights;
# on the files the journal beside it holds their entry.
made=TICKET.DAT
[ "${HARNESS_STORE:-}" = pg ] || made=$'TICKET.DAT\nairticket.journal'

default_flights >"$WORK/flights"
expect_bytes "$DIR/TICKET.DAT" "$WORK/flights"
[ "$(size_of "$DIR/TICKET.DAT")" = 528 ] || fail "TICKET.DAT is not 528 bytes"
[ "$(ls -A "$DIR")" = "$made" ] || fail "the folder holds more than $made: $(ls -A "$DIR")"

# The panel: dark text on light grey, the box around it light grey on black.
expect_style 9 20 61 "fg=0 bg=7"
expect_style 18 20 61 "fg=0 bg=7"
expect_style 9 19 19 "fg=7 bg=0"
expect_style 6 19 62 "fg=7 bg=0"

# Choice 4: the flight list in its frame, and main's own prompt below it.
keys 4
wait_row 23 "$(compose 1 "│" 2 "Press any key to continue..." 80 "│")"
rule() { compose 1 "$1$(repeat ─ 78)$2"; }
side() { compose 1 "│" "$@" 80 "│"; }
expect_blank 1 1
expect_rows 2 "$(rule ┌ ┐)" "$(side 30 "LIST OF THE FLIGHTS")" "$(rule │ │)" \
    "$(side 2 " Sno. FLIGHT NO.   FROM         TO          ECONOMIC FAIR     EXECUTIVE FAIR")" \
    "$(rule │ │)"
expect_rows 7 \
    "$(side 4 1 9 KL146 20 DELHI 34 MUMBAI 52 1500 67 1700)" \
    "$(side 4 2 9 KL146 20 MUMBAI 34 DELHI 52 1500 67 1700)" \
    "$(side 4 3 9 KL156 20 DELHI 34 CALCUTTA 52 1700 67 1900)" \
    "$(side 4 4 9 KL156 20 CALCUTTA 34 DELHI 52 1700 67 1900)" \
    "$(side 4 5 9 KL166 20 DELHI 34 MADRAS 52 2100 67 2300)" \
    "$(side 4 6 9 KL166 20 MADRAS 34 DELHI 52 2100 67 2300)" \
    "$(side 4 7 9 KL176 20 MUMBAI 34 CALCUTTA 52 1900 67 2100)" \
    "$(side 4 8 9 KL176 20 CALCUTTA 34 MUMBAI 52 1900 67 2100)" \
    "$(side 4 9 9 KL186 20 MUMBAI 34 MADRAS 52 1800 67 2000)" \
    "$(side 4 10 9 KL186 20 MADRAS 34 MUMBAI 52 1800 67 2000)" \
    "$(side 4 11 9 KL196 20 CALCUTTA 34 MADRAS 52 1600 67 1800)" \
    "$(side 4 12 9 KL196 20 MADRAS 34 CALCUTTA 52 1600 67 1800)"
expect_rows 19 "$(side)" "$(side)" "$(side)" "$(rule │ │)"
expect_rows 24 "$(rule └ ┘)"
expect_blank 25 25
expect_cursor 30 23
expect_style 3 30 48 "fg=2 bg=0 blink"
expect_style 5 2 79 "fg=2 bg=7"
expect_style 5 1 1 "fg=7 bg=0"
expect_style 23 2 29 "fg=7 bg=0"

# Any key ends the wait; the menu comes back on a cleared screen.
keys x
wait_for_menu
expect_menu

# 6 ends the program: status 0, nothing left on the screen.
keys 6
expect_exit 0
settle
expect_blank 1 25
expect_bytes "$DIR/TICKET.DAT" "$WORK/flights"

# A second start finds the flight file and leaves it alone; Esc at the menu
# ends the program at once.
start -w again
wait_for_menu
press Escape
expect_exit 0
settle
expect_blank 1 25
expect_bytes "$DIR/TICKET.DAT" "$WORK/flights"
[ "$(ls -A "$DIR")" = "$made" ] || fail "the folder holds more than $made: $(ls -A "$DIR")"

# Without colours (NO_COLOR) the panel is reverse video, the rest plain.
start -w mono -e NO_COLOR=1
wait_for_menu
expect_style 9 20 61 "fg=default bg=default reverse"
expect_style 9 19 19 "fg=default bg=default"
keys 6
expect_exit 0
pass
