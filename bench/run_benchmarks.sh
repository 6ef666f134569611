#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its figures and the ratio against a reference
# measured in the same run. The figures of the other sensors beside the main one are the lines
# that begin with "several sensors:".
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
    POLL_ROUNDS=10; STARTUP_RUNS=1; STAT_ARGS=(--short); LATE_TICKS=2
else
    POLL_ROUNDS=300; STARTUP_RUNS=7; STAT_ARGS=(); LATE_TICKS=12
    bash "$ROOT/scripts/setup.sh"
fi
# The short run is the test suite's, on its build tree as built; the full run builds its own
# (an existing tree is used as it is configured).
if [ "$SHORT" = 0 ]; then
    if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}" --target bench_poll bench_sensors bench_publish bench_startup bench_statistic bench_history bench_compare \
        thermowisp-desktop thermowisp-sensor-sim >/dev/null
fi

echo "== poll =="
"$BUILD_DIR/bench/bench_poll" "$POLL_ROUNDS"

echo "== several sensors: the window's thread with 8 others =="
"$BUILD_DIR/bench/bench_sensors" "$POLL_ROUNDS" "$LATE_TICKS"

echo "== publishing =="
if [ "$SHORT" = 1 ]; then
    "$BUILD_DIR/bench/bench_publish" --short
else
    "$BUILD_DIR/bench/bench_publish"
fi

echo "== start-up and memory (median of $STARTUP_RUNS alternating runs) =="
DATA_DIR="$(mktemp -d)"
trap 'rm -rf "$DATA_DIR"' EXIT
# The same program with 8 other sensors in its options file, on ports that do not exist (a
# folder of its own: the options and the stores are the program's files).
EIGHT_DIR="$DATA_DIR/eight"
mkdir "$EIGHT_DIR"
{
    printf '{"sensors": {"others": ['
    for i in 1 2 3 4 5 6 7 8; do
        [ "$i" = 1 ] || printf ', '
        printf '{"key": "other%d", "port": "%s/absent/ttyACM%d"}' "$i" "$EIGHT_DIR" "$i"
    done
    printf ']}}\n'
} >"$EIGHT_DIR/Thermowisp_Desktop.options.json"
# A first run creates the configuration and database, as after installation; then measure.
for dir in "$DATA_DIR" "$EIGHT_DIR"; do
    xvfb-run -a -s "-noreset" "$BUILD_DIR/bench/bench_startup" qrc:/qml/Main.qml "$dir" >/dev/null 2>&1 || true
done
run_startup() {
    local out
    for _ in $(seq "$STARTUP_RUNS"); do
        for which in app eight minimal; do
            if [ "$which" = app ]; then
                out="$(xvfb-run -a -s "-noreset" "$BUILD_DIR/bench/bench_startup" qrc:/qml/Main.qml "$DATA_DIR" 2>/dev/null)"
            elif [ "$which" = eight ]; then
                # Only the first frame and the memory: the pages are the reference's to time.
                out="$(xvfb-run -a -s "-noreset" "$BUILD_DIR/bench/bench_startup" qrc:/qml/Main.qml "$EIGHT_DIR" --first-frame 2>/dev/null)"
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
sa=$(median app 4); te=$(median eight 2); me=$(median eight 3)
awk -v ta="$ta" -v tm="$tm" -v ma="$ma" -v mm="$mm" -v sa="$sa" -v te="$te" -v me="$me" 'BEGIN {
    printf "  application: first frame %d ms, resident %d KiB, statistics page %d ms after the click\n", ta, ma, sa
    printf "  minimal window with one chart: first frame %d ms, resident %d KiB\n", tm, mm
    printf "  start-up ratio %.2f (goal <= 1.50), memory ratio %.2f (goal <= 1.30)\n", ta / tm, ma / mm
    printf "  application with 8 other sensors configured (ports that do not exist): first frame %d ms, resident %d KiB\n", te, me
    printf "several sensors: start-up to the first frame, 8 others configured vs none: %.2fx (goal <= 1.1x); resident memory %.2fx\n", te / ta, me / ma
}'

echo "== statistics store =="
"$BUILD_DIR/bench/bench_statistic" "${STAT_ARGS[@]}"

echo "== history page =="
if [ "$SHORT" = 1 ]; then
    xvfb-run -a -s "-noreset" "$BUILD_DIR/bench/bench_history" --short 2>/dev/null
else
    xvfb-run -a -s "-noreset" "$BUILD_DIR/bench/bench_history" 2>/dev/null
fi

echo "== several sensors: Compare on the history page, 4 stores, on 2 cores =="
# Pinned to two processors where taskset is there, as the figures are meant.
PIN=()
if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
    PIN=(taskset -c 0,1)
fi
if [ "$SHORT" = 1 ]; then
    "${PIN[@]}" xvfb-run -a -s "-noreset" "$BUILD_DIR/bench/bench_compare" --short 2>/dev/null
else
    "${PIN[@]}" xvfb-run -a -s "-noreset" "$BUILD_DIR/bench/bench_compare" 2>/dev/null
fi

echo "== recording with the window hidden =="
if [ "$SHORT" = 1 ]; then
    bash "$ROOT/bench/bench_hidden.sh" --short "$BUILD_DIR"
else
    bash "$ROOT/bench/bench_hidden.sh" "$BUILD_DIR"
fi
