#!/usr/bin/env bash
# Builds Kavrel, starts the local service with its demo users, and runs the app on it.
# KAVREL_NO_BUILD=1 runs what is in the build folder as it is (tests of a given build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KAVREL_BUILD_DIR:-$root/build}

if [ "${KAVREL_NO_BUILD:-}" != 1 ]; then
  [ -x "$build/bin/kavrel" ] || echo "Building Kavrel into $build (the first build takes several minutes)..."
  log="$build.run-build.log"
  # One line per tenth of the build instead of one per file; the full log on failure.
  if ! "$root/tools/build.sh" 2>&1 | tee "$log" | awk '
      match($0, /^\[[0-9]+\/[0-9]+\]/) {
        split(substr($0, 2, RLENGTH - 2), n, "/")
        step = int(n[1] * 10 / n[2])
        if (step > shown) { shown = step; printf "  build %d%% (%d of %d)\n", step * 10, n[1], n[2]; fflush() }
      }'; then
    tail -n 40 "$log"
    echo "The build failed; the full log is in $log." >&2
    exit 1
  fi
fi
for program in kavrel kavrel-service; do
  if [ ! -x "$build/bin/$program" ]; then
    echo "$build/bin/$program is missing: build first (bash tools/build.sh)." >&2
    exit 1
  fi
done

# --help and --version need no service (and no display).
for arg in "$@"; do
  case "$arg" in
    -h|--help|--help-all|-v|--version) exec "$build/bin/kavrel" "$@" ;;
  esac
done

data=${KAVREL_SERVICE_DATA:-$HOME/.local/share/kavrel-service}
mkdir -p "$data"

service_pid=""
cleanup() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true; }
trap cleanup EXIT

rm -f "$data/endpoint.json"
"$build/bin/kavrel-service" --data "$data" --seed "$root/service/demo/seed.json" --listen 127.0.0.1:0 &
service_pid=$!
# endpoint.json appears once the service listens.
for _ in $(seq 1 300); do
  [ -s "$data/endpoint.json" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$data/endpoint.json" ]; then
  echo "The local service did not come up (its output is above; state in $data). The app was not started." >&2
  exit 1
fi
read_field() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "$data/endpoint.json" "$1"; }
export KAVREL_SERVICE_URL=$(read_field base_url)
export KAVREL_CA_FILE=$(read_field ca_file)
export KAVREL_PUBLIC_KEY=$(read_field public_key)
export KAVREL_QR_BASE="$KAVREL_SERVICE_URL/qr/"
echo "Local service at $KAVREL_SERVICE_URL"
echo "Demo accounts (user name / password):"
python3 -c "import json,sys; [print('  %s / %s  (%s)' % (u['username'], u['password'], u['name'])) for u in json.load(open(sys.argv[1]))['users']]" "$root/service/demo/seed.json"
"$build/bin/kavrel" "$@"
