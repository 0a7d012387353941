# First start in an empty folder: the flight file is created, the main menu is
# drawn on its panel, choice 4 lists the flights and waits for a key, 6 and
# Esc end the program on a cleared screen with status 0.
source "$(dirname "$0")/lib.bash" "$@"

# The main menu, rows 6 to 20.
panel_row() { # the inside of the panel with TEXT at column COL
    if [ $# -eq 0 ]; then
        e2e_compose 19 "│" 62 "│"
    else
        e2e_compose 19 "│" "$1" "$2" 62 "│"
    fi
}
MENU=(
    "$(e2e_compose 19 "┌$(e2e_repeat ─ 42)┐")"
    "$(panel_row)"
    "$(panel_row)"
    "$(panel_row 29 "AIR TICKET RESERVATION")"
    "$(panel_row 29 "$(e2e_repeat '~' 22)")"
    "$(panel_row 30 "1 : RESERVATION")"
    "$(panel_row 30 "2 : CANCELLATION")"
    "$(panel_row 30 "3 : PASSANGER RECORDS ->")"
    "$(panel_row 30 "4 : ENQUIRY")"
    "$(panel_row 30 "5 : LIST OF PASSANGERS")"
    "$(panel_row 30 "6 : QUIT")"
    "$(panel_row)"
    "$(panel_row 30 "ENTER YOUR CHOICE")"
    "$(panel_row)"
    "$(e2e_compose 19 "└$(e2e_repeat ─ 42)┘")"
)
wait_for_menu() { e2e_wait_row -w "${1:-main}" 18 "${MENU[12]}"; }
expect_menu() {
    e2e_expect_blank 1 5
    e2e_expect_rows 6 "${MENU[@]}"
    e2e_expect_blank 21 25
    e2e_expect_cursor 48 18
}

e2e_start_program
wait_for_menu
expect_menu

# The flight file exists before the first menu, with the twelve flights.
e2e_default_flights >"$T/flights"
e2e_expect_bytes "$RUN/TICKET.DAT" "$T/flights"
[ "$(stat -c %s "$RUN/TICKET.DAT")" = 528 ] || e2e_fail "TICKET.DAT is not 528 bytes"
[ "$(ls -A "$RUN")" = TICKET.DAT ] || e2e_fail "the folder holds more than TICKET.DAT: $(ls -A "$RUN")"

# The panel: dark text on light grey, the box around it light grey on black.
e2e_expect_style 9 20 61 "fg=0 bg=7"
e2e_expect_style 18 20 61 "fg=0 bg=7"
e2e_expect_style 9 19 19 "fg=7 bg=0"
e2e_expect_style 6 19 62 "fg=7 bg=0"

# Choice 4: the flight list in its frame, and main's own prompt below it.
e2e_keys 4
e2e_wait_row 23 "$(e2e_compose 1 "│" 2 "Press any key to continue..." 80 "│")"
rule() { e2e_compose 1 "$1$(e2e_repeat ─ 78)$2"; }
side() { e2e_compose 1 "│" "$@" 80 "│"; }
e2e_expect_blank 1 1
e2e_expect_rows 2 "$(rule ┌ ┐)" "$(side 30 "LIST OF THE FLIGHTS")" "$(rule │ │)" \
    "$(side 2 " Sno. FLIGHT NO.   FROM         TO          ECONOMIC FAIR     EXECUTIVE FAIR")" \
    "$(rule │ │)"
row=7
sno=1
while read -r fltno from to eco exe; do
    e2e_expect_rows $row "$(side 4 $sno 9 $fltno 20 $from 34 $to 52 $eco 67 $exe)"
    row=$((row + 1)) sno=$((sno + 1))
done <<'EOF'
KL146 DELHI MUMBAI 1500 1700
KL146 MUMBAI DELHI 1500 1700
KL156 DELHI CALCUTTA 1700 1900
KL156 CALCUTTA DELHI 1700 1900
KL166 DELHI MADRAS 2100 2300
KL166 MADRAS DELHI 2100 2300
KL176 MUMBAI CALCUTTA 1900 2100
KL176 CALCUTTA MUMBAI 1900 2100
KL186 MUMBAI MADRAS 1800 2000
KL186 MADRAS MUMBAI 1800 2000
KL196 CALCUTTA MADRAS 1600 1800
KL196 MADRAS CALCUTTA 1600 1800
EOF
e2e_expect_rows 19 "$(side)" "$(side)" "$(side)" "$(rule │ │)"
e2e_expect_rows 24 "$(rule └ ┘)"
e2e_expect_blank 25 25
e2e_expect_cursor 30 23
e2e_expect_style 3 30 48 "fg=2 bg=0 blink"
e2e_expect_style 5 2 79 "fg=2 bg=7"
e2e_expect_style 5 1 1 "fg=7 bg=0"
e2e_expect_style 23 2 29 "fg=7 bg=0"

# Any key ends the wait; the menu comes back on a cleared screen.
e2e_keys x
wait_for_menu
expect_menu

# 6 ends the program: status 0, nothing left on the screen (the last row
# carries tmux's own note about the ended pane).
e2e_keys 6
e2e_expect_exit 0
e2e_expect_blank 1 24
e2e_expect_bytes "$RUN/TICKET.DAT" "$T/flights"

# A second start finds the flight file and leaves it alone; Esc at the menu
# ends the program at once.
e2e_start_program -w again
wait_for_menu again
e2e_keys -w again Escape
e2e_expect_exit -w again 0
e2e_expect_blank 1 24
e2e_expect_bytes "$RUN/TICKET.DAT" "$T/flights"
[ "$(ls -A "$RUN")" = TICKET.DAT ] || e2e_fail "the folder holds more than TICKET.DAT: $(ls -A "$RUN")"

# Without colours (NO_COLOR) the panel is reverse video, the rest plain.
e2e_start_program -w mono -e NO_COLOR=1
wait_for_menu mono
e2e_expect_style -w mono 9 20 61 "fg=default bg=default reverse"
e2e_expect_style -w mono 9 19 19 "fg=default bg=default"
e2e_keys -w mono 6
e2e_expect_exit -w mono 0
e2e_note "ok"
