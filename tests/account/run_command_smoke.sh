#!/usr/bin/env bash
# The README's run command on a real X server: it starts the local service with
# its demo users and the app on it. First the app draws its first frame and ends; then
# it signs in as a demo user, reaches the home frame with the channel online and ends.
# Each time the service goes with it. The binaries are those of the build under test,
# run as they are (never rebuilt), on a profile of their own.
set -euo pipefail
root=$1
build=$2
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

run() {
  KAVREL_BUILD_DIR="$build" KAVREL_NO_BUILD=1 KAVREL_SERVICE_DATA="$data/service" \
    XDG_DATA_HOME="$data/profile" XDG_CACHE_HOME="$data/cache" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$root/tools/run.sh" "$@" 2>&1
}

service_stopped() {
  [ -s "$data/service/endpoint.json" ] || return 0
  local port
  port=$(python3 -c "import json,sys,urllib.parse; print(urllib.parse.urlparse(json.load(open(sys.argv[1]))['base_url']).port)" "$data/service/endpoint.json")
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

# A service that cannot start (its key file is a folder): a clear message, no app.
broken=$(mktemp -d)
mkdir -p "$broken/ca.key"
if out=$(KAVREL_BUILD_DIR="$build" KAVREL_NO_BUILD=1 KAVREL_SERVICE_DATA="$broken" XDG_DATA_HOME="$data/profile" \
           QT_QPA_PLATFORM=offscreen bash "$root/tools/run.sh" --quit-after-first-frame 2>&1); then
  echo "run.sh went on without a service"; rm -rf "$broken"; exit 1
fi
rm -rf "$broken"
echo "$out"
grep -q "The local service did not come up" <<<"$out"
! grep -q "Local service at" <<<"$out"

# --version through the run command: no display, no service.
out=$(env -u DISPLAY KAVREL_BUILD_DIR="$build" KAVREL_NO_BUILD=1 QT_QPA_PLATFORM= bash "$root/tools/run.sh" --version 2>&1)
echo "$out"
grep -q "^Kavrel [0-9]" <<<"$out"
! grep -q "Local service at" <<<"$out"
