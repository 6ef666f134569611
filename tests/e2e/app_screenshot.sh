#!/usr/bin/env bash
# The real application in a fresh folder, on a simulated pressure sensor: Start, a few polls,
# a screenshot, the Options page and its screenshot, then Exit from the menu.
# Usage: app_screenshot.sh BUILD_DIR OUTPUT_PNG
set -euo pipefail
BUILD_DIR="$1"
OUTPUT="$2"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
WORK="$(mktemp -d)"
SIM_PID=""
cleanup() {
    e2e_stop_app
    [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

cp "$BUILD_DIR/thermowisp-desktop" "$WORK/"
PORT="$WORK/ttyACM-simulated"
"$BUILD_DIR/tools/thermowisp-sensor-sim" --model sarvo --link "$PORT" >/dev/null 2>&1 </dev/null &
SIM_PID=$!
e2e_wait 30 test -e "$PORT" || e2e_fail "simulated sensor did not start"
printf '{\n    "lastExportPath": "",\n    "portDesc": "Simulated sensor",\n    "portName": "%s"\n}\n' "$PORT" >"$WORK/Thermowisp_Desktop.conf"

e2e_start_app "$WORK"
e2e_click "$START_XY"
polls() { grep -c 'Current s=' "$APP_LOG" || true; }
for _ in $(seq 40); do [ "$(polls)" -ge 3 ] && break; sleep 0.5; done
[ "$(polls)" -ge 3 ] || e2e_fail "fewer than three polls"
sleep 1
import -window "$WID" "$OUTPUT" || e2e_fail "screenshot"
echo "screenshot: $OUTPUT"

# The Options page from the menu, and back.
e2e_menu_click "$MENU_OPTIONS_XY"
sleep 2
OPTIONS_SHOT="$(dirname "$OUTPUT")/screenshot-options.png"
import -window "$WID" "$OPTIONS_SHOT" || e2e_fail "screenshot of the Options page"
echo "screenshot: $OPTIONS_SHOT"
e2e_click "$BACK_XY"
sleep 1
e2e_exit_app
[ -f "$WORK/statistic.sqlite3" ] || e2e_fail "no database beside the executable"
echo "1 passed, 0 failed"
