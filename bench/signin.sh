#!/usr/bin/env bash
# Sign-in benchmark: time from the login submit to the swap of the first frame that shows
# the home frame with the channel "Online" (login request, database opened, list drawn,
# channel subscribed and caught up), against the local service, for a stored profile of
# 2,000 chats and 200,000 messages and, for comparison, an empty one.
#
#   bench/signin.sh [build-dir]        (RUNS=n for more samples; default 9)
#
# Goal: the median with the stored profile at most 0.3 s.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-${KAVREL_BUILD_DIR:-$here/../build}}" && pwd)
runs=${RUNS:-9}
chats=${SIGNIN_CHATS:-2000}
messages=${SIGNIN_MESSAGES:-200000}
app=$build/bin/kavrel
service=$build/bin/kavrel-service
profile_tool=$build/bin/kavrel_signin_profile
for bin in "$app" "$service" "$profile_tool"; do
  [ -x "$bin" ] || { echo "missing $bin (build kavrel, kavrel-service and kavrel_signin_profile)" >&2; exit 1; }
done

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi

scratch=$(mktemp -d)
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb

"$service" --data "$scratch/service" --seed "$here/../service/demo/seed.json" --listen 127.0.0.1:0 \
  >"$scratch/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 1 300); do [ -s "$scratch/service/endpoint.json" ] && break; sleep 0.1; done
[ -s "$scratch/service/endpoint.json" ] || { cat "$scratch/service.log" >&2; echo "the service did not come up" >&2; exit 1; }
field() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "$scratch/service/endpoint.json" "$1"; }
base=$(field base_url)
export KAVREL_SERVICE_URL=$base KAVREL_CA_FILE=$(field ca_file) KAVREL_PUBLIC_KEY=$(field public_key)
export KAVREL_QR_BASE="$base/qr/" KAVREL_SIGN_IN_PASSWORD=demo1234

# alice (user 1) with the stored profile; kept aside and copied in before each round, so
# every round opens the same file.
echo "making the profile: $chats chats, $messages messages" >&2
XDG_DATA_HOME=$scratch/made "$profile_tool" 1 "$chats" "$messages" >/dev/null
made=$scratch/made/Kavrel/Kavrel/im_user_1.db

# Milliseconds from the submit to the first frame online; $1 is "stored" or "empty".
sign_in_ms() {
  local data=$scratch/data-$1 out ms
  rm -rf "$data" && mkdir -p "$data/Kavrel/Kavrel"
  [ "$1" = stored ] && cp "$made" "$data/Kavrel/Kavrel/im_user_1.db"
  out=$(XDG_DATA_HOME=$data "$app" --sign-in-as alice --report-sign-in --quit-when-online 2>"$scratch/app.log") || true
  ms=$(sed -n 's/^sign-in-ms: //p' <<<"$out")
  [ -n "$ms" ] || { tail -n 20 "$scratch/app.log" >&2; echo "no sign-in figure" >&2; exit 1; }
  echo "$ms"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Warm the disk cache, then alternate the two profiles.
sign_in_ms stored >/dev/null
: >"$scratch/stored.ms"; : >"$scratch/empty.ms"
for _ in $(seq "$runs"); do
  sign_in_ms empty >>"$scratch/empty.ms"
  sign_in_ms stored >>"$scratch/stored.ms"
done
stored_ms=$(median <"$scratch/stored.ms")
empty_ms=$(median <"$scratch/empty.ms")
echo "rounds, stored profile (ms): $(sort -n "$scratch/stored.ms" | tr '\n' ' ')" >&2
echo "rounds, empty profile (ms):  $(sort -n "$scratch/empty.ms" | tr '\n' ' ')" >&2

awk -v s="$stored_ms" -v e="$empty_ms" -v n="$runs" -v c="$chats" -v m="$messages" 'BEGIN {
  printf "  for comparison, an empty profile (median of %d): %.3f s\n", n, e / 1000
  printf "sign-in, %d chats / %d messages, submit to the first frame online (median of %d): %.3f s  limit: <= 0.3 s -> %s\n", c, m, n, s / 1000, s <= 300 ? "met" : "NOT met"
}'
