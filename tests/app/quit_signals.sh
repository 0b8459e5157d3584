#!/usr/bin/env bash
# TERM, INT and HUP end a signed-in client as its "Exit App" does: it exits 0, the
# database is closed with the message that arrived just before, and no local socket is
# left behind. After a KILL the next start on the profile clears the socket it left.
# Arguments: the client, the local service, the demo seed.
set -euo pipefail
app=$1 service=$2 seed=$3
work=$(mktemp -d)
service_pid="" client_pid=""
cleanup() {
  [ -n "$client_pid" ] && kill -KILL "$client_pid" 2>/dev/null
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do echo "--- $f"; tail -n 30 "$f"; done; exit 1; }

"$service" --data "$work/service" --seed "$seed" --listen 127.0.0.1:0 --admin >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 1 300); do [ -s "$work/service/endpoint.json" ] && break; sleep 0.1; done
[ -s "$work/service/endpoint.json" ] || fail "the service did not come up"
field() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "$work/service/endpoint.json" "$1"; }
base=$(field base_url) ca=$(field ca_file)
export KAVREL_SERVICE_URL=$base KAVREL_CA_FILE=$ca KAVREL_PUBLIC_KEY=$(field public_key) KAVREL_QR_BASE="$base/qr/"
export KAVREL_SIGN_IN_PASSWORD=demo1234 QT_QPA_PLATFORM=offscreen
token=$(cat "$work/service/admin.token")

# The socket's name as SingleInstance::serverName makes it, in the temporary folder.
socket_of() {
  python3 -c "import hashlib,os,sys,tempfile; print(os.path.join(tempfile.gettempdir(), 'kavrel-' + hashlib.sha256(os.path.abspath(sys.argv[1]).encode()).hexdigest()[:24]))" "$1/Kavrel/Kavrel"
}
stored() { sqlite3 "file:$1?mode=ro" "select count(*) from message_list where uuid='$2'" 2>/dev/null || echo 0; }
wait_for() { for _ in $(seq 1 600); do eval "$1" && return 0; sleep 0.1; done; return 1; }

for sig in TERM INT HUP KILL; do
  profile=$work/profile-$sig
  db=$profile/Kavrel/Kavrel/im_user_1.db
  socket=$(socket_of "$profile")
  log=$work/client-$sig.log
  XDG_DATA_HOME=$profile XDG_CACHE_HOME=$profile/cache "$app" --sign-in-as alice >"$log" 2>&1 &
  client_pid=$!
  wait_for "grep -q home-frame-online '$log'" || fail "$sig: the client did not come online"
  [ -S "$socket" ] || fail "$sig: no local socket at $socket"

  # Bob writes; the client stores it; the signal comes right after.
  uuid=quit-$sig-$RANDOM
  curl -sf --cacert "$ca" -H "X-Admin-Token: $token" -H 'Content-Type: application/json' \
    -d "{\"user_id\":\"2\",\"data\":{\"action\":\"send\",\"uuid\":\"$uuid\",\"type\":\"text\",\"user_id\":\"1\",\"data\":\"before $sig\"}}" \
    "$base/admin/deliver" >/dev/null || fail "$sig: the service did not take the message"
  wait_for "[ \"\$(stored '$db' $uuid)\" = 1 ]" || fail "$sig: the message was not stored"
  kill -"$sig" "$client_pid"
  rc=0
  wait "$client_pid" || rc=$?
  client_pid=""

  if [ "$sig" = KILL ]; then
    [ "$rc" = 137 ] || fail "KILL: exit status $rc"
    [ -S "$socket" ] || fail "KILL: the killed client left no socket to clear (test is void)"
  else
    [ "$rc" = 0 ] || fail "$sig: exit status $rc, not a clean quit"
    grep -q "SIG$sig: quitting" "$log" || fail "$sig: the signal was not handled"
    grep -q "lifecycle: detached" "$log" || fail "$sig: the quit skipped the lifecycle's end"
    [ ! -e "$socket" ] || fail "$sig: the local socket was left behind"
    # The last connection closed: the write-ahead log is folded into the file.
    [ ! -e "$db-wal" ] || fail "$sig: the database was not closed"
  fi

  # The next start takes the profile, shows what was stored, and leaves nothing behind.
  out=$(XDG_DATA_HOME=$profile XDG_CACHE_HOME=$profile/cache "$app" --sign-in-as alice --quit-when-online 2>&1) \
    || fail "$sig: the next start failed: $out"
  grep -q "home-frame-online: 1" <<<"$out" || fail "$sig: the next start did not come online: $out"
  [ "$(stored "$db" "$uuid")" = 1 ] || fail "$sig: the message is gone at the next start"
  [ ! -e "$socket" ] || fail "$sig: a socket is left after the next start"
  echo "SIG$sig: clean"
done
