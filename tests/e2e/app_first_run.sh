#!/usr/bin/env bash
# The real executable started as a user starts it, in an empty folder: the first run creates
# the configuration file and the database beside it; a restart restores the chosen port.
# Usage: app_first_run.sh BUILD_DIR
set -euo pipefail
BUILD_DIR="$1"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
WORK="$(mktemp -d)"
trap 'e2e_stop_app; rm -rf "$WORK"' EXIT
cp "$BUILD_DIR/thermowisp-desktop" "$WORK/"

e2e_start_app "$WORK"
e2e_exit_app
expected=$'{\n    "lastExportPath": "",\n    "portDesc": "",\n    "portName": ""\n}\n'
[ "$(cat "$WORK/Thermowisp_Desktop.conf"; printf x)" = "${expected}x" ] ||
    e2e_fail "first-run configuration differs: $(od -c "$WORK/Thermowisp_Desktop.conf" | head)"
tables="$(sqlite3 "$WORK/statistic.sqlite3" "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;" | tr '\n' ' ')"
[ "$tables" = "humidity_1min pressure_1min temperature_1min " ] || e2e_fail "tables: $tables"

# As "Set" on the settings page stores it; the next start restores it.
printf '{\n    "lastExportPath": "",\n    "portDesc": "USB sensor",\n    "portName": "ttyACM5"\n}\n' >"$WORK/Thermowisp_Desktop.conf"
e2e_start_app "$WORK"
grep -q "Last port is ttyACM5" "$APP_LOG" || e2e_fail "port not restored"
e2e_exit_app
grep -q '"portName": "ttyACM5"' "$WORK/Thermowisp_Desktop.conf" || e2e_fail "configuration changed"
echo "1 passed, 0 failed"
