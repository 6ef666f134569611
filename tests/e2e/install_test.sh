#!/usr/bin/env bash
# The per-user install into a temporary home: what lands where, a valid menu entry, the
# installed program starting and keeping its files beside itself, reinstall and uninstall.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
SOURCE_DIR="$1"
BUILD_DIR="$2"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
export HOME="$(mktemp -d)"
trap 'e2e_stop_app; rm -rf "$HOME"' EXIT
APP_DIR="$HOME/.local/lib/thermowisp-desktop"
DESKTOP="$HOME/.local/share/applications/thermowisp-desktop.desktop"

SKIP_BUILD=1 BUILD_DIR="$BUILD_DIR" bash "$SOURCE_DIR/scripts/install.sh" >/dev/null
for f in "$APP_DIR/thermowisp-desktop" "$HOME/.local/bin/thermowisp-desktop" "$DESKTOP" \
         "$HOME/.local/share/icons/hicolor/128x128/apps/thermowisp-desktop.png"; do
    [ -e "$f" ] || e2e_fail "missing $f"
done
desktop-file-validate "$DESKTOP" || e2e_fail "desktop entry does not validate"
grep -qx "Exec=$APP_DIR/thermowisp-desktop" "$DESKTOP" || e2e_fail "Exec line"

e2e_start_app "$APP_DIR"
e2e_exit_app
[ -f "$APP_DIR/Thermowisp_Desktop.conf" ] || e2e_fail "no configuration beside the program"
[ -f "$APP_DIR/statistic.sqlite3" ] || e2e_fail "no database beside the program"

# Reinstall over it keeps the user's files.
printf '{\n    "lastExportPath": "",\n    "portDesc": "",\n    "portName": "/dev/ttyACM3"\n}\n' >"$APP_DIR/Thermowisp_Desktop.conf"
SKIP_BUILD=1 BUILD_DIR="$BUILD_DIR" bash "$SOURCE_DIR/scripts/install.sh" >/dev/null
grep -q ttyACM3 "$APP_DIR/Thermowisp_Desktop.conf" || e2e_fail "reinstall lost the configuration"
[ -f "$APP_DIR/statistic.sqlite3" ] || e2e_fail "reinstall lost the database"

bash "$SOURCE_DIR/scripts/uninstall.sh" >/dev/null
[ ! -e "$APP_DIR/thermowisp-desktop" ] || e2e_fail "program still there"
[ ! -e "$DESKTOP" ] || e2e_fail "menu entry still there"
[ -f "$APP_DIR/Thermowisp_Desktop.conf" ] || e2e_fail "uninstall removed the configuration"
bash "$SOURCE_DIR/scripts/uninstall.sh" --purge >/dev/null
[ ! -e "$APP_DIR" ] || e2e_fail "purge left $APP_DIR"
echo "1 passed, 0 failed"
