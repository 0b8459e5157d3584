#!/usr/bin/env bash
# Writes the program's start-up link order (src/app/startup.order): the functions of the
# kavrel binary that its first seconds run, traced under callgrind, hottest first, then
# the read-only data that a plain start touches within 3 s, in address order. The program
# is linked in that order (src/app/CMakeLists.txt), so what the login window uses shares
# pages instead of being spread among code and data it never uses: the kernel maps the
# cached pages around every touched one, so spread code costs resident memory and faults.
#
#   tools/startup-order.sh [build-dir]   (TRACE_SECONDS=n, default 40: how long the traced
#                                         run goes on after its first frame; it runs
#                                         some 20 times slower)
#
# Run it again after large changes to what start-up runs; a stale order still links and
# runs the same, it only packs less well. Needs valgrind, python3 and xvfb-run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${KAVREL_BUILD_DIR:-$root/build}}" && pwd)
app=$build/bin/kavrel
out=$root/src/app/startup.order
seconds=${TRACE_SECONDS:-40}
[ -x "$app" ] || { echo "missing $app (build the kavrel target)" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi

# A fresh profile, as the start-up benchmark uses.
# shellcheck source=tools/fresh-profile.sh
. "$root/tools/fresh-profile.sh"

# A copy without its debug sections (valgrind cannot read them), beside the assets and
# the modules the program looks for next to itself; the symbol table stays.
mkdir -p "$scratch/bin"
strip --strip-debug -o "$scratch/bin/kavrel" "$app"
ln -s "$build/bin/assets" "$scratch/bin/assets"
[ -d "$build/qml" ] && ln -s "$build/qml" "$scratch/qml"
traced=$scratch/bin/kavrel

# Mangled names, as the objects' symbol tables spell them; no per-line costs.
valgrind --tool=callgrind --demangle=no --dump-line=no --compress-strings=no --compress-pos=no \
  --callgrind-out-file="$scratch/trace" "$traced" --report-first-frame >"$scratch/out" 2>"$scratch/valgrind.log" &
pid=$!
# The first frame (a minute or more under callgrind), then what follows it in a start's
# first seconds.
for _ in $(seq 600); do
  grep -q '^first-frame-epoch-us:' "$scratch/out" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 1
done
grep -q '^first-frame-epoch-us:' "$scratch/out" || { cat "$scratch/valgrind.log" >&2; echo "no first frame" >&2; exit 1; }
sleep "$seconds"
# What ran until now, without what quitting runs; then the program is ended.
callgrind_control --dump "$pid" >/dev/null 2>&1
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
trace=$(ls "$scratch"/trace.* 2>/dev/null | head -n 1)
[ -s "$trace" ] || { cat "$scratch/valgrind.log" >&2; echo "no trace written" >&2; exit 1; }

# Each function's own instruction count, for those of the program itself; the "fn=" lines
# name a function and the cost lines below it (position, count) belong to it until the
# next "fn=" (callgrind marks a recursion level with "'N"). Calls ("calls=" and the line
# after it) carry the callee's inclusive cost.
awk -v app="$traced" -v level="'[0-9]+\$" '
  /^ob=/ { ob = substr($0, 4); next }
  /^fl=|^fi=|^fe=/ { next }
  /^fn=/ { fn = substr($0, 4); sub(level, "", fn); mine = (ob == app); next }
  /^calls=/ { skip = 1; next }
  /^[0-9+-]/ {
    if (skip) { skip = 0; next }
    if (mine) cost[fn] += $2
    next
  }
  END { for (f in cost) if (cost[f] > 0) printf "%d %s\n", cost[f], f }
'  "$trace" | sort -k1,1nr -k2 | awk '{ print $2 }' >"$scratch/order"

# The parts the compiler split off as unlikely ("name.cold") do run now and then (error
# paths, a container's growth), but callgrind counts them to no function: they follow,
# their size is small beside the rest.
nm --defined-only "$traced" | awk -v order="$scratch/order" '
  BEGIN { while ((getline name <order) > 0) { listed[name] = 1; names[++count] = name } }
  { cold[$NF] = 1 }
  END { for (i = 1; i <= count; i++) if ((names[i] ".cold") in cold && !((names[i] ".cold") in listed)) print names[i] ".cold" }
' >"$scratch/cold"
cat "$scratch/cold" >>"$scratch/order"
functions=$(wc -l <"$scratch/order")

# The data: plain runs, their file pages read only where touched (tools/touched-pages.c;
# the copy is a file of its own, so dropping its cached pages touches no one else's). Two
# runs, as a start's timing varies what it touches by 3 s.
cc -shared -fPIC -O2 -o "$scratch/touched-pages.so" "$root/tools/touched-pages.c"
for _ in 1 2; do
  LD_PRELOAD=$scratch/touched-pages.so "$traced" >/dev/null 2>&1 &
  pid=$!
  sleep 3
  # The file pages mapped now.
  python3 - "$pid" "$traced" >>"$scratch/pages" <<'PY'
import struct, sys
pid, exe = sys.argv[1], sys.argv[2]
with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/pagemap", "rb") as pagemap:
    for line in maps:
        fields = line.split()
        if len(fields) < 6 or fields[5] != exe:
            continue
        start, end = (int(x, 16) for x in fields[0].split("-"))
        offset = int(fields[2], 16)
        for address in range(start, end, 4096):
            pagemap.seek(address // 4096 * 8)
            entry = struct.unpack("Q", pagemap.read(8))[0]
            if entry >> 62 & 3:  # present or swapped
                print((offset + address - start) // 4096)
PY
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
python3 - "$scratch/pages" "$traced" >>"$scratch/order" <<'PY'
import re, subprocess, sys
with open(sys.argv[1]) as pages:
    touched = {int(line) for line in pages}
exe = sys.argv[2]
# .rodata's address and file offset.
headers = subprocess.run(["readelf", "-SW", exe], capture_output=True, text=True, check=True).stdout
m = re.search(r"\]\s+\.rodata\s+\S+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)", headers)
base, fileoff, size = (int(x, 16) for x in m.groups())
# Every named datum of .rodata at least half of whose pages were touched, in address
# order: one page of several that it shares with a touched neighbour does not make it used.
symbols = subprocess.run(["nm", "-S", "--defined-only", exe], capture_output=True, text=True, check=True).stdout
hot = []
for line in symbols.splitlines():
    fields = line.split()
    if len(fields) != 4:
        continue
    address, length, name = int(fields[0], 16), int(fields[1], 16), fields[3]
    if not length or not base <= address < base + size:
        continue
    first = (fileoff + address - base) // 4096
    last = (fileoff + address - base + length - 1) // 4096
    if 2 * sum(page in touched for page in range(first, last + 1)) >= last - first + 1:
        hot.append((address, name))
seen = set()
for _, name in sorted(hot):
    if name not in seen:
        seen.add(name)
        print(name)
PY

cp "$scratch/order" "$out"
echo "$functions functions and $(($(wc -l <"$out") - functions)) data written to $out"
