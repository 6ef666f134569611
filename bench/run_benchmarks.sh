#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its figures and the ratio against a reference
# measured in the same run. Usage: bench/run_benchmarks.sh [build-dir]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build-bench}"
bash "$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}" --target bench_poll bench_startup bench_statistic

echo "== poll =="
"$BUILD_DIR/bench/bench_poll" 300

echo "== start-up and memory (median of 7 alternating runs) =="
DATA_DIR="$(mktemp -d)"
trap 'rm -rf "$DATA_DIR"' EXIT
# A first run creates the configuration and database, as after installation; then measure.
xvfb-run -a "$BUILD_DIR/bench/bench_startup" qrc:/qml/Main.qml "$DATA_DIR" >/dev/null 2>&1 || true
run_startup() {
    for _ in $(seq 7); do
        for which in app minimal; do
            if [ "$which" = app ]; then
                out="$(xvfb-run -a "$BUILD_DIR/bench/bench_startup" qrc:/qml/Main.qml "$DATA_DIR" 2>/dev/null)"
            else
                out="$(xvfb-run -a "$BUILD_DIR/bench/bench_startup" "file://$ROOT/bench/minimal.qml" 2>/dev/null)"
            fi
            echo "$which $out"
        done
    done
}
run_startup | awk '
    { t[$1] = t[$1] " " $2; m[$1] = m[$1] " " $3 }
    function median(s,   a, n) { n = split(s, a, " "); asort(a); return a[int((n + 1) / 2)] }
    END {
        ta = median(t["app"]); tm = median(t["minimal"]); ma = median(m["app"]); mm = median(m["minimal"])
        printf "  application: first frame %d ms, resident %d KiB\n", ta, ma
        printf "  minimal window with one chart: first frame %d ms, resident %d KiB\n", tm, mm
        printf "  start-up ratio %.2f (goal <= 1.50), memory ratio %.2f (goal <= 1.30)\n", ta / tm, ma / mm
    }'

echo "== statistics store =="
"$BUILD_DIR/bench/bench_statistic"
