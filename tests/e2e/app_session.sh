#!/usr/bin/env bash
# The real program as a client of a real X session manager (xsm, on an X server, window manager
# and bus of this script's own), recording from a simulated sensor, with "Keep recording when the
# window is closed" off and then on:
#  - a checkpoint from xsm's window, with its dialog's choices as they come (save type both, any
#    interaction, as a desktop's "save the session" asks), and one by xsm's SIGUSR1 (no
#    interaction) leave it recording: the sensor is still asked, the window stays mapped, and
#    the saved session names the program, with no failed save reported;
#  - a shutdown with checkpoint (the logout) ends it as Exit does, exit code 0 and the moved
#    window's place kept, and completes: xsm exits with exit code 0.
# Usage: app_session.sh BUILD_DIR
set -euo pipefail
BUILD_DIR="$1"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
WORK="$(mktemp -d)"
trap e2e_cleanup EXIT
# Only the session manager of this script, whatever session runs the tests.
unset SESSION_MANAGER
e2e_start_x
e2e_start_bus
e2e_private_runtime_dir
APP="$WORK/app"
mkdir "$APP"
cp "$BUILD_DIR/thermowisp-desktop" "$APP/"
e2e_start_sim "$APP"
passed=0

# Positions in xsm's windows, measured: the main window's buttons, the entry of the Shutdown
# button's menu, and the name field and first button of the checkpoint and shutdown dialogs.
XSM_CHECKPOINT_XY="44 47"
XSM_SHUTDOWN_XY="140 47"
XSM_WITH_CHECKPOINT_XY="134 76"
SAVE_NAME_XY="170 16"
SAVE_OK_XY="40 135"
SESSION_NAME="e2e"

# xsm_window NAME [SECONDS]: a mapped window whose name matches NAME (xsm's windows carry no
# process id), within SECONDS (15).
xsm_window() {
    local wid
    for _ in $(seq $((${2:-15} * 5))); do
        wid="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)"
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        sleep 0.2
    done
    return 1
}
xsm_shows() { [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null || true)" ]; }
save_failure_shown() { xsm_shows '^Save Failure$'; }
# xsm_front WID: the window above the program's, where the pointer's clicks go.
xsm_front() {
    timeout 5 xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowraise "$1"
    e2e_wait 5 e2e_is_on_top "$1" || e2e_fail "xsm's window $1 did not come to the front"
}

# xsm_start PART: a session manager with a home, saved sessions and ICE authority of its own. Its
# default start-up client writes down the address it was given, which the program then gets
# too; sets XSM_PID, XSM_LOG, XSM_WID and exports SESSION_MANAGER and ICEAUTHORITY.
xsm_start() {
    SM_DIR="$WORK/sm-$1"
    mkdir -p "$SM_DIR/home" "$SM_DIR/save"
    export ICEAUTHORITY="$SM_DIR/home/.ICEauthority"
    printf '%s\n' "sh -c 'echo \"\$SESSION_MANAGER\" >$SM_DIR/address'" >"$SM_DIR/home/.xsmstartup"
    XSM_LOG="$SM_DIR/xsm.log"
    # Its account of the protocol, line by line rather than when its buffer fills; like the X
    # server, without a library preloaded for the program under test.
    env -u LD_PRELOAD HOME="$SM_DIR/home" SM_SAVE_DIR="$SM_DIR/save" stdbuf -oL xsm -verbose \
        >"$XSM_LOG" 2>&1 </dev/null &
    XSM_PID=$!
    E2E_PIDS+=("$XSM_PID")
    e2e_wait 20 test -s "$SM_DIR/address" ||
        e2e_fail "xsm started no client: $(tail -5 "$XSM_LOG")"
    SESSION_MANAGER="$(cat "$SM_DIR/address")"
    export SESSION_MANAGER
    XSM_WID="$(xsm_window '^xsm: ')" || e2e_fail "no window of xsm"
}

# The program's client id, as xsm gave it, on its client leader window.
client_id() {
    local leader
    leader="$(xprop -id "$WID" WM_CLIENT_LEADER 2>/dev/null | awk '/window id/ { print $NF }')"
    [ -n "$leader" ] || return 1
    xprop -id "$leader" SM_CLIENT_ID 2>/dev/null | sed -n 's/^SM_CLIENT_ID(STRING) = "\(.*\)"$/\1/p'
}
# The program registered with xsm and answered the save a new client is asked for.
in_session() {
    CLIENT_ID="$(client_id)" && [ -n "$CLIENT_ID" ] &&
        grep -qF "Client Id = $CLIENT_ID, received SAVE YOURSELF DONE" "$XSM_LOG"
}

# Saves of the whole session xsm finished; one that a client reported as failed ends in xsm's
# "Save Failure" window instead.
xsm_saves() { grep -c '^All clients issued SAVE YOURSELF DONE' "$XSM_LOG" || true; }
xsm_saved() { [ "$(xsm_saves)" -ge "$1" ] || save_failure_shown; }
# wait_saved COUNT WHAT: the session's save COUNT finished, and not as a failure.
wait_saved() {
    e2e_wait 20 xsm_saved "$1" || e2e_fail "$2 did not finish: $(tail -5 "$XSM_LOG")"
    save_failure_shown && e2e_fail "$2: xsm reports a failed save of the program"
    return 0
}

# check_recording WHAT: the program lives on, its window mapped, the sensor still asked, and the
# session as last saved names it; no failed save is reported.
check_recording() {
    sleep 1
    e2e_alive "$APP_PID" || e2e_fail "$1 ended the program"
    save_failure_shown && e2e_fail "$1: xsm reports a failed save of the program"
    e2e_is_mapped "$WID" || e2e_fail "$1: window $(e2e_map_state "$WID")"
    e2e_wait_polls "$APP" 2
    e2e_alive "$APP_PID" || e2e_fail "the program ended after $1"
    e2e_is_mapped "$WID" || e2e_fail "after $1: window $(e2e_map_state "$WID")"
    local saved="$SM_DIR/save/.XSM-$SESSION_NAME"
    grep -qF "$CLIENT_ID" "$saved" && grep -qF "$APP/thermowisp-desktop" "$saved" ||
        e2e_fail "$1: the saved session does not name the program: $(cat "$saved")"
}

# checkpoint_from_window WHAT: a checkpoint from xsm's window; the first of a session names it.
checkpoint_from_window() {
    local before popup
    before="$(xsm_saves)"
    xsm_front "$XSM_WID"
    xdotool mousemove --window "$XSM_WID" $XSM_CHECKPOINT_XY click 1
    popup="$(xsm_window '^Checkpoint$')" || e2e_fail "xsm's checkpoint dialog did not open"
    xsm_front "$popup"
    xdotool mousemove --window "$popup" $SAVE_NAME_XY click 1
    xdotool type --delay 30 "$SESSION_NAME"
    xdotool mousemove --window "$popup" $SAVE_OK_XY click 1
    wait_saved $((before + 1)) "$1"
    [ "$(xdotool getwindowname "$XSM_WID")" = "xsm: $SESSION_NAME" ] ||
        e2e_fail "the checkpoint did not name the session: $(xdotool getwindowname "$XSM_WID")"
}
# checkpoint_by_signal WHAT: as a remote checkpoint, no interaction and the local save type.
checkpoint_by_signal() {
    local before
    before="$(xsm_saves)"
    kill -USR1 "$XSM_PID"
    wait_saved $((before + 1)) "$1"
}

# xsm's Shutdown, "With Checkpoint" from its button's menu, and the dialog's Shutdown. A press
# that did not open the menu (the pointer arrived late) is tried again.
logout() {
    local popup=""
    xsm_front "$XSM_WID"
    for _ in 1 2 3; do
        xdotool mousemove --window "$XSM_WID" $XSM_SHUTDOWN_XY mousedown 1
        sleep 0.5
        xdotool mousemove --window "$XSM_WID" $XSM_WITH_CHECKPOINT_XY
        sleep 0.3
        xdotool mouseup 1
        popup="$(xsm_window '^Shutdown$' 3)" && break
    done
    [ -n "$popup" ] || e2e_fail "xsm's shutdown dialog did not open"
    xsm_front "$popup"
    xdotool mousemove --window "$popup" $SAVE_OK_XY click 1
}

geometry() { # x y of the window
    xdotool getwindowgeometry --shell "$WID" | awk -F= '/^X=/ { x = $2 } /^Y=/ { y = $2 }
        END { print x, y }'
}
geometry_is() { [ "$(geometry)" = "$1" ]; }

# session_part KEEP: the program in a session of its own, with the option as KEEP says.
session_part() {
    local keep="$1" what="with keep recording $2"
    xsm_start "$2"
    e2e_options "$APP" "{\"keepRecordingWhenClosed\": $keep, \"startRecordingOnLaunch\": true}"
    e2e_start_shown "$APP"
    e2e_wait 20 in_session || e2e_fail "$what: the program did not join xsm's session"
    e2e_wait_polls "$APP" 1

    checkpoint_from_window "the checkpoint from xsm's window, $what"
    check_recording "the checkpoint from xsm's window, $what"
    checkpoint_by_signal "the checkpoint by xsm's SIGUSR1, $what"
    check_recording "the checkpoint by xsm's SIGUSR1, $what"
    passed=$((passed + 1))

    # Moved, so that Exit's way out writes the place.
    xdotool windowmove "$WID" 210 160
    e2e_wait 10 geometry_is "210 160" || e2e_fail "$what: the window is at $(geometry)"
    logout
    ended() { e2e_gone "$APP_PID" || save_failure_shown; }
    e2e_wait 20 ended || true
    save_failure_shown && e2e_fail "the logout, $what: xsm reports a failed save of the program"
    e2e_wait_exit "$APP_PID" 20 "the logout, $what"
    grep -qF "Client Id = $CLIENT_ID, sent DIE" "$XSM_LOG" ||
        e2e_fail "the logout, $what: xsm never told the program to end: $(tail -5 "$XSM_LOG")"
    [ "$(e2e_option "$APP" '$.window.x') $(e2e_option "$APP" '$.window.y')" = "210 160" ] ||
        e2e_fail "the logout, $what, did not keep the place: $(cat "$APP/Thermowisp_Desktop.options.json")"
    e2e_wait 20 e2e_gone "$XSM_PID" ||
        e2e_fail "the logout, $what: xsm's shutdown did not complete: $(tail -5 "$XSM_LOG")"
    local code=0
    wait "$XSM_PID" || code=$?
    [ "$code" -eq 0 ] || e2e_fail "the logout, $what: xsm's exit code $code"
    e2e_check_log
    passed=$((passed + 1))
}

session_part false off
session_part true on

echo "$passed passed, 0 failed"
