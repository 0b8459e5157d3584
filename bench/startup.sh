#!/usr/bin/env bash
# Start-up benchmark: time from exec to the first drawn frame, and resident memory
# 3 s after start, for kavrel's login window and for the smallest Qt Quick + Controls
# window (bench/minimal_window), measured in the same run under one Xvfb.
#
#   bench/startup.sh [build-dir]        (RUNS=n for more samples; default 15;
#                                        RSS_RUNS=n for the memory, default 3)
#
# Goals: kavrel's median time at most 1.15x the small window's, memory at most 1.25x.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-${KAVREL_BUILD_DIR:-$here/../build}}" && pwd)
runs=${RUNS:-15}
rss_runs=${RSS_RUNS:-3}
app=$build/bin/kavrel
minimal=${MINIMAL_WINDOW:-$build/bin/kavrel_minimal_window}
for bin in "$app" "$minimal"; do
  [ -x "$bin" ] || { echo "missing $bin (build the kavrel and kavrel_minimal_window targets)" >&2; exit 1; }
done

# One X server for both programs.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi

# Fresh user folders, so neither program reads or writes a real user's files.
# shellcheck source=tools/fresh-profile.sh
. "$here/../tools/fresh-profile.sh"

# Milliseconds from exec to the first frame.
first_frame_ms() {
  local t0 out t1
  t0=$(date +%s%N)
  out=$("$1" --report-first-frame --quit-after-first-frame 2>/dev/null)
  t1=$(sed -n 's/^first-frame-epoch-us: //p' <<<"$out")
  [ -n "$t1" ] || { echo "no first frame from $1" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f\n", (b - a / 1000) / 1000 }'
}

# Resident memory (KiB) 3 s after start.
rss_kib() {
  "$1" >/dev/null 2>&1 &
  local pid=$!
  sleep 3
  local kib
  kib=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$kib"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Warm the disk cache and fontconfig for both, then alternate the runs.
first_frame_ms "$minimal" >/dev/null
first_frame_ms "$app" >/dev/null
: >"$scratch/app.ms"; : >"$scratch/minimal.ms"
for _ in $(seq "$runs"); do
  first_frame_ms "$minimal" >>"$scratch/minimal.ms"
  first_frame_ms "$app" >>"$scratch/app.ms"
done
app_ms=$(median <"$scratch/app.ms")
min_ms=$(median <"$scratch/minimal.ms")
: >"$scratch/app.kib"; : >"$scratch/minimal.kib"
for _ in $(seq "$rss_runs"); do
  rss_kib "$minimal" >>"$scratch/minimal.kib"
  rss_kib "$app" >>"$scratch/app.kib"
done
app_kib=$(median <"$scratch/app.kib")
min_kib=$(median <"$scratch/minimal.kib")

awk -v am="$app_ms" -v mm="$min_ms" -v ak="$app_kib" -v mk="$min_kib" -v n="$runs" -v rn="$rss_runs" 'BEGIN {
  tr = am / mm; mr = ak / mk
  printf "  first frame, median of %d: kavrel %.1f ms, minimal window %.1f ms\n", n, am, mm
  printf "first frame against the minimal window: %.2f x  limit: <= 1.15 x -> %s\n", tr, tr <= 1.15 ? "met" : "NOT met"
  printf "  resident memory 3 s after start, median of %d: kavrel %.1f MiB, minimal window %.1f MiB\n", rn, ak / 1024, mk / 1024
  printf "resident memory against the minimal window: %.2f x  limit: <= 1.25 x -> %s\n", mr, mr <= 1.25 ? "met" : "NOT met"
}'
