#!/usr/bin/env bash
# Configures and builds into ./build (or $KAVREL_BUILD_DIR), with $KAVREL_JOBS jobs
# (default: one per core). $KAVREL_BUILD_TARGETS (names, space-separated) builds only
# those targets; $KAVREL_CONFIGURE_ONLY=1 stops after the configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KAVREL_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
[ "${KAVREL_CONFIGURE_ONLY:-0}" = 1 ] && exit 0
# shellcheck disable=SC2086
cmake --build "$build" -j"${KAVREL_JOBS:-$(nproc)}" ${KAVREL_BUILD_TARGETS:+--target $KAVREL_BUILD_TARGETS}
