#!/usr/bin/env bash
# A second start on a profile that is already running: it brings the running window to
# the front and ends; the first goes on.
set -euo pipefail
app=$1
profile=$(mktemp -d)
first=""
cleanup() { [ -n "$first" ] && kill "$first" 2>/dev/null; rm -rf "$profile"; }
trap cleanup EXIT
export XDG_DATA_HOME=$profile XDG_CACHE_HOME=$profile/cache QT_QPA_PLATFORM=offscreen

"$app" >"$profile/first.log" 2>&1 &
first=$!
# The first start holds the profile once its lock file is there.
for _ in $(seq 1 600); do [ -e "$profile/Kavrel/Kavrel/kavrel.lock" ] && break; sleep 0.1; done
[ -e "$profile/Kavrel/Kavrel/kavrel.lock" ] || { echo "the first start took no lock"; cat "$profile/first.log"; exit 1; }

out=$("$app" 2>&1) || { echo "the second start failed: $out"; exit 1; }
echo "$out"
grep -q "already running on this profile" <<<"$out"
# The first one heard it and is still running.
for _ in $(seq 1 600); do grep -q "started again on this profile" "$profile/first.log" && break; sleep 0.1; done
grep -q "started again on this profile" "$profile/first.log" || { echo "the first start was not asked"; cat "$profile/first.log"; exit 1; }
kill -0 "$first"
echo "second start: raised the first and ended"
