#!/usr/bin/env bash
# One command for a newcomer and for CI: install what is needed, build, and run every test.
#  1. the house style of our own sources (scripts/format.sh --check), first, so that a source out of
#     the style fails in seconds rather than after the long build;
#  2. the release build of everything, with the engine and plug-in test suites (ctest), and the
#     plug-ins' windows opened in the test host under a virtual display;
#  3. the engine and processor tests again under ThreadSanitizer (with undefined-behaviour checks),
#     built with clang against libc++, and short runs of the saved-state, MIDI-input and
#     editor-operations fuzzers over their corpora;
#  4. the rest of the project's own sources compiled with clang and libc++ (syntax only), so every
#     source is known to build with a second compiler and standard library;
#  5. the headless Standalone start-up check.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${ZINTAR_JOBS:-$(nproc)}"
export ZINTAR_JOBS="$jobs"
"$root/scripts/setup.sh"
# Each step's start is stamped with the minutes and seconds since the run began.
step() { echo "== [$((SECONDS / 60))m$((SECONDS % 60))s] $*"; }

step "House style: our own sources as clang-format writes them"
"$root/scripts/format.sh" --check

step "Release build and tests"
"$root/scripts/build.sh"
build="${ZINTAR_BUILD_DIR:-$root/build/release}"
step "Test suites (CTest)"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

step "The plug-ins' windows opened and closed in the test host, under a virtual display"
# A screen with room for the window's default size (on a smaller one it opens smaller).
xvfb-run -a -s "-screen 0 1920x1080x24" "$build/plugin_host_tests_artefacts/Release/plugin_host_tests" --gtest_brief=1 \
    --gtest_filter='*OpensAndClosesItsWindow*'

step "Sanitizer build: the test suites under ThreadSanitizer, and the fuzzers"
# One clang build with thread and undefined-behaviour checks serves both, built against libc++ so that
# it also compiles our sources with a second standard library. (Coverage-guided fuzzing under the
# address checks: configure with -DZINTAR_FUZZ=ON and clang, see CMakeLists.txt.)
san="$root/build/sanitize"
checks="-fsanitize=thread,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$san" -G Ninja -DZINTAR_BENCH=OFF -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_FLAGS="$checks" -DCMAKE_CXX_FLAGS="$checks" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread,undefined" \
      -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread,undefined" \
      -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread,undefined" \
      -DZINTAR_TEST_SWITCHES=ON -DZINTAR_LIBCXX=ON \
      -DZINTAR_FUZZ=ON -DZINTAR_FUZZ_SANITIZERS="thread,undefined" -DZINTAR_FUZZ_COVERAGE=OFF
cmake --build "$san" -j "$jobs" --target engine_tests plugin_tests state_fuzzer midi_fuzzer operations_fuzzer
step "Test suites and fuzzers under the sanitizers"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/common/tsan.supp"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
# The two suites run side by side (each is mostly one thread). The two tests that feed the state
# reader and the preset loader tens of megabytes of refused input check single-threaded input
# handling, which the Release suite covers; under the thread checks they would take most of this
# step's time.
"$san/engine_tests" --gtest_brief=1 > "$san/engine_tests.log" 2>&1 &
engine_run=$!
plugin_ok=0
"$san/plugin_tests" --gtest_brief=1 \
    --gtest_filter='-Presets.RefusedFilesLeaveTheInstrumentAsItWas:SavedState.UnusableStatesLeaveTheInstrumentAsItWas' \
    || plugin_ok=$?
engine_ok=0
wait "$engine_run" || engine_ok=$?
cat "$san/engine_tests.log"
if [ "$plugin_ok" -ne 0 ] || [ "$engine_ok" -ne 0 ]; then
    echo "The suites failed under the sanitizers (engine: $engine_ok, plug-in: $plugin_ok)"
    exit 1
fi

# Each fuzzer replays its kept corpus, then fuzzes briefly; new inputs go to the build folder, never
# the repo.
fuzz() # name, corpus folder, seconds, longest input
{
    rm -rf "$san/$1-new" && mkdir -p "$san/$1-new"
    "$san/$1" -max_total_time="$3" -max_len="$4" -rss_limit_mb=4096 -timeout=25 \
        -artifact_prefix="$san/$1-" -print_final_stats=1 "$san/$1-new" "$root/tests/fuzz/$2"
}
fuzz state_fuzzer corpus "${ZINTAR_FUZZ_SECONDS:-30}" 8192
fuzz midi_fuzzer corpus-midi "${ZINTAR_FUZZ_MIDI_SECONDS:-15}" 4096
fuzz operations_fuzzer corpus-operations "${ZINTAR_FUZZ_OPERATIONS_SECONDS:-15}" 2048
unset TSAN_OPTIONS UBSAN_OPTIONS

step "Portability: what the libc++ build did not compile, compiled with clang and libc++"
python3 "$root/scripts/check-portable.py" "$build" "$jobs" "$san"

if [ -x "$root/scripts/check-standalone.sh" ]; then
    step "Standalone start-up"
    "$root/scripts/check-standalone.sh" "$build"
fi
step "All tests passed."
