#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test under a virtual X server, twice as
# many at once as the machine has processors: most entries spend their time waiting for a
# pseudo-terminal, a broker, a timer or another process, and those that time themselves run
# alone (RUN_SERIAL). JOBS sets another number. Arguments go to ctest, e.g.
# -R '^tst_qml_history$' or -L unit.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
JOBS="${JOBS:-$((2 * $(nproc)))}"
[ "$JOBS" -ge 2 ] || JOBS=2
bash "$ROOT/scripts/setup.sh"
BUILD_DIR="$BUILD_DIR" bash "$ROOT/scripts/build.sh"
cd "$BUILD_DIR"
# The tests need a real X server: xvfb-run starts one for the tests that only create windows;
# the others start their own.
START=$(date +%s)
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j"$JOBS" "$@" || status=$?
echo "test run: $(($(date +%s) - START)) s with $JOBS jobs, exit code $status"
exit "$status"
