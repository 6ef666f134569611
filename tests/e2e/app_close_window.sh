#!/usr/bin/env bash
# Closing the window of the real program, recording from a simulated sensor, under a real window
# manager on an X server of this script's own:
#  - with "keep recording when the window is closed" on, the window manager's close only hides
#    the window: the sensor is still asked, and a minute ends up in the database while nothing
#    is shown (a real minute passes here);
#  - the menu's "Close window" does the same, and "Exit" one entry lower ends the program;
#  - Ctrl+W closes the window as the window manager's close does, Ctrl+Q ends the program;
#  - with the option off, the same close ends the program with exit code 0.
# Usage: app_close_window.sh BUILD_DIR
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
passed=0

# The window manager's close with the option on: hidden, still recording.
e2e_options "$APP" '{"keepRecordingWhenClosed": true, "startRecordingOnLaunch": true}'
e2e_start_shown "$APP"
e2e_wait_polls "$APP" 2
e2e_wm_close "$WID"
e2e_wait_unmapped "$WID" "closed with the option on"
hidden_at="$(date +%s)"
sleep 2
e2e_alive "$APP_PID" || e2e_fail "the program ended at the close"
e2e_is_unmapped "$WID" || e2e_fail "the window came back: $(e2e_map_state "$WID")"
[ "$(e2e_shown_windows)" -eq 0 ] || e2e_fail "a window of the program is shown"
e2e_wait_polls "$APP" 3
# The minute that was being averaged at the close ends within a minute and some polls.
minute_written() { [ "$(e2e_rows "$APP" "WHERE timestamp > $hidden_at")" -ge 1 ]; }
e2e_wait 90 minute_written || e2e_fail "no minute reached the database while the window was hidden"
e2e_is_unmapped "$WID" || e2e_fail "the window came back: $(e2e_map_state "$WID")"
e2e_alive "$APP_PID" || e2e_fail "the program ended while hidden"
kill -TERM "$APP_PID"
e2e_wait_exit "$APP_PID" 20 "SIGTERM while hidden"
e2e_check_log
passed=$((passed + 1))

# The menu: "Close window" hides, "Exit" below it ends the program.
e2e_options "$APP" '{"keepRecordingWhenClosed": true}'
e2e_start_shown "$APP"
e2e_menu_click "$MENU_CLOSE_WINDOW_XY"
e2e_wait_unmapped "$WID" "Close window from the menu"
sleep 2
e2e_alive "$APP_PID" || e2e_fail "Close window ended the program"
kill -TERM "$APP_PID"
e2e_wait_exit "$APP_PID" 20 "SIGTERM after Close window"
e2e_start_shown "$APP"
e2e_menu_click "$MENU_EXIT_KEEP_XY"
e2e_wait_exit "$APP_PID" 15 "Exit below Close window"
e2e_check_log
passed=$((passed + 1))

# The desktop's keys on the focused window: Ctrl+W closes it as the window manager's close does
# (hidden, recording on), Ctrl+Q ends the program as Exit does.
press() {
    xdotool windowactivate --sync "$WID" >/dev/null 2>&1 || true
    e2e_wait 10 e2e_is_active "$WID" || e2e_fail "the window did not take the focus for $1"
    xdotool key --clearmodifiers "$1"
}
e2e_options "$APP" '{"keepRecordingWhenClosed": true, "startRecordingOnLaunch": true}'
e2e_start_shown "$APP"
e2e_wait_polls "$APP" 1
press ctrl+w
e2e_wait_unmapped "$WID" "Ctrl+W with the option on"
e2e_alive "$APP_PID" || e2e_fail "Ctrl+W ended the program with the option on"
e2e_wait_polls "$APP" 1
kill -TERM "$APP_PID"
e2e_wait_exit "$APP_PID" 20 "SIGTERM after Ctrl+W"
e2e_start_shown "$APP"
press ctrl+q
e2e_wait_exit "$APP_PID" 15 "Ctrl+Q"
e2e_options "$APP" '{"keepRecordingWhenClosed": false}'
e2e_start_shown "$APP"
press ctrl+w
e2e_wait_exit "$APP_PID" 15 "Ctrl+W with the option off"
e2e_check_log
passed=$((passed + 1))

# The option off: the window manager's close ends the program, also while recording.
e2e_options "$APP" '{"keepRecordingWhenClosed": false, "startRecordingOnLaunch": true}'
e2e_start_shown "$APP"
e2e_wait_polls "$APP" 1
e2e_wm_close "$WID"
e2e_wait_exit "$APP_PID" 20 "closed with the option off"
e2e_check_log
# The close leaves the option as the file has it.
[ "$(e2e_option "$APP" '$.keepRecordingWhenClosed')" = false ] ||
    e2e_fail "the option changed: $(cat "$APP/Thermowisp_Desktop.options.json")"
passed=$((passed + 1))

echo "$passed passed, 0 failed"
