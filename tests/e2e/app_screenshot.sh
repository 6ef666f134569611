#!/usr/bin/env bash
# The real application in a fresh folder, on a simulated pressure sensor: Start, a few polls,
# a screenshot, then Exit from the menu. Needs the X server of the test command.
# Usage: app_screenshot.sh BUILD_DIR OUTPUT_PNG
set -euo pipefail
BUILD_DIR="$1"
OUTPUT="$2"
WORK="$(mktemp -d)"
SIM_PID=""
APP_PID=""
cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    [ -f "$WORK/app.log" ] && sed 's/^/  app: /' "$WORK/app.log" | tail -20
    exit 1
}

cp "$BUILD_DIR/thermowisp-desktop" "$WORK/"
PORT="$WORK/ttyACM-simulated"
"$BUILD_DIR/tools/thermowisp-sensor-sim" --model sarvo --link "$PORT" >/dev/null 2>&1 </dev/null &
SIM_PID=$!
for _ in $(seq 50); do [ -e "$PORT" ] && break; sleep 0.1; done
[ -e "$PORT" ] || fail "simulated sensor did not start"
printf '{\n    "lastExportPath": "",\n    "portDesc": "Simulated sensor",\n    "portName": "%s"\n}\n' "$PORT" >"$WORK/Thermowisp_Desktop.conf"

(cd "$WORK" && exec ./thermowisp-desktop >"$WORK/app.log" 2>&1) &
APP_PID=$!
WID="$(timeout 20 xdotool search --sync --name 'Marrowfen Thermowisp' | head -1)" || fail "no window"
sleep 1
xdotool mousemove --window "$WID" 468 77 click 1 # Start
for _ in $(seq 40); do
    [ "$(grep -c 'Current s=' "$WORK/app.log" || true)" -ge 3 ] && break
    sleep 0.5
done
[ "$(grep -c 'Current s=' "$WORK/app.log" || true)" -ge 3 ] || fail "fewer than three polls"
sleep 1
import -window "$WID" "$OUTPUT" || fail "screenshot"
echo "screenshot: $OUTPUT"

xdotool mousemove --window "$WID" 24 24 click 1 # the logo opens the menu
sleep 1
xdotool mousemove --window "$WID" 60 152 click 1 # Exit
for _ in $(seq 40); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.25; done
if kill -0 "$APP_PID" 2>/dev/null; then fail "Exit did not end the application"; fi
set +e
wait "$APP_PID"
CODE=$?
set -e
APP_PID=""
[ "$CODE" -eq 0 ] || fail "exit code $CODE"
[ -f "$WORK/statistic.sqlite3" ] || fail "no database beside the executable"
echo "1 passed, 0 failed"
