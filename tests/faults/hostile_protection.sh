#!/usr/bin/env bash
# A PASS.DAT this user may not write, in a folder everyone may write (where a
# rename alone would replace it): the program runs as the user nobody on a
# file of root's of mode 444, and on another user's file of mode 644.  The
# booking, the cancellation and the deletion each say they failed, and the
# file stays as it was, with its owner and mode.  Another user's file that
# everyone may write is replaced by a cancellation, with its mode.  Run by
# root, a cancellation keeps another user's owner and group as well.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
# The outcome of each operation as its screen tells it.
# shellcheck source=tests/lib/inject.bash
. "$HARNESS_LIB/inject.bash"

[ "$(id -u)" = 0 ] || skip "running the program as another user needs root"
NOBODY=$(id -u nobody 2>/dev/null) || skip "there is no user nobody"
NOGROUP=$(id -g nobody)
if command -v setpriv >/dev/null; then
    AS_NOBODY=(setpriv "--reuid=$NOBODY" "--regid=$NOGROUP" --clear-groups)
elif command -v runuser >/dev/null; then
    AS_NOBODY=(runuser -u nobody --)
else
    skip "neither setpriv nor runuser is installed"
fi
# The user nobody reaches the folders of the runs, not the harness's files.
chmod 711 "$WORK"
# A build in a folder only its owner may enter (a checkout in a private
# temporary folder) is run from a copy the user nobody can reach.
if ! "${AS_NOBODY[@]}" test -x "$BIN"; then
    cp "$BIN" "$WORK/airticket"
    chmod 755 "$WORK/airticket"
    BIN=$WORK/airticket
fi
"${AS_NOBODY[@]}" test -x "$BIN" || skip "the user nobody cannot run $BIN"

mkdir "$WORK/template"
default_flights >"$WORK/template/TICKET.DAT"
passenger 1 3 "FIRST" "ADDRESS ONE" 30 M E >"$WORK/r1"
passenger 2 5 "SECOND" "ADDRESS TWO" 41 F X >"$WORK/r2"
passenger 3 3 "THIRD" "ADDRESS THREE" 52 M E >"$WORK/r3"
cat "$WORK/r1" "$WORK/r2" "$WORK/r3" >"$WORK/all"
cat "$WORK/r1" "$WORK/r3" >"$WORK/without-2"

# folder_with NAME OWNER MODE: a folder everyone may write, holding the
# template's files and PASS.DAT of OWNER (uid:gid) and MODE.
folder_with() {
    local d
    d=$(new_folder "$1")
    chmod 777 "$d"
    chmod 644 "$d/TICKET.DAT"
    cp "$WORK/all" "$d/PASS.DAT"
    chown "$2" "$d/PASS.DAT"
    chmod "$3" "$d/PASS.DAT"
    printf '%s' "$d"
}

# op_as OP FOLDER [PREFIX...]: OP (booking, cancel: ticket 2, delete: flight
# 3) in a program started in FOLDER after PREFIX; GOT is what the screen said.
op_as() {
    local op=$1 d=$2
    shift 2
    CANCEL_TNO=2
    DELETE_SNO=3
    start -C "$d" -- "$@"
    "${op}_go"
    "${op}_act"
    GOT=$("${op}_outcome")
    "${op}_leave"
    quit_from_menu
}

owner_mode() { stat -c '%u:%g %a' "$1"; }

for k in "0:0 444 root's file of mode 444" "12345:12345 644 another user's file of mode 644"; do
    read -r owner mode what <<<"$k"
    say "$what, as nobody"
    d=$(folder_with "protected-$mode" "$owner" "$mode")
    for op in booking cancel delete; do
        op_as "$op" "$d" "${AS_NOBODY[@]}"
        [ "$GOT" = failed ] || fail "$what: the $op as nobody says '$GOT'"
        expect_bytes "$d/PASS.DAT" "$WORK/all"
        [ "$(owner_mode "$d/PASS.DAT")" = "$owner $mode" ] ||
            fail "$what: PASS.DAT is now $(owner_mode "$d/PASS.DAT")"
        echo "   $op: told as failed, nothing changed"
    done
    { [ ! -e "$d/temp.dat" ] && [ ! -e "$d/PASS.DAT.new" ]; } || fail "$what: a refused rewrite wrote a scratch file"
done

say "another user's file that everyone may write, as nobody"
d=$(folder_with writable 12345:12345 666)
op_as cancel "$d" "${AS_NOBODY[@]}"
[ "$GOT" = ok ] || fail "the cancellation as nobody says '$GOT'"
expect_bytes "$d/PASS.DAT" "$WORK/without-2"
# The owner cannot be given away by nobody; the mode stays.
[ "$(owner_mode "$d/PASS.DAT")" = "$NOBODY:$NOGROUP 666" ] || fail "PASS.DAT is now $(owner_mode "$d/PASS.DAT")"
echo "   cancelled; the new file keeps mode 666 and is nobody's own"

say "another user's file, as root"
d=$(folder_with owned 12345:23456 640)
op_as cancel "$d"
[ "$GOT" = ok ] || fail "the cancellation as root says '$GOT'"
expect_bytes "$d/PASS.DAT" "$WORK/without-2"
[ "$(owner_mode "$d/PASS.DAT")" = "12345:23456 640" ] || fail "PASS.DAT is now $(owner_mode "$d/PASS.DAT")"
echo "   cancelled; owner, group and mode kept"
pass
