#!/usr/bin/env bash
# The README's run command on a real X server: it builds, starts the local service with
# its demo users and the app on it. First the app draws its first frame and ends; then
# it signs in as a demo user, reaches the home frame with the channel online and ends.
# Each time the service goes with it.
set -euo pipefail
root=$1
build=$2
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

run() {
  KAVREL_BUILD_DIR="$build" KAVREL_SERVICE_DATA="$data" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$root/tools/run.sh" "$@" 2>&1
}

service_stopped() {
  [ -s "$data/endpoint.json" ] || return 0
  local port
  port=$(python3 -c "import json,sys,urllib.parse; print(urllib.parse.urlparse(json.load(open(sys.argv[1]))['base_url']).port)" "$data/endpoint.json")
  ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

out=$(run --quit-after-first-frame)
echo "$out"
grep -q "Local service at https://127.0.0.1:" <<<"$out"
grep -q "alice / demo1234" <<<"$out"
service_stopped

out=$(KAVREL_SIGN_IN_PASSWORD=demo1234 run --sign-in-as alice --quit-when-online)
echo "$out"
grep -q "home-frame-online: 1" <<<"$out"
# The password travels in the environment only and is never written out.
! grep -q "demo1234" <<<"$(grep -v ' / demo1234 ' <<<"$out")"
service_stopped
