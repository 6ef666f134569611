#!/usr/bin/env bash
# The real program with --headless: no X server, no Wayland, no session bus, the simulated
# sensor on a pty, and a broker of this script's own that admits only a user with a password:
#  - no port chosen: the reason on standard error, exit code 78;
#  - a password file that others may read is refused with the reason;
#  - recording from the start and waiting for a lost sensor although the options say neither;
#    state and minutes published with the password of the file; the message log on standard
#    error, each line with its time, and no QML debug line; no GL driver loaded;
#  - a second start in the folder says why and exits with 75; one with a window (on an X server
#    of the script's own) exits with 0, and the recorder shows nothing;
#  - SIGTERM while a finished minute waits under another program's lock: the minute is stored
#    as the sensor sent it and published, exit code 0.
# Usage: app_headless.sh BUILD_DIR
set -euo pipefail
BUILD_DIR="$1"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
WORK="$(mktemp -d)"
trap e2e_cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
e2e_no_bus
e2e_private_runtime_dir
passed=0

# No sensor chosen.
mkdir "$WORK/empty"
cp "$BUILD_DIR/thermowisp-desktop" "$WORK/empty/"
code=0
(cd / && timeout 20 "$WORK/empty/thermowisp-desktop" --headless >"$WORK/empty.log" 2>&1) || code=$?
[ "$code" -eq 78 ] || e2e_fail "no port chosen: exit code $code: $(cat "$WORK/empty.log")"
grep -qx "No sensor chosen: set one up with the window first, or write portName into Thermowisp_Desktop.conf." \
    "$WORK/empty.log" || e2e_fail "no port chosen: $(cat "$WORK/empty.log")"
passed=$((passed + 1))

APP="$WORK/app"
mkdir "$APP"
cp "$BUILD_DIR/thermowisp-desktop" "$APP/"
# The simulated sensor sends fixed values: 21 °C, 45 %RH, 1013.25 hPa.
e2e_start_sim "$APP" --fixed
SIM_PID="${E2E_PIDS[-1]}"
mosquitto_passwd -b -c "$WORK/passwords" sensor right >/dev/null
e2e_start_broker "$WORK/passwords"
mosquitto_sub -h 127.0.0.1 -p "$BROKER_PORT" -u sensor -P right -q 1 -c -i thermowisp-e2e-headless \
    -t 'thermowisp/#' -v >"$WORK/received.txt" 2>&1 &
E2E_PIDS+=($!)
printf 'right\n' >"$WORK/mqtt-password"
chmod 644 "$WORK/mqtt-password"
# Neither recording at the start nor reconnecting: a recorder without a screen does both anyway.
e2e_options "$APP" "{\"startRecordingOnLaunch\": false, \"reconnect\": false, \"mqtt\": {\"enabled\": true, \"host\": \"127.0.0.1\", \"port\": $BROKER_PORT, \"username\": \"sensor\", \"passwordFile\": \"$WORK/mqtt-password\"}}"

# A password file that others may read.
e2e_launch "$APP" --headless
e2e_wait_polls "$APP" 1
refused() { grep -q "the password file $WORK/mqtt-password may be read or changed by others than its owner" "$APP_LOG"; }
e2e_wait 10 refused || e2e_fail "a password file readable by others was not refused: $(tail -5 "$APP_LOG")"
kill -TERM "$APP_PID"
e2e_wait_exit "$APP_PID" 20 "SIGTERM with the password refused"
grep -q "thermowisp/.*/state" "$WORK/received.txt" && e2e_fail "published with a refused password file"
passed=$((passed + 1))

chmod 600 "$WORK/mqtt-password"
: >"$APP/app.log"
e2e_launch "$APP" --headless
e2e_wait_polls "$APP" 2
state() { grep -q "^thermowisp/[^/]*/state " "$WORK/received.txt"; }
e2e_wait 20 state || e2e_fail "no state published with the password file: $(cat "$WORK/received.txt") $(tail -5 "$APP_LOG")"
grep -q "Recording without a screen" "$APP_LOG" || e2e_fail "the log does not say it records whatever the options say"
[ "$(grep -c "Recording without a screen" "$APP_LOG")" -eq 1 ] || e2e_fail "said more than once"
# The message log on standard error: each line begins with its time; the QML's debug lines stay out.
grep -Eq '^[0-2][0-9]:[0-5][0-9]:[0-5][0-9] .*opened\.$' "$APP_LOG" ||
    e2e_fail "no timed log line: $(head -5 "$APP_LOG")"
untimed="$(grep -Ev '^[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ' "$APP_LOG" || true)"
[ -z "$untimed" ] || e2e_fail "lines without a time: $untimed"
grep -q 'qml:' "$APP_LOG" && e2e_fail "QML debug lines on standard error: $(grep 'qml:' "$APP_LOG" | head -3)"
# Nothing rendered: no GL driver in the process (the sanitized run preloads one into every
# program it tests; that one does not count).
gl="$(awk '{ print $6 }' "/proc/$APP_PID/maps" | sort -u | grep -vxF "${LD_PRELOAD:-/none}" |
    grep -E '_dri\.so|libGLX_mesa|libEGL_mesa' || true)"
[ -z "$gl" ] || e2e_fail "a GL driver is loaded: $gl"
passed=$((passed + 1))

# A second start in the same folder.
e2e_second_start "$APP" --headless
[ "$SECOND_CODE" -eq 75 ] || e2e_fail "second headless start: exit code $SECOND_CODE: $(cat "$SECOND_LOG")"
grep -q "Thermowisp Desktop already runs in $(realpath "$APP")." "$SECOND_LOG" ||
    e2e_fail "second start: $(cat "$SECOND_LOG")"
e2e_alive "$APP_PID" || e2e_fail "the first copy ended"
# A start with a window, on a display of its own, meets the recorder: it says so and ends, and
# the recorder shows nothing.
e2e_start_x
e2e_second_start "$APP"
[ "$SECOND_CODE" -eq 0 ] || e2e_fail "second start with a window: exit code $SECOND_CODE: $(cat "$SECOND_LOG")"
grep -q "Thermowisp Desktop already runs in $(realpath "$APP")." "$SECOND_LOG" ||
    e2e_fail "second start with a window: $(cat "$SECOND_LOG")"
e2e_wait 10 grep -q "Another start asked for the window" "$APP_LOG" ||
    e2e_fail "the recorder did not hear of the start with a window: $(tail -3 "$APP_LOG")"
e2e_alive "$APP_PID" || e2e_fail "the first copy ended"
passed=$((passed + 1))

# The sensor goes away and comes back under its path: waited for, although "reconnect" is off.
kill "$SIM_PID"
wait "$SIM_PID" 2>/dev/null || true
sleep 6
e2e_start_sim "$APP" --fixed
e2e_wait_polls "$APP" 2
e2e_alive "$APP_PID" || e2e_fail "the program ended after the sensor was lost"
passed=$((passed + 1))

# Another program holds the database until its input says otherwise; a minute closes under it.
DB="$APP/statistic.sqlite3"
e2e_lock_db "$DB"
MINUTE=$(($(date +%s) / 60 * 60 + 60))
closed() { [ "$(date +%s)" -ge $((MINUTE + 12)) ]; }
e2e_wait 90 closed || e2e_fail "the clock"
kill -TERM "$APP_PID"
sleep 1
e2e_unlock_db
e2e_wait_exit "$APP_PID" 20 "SIGTERM with a minute waiting"
row="$(sqlite3 "$DB" "SELECT avg, min, max FROM temperature_1min WHERE timestamp = $MINUTE;
    SELECT avg FROM humidity_1min WHERE timestamp = $MINUTE;
    SELECT avg FROM pressure_1min WHERE timestamp = $MINUTE;" | tr '\n' ' ')"
[ "$row" = "21.0|21.0|21.0 45.0 1013.25 " ] || e2e_fail "the minute ending at $MINUTE: $row"
published() { grep -q "/minute .*\"timestamp\": *$MINUTE[,}]" "$WORK/received.txt"; }
e2e_wait 10 published || e2e_fail "the minute ending at $MINUTE never reached the broker"
passed=$((passed + 1))

echo "$passed passed, 0 failed"
