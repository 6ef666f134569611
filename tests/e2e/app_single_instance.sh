#!/usr/bin/env bash
# One running copy of the real program per program folder, under a real window manager on an X
# server of this script's own:
#  - a second start, from any working folder or through a link to the folder, ends with exit
#    code 0 and brings the first window to the front: shown when it was hidden, above the other
#    windows and focused; "--hidden" on a second start only ends and leaves a hidden window
#    hidden;
#  - a copy in another folder runs beside it;
#  - a copy killed with SIGKILL does not keep the next start from running, on the session bus
#    and without one (then a local socket in $XDG_RUNTIME_DIR is the meeting point);
#  - a copy with a session bus and one without, in either order, and two starts at the same
#    moment: the folder's lock lets one run, the other says so and ends with 0.
# Usage: app_single_instance.sh BUILD_DIR
set -euo pipefail
BUILD_DIR="$1"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
WORK="$(mktemp -d)"
trap e2e_cleanup EXIT
e2e_start_x
e2e_start_bus
e2e_private_runtime_dir
APP="$WORK/app"
OTHER="$WORK/other"
mkdir "$APP" "$OTHER"
cp "$BUILD_DIR/thermowisp-desktop" "$APP/"
cp "$BUILD_DIR/thermowisp-desktop" "$OTHER/"
e2e_options "$APP" '{"keepRecordingWhenClosed": true}'
NAME="$(e2e_instance_name "$APP")"
passed=0

# second_start_ends [ARGS...]: a second start ends at once with exit code 0, opening nothing.
second_start_ends() {
    local before
    before="$(e2e_shown_windows)"
    e2e_second_start "$APP" "$@"
    [ "$SECOND_CODE" -eq 0 ] || e2e_fail "second start $*: exit code $SECOND_CODE, output: $(cat "$SECOND_LOG")"
    e2e_alive "$APP_PID" || e2e_fail "the first copy ended at a second start"
    [ "$(e2e_shown_windows)" -le "$before" ] || [ "$before" -eq 0 ] ||
        e2e_fail "a second start opened a window"
}
# comes_to_front WHAT: the first window is shown, on top and focused.
comes_to_front() {
    e2e_wait_mapped "$WID" "$1"
    e2e_wait 10 e2e_is_active "$WID" ||
        e2e_fail "$1: the focused window is $(xdotool getactivewindow 2>/dev/null), not $WID"
    e2e_wait 10 e2e_is_on_top "$WID" ||
        e2e_fail "$1: not on top: $(xprop -root _NET_CLIENT_LIST_STACKING)"
    [ "$(e2e_shown_windows)" -eq 1 ] || e2e_fail "$1: $(e2e_shown_windows) windows shown"
}
# Another program's window in front, focused.
other_window_in_front() {
    xdotool windowactivate --sync "$OTHER_WID"
    xdotool windowraise "$OTHER_WID"
    e2e_wait 10 e2e_is_active "$OTHER_WID" || e2e_fail "the other window did not take the focus"
}

# The first copy owns its folder's name on the bus.
e2e_start_shown "$APP"
FIRST_PID="$APP_PID"
FIRST_WID="$WID"
e2e_wait 15 e2e_bus_has "$NAME" || e2e_fail "no $NAME on the session bus"
xmessage -geometry 700x700+0+0 "another program" >/dev/null 2>&1 &
E2E_PIDS+=($!)
OTHER_WID="$(timeout 20 xdotool search --sync --onlyvisible --class Xmessage | head -1)" ||
    e2e_fail "no other window"
passed=$((passed + 1))

# A second start while the window is shown behind another program's.
other_window_in_front
second_start_ends
comes_to_front "second start behind another window"
# The same through a link to the folder.
ln -s "$APP" "$WORK/link"
other_window_in_front
SECOND_LOG="$APP/second.log"
SECOND_CODE=0
(cd "$HOME" && exec timeout 20 "$WORK/link/thermowisp-desktop" >>"$SECOND_LOG" 2>&1) || SECOND_CODE=$?
[ "$SECOND_CODE" -eq 0 ] || e2e_fail "start through a link: exit code $SECOND_CODE"
comes_to_front "second start through a link"
passed=$((passed + 1))

# Hidden: "--hidden" leaves it hidden, a plain second start shows it.
e2e_wm_close "$WID"
e2e_wait_unmapped "$WID" "closed with the option on"
second_start_ends --hidden
sleep 2
e2e_is_unmapped "$WID" || e2e_fail "--hidden showed the first window: $(e2e_map_state "$WID")"
# --version and --help answer at once and never reach the running copy.
VERSION="$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../../CMakeLists.txt")"
out="$(cd / && timeout 5 "$APP/thermowisp-desktop" --version)" || e2e_fail "--version: exit code $?"
[ "$out" = "thermowisp-desktop $VERSION" ] || e2e_fail "--version printed: $out"
out="$(cd / && timeout 5 "$APP/thermowisp-desktop" --help)" || e2e_fail "--help: exit code $?"
printf '%s\n' "$out" | grep -q -- "--hidden" || e2e_fail "--help printed: $out"
sleep 1
e2e_is_unmapped "$WID" || e2e_fail "--help or --version showed the first window"
second_start_ends
comes_to_front "second start while hidden"
passed=$((passed + 1))

# Another folder, another copy: it runs beside the first with a window of its own.
e2e_start_shown "$OTHER"
OTHER_APP_PID="$APP_PID"
sleep 3
e2e_alive "$OTHER_APP_PID" || e2e_fail "the copy in another folder ended"
e2e_alive "$FIRST_PID" || e2e_fail "the first copy ended when another folder's copy started"
e2e_bus_has "$(e2e_instance_name "$OTHER")" || e2e_fail "no name for the other folder's copy"
e2e_exit_app
APP_PID="$FIRST_PID"
WID="$FIRST_WID"
passed=$((passed + 1))

# Killed: the next start runs at once, and is the one a further start finds.
kill -KILL "$FIRST_PID"
wait "$FIRST_PID" 2>/dev/null || true
e2e_start_shown "$APP"
sleep 3
e2e_alive "$APP_PID" || e2e_fail "the start after SIGKILL ended: $(cat "$APP_LOG" | tail -5)"
e2e_wait 15 e2e_bus_has "$NAME" || e2e_fail "no $NAME on the session bus after SIGKILL"
second_start_ends
e2e_menu_click "$MENU_EXIT_KEEP_XY"
e2e_wait_exit "$APP_PID" 15 "Exit after a second start"
passed=$((passed + 1))

# Without a session bus: the same through a local socket, which a killed copy leaves behind.
e2e_no_bus
e2e_start_shown "$APP"
FIRST_PID="$APP_PID"
socket_there() { [ -S "$XDG_RUNTIME_DIR/$NAME" ]; }
e2e_wait 15 socket_there || e2e_fail "no socket $NAME in $XDG_RUNTIME_DIR: $(ls -A "$XDG_RUNTIME_DIR")"
other_window_in_front
second_start_ends
comes_to_front "second start without a bus"
kill -KILL "$FIRST_PID"
wait "$FIRST_PID" 2>/dev/null || true
e2e_start_shown "$APP"
sleep 3
e2e_alive "$APP_PID" || e2e_fail "the start after SIGKILL without a bus ended"
e2e_wm_close "$WID"
e2e_wait_unmapped "$WID" "closed without a bus"
second_start_ends
comes_to_front "second start without a bus after SIGKILL"
e2e_menu_click "$MENU_EXIT_KEEP_XY"
e2e_wait_exit "$APP_PID" 15 "Exit without a bus"
e2e_check_log
passed=$((passed + 1))

# One with a session bus, one without, in either order: the folder's lock keeps the second out.
BUS_ADDRESS="$(cat "$WORK"/bus.address.* | head -1)"
ALREADY="Thermowisp Desktop already runs in $(realpath "$APP")."
for order in "bus first" "no bus first"; do
    if [ "$order" = "bus first" ]; then
        first_bus="$BUS_ADDRESS"; second_bus="unix:path=$WORK/no-such-bus"
    else
        first_bus="unix:path=$WORK/no-such-bus"; second_bus="$BUS_ADDRESS"
    fi
    DBUS_SESSION_BUS_ADDRESS="$first_bus" e2e_start_shown "$APP"
    : >"$APP/second.log"
    DBUS_SESSION_BUS_ADDRESS="$second_bus" e2e_second_start "$APP"
    [ "$SECOND_CODE" -eq 0 ] || e2e_fail "$order: second start exit code $SECOND_CODE: $(cat "$SECOND_LOG")"
    grep -qxF "$ALREADY" "$SECOND_LOG" || e2e_fail "$order: the second start said: $(cat "$SECOND_LOG")"
    e2e_alive "$APP_PID" || e2e_fail "$order: the first copy ended"
    [ "$(e2e_shown_windows)" -eq 1 ] || e2e_fail "$order: $(e2e_shown_windows) windows shown"
    kill -TERM "$APP_PID"
    e2e_wait_exit "$APP_PID" 20 "$order: SIGTERM"
done
passed=$((passed + 1))

# Two starts at the same moment without a bus, again and again: one runs, the other ends with 0.
e2e_no_bus
e2e_options "$APP" '{"keepRecordingWhenClosed": true, "startRecordingOnLaunch": true}'
both_gone() { ! e2e_alive "$A" && ! e2e_alive "$B"; }
for try in $(seq 16); do
    (cd / && exec "$APP/thermowisp-desktop" --hidden >"$WORK/a.log" 2>&1) &
    A=$!
    (cd / && exec "$APP/thermowisp-desktop" --hidden >"$WORK/b.log" 2>&1) &
    B=$!
    E2E_PIDS=("$A" "$B" "${E2E_PIDS[@]}")
    one_gone() { ! e2e_alive "$A" || ! e2e_alive "$B"; }
    e2e_wait 20 one_gone || e2e_fail "try $try: two copies run in one folder"
    sleep 1
    if e2e_alive "$A"; then running="$A"; ended="$B"; log="$WORK/b.log"; else running="$B"; ended="$A"; log="$WORK/a.log"; fi
    e2e_alive "$running" || e2e_fail "try $try: neither copy runs"
    code=0
    wait "$ended" || code=$?
    [ "$code" -eq 0 ] || e2e_fail "try $try: the second copy's exit code $code: $(cat "$log")"
    grep -qxF "$ALREADY" "$log" || e2e_fail "try $try: the second copy said: $(cat "$log")"
    kill -TERM "$running"
    e2e_wait_exit "$running" 20 "try $try: SIGTERM"
done
passed=$((passed + 1))

echo "$passed passed, 0 failed"
