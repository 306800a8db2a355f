#!/usr/bin/env bash
# Configures and builds everything (plug-ins, Standalone, tests, benchmarks) into build/release.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZINTAR_BUILD_DIR:-$root/build/release}"
jobs="${ZINTAR_JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs"
