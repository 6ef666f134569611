#!/usr/bin/env bash
# The real program recording two simulated sensors on pseudo-terminals, named by their paths:
# the main one and another one of the options file, without a screen. Each store gets the minutes
# of its own sensor; SIGTERM ends it within the exit's bound; after kill -9 and a restart both
# go on recording; removals an earlier run could not tell the broker are told at the start.
# Usage: app_two_sensors.sh BUILD_DIR
set -euo pipefail
BUILD_DIR="$1"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
WORK="$(mktemp -d)"
trap e2e_cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
e2e_no_bus
e2e_private_runtime_dir
passed=0

APP="$WORK/app"
mkdir "$APP"
cp "$BUILD_DIR/thermowisp-desktop" "$APP/"
# The main sensor: a Sarvo at 21 °C; the other: a Pellion at 12 °C, 80 %RH.
e2e_start_sim "$APP" --fixed
OTHER="$APP/ttyACM-cellar"
"$BUILD_DIR/tools/thermowisp-sensor-sim" --model pellion-sht30 --link "$OTHER" --fixed \
    --temperature 12 --humidity 80 --verbose >/dev/null 2>"$WORK/cellar-sim.log" </dev/null &
E2E_PIDS+=($!)
e2e_wait 10 test -e "$OTHER" || e2e_fail "the other simulated sensor did not start"
e2e_options "$APP" "{\"sensors\": {\"others\": [{\"key\": \"cellar\", \"name\": \"Cellar\", \"port\": \"$OTHER\"}]}}"
MAIN_DB="$APP/statistic.sqlite3"
CELLAR_DB="$APP/sensors/cellar/statistic.sqlite3"

# both_stored_after SECONDS: a minute stored after SECONDS in each store.
both_stored_after() {
    [ "$(e2e_rows "$APP" "WHERE timestamp > $1")" -ge 1 ] &&
        [ "$(e2e_rows "$APP/sensors/cellar" "WHERE timestamp > $1")" -ge 1 ]
}

STARTED=$(date +%s)
e2e_launch "$APP" --headless
e2e_wait 20 grep -q "Cellar: $OTHER opened." "$APP_LOG" ||
    e2e_fail "the other sensor was not opened: $(tail -5 "$APP_LOG")"
e2e_wait 100 both_stored_after "$STARTED" || e2e_fail "no minute in both stores: $(tail -5 "$APP_LOG")"
main_avg="$(e2e_sql "$MAIN_DB" "SELECT avg FROM temperature_1min ORDER BY timestamp DESC LIMIT 1;")"
cellar_avg="$(e2e_sql "$CELLAR_DB" "SELECT avg FROM temperature_1min ORDER BY timestamp DESC LIMIT 1;")"
cellar_humidity="$(e2e_sql "$CELLAR_DB" "SELECT avg FROM humidity_1min ORDER BY timestamp DESC LIMIT 1;")"
[ "$main_avg" = "21.0" ] || e2e_fail "the main store holds $main_avg, not 21.0"
[ "$cellar_avg" = "12.0" ] || e2e_fail "the other store holds $cellar_avg, not 12.0"
[ "$cellar_humidity" = "80.0" ] || e2e_fail "the other store's humidity is $cellar_humidity, not 80.0"
[ -z "$(e2e_sql "$CELLAR_DB" "SELECT avg FROM pressure_1min WHERE avg IS NOT NULL;")" ] ||
    e2e_fail "pressure stored for a sensor without it"
passed=$((passed + 1))

# SIGTERM: both sensors, both stores and the exit within the bound.
kill -TERM "$APP_PID"
e2e_wait_exit "$APP_PID" 5 "SIGTERM with two sensors"
passed=$((passed + 1))

# kill -9 and a restart: both go on.
: >"$APP/app.log"
e2e_launch "$APP" --headless
e2e_wait 20 grep -q "Cellar: $OTHER opened." "$APP_LOG" || e2e_fail "not opened again after SIGTERM"
kill -9 "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
RESTARTED=$(date +%s)
: >"$APP/app.log"
e2e_launch "$APP" --headless
e2e_wait 100 both_stored_after "$RESTARTED" || e2e_fail "no minute in both stores after kill -9: $(tail -5 "$APP_LOG")"
for db in "$MAIN_DB" "$CELLAR_DB"; do
    [ "$(e2e_sql "$db" "PRAGMA integrity_check;")" = "ok" ] || e2e_fail "$db damaged"
done
kill -TERM "$APP_PID"
e2e_wait_exit "$APP_PID" 5 "SIGTERM after the restart"
passed=$((passed + 1))

# Removals an earlier run could not tell the broker: the sensor no longer listed has its retained
# topics emptied at the start; the one listed again keeps its own, and neither stays on record.
e2e_start_broker
mosquitto_sub -h 127.0.0.1 -p "$BROKER_PORT" -t 'ha/#' -t 'tw/#' -v >"$WORK/broker.txt" 2>&1 &
E2E_PIDS+=($!)
GHOST_TOPICS="tw/attic/availability ha/sensor/attic/temperature/config"
for topic in $GHOST_TOPICS; do
    mosquitto_pub -h 127.0.0.1 -p "$BROKER_PORT" -r -q 1 -t "$topic" -m ghost
done
retained() { mosquitto_sub -h 127.0.0.1 -p "$BROKER_PORT" -t "$1" -C 1 -W 2 --retained-only 2>/dev/null || true; }
ghost_gone() {
    local topic
    for topic in $GHOST_TOPICS; do [ -z "$(retained "$topic")" ] || return 1; done
}
e2e_options "$APP" "{\"mqtt\": {\"enabled\": true, \"host\": \"127.0.0.1\", \"port\": $BROKER_PORT, \"topicPrefix\": \"tw\", \"discoveryPrefix\": \"ha\"}, \"sensors\": {\"others\": [{\"key\": \"cellar\", \"name\": \"Cellar\", \"port\": \"$OTHER\"}]}}"
printf '{"attic": {"confirmed": 0, "stored": 0, "removing": true}, "cellar": {"confirmed": 0, "stored": 0, "removing": true}}\n' \
    >"$APP/Thermowisp_Desktop.mqtt.json"
: >"$APP/app.log"
e2e_launch "$APP" --headless
e2e_wait 30 ghost_gone || e2e_fail "the removed sensor's topics are still retained: $(tail -5 "$APP_LOG")"
e2e_wait 20 grep -q '^ha/sensor/cellar/temperature/config {' "$WORK/broker.txt" ||
    e2e_fail "the listed sensor was not announced: $(tail -5 "$APP_LOG")"
! grep -Eq '^(ha/sensor/cellar/[a-z_]+/config|tw/cellar/availability) ?$' "$WORK/broker.txt" ||
    e2e_fail "the listed sensor's topics were emptied: $(grep cellar "$WORK/broker.txt")"
! grep -q removing "$APP/Thermowisp_Desktop.mqtt.json" ||
    e2e_fail "removals still on record: $(cat "$APP/Thermowisp_Desktop.mqtt.json")"
kill -TERM "$APP_PID"
e2e_wait_exit "$APP_PID" 5 "SIGTERM while publishing"
passed=$((passed + 1))
echo "app_two_sensors: $passed steps passed"
