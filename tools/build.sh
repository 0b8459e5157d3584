#!/usr/bin/env bash
# Configures and builds into ./build (or $KAVREL_BUILD_DIR), with $KAVREL_JOBS jobs
# (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KAVREL_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j"${KAVREL_JOBS:-$(nproc)}"
