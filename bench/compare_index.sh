#!/usr/bin/env bash
# bench_messaging's receive and send figures of this tree against a build from before the
# chat-record index, in alternating rounds of one run, so both see the same machine.
#
#   bench/compare_index.sh BASE_BENCH_MESSAGING [THIS_BENCH_MESSAGING] [ROUNDS]
#
# BASE is bench_messaging built from the tree before the index (for example in a second
# worktree); THIS defaults to build/bin/bench_messaging. Pin the run, e.g. `taskset -c 6,7`.
# Each figure is the median of the rounds' summary lines; the goal: within 10 % of BASE.
set -euo pipefail

base=${1:?usage: compare_index.sh BASE_BENCH_MESSAGING [THIS_BENCH_MESSAGING] [ROUNDS]}
here=${2:-$(dirname "$0")/../build/bin/bench_messaging}
rounds=${3:-5}
filter='BM_RawTwoRsaDecrypts|BM_ReceivePath|BM_SendPath'

for bin in "$base" "$here"; do
    [[ -x $bin ]] || { echo "not an executable: $bin" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The figure after the summary line's label, e.g. "receive path:   1150 frames/s ...".
figure() { sed -n "s/^$1: *\([0-9.]*\) .*/\1/p" "$2"; }

for ((i = 1; i <= rounds; i++)); do
    for side in base here; do
        bin=$base
        [[ $side == here ]] && bin=$here
        out="$work/$side.$i"
        "$bin" --benchmark_filter="$filter" >"$out" 2>/dev/null
        figure "receive path" "$out" >>"$work/$side.receive"
        figure "send path" "$out" >>"$work/$side.send"
        echo "round $i $side: receive $(figure "receive path" "$out")/s, send $(figure "send path" "$out")/s"
    done
done

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { if (NR == 0) print -1; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo
for what in receive send; do
    b=$(median "$work/base.$what")
    h=$(median "$work/here.$what")
    unit="frames/s"
    [[ $what == send ]] && unit="messages/s"
    awk -v what="$what" -v b="$b" -v h="$h" -v unit="$unit" -v n="$rounds" 'BEGIN {
        pct = b > 0 ? h / b * 100 : 0
        printf "%s with the index kept: %.0f %s against %.0f before the index (%.0f %%, median of %d)  limit: within 10 %% -> %s\n",
            what, h, unit, b, pct, n, (b > 0 && h >= b * 0.9) ? "met" : "NOT met"
    }'
done
