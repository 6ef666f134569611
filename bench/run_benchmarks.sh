#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its figures and the ratio against a reference
# measured in the same run.
# Usage: bench/run_benchmarks.sh [--short] [build-dir]
#   --short: small sizes and single runs, so that the test suite can prove every benchmark
#            still runs to its end; its figures mean nothing.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SHORT=0
if [ "${1:-}" = "--short" ]; then
    SHORT=1
    shift
fi
BUILD_DIR="${1:-$ROOT/build-bench}"
if [ "$SHORT" = 1 ]; then
    POLL_ROUNDS=10; STARTUP_RUNS=1; STAT_ARGS=(--short)
else
    POLL_ROUNDS=300; STARTUP_RUNS=7; STAT_ARGS=()
    bash "$ROOT/scripts/setup.sh"
fi
# The short run is the test suite's, on its build tree as built; the full run builds its own
# (an existing tree is used as it is configured).
if [ "$SHORT" = 0 ]; then
    if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}" --target bench_poll bench_publish bench_startup bench_statistic bench_history \
        thermowisp-desktop thermowisp-sensor-sim >/dev/null
fi

echo "== poll =="
"$BUILD_DIR/bench/bench_poll" "$POLL_ROUNDS"

echo "== publishing =="
if [ "$SHORT" = 1 ]; then
    "$BUILD_DIR/bench/bench_publish" --short
else
    "$BUILD_DIR/bench/bench_publish"
fi

echo "== start-up and memory (median of $STARTUP_RUNS alternating runs) =="
DATA_DIR="$(mktemp -d)"
trap 'rm -rf "$DATA_DIR"' EXIT
# A first run creates the configuration and database, as after installation; then measure.
xvfb-run -a -s "-noreset" "$BUILD_DIR/bench/bench_startup" qrc:/qml/Main.qml "$DATA_DIR" >/dev/null 2>&1 || true
run_startup() {
    local out
    for _ in $(seq "$STARTUP_RUNS"); do
        for which in app minimal; do
            if [ "$which" = app ]; then
                out="$(xvfb-run -a -s "-noreset" "$BUILD_DIR/bench/bench_startup" qrc:/qml/Main.qml "$DATA_DIR" 2>/dev/null)"
            else
                out="$(xvfb-run -a -s "-noreset" "$BUILD_DIR/bench/bench_startup" "file://$ROOT/bench/minimal.qml" 2>/dev/null)"
            fi
            [ -n "$out" ] || { echo "start-up benchmark ($which) printed nothing" >&2; return 1; }
            echo "$which $out"
        done
    done
}
# Median of each column per kind; sorted with sort(1), since Debian's default awk (mawk) has
# no asort.
median() { # kind column
    awk -v k="$1" -v c="$2" '$1 == k { print $c }' "$STARTUP_OUT" | sort -n |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
STARTUP_OUT="$DATA_DIR/startup.txt"
run_startup >"$STARTUP_OUT"
ta=$(median app 2); tm=$(median minimal 2); ma=$(median app 3); mm=$(median minimal 3)
sa=$(median app 4)
awk -v ta="$ta" -v tm="$tm" -v ma="$ma" -v mm="$mm" -v sa="$sa" 'BEGIN {
    printf "  application: first frame %d ms, resident %d KiB, statistics page %d ms after the click\n", ta, ma, sa
    printf "  minimal window with one chart: first frame %d ms, resident %d KiB\n", tm, mm
    printf "  start-up ratio %.2f (goal <= 1.50), memory ratio %.2f (goal <= 1.30)\n", ta / tm, ma / mm
}'

echo "== statistics store =="
"$BUILD_DIR/bench/bench_statistic" "${STAT_ARGS[@]}"

echo "== history page =="
if [ "$SHORT" = 1 ]; then
    xvfb-run -a -s "-noreset" "$BUILD_DIR/bench/bench_history" --short 2>/dev/null
else
    xvfb-run -a -s "-noreset" "$BUILD_DIR/bench/bench_history" 2>/dev/null
fi

echo "== recording with the window hidden =="
if [ "$SHORT" = 1 ]; then
    bash "$ROOT/bench/bench_hidden.sh" --short "$BUILD_DIR"
else
    bash "$ROOT/bench/bench_hidden.sh" "$BUILD_DIR"
fi
