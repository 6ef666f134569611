#!/usr/bin/env bash
# The real program keeps its window's place and size in the options file ("window": x, y, width,
# height, maximised) and restores them at the next start, under a real window manager on an X
# server of this script's own (1280 x 1024, no panels):
#  - a window that was never moved or resized writes no "window";
#  - a moved and resized window comes back there after Exit and a restart;
#  - a maximised one comes back maximised, and is restored to its place before;
#  - a place outside the screen or a size larger than it is brought inside the screen;
#  - hiding the window (keep recording when closed) writes the place too.
# Usage: app_window_geometry.sh BUILD_DIR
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
TITLE_XY="300 24"
passed=0

geometry() { # x y width height of the window
    xdotool getwindowgeometry --shell "$WID" | awk -F= '
        /^X=/ { x = $2 } /^Y=/ { y = $2 } /^WIDTH=/ { w = $2 } /^HEIGHT=/ { h = $2 }
        END { print x, y, w, h }'
}
geometry_is() { geometry | grep -Eq "^$1\$"; }
wait_geometry() { e2e_wait 10 geometry_is "$1" || e2e_fail "$2: geometry $(geometry), expected $1"; }
kept() { # the kept geometry as "x y width height maximised"
    local key
    for key in x y width height maximised; do printf '%s ' "$(e2e_option "$APP" "\$.window.$key")"; done
}
kept_is() { [ "$(kept)" = "$1 " ]; }
# The window lies on the screen, no smaller than the program's minimum.
on_screen() {
    local x y w h
    read -r x y w h < <(geometry)
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 1024 ] &&
        [ "$w" -ge 600 ] && [ "$h" -ge 600 ] || e2e_fail "$1: geometry $x $y $w $h"
}

# Never moved: nothing kept.
e2e_start_shown "$APP"
e2e_exit_app
[ -z "$(e2e_option "$APP" '$.window')" ] ||
    e2e_fail "an unmoved window was kept: $(cat "$APP/Thermowisp_Desktop.options.json")"
passed=$((passed + 1))

# Moved and resized, then Exit: the same place and size at the next start.
e2e_start_shown "$APP"
xdotool windowsize "$WID" 700 650
xdotool windowmove "$WID" 200 150
wait_geometry "200 150 700 650" "moved and resized"
e2e_exit_app
kept_is "200 150 700 650 false" || e2e_fail "kept: $(kept)"
e2e_start_shown "$APP"
wait_geometry "200 150 700 650" "restored at the next start"
passed=$((passed + 1))

# Maximised at Exit: maximised at the next start, and restored to where it was.
xdotool mousemove --window "$WID" $TITLE_XY click --repeat 2 --delay 80 1
wait_geometry "0 0 1280 1024" "maximised"
e2e_exit_app
[ "$(e2e_option "$APP" '$.window.maximised')" = true ] ||
    e2e_fail "not kept as maximised: $(cat "$APP/Thermowisp_Desktop.options.json")"
e2e_start_shown "$APP"
wait_geometry "0 0 1280 1024" "maximised at the next start"
xdotool mousemove --window "$WID" $TITLE_XY click --repeat 2 --delay 80 1
wait_geometry "200 150 700 650" "restored from maximised"
e2e_exit_app
kept_is "200 150 700 650 false" || e2e_fail "kept after restoring: $(kept)"
passed=$((passed + 1))

# Kept places the screen cannot show (another monitor's, a hand's edit).
e2e_options "$APP" '{"window": {"x": 5000, "y": -400, "width": 700, "height": 650, "maximised": false}}'
e2e_start_shown "$APP"
on_screen "a place outside the screen"
e2e_exit_app
e2e_options "$APP" '{"window": {"x": 100, "y": 100, "width": 3000, "height": 2500, "maximised": false}}'
e2e_start_shown "$APP"
on_screen "a size larger than the screen"
e2e_exit_app
passed=$((passed + 1))

# Hidden by a close with "keep recording" on: kept while the program goes on.
e2e_options "$APP" '{"keepRecordingWhenClosed": true}'
e2e_start_shown "$APP"
xdotool windowmove "$WID" 300 200
wait_geometry "300 200 600 600" "moved"
e2e_wm_close "$WID"
e2e_wait_unmapped "$WID" "closed with the option on"
e2e_wait 10 kept_is "300 200 600 600 false" || e2e_fail "kept at the hide: $(kept)"
e2e_alive "$APP_PID" || e2e_fail "the program ended at the close"
kill -TERM "$APP_PID"
e2e_wait_exit "$APP_PID" 20 "SIGTERM while hidden"
[ "$(e2e_option "$APP" '$.keepRecordingWhenClosed')" = true ] ||
    e2e_fail "the option was lost: $(cat "$APP/Thermowisp_Desktop.options.json")"
e2e_check_log
passed=$((passed + 1))

echo "$passed passed, 0 failed"
