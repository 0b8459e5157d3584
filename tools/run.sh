#!/usr/bin/env bash
# Builds Kavrel, starts the local service with its demo users, and runs the app on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KAVREL_BUILD_DIR:-$root/build}
"$root/tools/build.sh" >/dev/null
data=${KAVREL_SERVICE_DATA:-$HOME/.local/share/kavrel-service}
mkdir -p "$data"

service_pid=""
cleanup() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ -x "$build/bin/kavrel-service" ]; then
  rm -f "$data/endpoint.json"
  "$build/bin/kavrel-service" --data "$data" --seed "$root/service/demo/seed.json" --listen 127.0.0.1:0 &
  service_pid=$!
  for _ in $(seq 1 100); do [ -s "$data/endpoint.json" ] && break; sleep 0.1; done
  read_field() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "$data/endpoint.json" "$1"; }
  export KAVREL_SERVICE_URL=$(read_field base_url)
  export KAVREL_CA_FILE=$(read_field ca_file)
  export KAVREL_PUBLIC_KEY=$(read_field public_key)
  export KAVREL_QR_BASE="$KAVREL_SERVICE_URL/qr/"
  echo "Local service at $KAVREL_SERVICE_URL"
  if [ -f "$root/service/demo/seed.json" ]; then
    echo "Demo accounts (user name / password):"
    python3 -c "import json,sys; [print('  %s / %s  (%s)' % (u['username'], u['password'], u['name'])) for u in json.load(open(sys.argv[1]))['users']]" "$root/service/demo/seed.json"
  fi
fi
"$build/bin/kavrel" "$@"
