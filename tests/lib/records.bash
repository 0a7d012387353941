# shellcheck shell=bash
# The record files made byte by byte, for the scripts that drive the
# programs (harness.bash sources it) and for the fixtures; sourced, never run.
#
# Each writes bytes to standard output; collect them with a redirection:
#   { passenger 1 3 "A NAME" "AN ADDRESS" 30 M E; passenger ...; } >"$DIR/PASS.DAT"
# Texts are printf %b texts: '\e' is ESC, '\x9b' one byte, '\0' a NUL.

# i16 N: a 16-bit signed integer, little-endian.
i16() {
    local lo hi
    printf -v lo '\\x%02x' $(($1 & 255))
    printf -v hi '\\x%02x' $((($1 >> 8) & 255))
    printf '%b' "$lo$hi"
}

# field WIDTH TEXT: TEXT and NULs up to WIDTH bytes (no terminator when TEXT
# fills the width).
field() {
    local n
    n=$(printf '%b' "$2" | wc -c)
    [ "$n" -le "$1" ] || { echo "field of $n bytes wider than $1" >&2; exit 2; }
    printf '%b' "$2"
    head -c $(($1 - n)) /dev/zero
}

# passenger TNO SNO NAME ADDRESS AGE SEX CLASS: one 70-byte record.
passenger() {
    field 1 "$7"
    field 26 "$3"
    field 36 "$4"
    field 1 "$6"
    i16 "$2"
    i16 "$5"
    i16 "$1"
}

# piece N TNO SNO NAME ADDRESS AGE SEX CLASS: the first N bytes of that
# record, as a write cut short leaves them.
piece() {
    local n=$1
    shift
    passenger "$@" | { head -c "$n"; cat >/dev/null; }
}

# flight FLTNO FROM TO ECOFAIR EXEFAIR: one 44-byte record.
flight() {
    field 10 "$1"
    field 15 "$2"
    field 15 "$3"
    i16 "$4"
    i16 "$5"
}

# The twelve flights of a new flight file.
default_flights() {
    flight KL146 DELHI MUMBAI 1500 1700
    flight KL146 MUMBAI DELHI 1500 1700
    flight KL156 DELHI CALCUTTA 1700 1900
    flight KL156 CALCUTTA DELHI 1700 1900
    flight KL166 DELHI MADRAS 2100 2300
    flight KL166 MADRAS DELHI 2100 2300
    flight KL176 MUMBAI CALCUTTA 1900 2100
    flight KL176 CALCUTTA MUMBAI 1900 2100
    flight KL186 MUMBAI MADRAS 1800 2000
    flight KL186 MADRAS MUMBAI 1800 2000
    flight KL196 CALCUTTA MADRAS 1600 1800
    flight KL196 MADRAS CALCUTTA 1600 1800
}

size_of() { stat -c %s "$1"; }

# whole FILE: its bytes up to the last whole 70-byte record.
whole() { head -c $(($(size_of "$1") / 70 * 70)) "$1"; }

# holds FILE REF: FILE holds exactly REF's whole records and is itself whole
# or byte for byte REF (a trailing piece may stay where nothing was written).
# A missing FILE holds an empty REF.
holds() {
    [ -f "$1" ] || { [ ! -s "$2" ]; return; }
    cmp -s "$1" "$2" && return 0
    [ $(($(size_of "$1") % 70)) -eq 0 ] || return 1
    cmp -s <(whole "$1") <(whole "$2")
}
