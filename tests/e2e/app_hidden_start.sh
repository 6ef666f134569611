#!/usr/bin/env bash
# The real program started with --hidden, recording from a simulated sensor on an X server and a
# window manager of this script's own, and ended by signals:
#  - no window is ever shown, and recording on launch asks the sensor all the same;
#  - SIGTERM while a finished minute waits under another program's lock on the database (the
#    sqlite3 shell in an exclusive transaction, let go a second after the signal): the minute
#    gets its last try and is stored, and then published before the goodbye, exit code 0 within
#    4.5 s (a real minute passes here);
#  - SIGINT and SIGHUP end it like Exit, exit code 0;
#  - --hidden with recording on launch off shows the window and says why;
#  - started with nohup, SIGHUP stays ignored and SIGTERM still ends it.
# Usage: app_hidden_start.sh BUILD_DIR
set -euo pipefail
BUILD_DIR="$1"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
WORK="$(mktemp -d)"
trap e2e_cleanup EXIT
e2e_start_x
e2e_start_bus
e2e_private_runtime_dir
APP="$WORK/app"
mkdir "$APP"
cp "$BUILD_DIR/thermowisp-desktop" "$APP/"
e2e_start_sim "$APP"
# Publishing to a broker of the script's own, with a durable subscriber to the minutes.
e2e_start_broker
mosquitto_sub -h 127.0.0.1 -p "$BROKER_PORT" -q 1 -c -i thermowisp-e2e-sub -t 'thermowisp/+/minute' \
    -v >"$WORK/minutes.txt" 2>&1 &
E2E_PIDS+=($!)
e2e_options "$APP" "{\"startRecordingOnLaunch\": true, \"mqtt\": {\"enabled\": true, \"host\": \"127.0.0.1\", \"port\": $BROKER_PORT}}"
DB="$APP/statistic.sqlite3"
passed=0

nothing_shown() {
    [ "$(e2e_shown_windows)" -eq 0 ] || e2e_fail "$1: a window is shown"
    local wid
    for wid in $(xdotool search --pid "$APP_PID" 2>/dev/null); do
        e2e_is_mapped "$wid" && e2e_fail "$1: window $wid is mapped"
    done
    return 0
}

# Hidden from the start, and recording.
e2e_launch "$APP" --hidden
e2e_wait_polls "$APP" 2
nothing_shown "recording hidden"
e2e_alive "$APP_PID" || e2e_fail "the hidden program ended"
e2e_wait_polls "$APP" 2
nothing_shown "still recording hidden"
passed=$((passed + 1))

# Another program holds the database in an exclusive transaction until its input says otherwise.
e2e_lock_db "$DB"
# The minute being averaged now ends at MINUTE and is closed by the first poll after it, under
# the lock.
MINUTE=$(($(date +%s) / 60 * 60 + 60))
polls_at_lock="$(e2e_polls "$APP")"
closed() { [ "$(date +%s)" -ge $((MINUTE + 12)) ]; }
e2e_wait 90 closed || e2e_fail "the clock"
e2e_alive "$APP_PID" || e2e_fail "the program ended under the lock"
e2e_polls_reach "$APP" $((polls_at_lock + 2)) || e2e_fail "no polls under the lock"
term_at="$(date +%s%N)"
kill -TERM "$APP_PID"
sleep 1
e2e_unlock_db
e2e_wait_exit "$APP_PID" 20 "SIGTERM with a minute waiting"
took_ms=$(( ($(date +%s%N) - term_at) / 1000000 ))
echo "SIGTERM with a minute waiting under the lock: ended after $took_ms ms"
[ "$took_ms" -le 4500 ] || e2e_fail "the exit took $took_ms ms, more than 4.5 s"
# The minute that the last try wrote reached the broker before the goodbye.
published() { grep -q "\"timestamp\": *$MINUTE[,}]" "$WORK/minutes.txt"; }
e2e_wait 10 published || e2e_fail "the minute ending at $MINUTE never reached the broker: $(cat "$WORK/minutes.txt")"
stored="$(sqlite3 "$DB" "SELECT count(*) FROM temperature_1min WHERE timestamp = $MINUTE;
    SELECT count(*) FROM humidity_1min WHERE timestamp = $MINUTE;
    SELECT count(*) FROM pressure_1min WHERE timestamp = $MINUTE;" | tr '\n' ' ')"
[ "$stored" = "1 1 1 " ] ||
    e2e_fail "the minute ending at $MINUTE in the tables: $stored; stored: $(sqlite3 "$DB" 'SELECT timestamp FROM temperature_1min;' | tr '\n' ' ')"
grep -q "were not saved" "$APP_LOG" && e2e_fail "minutes were given up at exit"
e2e_check_log
passed=$((passed + 1))

# SIGINT and SIGHUP, as a terminal or a closed session sends them.
for signal in INT HUP; do
    e2e_launch "$APP" --hidden
    e2e_wait_polls "$APP" 1
    nothing_shown "hidden before SIG$signal"
    kill -"$signal" "$APP_PID"
    e2e_wait_exit "$APP_PID" 20 "SIG$signal"
    passed=$((passed + 1))
done
e2e_check_log

# --hidden with "Start recording when the program starts" off would leave a process that does
# nothing unseen: the window is shown, and the log says why.
e2e_options "$APP" '{"startRecordingOnLaunch": false}'
: >"$APP/app.log"
e2e_launch "$APP" --hidden
WID="$(e2e_window "$APP_PID" --onlyvisible)" || e2e_fail "--hidden without recording on launch showed no window"
e2e_wait_mapped "$WID" "--hidden without recording on launch"
grep -q 'Started with --hidden while "Start recording when the program starts" is off' "$APP_LOG" ||
    e2e_fail "the log does not say why the window is shown: $(tail -5 "$APP_LOG")"
kill -TERM "$APP_PID"
e2e_wait_exit "$APP_PID" 20 "SIGTERM after a shown --hidden start"
e2e_options "$APP" '{"startRecordingOnLaunch": true}'
passed=$((passed + 1))

# Started with nohup, as from a terminal that is then closed: SIGHUP stays ignored, the program
# records on, and SIGTERM still ends it as Exit does.
APP_LOG="$APP/app.log"
(cd / && exec nohup "$APP/thermowisp-desktop" --hidden >>"$APP_LOG" 2>&1) &
APP_PID=$!
E2E_PIDS=("$APP_PID" "${E2E_PIDS[@]}")
e2e_wait_polls "$APP" 1
kill -HUP "$APP_PID"
sleep 2
e2e_alive "$APP_PID" || e2e_fail "SIGHUP ended a program started with nohup"
e2e_wait_polls "$APP" 1
kill -TERM "$APP_PID"
e2e_wait_exit "$APP_PID" 20 "SIGTERM after nohup"
passed=$((passed + 1))
e2e_check_log

echo "$passed passed, 0 failed"
