# Shared steps of the end-to-end scripts: the real program under the test command's X server,
# driven by real pointer events at the widgets' positions in the 600 x 600 window.

# A desktop's session manager is no part of these tests: the program joins none but a test's own.
unset SESSION_MANAGER

# Positions in the window, measured on the home page and its menu.
START_XY="468 77"
STOP_XY="542 77"
LOGO_XY="24 24"
BACK_XY="24 24"
MENU_OPTIONS_XY="60 152"
MENU_EXIT_XY="60 200"

e2e_fail() {
    echo "FAIL: $*"
    [ -n "${APP_LOG:-}" ] && [ -f "$APP_LOG" ] && sed 's/^/  app: /' "$APP_LOG" | tail -20
    exit 1
}

# e2e_start_app DIR: starts DIR/thermowisp-desktop from another working folder; sets APP_PID,
# APP_LOG and WID (the window).
e2e_start_app() {
    APP_LOG="$1/app.log"
    (cd / && exec "$1/thermowisp-desktop" >"$APP_LOG" 2>&1) &
    APP_PID=$!
    WID="$(e2e_window "$APP_PID")" || e2e_fail "no window"
    sleep 1
}

e2e_click() {
    xdotool mousemove --window "$WID" $1 click 1
}

# Exit from the menu and check the exit code.
e2e_exit_app() {
    e2e_menu_click "$MENU_EXIT_XY"
    for _ in $(seq 40); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.25; done
    kill -0 "$APP_PID" 2>/dev/null && e2e_fail "Exit did not end the application within 10 s"
    local code=0
    wait "$APP_PID" || code=$?
    APP_PID=""
    [ "$code" -eq 0 ] || e2e_fail "exit code $code"
    e2e_check_log
}

# A clean log is part of the contract: no warning of the application's QML (binding loops,
# TypeError, ReferenceError, bindings on properties without a change signal).
e2e_check_log() {
    local warnings
    warnings="$(grep -E 'qrc:/qml/[^ ]*\.qml:[0-9]+|TypeError|ReferenceError|Binding loop|non-NOTIFYable' "$APP_LOG" || true)"
    [ -z "$warnings" ] || e2e_fail "QML warnings in the application's output: $warnings"
}

e2e_stop_app() {
    [ -n "${APP_PID:-}" ] && kill "$APP_PID" 2>/dev/null || true
    APP_PID=""
}

# ---- Background recording: an X server, window manager and session bus of the script's own, the
# simulated sensor, and the program started as a second copy would be. The scripts using these
# set WORK (a temporary folder) and BUILD_DIR, and call e2e_cleanup when they end.

# With "Keep recording when the window is closed" on, the menu holds "Close window" where "Exit"
# is otherwise, and "Exit" one entry lower.
MENU_CLOSE_WINDOW_XY="60 200"
MENU_EXIT_KEEP_XY="60 248"
E2E_NAME="Marrowfen Thermowisp"
E2E_PIDS=()

# Every process the helpers started, the program's copies included, then the folder.
e2e_cleanup() {
    e2e_stop_app
    local pid
    # The program first, while its X server and bus are still there.
    for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${E2E_PIDS[@]}"; do
        e2e_wait 5 e2e_gone "$pid" || kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}

# e2e_wait SECONDS COMMAND...: true once COMMAND succeeds, tried every 0.2 s.
e2e_wait() {
    local tries=$(($1 * 5))
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.2
    done
    "$@"
}

# An X server told its own free display number, and openbox on it; exports DISPLAY. Both start
# without a library preloaded for the program under test (the sanitized run), and on a machine
# busy with the other tests they may take a while.
e2e_start_x() {
    local attempt
    # -noreset: by default the server resets when its last client leaves (the check's own xprop),
    # refusing whoever connects meanwhile. Should openbox still not come up, a new server and a
    # new openbox.
    for attempt in 1 2 3; do
        e2e_start_x_once && return 0
    done
    e2e_fail "openbox did not start: $(cat "$WORK/openbox.log")"
}
e2e_start_x_once() {
    local try pid wm
    # A server that said its number but does not answer (it lost a race for that display with
    # another one starting at the same moment) is replaced.
    for try in 1 2 3; do
        exec 3>"$WORK/display"
        env -u LD_PRELOAD Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
        pid=$!
        exec 3>&-
        if e2e_wait 30 test -s "$WORK/display"; then
            export DISPLAY=":$(head -1 "$WORK/display")"
            unset XAUTHORITY
            if e2e_wait 10 e2e_x_answers && kill -0 "$pid" 2>/dev/null; then
                E2E_PIDS+=("$pid")
                break
            fi
        fi
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    e2e_x_answers || e2e_fail "no X server"
    env -u LD_PRELOAD openbox >"$WORK/openbox.log" 2>&1 &
    wm=$!
    E2E_PIDS+=("$wm")
    # The manager is up once it names itself on the root window.
    e2e_wait 30 e2e_wm_running && return 0
    kill "$wm" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    return 1
}
e2e_wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
e2e_x_answers() { xprop -root >/dev/null 2>&1; }

# A private session bus that starts nothing on demand; exports DBUS_SESSION_BUS_ADDRESS.
# Sockets and runtime files of the program go to a folder of the script's own too.
e2e_start_bus() {
    local address="$WORK/bus.address.$RANDOM"
    exec 3>"$address"
    dbus-daemon --config-file="$(dirname "${BASH_SOURCE[0]}")/../alerts/session.conf" --nofork \
        --print-address=3 >/dev/null 2>&1 &
    E2E_PIDS+=($!)
    BUS_PID=$!
    exec 3>&-
    e2e_wait 10 test -s "$address" || e2e_fail "no session bus"
    export DBUS_SESSION_BUS_ADDRESS="$(head -1 "$address")"
}
# No session bus at all: the address names nothing.
e2e_no_bus() {
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-such-bus"
}
e2e_private_runtime_dir() {
    mkdir -p -m 700 "$WORK/run"
    export XDG_RUNTIME_DIR="$WORK/run"
}

# e2e_bus_has NAME: the name has an owner on the session bus.
e2e_bus_has() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}

# e2e_instance_name DIR: the name one running copy of the program in DIR is known by.
e2e_instance_name() {
    printf 'com.marrowfen.ThermowispDesktop.i%s' \
        "$(printf '%s' "$(realpath "$1")" | sha256sum | cut -c1-16)"
}

# e2e_start_sim DIR [SIM_OPTIONS...]: the simulated sensor (every command it gets in DIR/sim.log)
# and the program's configuration in DIR pointing at it.
e2e_start_sim() {
    local port="$1/ttyACM-simulated"
    local dir="$1"
    shift
    "$BUILD_DIR/tools/thermowisp-sensor-sim" --model sarvo --link "$port" --verbose "$@" \
        >/dev/null 2>"$dir/sim.log" </dev/null &
    E2E_PIDS+=($!)
    e2e_wait 10 test -e "$port" || e2e_fail "simulated sensor did not start"
    printf '{\n    "lastExportPath": "",\n    "portDesc": "Simulated sensor",\n    "portName": "%s"\n}\n' \
        "$port" >"$dir/Thermowisp_Desktop.conf"
}
# e2e_start_broker [PASSWORD_FILE]: a mosquitto broker on a free loopback port of its own; sets
# BROKER_PORT. With a mosquitto_passwd file it admits only the users in it. Another test's
# broker may take a port between the look and the bind: then another port.
e2e_start_broker() {
    local try conf log pid
    for try in $(seq 10); do
        BROKER_PORT=$((20000 + RANDOM % 40000))
        conf="$WORK/mosquitto-$try.conf"
        log="$WORK/mosquitto-$try.log"
        if [ -n "${1:-}" ]; then
            printf 'listener %s 127.0.0.1\nallow_anonymous false\npassword_file %s\n' \
                "$BROKER_PORT" "$1" >"$conf"
        else
            printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$BROKER_PORT" >"$conf"
        fi
        [ "$(id -u)" -eq 0 ] && printf 'user root\n' >>"$conf"
        mosquitto -c "$conf" >"$log" 2>&1 &
        pid=$!
        e2e_wait 10 grep -q -e ' running' -e 'Error' "$log"
        if grep -q ' running' "$log" && kill -0 "$pid" 2>/dev/null; then
            E2E_PIDS+=("$pid")
            return 0
        fi
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    e2e_fail "no broker: $(cat "$log")"
}

# e2e_polls DIR: readings the sensor in DIR was asked for so far.
e2e_polls() { grep -c '^<- GJSON' "$1/sim.log" || true; }
e2e_polls_reach() { [ "$(e2e_polls "$1")" -ge "$2" ]; }
# e2e_wait_polls DIR MORE: until the sensor was asked MORE more times than now.
e2e_wait_polls() {
    local target=$(($(e2e_polls "$1") + $2))
    e2e_wait 40 e2e_polls_reach "$1" "$target" ||
        e2e_fail "the sensor was asked $(e2e_polls "$1") times, not $target"
}

# e2e_options DIR JSON: the options file in DIR.
e2e_options() { printf '%s\n' "$2" >"$1/Thermowisp_Desktop.options.json"; }
# e2e_option DIR JSON_PATH: a value of the options file, "" when it is not there; true and false
# as they are written.
e2e_option() {
    local file="$1/Thermowisp_Desktop.options.json"
    [ -f "$file" ] || return 0
    sqlite3 :memory: "SELECT CASE json_type(readfile('$file'), '$2')
        WHEN 'true' THEN 'true' WHEN 'false' THEN 'false'
        ELSE json_extract(readfile('$file'), '$2') END;"
}

# e2e_launch DIR [ARGS...]: the program in DIR, from another working folder, with SIGINT as a
# terminal would deliver it (a script's background jobs otherwise ignore it); sets APP_PID and
# APP_LOG without waiting for a window.
e2e_launch() {
    local dir="$1"
    shift
    APP_LOG="$dir/app.log"
    (cd / && exec env --default-signal=INT "$dir/thermowisp-desktop" "$@" >>"$APP_LOG" 2>&1) &
    APP_PID=$!
    E2E_PIDS=("$APP_PID" "${E2E_PIDS[@]}")
}
# e2e_window PID [XDOTOOL_OPTIONS...]: the program's window, mapped or not (or as the options
# ask), once it is there, within 30 s. xdotool gives up on an X error when a window goes away
# while it walks the tree, so it is asked again rather than trusted to wait.
# Without --all it takes a window that meets any one condition: another copy's, by its name.
e2e_window() {
    local pid="$1" wid
    shift
    for _ in $(seq 150); do
        wid="$(xdotool search --all "$@" --pid "$pid" --name "$E2E_NAME" 2>/dev/null | head -1 || true)"
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        sleep 0.2
    done
    return 1
}
# e2e_start_shown DIR [ARGS...]: e2e_launch, then WID once the window is mapped.
e2e_start_shown() {
    e2e_launch "$@"
    WID="$(e2e_window "$APP_PID" --onlyvisible)" || e2e_fail "no window"
    sleep 1
}

# "IsViewable", "IsUnMapped" or "IsUnviewable".
e2e_map_state() { xwininfo -id "$1" 2>/dev/null | awk -F': *' '/Map State/ { print $2 }'; }
e2e_is_mapped() { [ "$(e2e_map_state "$1")" = IsViewable ]; }
e2e_is_unmapped() { [ "$(e2e_map_state "$1")" = IsUnMapped ]; }
e2e_wait_mapped() { e2e_wait 15 e2e_is_mapped "$1" || e2e_fail "$2: window $(e2e_map_state "$1")"; }
e2e_wait_unmapped() { e2e_wait 15 e2e_is_unmapped "$1" || e2e_fail "$2: window $(e2e_map_state "$1")"; }
# The window is the focused one, as the window manager says.
e2e_is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(($1))" ]; }
# The window is above every other managed window.
e2e_is_on_top() {
    local top
    top="$(xprop -root _NET_CLIENT_LIST_STACKING | awk '{ print $NF }')"
    [ "$((top))" = "$(($1))" ]
}
# Windows of the program that are mapped, whichever copy shows them.
e2e_shown_windows() { { xdotool search --onlyvisible --name "$E2E_NAME" 2>/dev/null || true; } | wc -l; }

# The window manager's close, as the title bar's close button or a panel asks for it.
e2e_wm_close() { wmctrl -i -c "$1"; }

e2e_alive() { kill -0 "$1" 2>/dev/null; }
e2e_gone() { ! kill -0 "$1" 2>/dev/null; }
# e2e_wait_exit PID SECONDS WHAT: the process ends within SECONDS with exit code 0.
e2e_wait_exit() {
    e2e_wait "$2" e2e_gone "$1" || e2e_fail "$3: still running after $2 s"
    local code=0
    wait "$1" || code=$?
    [ "$code" -eq 0 ] || e2e_fail "$3: exit code $code"
}
# e2e_second_start DIR [ARGS...]: another start of the program in DIR while one runs there;
# sets SECOND_CODE (124: it did not end within 20 s) and SECOND_LOG.
e2e_second_start() {
    local dir="$1"
    shift
    SECOND_LOG="$dir/second.log"
    SECOND_CODE=0
    (cd /tmp && exec timeout 20 "$dir/thermowisp-desktop" "$@" >>"$SECOND_LOG" 2>&1) ||
        SECOND_CODE=$?
}

# e2e_menu_click XY: a menu entry, from the logo's drawer once it is fully open. A click that
# reaches a program still busy with its first frames can be lost, so the logo is clicked again
# while the drawer stays closed.
e2e_menu_click() {
    local attempt
    for attempt in 1 2 3; do
        e2e_click "$LOGO_XY"
        e2e_wait 5 e2e_menu_open && break
        [ "$attempt" -lt 3 ] || e2e_fail "the menu did not open after three clicks on the logo"
    done
    e2e_click "$1"
}
# The drawer is white to its right edge, where the home page shows the chart's dark frame. Read
# from the screen, as the pointer finds it, not from the window's own content.
e2e_menu_open() {
    local x y
    read -r x y < <(xdotool getwindowgeometry --shell "$WID" 2>/dev/null |
        awk -F= '/^X=/ { x = $2 } /^Y=/ { y = $2 } END { print x, y }')
    [ -n "$y" ] && import -window root -crop "1x1+$((x + 115))+$((y + 560))" +repage txt:- 2>/dev/null |
        grep -q '#FFFFFF'
}

# e2e_lock_db DB: another program (the sqlite3 shell) holds DB in an exclusive transaction until
# e2e_unlock_db; sets LOCK_PID.
e2e_lock_db() {
    LOCK_DB="$1"
    mkfifo "$WORK/lock.fifo"
    sqlite3 "$LOCK_DB" <"$WORK/lock.fifo" >"$WORK/lock.out" 2>&1 &
    LOCK_PID=$!
    E2E_PIDS+=("$LOCK_PID")
    exec 4>"$WORK/lock.fifo"
    echo "BEGIN EXCLUSIVE;" >&4
    e2e_wait 10 e2e_db_locked ||
        e2e_fail "the sqlite3 shell did not lock the database: $(cat "$WORK/lock.out")"
}
e2e_db_locked() { ! sqlite3 -cmd ".timeout 100" "$LOCK_DB" "BEGIN IMMEDIATE; ROLLBACK;" >/dev/null 2>&1; }
e2e_unlock_db() {
    echo "ROLLBACK;" >&4
    exec 4>&-
    wait "$LOCK_PID" || e2e_fail "the sqlite3 shell: $(cat "$WORK/lock.out")"
    rm -f "$WORK/lock.fifo"
}

# e2e_sql DB SQL: the sqlite3 shell on DB, waiting out a commit in progress.
e2e_sql() { sqlite3 -cmd ".timeout 5000" "$@"; }
# e2e_rows DIR [WHERE]: rows of the temperature table in DIR's database.
e2e_rows() {
    e2e_sql "$1/statistic.sqlite3" "SELECT count(*) FROM temperature_1min ${2:-};" 2>/dev/null ||
        echo 0
}
