#!/usr/bin/env bash
# Processor time of the real program recording from the simulated sensor, with its window shown,
# started with --hidden and started with --headless (no display, no session bus), and of the
# program started with --hidden waiting for a sensor that was pulled out, and started with
# --hidden recording two other simulated sensors beside the main one (named by the options file),
# in alternating rounds (shown, hidden, several, waiting, headless, twice), each in a fresh folder
# with its own copy of the program, configuration, options and sensors. Start-up is left out: the
# count runs from 15 s after the start (10 s in the short mode) to the end of the round, scaled to
# one hour. A waiting round loses its sensor at the first poll and gets it back, under the same
# path, at the end of the round: it counts only when the program asks the sensor again, and how
# long after its return that took is printed. The floor is what the recording itself costs in
# an hour, from the poll and statistics benchmarks run here: 720 polls (one every 5 s) and 60
# minute closes.
# Usage: bench/bench_hidden.sh [--short] BUILD_DIR [MINUTES]
#   MINUTES: length of each round (default 10; fractions are fine).
#   --short: five rounds (shown, hidden, several, waiting, headless) of 25 s, counted from 10 s
#            after the start, so that the test suite proves the script runs to its end; its
#            figures mean little.
# The resident memory of the hidden and headless rounds is read at their end.
# BENCH_MODES: the rounds to run instead, e.g. "hidden headless hidden headless".
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SHORT=0
if [ "${1:-}" = "--short" ]; then
    SHORT=1
    shift
fi
BUILD_DIR="$(cd "${1:?usage: bench_hidden.sh [--short] BUILD_DIR [MINUTES]}" && pwd)"
if [ "$SHORT" = 1 ]; then
    MINUTES="${2:-0.42}"; MODES=(shown hidden several waiting headless); POLL_ROUNDS=10
    STAT_ARGS=(--short); SKIP_S=10
else
    MINUTES="${2:-10}"
    MODES=(shown hidden several waiting headless shown hidden several waiting headless)
    POLL_ROUNDS=300
    STAT_ARGS=(); SKIP_S=15
fi
[ -n "${BENCH_MODES:-}" ] && read -r -a MODES <<<"$BENCH_MODES"
ROUND_S="$(awk -v m="$MINUTES" 'BEGIN { printf "%d", m * 60 }')"
[ "$ROUND_S" -ge $((SKIP_S + 15)) ] || { echo "rounds of $MINUTES minutes are too short" >&2; exit 2; }
NAME="Marrowfen Thermowisp"
TICKS="$(getconf CLK_TCK)"

for tool in Xvfb openbox xdotool xwininfo dbus-daemon sqlite3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done
for file in thermowisp-desktop tools/thermowisp-sensor-sim bench/bench_poll bench/bench_statistic; do
    [ -x "$BUILD_DIR/$file" ] || { echo "$BUILD_DIR/$file is not built" >&2; exit 2; }
done

WORK="$(mktemp -d)"
PIDS=()
APP_PID=""
SIM_PID=""
OTHER_PIDS=""
# Everything started here, the program first while its X server and bus are still there.
cleanup() {
    local pid
    for pid in $APP_PID $SIM_PID $OTHER_PIDS "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in $APP_PID $SIM_PID $OTHER_PIDS "${PIDS[@]}"; do
        for _ in $(seq 25); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# wait_for SECONDS COMMAND...: true once COMMAND succeeds, tried every 0.2 s.
wait_for() {
    local tries=$(($1 * 5))
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.2
    done
    "$@"
}

# The binaries are taken once, so that a build during the run changes no round.
mkdir "$WORK/bin"
cp "$BUILD_DIR/thermowisp-desktop" "$BUILD_DIR/tools/thermowisp-sensor-sim" \
    "$BUILD_DIR/bench/bench_poll" "$BUILD_DIR/bench/bench_statistic" "$WORK/bin/"

# The floor, measured before the rounds so that it shares nothing with them.
POLL_US="$("$WORK/bin/bench_poll" "$POLL_ROUNDS" |
    awk '/JSON \(GJSON\)/ { for (i = 1; i < NF; i++) if ($i == "update") print $(i + 1) }')"
CLOSE_MS="$("$WORK/bin/bench_statistic" "${STAT_ARGS[@]}" |
    awk '/feedData closing a minute/ { print $5 }')"
[ -n "$POLL_US" ] && [ -n "$CLOSE_MS" ] ||
    fail "no poll ($POLL_US) or minute close ($CLOSE_MS) figure from the benchmarks"

# An X server of our own (told its free display number), openbox on it, a private session bus
# and runtime folder: the program's single-instance name and status icon touch nothing else.
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
PIDS+=($!)
exec 3>&-
wait_for 10 test -s "$WORK/display" || fail "no X server"
export DISPLAY=":$(head -1 "$WORK/display")"
unset XAUTHORITY
openbox >"$WORK/openbox.log" 2>&1 &
PIDS+=($!)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
wait_for 10 wm_running || fail "openbox did not start"
exec 3>"$WORK/bus.address"
dbus-daemon --config-file="$ROOT/tests/alerts/session.conf" --nofork --print-address=3 \
    >/dev/null 2>&1 &
PIDS=("$!" "${PIDS[@]}")
exec 3>&-
wait_for 10 test -s "$WORK/bus.address" || fail "no session bus"
export DBUS_SESSION_BUS_ADDRESS="$(head -1 "$WORK/bus.address")"
mkdir -m 700 "$WORK/run"
export XDG_RUNTIME_DIR="$WORK/run"

# utime + stime of a process, in clock ticks (the name in field 2 may hold spaces).
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# Voluntary context switches of all its threads: how often they went to sleep and woke up again.
wakeups() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}
# "name ticks" per thread.
thread_ticks() {
    local task
    # A thread may end between the listing and the reading.
    for task in /proc/"$1"/task/*; do
        {
            printf '%s %s\n' "$(tr ' ' '_' <"$task/comm")" \
                "$(sed 's/.*) //' "$task/stat" | awk '{ print $12 + $13 }')"
        } 2>/dev/null || true
    done | awk 'NF == 2 { t[$1] += $2 } END { for (n in t) print n, t[n] }' | LC_ALL=C sort
}
now() { date +%s.%N; }
# sleep_until START SECONDS: until SECONDS after START (a now() value).
sleep_until() {
    sleep "$(awk -v s="$1" -v k="$2" -v n="$(now)" 'BEGIN { d = s + k - n; print (d > 0 ? d : 0) }')"
}
polls() { grep -c '^<- GJSON' "$1/${2:-sim.log}" || true; }
asked() { grep -q '^<- ' "$1"; }
polls_reach() { [ "$(polls "$1" "${3:-sim.log}")" -ge "$2" ]; }
mapped_windows() { { xdotool search --onlyvisible --pid "$1" --name "$NAME" 2>/dev/null || true; } | wc -l; }
window_shown() { [ "$(mapped_windows "$1")" -ge 1 ]; }

# start_sim DIR LOG: the simulated sensor at DIR/ttyACM-simulated, its commands in DIR/LOG.
start_sim() {
    "$WORK/bin/thermowisp-sensor-sim" --model sarvo --link "$1/ttyACM-simulated" --verbose \
        >/dev/null 2>"$1/$2" </dev/null &
    SIM_PID=$!
    wait_for 10 test -e "$1/ttyACM-simulated"
}
stop_sim() {
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
    SIM_PID=""
}
# The other sensors of a "several" round: the same model as the main one, at DIR/ttyACM-otherN,
# their commands in DIR/otherN.log.
OTHERS=2
start_others() {
    local i
    for i in $(seq "$OTHERS"); do
        "$WORK/bin/thermowisp-sensor-sim" --model sarvo --link "$1/ttyACM-other$i" --verbose \
            >/dev/null 2>"$1/other$i.log" </dev/null &
        OTHER_PIDS="$OTHER_PIDS $!"
    done
    for i in $(seq "$OTHERS"); do wait_for 10 test -e "$1/ttyACM-other$i" || return 1; done
}
stop_others() {
    local pid
    for pid in $OTHER_PIDS; do kill "$pid" 2>/dev/null || true; done
    for pid in $OTHER_PIDS; do wait "$pid" 2>/dev/null || true; done
    OTHER_PIDS=""
}
# The options file's "sensors" value naming them.
others_value() {
    local i sep=""
    printf '{"others": ['
    for i in $(seq "$OTHERS"); do
        printf '%s{"key": "other%d", "port": "%s/ttyACM-other%d"}' "$sep" "$i" "$1" "$i"
        sep=", "
    done
    printf ']}'
}

# run_round N MODE: one round; appends "MODE seconds-per-hour" to $WORK/results.
run_round() {
    local n="$1" mode="$2" dir="$WORK/round$1"
    mkdir "$dir"
    cp "$WORK/bin/thermowisp-desktop" "$dir/"
    local port="$dir/ttyACM-simulated"
    start_sim "$dir" sim.log || fail "round $n: the simulated sensor did not start"
    printf '{\n    "lastExportPath": "",\n    "portDesc": "Simulated sensor",\n    "portName": "%s"\n}\n' \
        "$port" >"$dir/Thermowisp_Desktop.conf"
    local sensors=""
    if [ "$mode" = several ]; then
        start_others "$dir" || fail "round $n: the other simulated sensors did not start"
        sensors=", \"sensors\": $(others_value "$dir")"
    fi
    printf '{"startRecordingOnLaunch": true, "keepRecordingWhenClosed": true, "reconnect": true%s}\n' \
        "$sensors" >"$dir/Thermowisp_Desktop.options.json"

    local args=() env=()
    [ "$mode" != shown ] && args=(--hidden)
    # Without a screen: neither the X server nor the session bus are the program's to find.
    if [ "$mode" = headless ]; then
        args=(--headless)
        env=(-u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus")
    fi
    local start
    start="$(now)"
    (cd / && exec env "${env[@]}" "$dir/thermowisp-desktop" "${args[@]}" >"$dir/app.log" 2>&1) &
    APP_PID=$!
    if [ "$mode" = shown ]; then
        wait_for 15 window_shown "$APP_PID" || fail "round $n: no window shown"
    fi
    wait_for 15 polls_reach "$dir" 1 || fail "round $n: the sensor was never asked"
    local i
    if [ "$mode" = several ]; then
        for i in $(seq "$OTHERS"); do
            wait_for 15 polls_reach "$dir" 1 "other$i.log" ||
                fail "round $n: other sensor $i was never polled: $(tail -3 "$dir/app.log")"
        done
    fi
    # Pulled out: the next poll fails, and the program waits for the sensor from then on.
    if [ "$mode" = waiting ]; then
        stop_sim
        [ ! -e "$port" ] || fail "round $n: the sensor's link outlived it"
    fi

    sleep_until "$start" "$SKIP_S"
    kill -0 "$APP_PID" 2>/dev/null || fail "round $n: the program ended"
    local t0 c0 w0 p0 l0
    t0="$(now)"; c0="$(cpu_ticks "$APP_PID")"; w0="$(wakeups "$APP_PID")"
    p0="$(polls "$dir")"; l0="$(grep -c 'Current s=' "$dir/app.log" || true)"
    local o0=()
    if [ "$mode" = several ]; then
        for i in $(seq "$OTHERS"); do o0+=("$(polls "$dir" "other$i.log")"); done
    fi
    thread_ticks "$APP_PID" >"$dir/threads0"

    sleep_until "$start" "$ROUND_S"
    kill -0 "$APP_PID" 2>/dev/null || fail "round $n: the program ended"
    local t1 c1 w1 p1 l1
    t1="$(now)"; c1="$(cpu_ticks "$APP_PID")"; w1="$(wakeups "$APP_PID")"
    p1="$(polls "$dir")"; l1="$(grep -c 'Current s=' "$dir/app.log" || true)"
    local o1=()
    if [ "$mode" = several ]; then
        for i in $(seq "$OTHERS"); do o1+=("$(polls "$dir" "other$i.log")"); done
    fi
    thread_ticks "$APP_PID" >"$dir/threads1"
    local rss
    rss="$(awk '/^VmRSS:/ { print $2 }' "/proc/$APP_PID/status")"
    echo "$mode $rss" >>"$WORK/rss"

    # The round counts only when it was what it claims to be, and it recorded.
    local shown_now
    shown_now="$(mapped_windows "$APP_PID")"
    if [ "$mode" = shown ]; then
        [ "$shown_now" -ge 1 ] || fail "round $n: the window is no longer shown"
    else
        [ "$shown_now" -eq 0 ] || fail "round $n: a window is shown"
    fi
    local span expected
    span="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
    expected="$(awk -v s="$span" 'BEGIN { printf "%d", s / 5 }')"
    if [ "$mode" != waiting ]; then
        [ $((p1 - p0)) -ge $((expected * 8 / 10)) ] ||
            fail "round $n: $((p1 - p0)) polls in ${span} s, about $expected expected"
    fi
    local other_polls=""
    if [ "$mode" = several ]; then
        for i in $(seq "$OTHERS"); do
            local asked_other=$((o1[i - 1] - o0[i - 1]))
            [ "$asked_other" -ge $((expected * 8 / 10)) ] ||
                fail "round $n: other sensor $i polled $asked_other times in ${span} s, about $expected expected"
            other_polls="$other_polls $asked_other"
        done
    fi
    local rows=0
    if [ "$ROUND_S" -ge 120 ] && [ "$mode" != waiting ]; then
        rows="$(sqlite3 -cmd ".timeout 5000" "$dir/statistic.sqlite3" \
            "SELECT count(*) FROM temperature_1min;" 2>/dev/null || echo 0)"
        [ "$rows" -ge 1 ] || fail "round $n: no minute row was written"
        if [ "$mode" = several ]; then
            for i in $(seq "$OTHERS"); do
                local other_rows
                other_rows="$(sqlite3 -cmd ".timeout 5000" "$dir/sensors/other$i/statistic.sqlite3" \
                    "SELECT count(*) FROM temperature_1min;" 2>/dev/null || echo 0)"
                [ "$other_rows" -ge 1 ] || fail "round $n: no minute row in other sensor $i's store"
            done
        fi
    fi

    # Back under the same path: a waiting round counts when the program asks the sensor again.
    local found=""
    if [ "$mode" = waiting ]; then
        # From before the sensor starts: its link appears while start_sim waits for it.
        local back
        back="$(now)"
        start_sim "$dir" sim-back.log || fail "round $n: the simulated sensor did not come back"
        wait_for 15 asked "$dir/sim-back.log" || fail "round $n: the sensor was not found again"
        found="$(awk -v a="$back" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }')"
        echo "$found" >>"$WORK/found"
    fi

    kill -TERM "$APP_PID"
    for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=""
    stop_sim
    stop_others

    local per_hour
    per_hour="$(awk -v c0="$c0" -v c1="$c1" -v t="$TICKS" -v s="$span" \
        'BEGIN { printf "%.2f", (c1 - c0) / t / s * 3600 }')"
    echo "$mode $per_hour" >>"$WORK/results"
    awk -v n="$n" -v m="$mode" -v h="$per_hour" -v s="$span" -v p=$((p1 - p0)) -v l=$((l1 - l0)) \
        -v r="$rows" -v w=$((w1 - w0)) 'BEGIN {
        printf "  round %d %-7s %8.2f processor s per hour over %.0f s: %d polls asked, %d \"Current s=\" lines, %d minute rows, %.2f wakeups/s\n",
            n, m, h, s, p, l, r, w / s }'
    [ -z "$found" ] || echo "    asked again ${found} s after the sensor came back"
    [ -z "$other_polls" ] || echo "    the other sensors polled${other_polls} times"

    # Where the time went, by thread name (threads of one name summed), busiest first.
    LC_ALL=C join -a 2 -e 0 -o 0,1.2,2.2 "$dir/threads0" "$dir/threads1" |
        awk -v t="$TICKS" -v s="$span" '{ d = $3 - $2; if (d > 0) printf "%s %.2f\n", $1, d / t / s * 3600 }' |
        sort -k2 -nr | awk 'NR <= 5 { printf "%s%s %s", (NR > 1 ? ", " : "    threads (s per hour): "), $1, $2 } END { if (NR) print "" }'
}

echo "processor time while recording, rounds of $MINUTES min ($ROUND_S s), counted from ${SKIP_S} s after the start"
n=0
for mode in "${MODES[@]}"; do
    n=$((n + 1))
    run_round "$n" "$mode"
done

median() { # mode
    awk -v m="$1" '$1 == m { print $2 }' "$WORK/results" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
rss_median() { # mode
    awk -v m="$1" '$1 == m { print $2 }' "$WORK/rss" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
awk -v s="$(median shown)" -v h="$(median hidden)" -v w="$(median waiting)" -v pu="$POLL_US" \
    -v sv="$(median several)" -v others="$OTHERS" \
    -v hl="$(median headless)" -v rh="$(rss_median hidden)" -v rl="$(rss_median headless)" \
    -v cm="$CLOSE_MS" -v found="$(sort -n "$WORK/found" | tail -1)" 'BEGIN {
    f = 720 * pu / 1e6 + 60 * cm / 1e3
    printf "processor seconds per hour: shown %.2f, hidden %.2f, ratio hidden/shown %s\n", s, h, (s > 0 ? sprintf("%.3f", h / s) : "-")
    printf "floor: 720 polls x %.1f us + 60 minute closes x %.2f ms = %.3f s per hour; ratio hidden/floor %s\n", pu, cm, f, (f > 0 ? sprintf("%.1f", h / f) : "-")
    printf "waiting for a lost sensor, hidden: %.2f s per hour, ratio waiting/hidden %s; asked again at most %s s after its return\n", w, (h > 0 ? sprintf("%.2f", w / h) : "-"), found
    printf "headless: %.2f s per hour, ratio headless/hidden %s\n", hl, (h > 0 ? sprintf("%.2f", hl / h) : "-")
    printf "resident memory at the end of a round: hidden %d kB, headless %d kB, ratio headless/hidden %.2f\n", rh, rl, (rh > 0 ? rl / rh : 0)
    printf "hidden with %d other sensors: %.2f s per hour\n", others, sv
    printf "several sensors: processor time per hour hidden, %d sensors vs 1: %s (goal <= 2x)\n", others + 1, (h > 0 && sv > 0 ? sprintf("%.2fx", sv / h) : "-")
    print "goal: hidden <= 0.2 x shown, and close to the floor; waiting <= hidden, the sensor asked again within 2 s of its return; headless <= hidden in processor time and memory"
}'
