#!/usr/bin/env bash
# The real program's status icon while "keep recording when the window is closed" is on, on a
# private session bus, an X server and a window manager of this script's own:
#  - with a panel's watcher on the bus (fake_watcher) the program registers an item; the item's
#    Activate shows and hides the window, its tooltip carries the latest reading with its unit,
#    and no notification is needed when the window is hidden; hidden and unchanged, the icon is
#    not announced again, and the tooltip only when its text changes;
#  - with the option off no item registers;
#  - with neither a watcher nor a tray, the first hide of a run sends one desktop notification
#    that the program goes on recording, a later hide none.
# Usage: app_status_icon.sh BUILD_DIR
set -euo pipefail
BUILD_DIR="$1"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
WORK="$(mktemp -d)"
trap e2e_cleanup EXIT
e2e_start_x
e2e_private_runtime_dir
APP="$WORK/app"
mkdir "$APP"
cp "$BUILD_DIR/thermowisp-desktop" "$APP/"
# Readings that do not change, so that the tooltip's text changes only with the minute.
printf '0 21.5 45.25 101325\n' >"$WORK/course"
e2e_start_sim "$APP" --course "$WORK/course"
passed=0

# start_fake PROGRAM RECORD: a stand-in service on the current bus, once it answers.
start_fake() {
    local out="$2.out"
    "$BUILD_DIR/tests/$1" "$2" >"$out" 2>&1 &
    E2E_PIDS+=($!)
    e2e_wait 15 grep -q ready "$out" || e2e_fail "$1 did not start: $(cat "$out")"
}
notifies() { grep -c '"method":"Notify"' "$1" || true; }
notifies_reach() { [ "$(notifies "$1")" -ge "$2" ]; }
item_registered() { grep -q '^registered ' "$WATCHER"; }
item_call() {
    dbus-send --session --print-reply --dest="$ITEM" "$ITEM_PATH" "$@"
}
tooltip() {
    item_call org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem \
        string:ToolTip 2>&1
}
tooltip_has_reading() { tooltip | grep -q '°C'; }
activate() {
    item_call org.kde.StatusNotifierItem.Activate int32:0 int32:0 >/dev/null ||
        e2e_fail "Activate: $(item_call org.kde.StatusNotifierItem.Activate int32:0 int32:0 2>&1)"
}

# A panel is there: the item, its tooltip and Activate.
e2e_start_bus
NOTIFY="$WORK/notify-1.jsonl"
WATCHER="$WORK/watcher.log"
start_fake fake_notifyd "$NOTIFY"
start_fake fake_watcher "$WATCHER"
e2e_options "$APP" '{"keepRecordingWhenClosed": true, "startRecordingOnLaunch": true}'
e2e_start_shown "$APP"
e2e_wait 20 item_registered || e2e_fail "no status icon registered with the watcher"
read -r _ ITEM ITEM_PATH < <(grep '^registered ' "$WATCHER" | head -1)
e2e_bus_has "$ITEM" || e2e_fail "the registered item $ITEM is not on the bus"
e2e_wait_polls "$APP" 2
e2e_wait 20 tooltip_has_reading || e2e_fail "the tooltip has no temperature: $(tooltip)"
passed=$((passed + 1))

e2e_wm_close "$WID"
e2e_wait_unmapped "$WID" "closed with a status icon"
activate
e2e_wait_mapped "$WID" "Activate on the hidden window"
activate
e2e_wait_unmapped "$WID" "Activate on the shown window"
activate
e2e_wait_mapped "$WID" "Activate again"
e2e_alive "$APP_PID" || e2e_fail "the program ended"
[ "$(notifies "$NOTIFY")" -eq 0 ] ||
    e2e_fail "notified although a status icon is shown: $(cat "$NOTIFY")"
passed=$((passed + 1))

# Hidden and unchanged: the icon is not drawn and announced again, and the tooltip is set anew
# only when its text changes (here at most once, when the minute of the last reading turns).
e2e_wm_close "$WID"
e2e_wait_unmapped "$WID" "closed with a status icon"
dbus-monitor --session "type='signal',interface='org.kde.StatusNotifierItem'" \
    >"$WORK/item-signals.log" 2>&1 &
E2E_PIDS+=($!)
sleep 1
e2e_wait_polls "$APP" 4
icons="$(grep -c 'member=NewIcon' "$WORK/item-signals.log" || true)"
tips="$(grep -c 'member=NewToolTip' "$WORK/item-signals.log" || true)"
[ "$icons" -eq 0 ] || e2e_fail "the icon was announced $icons times while nothing changed"
[ "$tips" -le 1 ] || e2e_fail "the tooltip was announced $tips times while only polls came"
tooltip | grep -q 'Last reading Temperature: 21.50 °C' || e2e_fail "the tooltip says: $(tooltip)"
tooltip | grep -qi 'nan' && e2e_fail "the tooltip shows NaN: $(tooltip)"
kill -TERM "$APP_PID"
e2e_wait_exit "$APP_PID" 20 "SIGTERM with a status icon"
unregistered() { grep -q "^unregistered $ITEM" "$WATCHER"; }
e2e_wait 10 unregistered || e2e_fail "the item stayed on the bus after exit"
e2e_check_log
passed=$((passed + 1))

# The option off: no status icon.
e2e_options "$APP" '{"keepRecordingWhenClosed": false}'
registrations="$(grep -c '^registered ' "$WATCHER")"
e2e_start_shown "$APP"
sleep 8
[ "$(grep -c '^registered ' "$WATCHER")" -eq "$registrations" ] ||
    e2e_fail "a status icon registered with the option off: $(cat "$WATCHER")"
e2e_exit_app
passed=$((passed + 1))

# No watcher and no tray: one notification at the first hide of the run, none at the second.
e2e_start_bus
NOTIFY="$WORK/notify-2.jsonl"
start_fake fake_notifyd "$NOTIFY"
e2e_options "$APP" '{"keepRecordingWhenClosed": true, "startRecordingOnLaunch": true}'
e2e_start_shown "$APP"
e2e_wait_polls "$APP" 1
[ "$(notifies "$NOTIFY")" -eq 0 ] || e2e_fail "notified before any hide: $(cat "$NOTIFY")"
e2e_wm_close "$WID"
e2e_wait_unmapped "$WID" "first close without a status icon"
e2e_wait 15 notifies_reach "$NOTIFY" 1 || e2e_fail "no notification at the first hide"
grep '"method":"Notify"' "$NOTIFY" | grep -qi 'record' ||
    e2e_fail "the notification does not say that recording goes on: $(cat "$NOTIFY")"
e2e_second_start "$APP"
[ "$SECOND_CODE" -eq 0 ] || e2e_fail "second start: exit code $SECOND_CODE"
e2e_wait_mapped "$WID" "shown by a second start"
e2e_wm_close "$WID"
e2e_wait_unmapped "$WID" "second close without a status icon"
sleep 4
[ "$(notifies "$NOTIFY")" -eq 1 ] || e2e_fail "notifications after two hides: $(cat "$NOTIFY")"
e2e_alive "$APP_PID" || e2e_fail "the program ended"
kill -TERM "$APP_PID"
e2e_wait_exit "$APP_PID" 20 "SIGTERM without a status icon"
e2e_check_log
passed=$((passed + 1))

echo "$passed passed, 0 failed"
