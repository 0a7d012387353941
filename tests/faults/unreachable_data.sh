#!/usr/bin/env bash
# A PASS.DAT that cannot be reached is told as it is, never as a lock held
# by another program: an import through a link loop, a link into a missing
# folder or into a folder this user may not search ends with status 2 and
# the system's reason; only a lock another process holds past the wait is
# "locked by another program" (status 1).  On the screens a booking there
# says "Ticket not saved." as any failed booking does.
set -euo pipefail
# shellcheck source=tests/lib/harness.bash
. "$(dirname "$0")/../lib/harness.bash" "$@"
# shellcheck source=tests/lib/inject.bash
. "$HARNESS_LIB/inject.bash"

RECORDS=$(dirname "$BIN")/records/airticket-records
[ -x "$RECORDS" ] || skip "airticket-records is not built beside $BIN"
mkdir "$WORK/template"
default_flights >"$WORK/template/TICKET.DAT"
printf 'sno,class,name,address,sex,age\n3,E,NEW PASSENGER,NEW ADDRESS,M,44\n' >"$WORK/group.csv"
chmod 644 "$WORK/group.csv"

# import_in FOLDER [PREFIX...]: the import of group.csv there; STATUS, ERR.
import_in() {
    local d=$1
    shift
    STATUS=0
    (cd "$d" && "$@" "$RECORDS" import "$WORK/group.csv") >/dev/null 2>"$WORK/err" || STATUS=$?
    ERR=$(cat "$WORK/err")
}

unreached() {
    local what=$1 d=$2 reason=$3
    shift 3
    import_in "$d" "$@"
    [ "$STATUS" = 2 ] || fail "$what: status $STATUS, not 2 ($ERR)"
    [ "$ERR" = "airticket-records: cannot read PASS.DAT: $reason; nothing was stored" ] ||
        fail "$what: the import says '$ERR'"
    echo "   $what: '$reason', status 2"
}

say "an import where PASS.DAT cannot be reached"
d=$(new_folder loop)
ln -s a "$d/PASS.DAT"
ln -s PASS.DAT "$d/a"
unreached "a link loop" "$d" "Too many levels of symbolic links"
d=$(new_folder missing)
ln -s gone/PASS.DAT "$d/PASS.DAT"
unreached "a link into a missing folder" "$d" "No such file or directory"
if [ "$(id -u)" = 0 ] && NOBODY=$(id -u nobody 2>/dev/null) && command -v setpriv >/dev/null; then
    chmod 711 "$WORK"
    cp "$RECORDS" "$WORK/records-copy"
    chmod 755 "$WORK/records-copy"
    RECORDS=$WORK/records-copy
    d=$(new_folder closed)
    mkdir -m 700 "$d/private"
    ln -s private/PASS.DAT "$d/PASS.DAT"
    chmod 777 "$d"
    unreached "a link into a folder this user may not search" "$d" "Permission denied" \
        setpriv "--reuid=$NOBODY" "--regid=$(id -g nobody)" --clear-groups
elif [ "$(id -u)" != 0 ]; then
    d=$(new_folder closed)
    mkdir -m 700 "$d/private"
    ln -s private/PASS.DAT "$d/PASS.DAT"
    chmod 000 "$d/private"
    unreached "a link into a folder this user may not search" "$d" "Permission denied"
    chmod 700 "$d/private"
else
    echo "   (a folder this user may not search: no user nobody to run as)"
fi

say "an import while another program holds the lock"
d=$(new_folder held)
flock "$d" sleep 6 &
HOLDER=$!
sleep 0.3
import_in "$d"
kill "$HOLDER" 2>/dev/null || true
wait "$HOLDER" 2>/dev/null || true
[ "$STATUS" = 1 ] || fail "a held lock: status $STATUS, not 1 ($ERR)"
[ "$ERR" = "airticket-records: the data is locked by another program; nothing was stored" ] ||
    fail "a held lock: the import says '$ERR'"
[ ! -e "$d/PASS.DAT" ] || fail "a held lock: something was stored"
echo "   a held lock: 'locked by another program', status 1"

say "a booking where PASS.DAT cannot be reached"
d=$(new_folder booking-loop)
ln -s a "$d/PASS.DAT"
ln -s PASS.DAT "$d/a"
start -C "$d"
booking_go
booking_act
[ "$(booking_outcome)" = failed ] || fail "a booking through a link loop was not told as not saved"
booking_leave
quit_from_menu
echo "   a booking through a link loop: Ticket not saved."
pass
