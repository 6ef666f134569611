# Shared steps of the end-to-end scripts: the real program under the test command's X server,
# driven by real pointer events at the widgets' positions in the 600 x 600 window.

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
    WID="$(timeout 20 xdotool search --sync --pid "$APP_PID" --name 'Marrowfen Thermowisp' | head -1)" ||
        e2e_fail "no window"
    sleep 1
}

e2e_click() {
    xdotool mousemove --window "$WID" $1 click 1
}

# Exit from the menu and check the exit code.
e2e_exit_app() {
    e2e_click "$LOGO_XY"
    sleep 1
    e2e_click "$MENU_EXIT_XY"
    for _ in $(seq 40); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.25; done
    kill -0 "$APP_PID" 2>/dev/null && e2e_fail "Exit did not end the application"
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
