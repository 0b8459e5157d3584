#!/usr/bin/env bash
# Builds and runs every test. Views that need a real X server run under Xvfb.
#   bash tools/test.sh               RelWithDebInfo build in build/ (or $KAVREL_BUILD_DIR;
#                                    KAVREL_DEBUG_INFO=lines: line tables only)
#   bash tools/test.sh --sanitize    Debug build (-O1, line tables) with AddressSanitizer and UndefinedBehaviorSanitizer
#                                    in build-asan/ (or $KAVREL_ASAN_BUILD_DIR); any report fails its test
# Further arguments go to ctest, e.g. -R 'core/|messaging/'; with them only the selected
# tests' programs are built. $KAVREL_JOBS sets the number of build jobs and tests run at
# once (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The targets of the programs the selected tests run, for a configured build (read from
# the test files, since ctest resolves no command before its program exists); nothing, so
# that everything is built, when a test runs a program the build does not make.
targets_of_selection() {
  local build=$1 known testfiles name line word found target names=()
  shift
  known=$(ninja -C "$build" -t targets all | sed -n 's/: phony$//p')
  testfiles=$(find "$build" -name CTestTestfile.cmake)
  while read -r name; do
    # shellcheck disable=SC2086
    # The program is the command, or for a script the programs of the build it is handed.
    line=$(grep -hF "add_test([=[$name]=] \"" $testfiles | head -n1)
    found=0
    while read -r word; do
      target=$(basename "$word")
      if grep -qxF -- "$target" <<<"$known"; then
        names+=("$target")
        found=1
      fi
    done < <(grep -o '"[^"]*"' <<<"$line" | tr -d '"' | awk -v bin="$build/bin/" 'NR == 1 || index($0, bin) == 1')
    [ "$found" = 1 ] || return 0
  done < <(ctest --test-dir "$build" -N "$@" | sed -n 's/^ *Test *#[0-9]*: //p')
  [ ${#names[@]} -gt 0 ] && printf '%s\n' "${names[@]}" | sort -u | tr '\n' ' '
  return 0
}

# Configures the build, then builds what the selection needs (all without one).
build_for() {
  local build=$1 targets=""
  shift
  if [ ${#ctest_args[@]} -gt 0 ]; then
    KAVREL_CONFIGURE_ONLY=1 KAVREL_BUILD_DIR="$build" "$root/tools/build.sh" "$@" >/dev/null
    targets=$(targets_of_selection "$build" "${ctest_args[@]}")
  fi
  KAVREL_BUILD_TARGETS="$targets" KAVREL_BUILD_DIR="$build" "$root/tools/build.sh" "$@"
}
sanitize=0
if [ "${1:-}" = --sanitize ]; then
  sanitize=1
  shift
fi
ctest_args=("$@")

if [ "$sanitize" = 1 ]; then
  build=${KAVREL_ASAN_BUILD_DIR:-$root/build-asan}
  flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
  # Debug keeps the assertions; -O1 runs the suite about twice as fast as -O0 under the
  # sanitizers, and line tables are all their reports need.
  build_for "$build" -DCMAKE_BUILD_TYPE=Debug -DKAVREL_BUILD_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" \
    "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_C_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined"
  # Undefined behaviour stops the test like a memory fault does; leaks inside the
  # system's own libraries are listed in tools/lsan.supp.
  cc -shared -fPIC -o "$build/no-dlclose.so" "$root/tools/no-dlclose.c"
  export LD_PRELOAD="$build/no-dlclose.so${LD_PRELOAD:+:$LD_PRELOAD}"
  export ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0:detect_stack_use_after_return=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  # QTest's own limit per test function (5 min) grows with the run, staying below the
  # time limit of the whole test so that a hang still prints its stack.
  export QTEST_FUNCTION_TIMEOUT=${QTEST_FUNCTION_TIMEOUT:-900000}
  timeout=1200
else
  build=${KAVREL_BUILD_DIR:-$root/build}
  # CI asks for line tables only (KAVREL_DEBUG_INFO=lines): enough for its backtraces,
  # and a sixth less compiling than full debug information.
  plain=()
  if [ "${KAVREL_DEBUG_INFO:-}" = lines ]; then
    plain=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
  fi
  build_for "$build" "${plain[@]}"
  timeout=600
fi
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$build" --output-on-failure -j"${KAVREL_JOBS:-$(nproc)}" --timeout "$timeout" "$@"
