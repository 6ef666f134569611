#!/usr/bin/env bash
# Sets up the machine, builds, and starts the application on a simulated sensor.
# The demo runs from its own folder (demo/ beside the sources, or $DEMO_DIR): a copy of the
# executable, so its configuration and database stay apart from a real installation.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
DEMO_DIR="${DEMO_DIR:-$ROOT/demo}"
MODEL="${SENSOR_MODEL:-sarvo}"

bash "$ROOT/scripts/setup.sh"
BUILD_DIR="$BUILD_DIR" FUZZ_TARGETS=0 bash "$ROOT/scripts/build.sh"

mkdir -p "$DEMO_DIR"
cp "$BUILD_DIR/thermowisp-desktop" "$DEMO_DIR/"
# A first demo starts with a week of generated minutes up to now, so that the history page has
# something to show; the seed tool leaves an existing database alone.
if [ ! -e "$DEMO_DIR/statistic.sqlite3" ]; then
    NO_PRESSURE=""
    case "$MODEL" in pellion*) NO_PRESSURE="--no-pressure" ;; esac
    "$BUILD_DIR/tools/thermowisp-demo-seed" --days 7 $NO_PRESSURE "$DEMO_DIR"
fi
PORT="$DEMO_DIR/ttyACM-simulated"

# The simulated sensor starts at the levels of the last stored minute, so that the history
# continues without a step where the stored minutes end.
LEVELS=()
last_avg() {
    sqlite3 "$DEMO_DIR/statistic.sqlite3" \
        "SELECT avg FROM $1 WHERE avg IS NOT NULL ORDER BY timestamp DESC LIMIT 1;" 2>/dev/null || true
}
t="$(last_avg temperature_1min)"; [ -n "$t" ] && LEVELS+=(--temperature "$t")
h="$(last_avg humidity_1min)"; [ -n "$h" ] && LEVELS+=(--humidity "$h")
p="$(last_avg pressure_1min)"; [ -n "$p" ] && LEVELS+=(--pressure "$(awk -v p="$p" 'BEGIN { print p * 100 }')")
"$BUILD_DIR/tools/thermowisp-sensor-sim" --model "$MODEL" --link "$PORT" "${LEVELS[@]}" >/dev/null &
SIM_PID=$!
trap 'kill $SIM_PID 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$PORT" ] && break; sleep 0.1; done

# Preselect the simulated sensor; the link keeps its name from run to run.
CONF="$DEMO_DIR/Thermowisp_Desktop.conf"
if [ ! -f "$CONF" ]; then
    printf '{\n    "lastExportPath": "",\n    "portDesc": "Simulated sensor",\n    "portName": "%s"\n}\n' "$PORT" >"$CONF"
fi

echo "Simulated sensor ($MODEL) on $PORT. Press Start in the window."
cd "$DEMO_DIR"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    ./thermowisp-desktop
else
    echo "No display found: running on a virtual X server (nothing will be shown)."
    xvfb-run -a ./thermowisp-desktop
fi
