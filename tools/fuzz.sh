#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, libFuzzer and the address and
# undefined-behaviour sanitizers into build-fuzz/ (or $KAVREL_FUZZ_BUILD_DIR), then runs
# each for $KAVREL_FUZZ_SECONDS (default 60) from its seed corpus in fuzz/corpus/<name>,
# all at once (or $KAVREL_FUZZ_JOBS at a time), so the step takes about that long. The
# build uses $KAVREL_JOBS jobs (default: one per core). A crash, a sanitizer report, a
# leak or an input slower than 10 s fails; the input is kept in <build>/fuzz-findings/.
#   bash tools/fuzz.sh                 every target
#   bash tools/fuzz.sh http_head ...   those targets
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KAVREL_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${KAVREL_FUZZ_SECONDS:-60}
jobs=${KAVREL_JOBS:-$(nproc)}
cc=${KAVREL_FUZZ_CC:-clang-14}
cxx=${KAVREL_FUZZ_CXX:-clang++-14}

# Coverage and the sanitizers on the whole tree; libFuzzer's main only in the targets.
# clang 14 cannot emit the function-type check in coroutines built with coverage (it
# fails with "Cannot represent a difference across sections"): that one check is off.
flags="-fsanitize=address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer"
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DKAVREL_FUZZ=ON -DKAVREL_BUILD_TESTS=OFF -DKAVREL_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_C_FLAGS=$flags" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined" \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j"$jobs" --target kavrel_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

# Plugins that are unloaded at exit would leave leak reports without a stack.
"$cc" -shared -fPIC -o "$build/no-dlclose.so" "$root/tools/no-dlclose.c"
export LD_PRELOAD="$build/no-dlclose.so${LD_PRELOAD:+:$LD_PRELOAD}"
export ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0:detect_stack_use_after_return=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export QT_QPA_PLATFORM=offscreen

out=$build/fuzz-runs
findings=$build/fuzz-findings
mkdir -p "$out" "$findings"
run_one() {
  local name=$1 exe="$build/bin/fuzz_$1"
  [ -x "$exe" ] || { echo "$name: no such target" >"$out/$name.log"; return 1; }
  # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
  rm -rf "$out/$name.corpus" && mkdir -p "$out/$name.corpus"
  HOME="$out/$name.home" XDG_RUNTIME_DIR="$out/$name.home" \
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "$out/$name.corpus" "$root/fuzz/corpus/$name" >"$out/$name.log" 2>&1
}
export -f run_one
export build root seconds out findings

failed=0
printf '%s\n' "${targets[@]}" | xargs -P "${KAVREL_FUZZ_JOBS:-${#targets[@]}}" -I{} bash -c 'run_one {}' || failed=1

printf '\n%-16s %12s %8s  %s\n' target executions exec/s result
for name in "${targets[@]}"; do
  log=$out/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  if grep -qE '^==[0-9]+==ERROR|runtime error:|ERROR: libFuzzer|^SUMMARY: ' "$log" || [ -z "$runs" ]; then
    result=FAILED
    failed=1
  else
    result=ok
  fi
  printf '%-16s %12s %8s  %s\n' "$name" "${runs:--}" "${rate:--}" "$result"
done
if [ "$failed" != 0 ]; then
  for name in "${targets[@]}"; do
    log=$out/$name.log
    if grep -qE '^==[0-9]+==ERROR|runtime error:|ERROR: libFuzzer|^SUMMARY: ' "$log" || ! grep -q '^stat::number_of_executed_units' "$log"; then
      echo "---- $name ($log)"
      tail -n 60 "$log"
    fi
  done
  echo "fuzzing found a fault; the inputs are in $findings" >&2
  exit 1
fi
