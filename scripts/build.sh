#!/usr/bin/env bash
# Configures the Release build in build/release (or $ZINTAR_BUILD_DIR) and builds the given targets,
# or everything (plug-ins, Standalone, tests, benchmarks, tools) when none are given.
# ZINTAR_JOBS sets the number of parallel compile jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZINTAR_BUILD_DIR:-$root/build/release}"
jobs="${ZINTAR_JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
if [ $# -gt 0 ]; then
    cmake --build "$build" -j "$jobs" --target "$@"
else
    cmake --build "$build" -j "$jobs"
fi
