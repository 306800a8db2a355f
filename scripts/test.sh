#!/usr/bin/env bash
# One command for a newcomer and for CI: install what is needed, build, and run every test.
#  1. the release build of everything, with the engine and plug-in test suites (ctest);
#  2. the engine tests again under ThreadSanitizer (the lock-free hand-over and its stress test);
#  3. the headless Standalone start-up check.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${ZINTAR_JOBS:-$(nproc)}"
export ZINTAR_JOBS="$jobs"
"$root/scripts/setup.sh"

echo "== Release build and tests"
"$root/scripts/build.sh"
build="${ZINTAR_BUILD_DIR:-$root/build/release}"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

echo "== Engine and processor tests under ThreadSanitizer"
tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DZINTAR_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
      -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread"
cmake --build "$tsan" -j "$jobs" --target engine_tests plugin_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
"$tsan/engine_tests" --gtest_brief=1
"$tsan/plugin_tests" --gtest_brief=1
unset TSAN_OPTIONS

if [ -x "$root/scripts/check-standalone.sh" ]; then
    echo "== Standalone start-up"
    "$root/scripts/check-standalone.sh" "$build"
fi
echo "All tests passed."
