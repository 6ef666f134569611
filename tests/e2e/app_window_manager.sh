#!/usr/bin/env bash
# The real program under a real window manager (openbox) on an X server of this script's own, so
# that the manager touches no other test's windows: a double-click on the title bar maximises the
# window to the screen's free area and restores it, the bottom-right corner enlarges it, the
# title bar still moves it, and it never gets smaller than 600 x 600.
# Usage: app_window_manager.sh BUILD_DIR
set -euo pipefail
BUILD_DIR="$1"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
WORK="$(mktemp -d)"
trap e2e_cleanup EXIT
cp "$BUILD_DIR/thermowisp-desktop" "$WORK/"
e2e_start_x

geometry() { # x y width height of the window
    xdotool getwindowgeometry --shell "$WID" | awk -F= '
        /^X=/ { x = $2 } /^Y=/ { y = $2 } /^WIDTH=/ { w = $2 } /^HEIGHT=/ { h = $2 }
        END { print x, y, w, h }'
}
# wait_geometry PATTERN WHAT: until the geometry matches the extended regular expression.
wait_geometry() {
    for _ in $(seq 40); do
        geometry | grep -Eq "^$1\$" && return 0
        sleep 0.1
    done
    e2e_fail "$2: geometry $(geometry), expected $1"
}
# drag FROM_X FROM_Y DX DY, window-relative start, in small steps as a hand does.
drag() {
    xdotool mousemove --window "$WID" "$1" "$2" mousedown 1
    for step in 1 2 3 4; do
        sleep 0.05
        xdotool mousemove --window "$WID" $(($1 + $3 * step / 4)) $(($2 + $4 * step / 4))
    done
    sleep 0.1
    xdotool mouseup 1
    sleep 0.5
}
TITLE_XY="300 24"
CORNER_XY="597 597"

e2e_start_app "$WORK"
read -r X0 Y0 W0 H0 < <(geometry)
[ "$W0 $H0" = "600 600" ] || e2e_fail "first size $W0 x $H0"

# Maximised to the whole screen (openbox keeps no room for panels here), then back.
xdotool mousemove --window "$WID" $TITLE_XY click --repeat 2 --delay 80 1
wait_geometry "0 0 1280 1024" "maximised"
xdotool mousemove --window "$WID" $TITLE_XY click --repeat 2 --delay 80 1
wait_geometry "$X0 $Y0 600 600" "restored"

# The corner enlarges the window; the title bar moves it without changing its size.
drag $CORNER_XY 200 120
wait_geometry "$X0 $Y0 (79[0-9]|80[0-9]) (71[0-9]|72[0-9])" "enlarged from the corner"
read -r X1 Y1 W1 H1 < <(geometry)
drag $TITLE_XY -100 -60
sleep 0.5
read -r X2 Y2 W2 H2 < <(geometry)
[ $((X1 - X2)) -ge 90 ] && [ $((Y1 - Y2)) -ge 50 ] && [ "$W2 $H2" = "$W1 $H1" ] ||
    e2e_fail "moved: $X1,$Y1 $W1 x $H1 -> $X2,$Y2 $W2 x $H2"
# Never below the minimum.
drag "$((W1 - 3))" "$((H1 - 3))" -500 -500
wait_geometry "$X2 $Y2 600 600" "shrunk to the minimum"

e2e_exit_app
echo "1 passed, 0 failed"
