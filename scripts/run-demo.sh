#!/usr/bin/env bash
# Sets up the machine, builds, and starts the application on a simulated sensor.
# The demo runs from its own folder (demo/ beside the sources, or $DEMO_DIR): a copy of the
# executable, so its configuration and database stay apart from a real installation.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
DEMO_DIR="${DEMO_DIR:-$ROOT/demo}"
MODEL="${SENSOR_MODEL:-sarvo}"
# SENSORS=N (1 to 9) adds N-1 other simulated sensors, each recorded in a store of its own.
SENSORS="${SENSORS:-1}"
case "$SENSORS" in [1-9]) ;; *) echo "SENSORS must be 1 to 9." >&2; exit 2 ;; esac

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

# A simulated sensor starts at the levels of the last stored minute of its store, so that the
# history continues without a step where the stored minutes end.
SIM_PIDS=()
trap 'kill "${SIM_PIDS[@]}" 2>/dev/null || true' EXIT
last_avg() {
    sqlite3 "$1/statistic.sqlite3" \
        "SELECT avg FROM $2 WHERE avg IS NOT NULL ORDER BY timestamp DESC LIMIT 1;" 2>/dev/null || true
}
start_sim() { # model, link, store folder
    local levels=() t h p
    t="$(last_avg "$3" temperature_1min)"; [ -n "$t" ] && levels+=(--temperature "$t")
    h="$(last_avg "$3" humidity_1min)"; [ -n "$h" ] && levels+=(--humidity "$h")
    p="$(last_avg "$3" pressure_1min)"
    [ -n "$p" ] && levels+=(--pressure "$(awk -v p="$p" 'BEGIN { print p * 100 }')")
    "$BUILD_DIR/tools/thermowisp-sensor-sim" --model "$1" --link "$2" "${levels[@]}" >/dev/null &
    SIM_PIDS+=($!)
    for _ in $(seq 50); do [ -e "$2" ] && break; sleep 0.1; done
}
start_sim "$MODEL" "$PORT" "$DEMO_DIR"

# The other sensors: a Pellion speaking JSON, one on the per-quantity commands, then the same
# again; each with a week of its own history (cooler in the cellar, warmer in the attic).
OTHER_MODELS=(pellion-sht30 pellion sarvo-v209 pellion-sht30 pellion sarvo pellion-sht30 pellion)
OTHER_NAMES=(Cellar Attic Garage Bedroom Kitchen Office Greenhouse Shed)
OTHER_SHIFTS=(-8 4 -3 -1 2 0 6 -5)
ENTRIES=""
for i in $(seq 2 "$SENSORS"); do
    n=$((i - 2))
    key="demo-$i"
    store="$DEMO_DIR/sensors/$key"
    model="${OTHER_MODELS[$n]}"
    if [ ! -e "$store/statistic.sqlite3" ]; then
        NO_PRESSURE=""
        case "$model" in pellion*) NO_PRESSURE="--no-pressure" ;; esac
        "$BUILD_DIR/tools/thermowisp-demo-seed" --days 7 --shift "${OTHER_SHIFTS[$n]}" \
            --seed "$((20261215 + i))" $NO_PRESSURE "$store"
    fi
    start_sim "$model" "$PORT-$i" "$store"
    ENTRIES="$ENTRIES${ENTRIES:+, }{\"key\": \"$key\", \"name\": \"${OTHER_NAMES[$n]}\", \"port\": \"$PORT-$i\"}"
done
# Named once in the options file; a file that names other sensors already is left alone.
OPTIONS="$DEMO_DIR/Thermowisp_Desktop.options.json"
if [ -n "$ENTRIES" ] && ! grep -q '"sensors"' "$OPTIONS" 2>/dev/null; then
    printf '{"main": {"name": "Living room"}, "others": [%s]}\n' "$ENTRIES" >"$DEMO_DIR/sensors.json.new"
    [ -s "$OPTIONS" ] || printf '{}\n' >"$OPTIONS"
    # Into the options the file has already; by relative names, whatever the folder's path holds.
    if (cd "$DEMO_DIR" && sqlite3 :memory: "SELECT json_set(readfile('Thermowisp_Desktop.options.json'),
            '\$.sensors', json(readfile('sensors.json.new')));" >options.json.new 2>/dev/null) &&
        [ -s "$DEMO_DIR/options.json.new" ]; then
        mv "$DEMO_DIR/options.json.new" "$OPTIONS"
    else
        echo "$OPTIONS is not JSON: the other sensors are not named in it." >&2
    fi
    rm -f "$DEMO_DIR/sensors.json.new" "$DEMO_DIR/options.json.new"
fi

# Preselect the simulated sensor; the link keeps its name from run to run.
CONF="$DEMO_DIR/Thermowisp_Desktop.conf"
if [ ! -f "$CONF" ]; then
    printf '{\n    "lastExportPath": "",\n    "portDesc": "Simulated sensor",\n    "portName": "%s"\n}\n' "$PORT" >"$CONF"
fi

echo "Simulated sensor ($MODEL) on $PORT. Press Start in the window."
[ "$SENSORS" -gt 1 ] && echo "$((SENSORS - 1)) other simulated sensors on $PORT-2 and on: see Options, Sensors."
true
cd "$DEMO_DIR"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    ./thermowisp-desktop
else
    echo "No display found: running on a virtual X server (nothing will be shown)."
    xvfb-run -a ./thermowisp-desktop
fi
