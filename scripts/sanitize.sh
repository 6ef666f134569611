#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (LeakSanitizer on) into
# build-asan/ (or $BUILD_DIR) and runs the whole test suite under a virtual X server. Any report
# of a sanitizer fails the test that caused it. Extra arguments go to ctest (for example -R).
# JOBS sets the parallel build jobs (default: all processors) and TEST_JOBS the tests run at once
# (default: twice the processors, as scripts/test.sh does).
# The fuzz targets are sanitized builds already: the short fuzz runs use those of the plain tree
# (build/fuzz-build, or $FUZZ_BUILD_DIR), built there once.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-asan}"
FUZZ_BUILD_DIR="${FUZZ_BUILD_DIR:-$ROOT/build/fuzz-build}"
JOBS="${JOBS:-$(nproc)}"
TEST_JOBS="${TEST_JOBS:-$((2 * $(nproc)))}"
[ "$TEST_JOBS" -ge 2 ] || TEST_JOBS=2
START=$(date +%s)

bash "$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHERMOWISP_SANITIZE=ON \
    -DTHERMOWISP_FUZZ_BUILD_DIR="$FUZZ_BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j"$JOBS"
FUZZ_BUILD_DIR="$FUZZ_BUILD_DIR" JOBS="$JOBS" bash "$ROOT/scripts/fuzz.sh" --build-only
BUILT=$(date +%s)

# The options reach every instrumented program the tests start, the application in the
# end-to-end scripts included. Leaks found at exit fail the program (exit code 23).
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:print_stacktrace=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"

# Mesa's software GL driver is loaded by the GL library and unloaded again when Qt closes the
# display, before the leak check at exit. What it allocated then looks leaked, since the globals
# that held it are gone, and cannot be suppressed by name because its frames belong to no module
# any more. Preloaded, the driver stays until the end; ASan then no longer comes first among the
# libraries, which it accepts when told so.
PRELOAD=""
MULTIARCH="$(gcc -print-multiarch 2>/dev/null || true)"
for driver in "/usr/lib/$MULTIARCH/dri/swrast_dri.so" /usr/lib/dri/swrast_dri.so; do
    if [ -f "$driver" ]; then
        PRELOAD="$driver"
        ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0"
        break
    fi
done

cd "$BUILD_DIR"
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" env ${PRELOAD:+LD_PRELOAD="$PRELOAD"} \
    ctest --output-on-failure -j"$TEST_JOBS" "$@" || status=$?
echo "sanitized build: $((BUILT - START)) s; test run: $(($(date +%s) - BUILT)) s with $TEST_JOBS jobs, exit code $status"
exit "$status"
