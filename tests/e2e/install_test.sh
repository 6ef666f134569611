#!/usr/bin/env bash
# The per-user install into a temporary home: what lands where, a valid menu entry with its icon
# by theme name, the icon at every size in the hicolor theme, valid AppStream metadata, the
# installed program starting from the entry and keeping its files beside itself, reinstall and
# uninstall.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
SOURCE_DIR="$1"
BUILD_DIR="$2"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
export HOME="$(mktemp -d)"
trap 'e2e_stop_app; rm -rf "$HOME"' EXIT
APP_DIR="$HOME/.local/lib/thermowisp-desktop"
DESKTOP="$HOME/.local/share/applications/thermowisp-desktop.desktop"
METAINFO="$HOME/.local/share/metainfo/thermowisp-desktop.metainfo.xml"
ICON_THEME="$HOME/.local/share/icons/hicolor"
ICON_SIZES=(48 64 128 256)
INSTALLED=("$APP_DIR/thermowisp-desktop" "$APP_DIR/thermowisp-sensor-sim"
           "$HOME/.local/bin/thermowisp-desktop" "$DESKTOP" "$METAINFO"
           "$ICON_THEME/scalable/apps/thermowisp-desktop.svg")
for size in "${ICON_SIZES[@]}"; do
    INSTALLED+=("$ICON_THEME/${size}x${size}/apps/thermowisp-desktop.png")
done

# png_size FILE: WIDTHxHEIGHT from the PNG header, or nothing for a file that is no PNG.
png_size() {
    local b
    read -r -a b <<<"$(od -An -v -tu1 -N24 "$1" | tr '\n' ' ')"
    [ "${#b[@]}" -eq 24 ] && [ "${b[1]}${b[2]}${b[3]}" = "807871" ] || return 0
    echo "$(((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19]))x$(((b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23]))"
}

# metainfo_values TAG: the text of every <TAG ...>text</TAG> of the installed metadata.
metainfo_values() {
    sed -n "s|.*<$1[^>]*>\([^<]*\)</$1>.*|\1|p" "$METAINFO"
}

SKIP_BUILD=1 BUILD_DIR="$BUILD_DIR" bash "$SOURCE_DIR/scripts/install.sh" >/dev/null
for f in "${INSTALLED[@]}"; do
    [ -e "$f" ] || e2e_fail "missing $f"
done

# The menu entry: no errors, warnings or hints; the icon by theme name; one main category.
out="$(desktop-file-validate "$DESKTOP" 2>&1)" || e2e_fail "desktop entry does not validate: $out"
[ -z "$out" ] || e2e_fail "desktop-file-validate says: $out"
grep -qx "Exec=$APP_DIR/thermowisp-desktop" "$DESKTOP" || e2e_fail "Exec line"
grep -qx "Icon=thermowisp-desktop" "$DESKTOP" || e2e_fail "Icon line: $(grep '^Icon=' "$DESKTOP")"
main="$(sed -n 's/^Categories=//p' "$DESKTOP" | tr ';' '\n' |
        grep -cxE 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)"
[ "$main" = "1" ] || e2e_fail "$main main categories in $(grep '^Categories=' "$DESKTOP")"

# The icon: each PNG at its real size, the SVG artwork, the theme's cache where the tool exists.
for size in "${ICON_SIZES[@]}"; do
    got="$(png_size "$ICON_THEME/${size}x${size}/apps/thermowisp-desktop.png")"
    [ "$got" = "${size}x${size}" ] || e2e_fail "${size}x${size} icon is '${got:-no PNG}'"
done
cmp -s "$SOURCE_DIR/assets/app_icon.svg" "$ICON_THEME/scalable/apps/thermowisp-desktop.svg" ||
    e2e_fail "scalable icon is not assets/app_icon.svg"
if command -v gtk-update-icon-cache >/dev/null 2>&1; then
    grep -qa thermowisp-desktop "$ICON_THEME/icon-theme.cache" 2>/dev/null ||
        e2e_fail "icon cache missing or without the icon"
fi

# The AppStream metadata: valid without any remark, not even a pedantic one, and in step with
# the entry, the launcher, the project's version and the screenshots in docs/.
out="$(appstreamcli validate --no-net --strict --pedantic "$METAINFO" 2>&1)" ||
    e2e_fail "appstreamcli validate: $out"
if [ "$(printf '%s\n' "$out" | grep -cv '^$')" != "1" ] || ! printf '%s\n' "$out" | grep -q 'Validation was successful\.$'; then
    e2e_fail "appstreamcli validate says: $out"
fi
[ "$(metainfo_values launchable)" = "$(basename "$DESKTOP")" ] || e2e_fail "launchable is not the menu entry"
[ -x "$HOME/.local/bin/$(metainfo_values binary)" ] || e2e_fail "provided binary is not the launcher"
version="$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$SOURCE_DIR/CMakeLists.txt")"
grep -q "<release version=\"$version\"" "$METAINFO" || e2e_fail "no release $version in the metadata"
[ -f "$SOURCE_DIR/docs/screenshot-home.png" ] || e2e_fail "docs/screenshot-home.png is gone"
shots="$(metainfo_values image)"
for shot in "$SOURCE_DIR"/docs/screenshot-*.png; do
    printf '%s\n' "$shots" | grep -q "^https://.*/docs/$(basename "$shot")\$" ||
        e2e_fail "docs/$(basename "$shot") is not among the screenshots"
done

# The program that the entry names starts, and keeps its files beside itself.
EXEC="$(sed -n 's/^Exec=//p' "$DESKTOP")"
[ "$(basename "$EXEC")" = thermowisp-desktop ] || e2e_fail "Exec names $EXEC"
e2e_start_app "$(dirname "$EXEC")"
e2e_exit_app
[ -f "$APP_DIR/Thermowisp_Desktop.conf" ] || e2e_fail "no configuration beside the program"
[ -f "$APP_DIR/statistic.sqlite3" ] || e2e_fail "no database beside the program"

# Reinstall over it keeps the user's files.
printf '{\n    "lastExportPath": "",\n    "portDesc": "",\n    "portName": "/dev/ttyACM3"\n}\n' >"$APP_DIR/Thermowisp_Desktop.conf"
SKIP_BUILD=1 BUILD_DIR="$BUILD_DIR" bash "$SOURCE_DIR/scripts/install.sh" >/dev/null
grep -q ttyACM3 "$APP_DIR/Thermowisp_Desktop.conf" || e2e_fail "reinstall lost the configuration"
[ -f "$APP_DIR/statistic.sqlite3" ] || e2e_fail "reinstall lost the database"

# The service: a user unit that records without a screen, which the service manager accepts.
unset XDG_CONFIG_HOME
UNIT="$HOME/.config/systemd/user/thermowisp-desktop.service"
out="$(SKIP_BUILD=1 BUILD_DIR="$BUILD_DIR" bash "$SOURCE_DIR/scripts/install.sh" --service)"
[ -f "$UNIT" ] || e2e_fail "install --service wrote no unit"
for line in "ExecStart=$APP_DIR/thermowisp-desktop --headless" "WorkingDirectory=$APP_DIR" \
    "Restart=on-failure" "RestartSec=30" "RestartPreventExitStatus=78" "WantedBy=default.target"; do
    grep -qxF "$line" "$UNIT" || e2e_fail "the unit has no line $line"
done
verified="$(systemd-analyze verify "$UNIT" 2>&1)" || e2e_fail "systemd-analyze verify: $verified"
[ -z "$verified" ] || e2e_fail "systemd-analyze verify says: $verified"
printf '%s\n' "$out" | grep -q "systemctl --user enable --now thermowisp-desktop.service" ||
    e2e_fail "install --service does not say how to enable it: $out"
printf '%s\n' "$out" | grep -q "loginctl enable-linger" ||
    e2e_fail "install --service does not say how to record without a login: $out"
grep -q ttyACM3 "$APP_DIR/Thermowisp_Desktop.conf" || e2e_fail "install --service lost the configuration"

# Uninstall leaves the user's files and nothing else (the session's autostart entry and the
# service unit go too); purge leaves nothing.
AUTOSTART="$HOME/.config/autostart/thermowisp-desktop.desktop"
mkdir -p "$(dirname "$AUTOSTART")"
cp "$DESKTOP" "$AUTOSTART"
bash "$SOURCE_DIR/scripts/uninstall.sh" >/dev/null
[ ! -e "$AUTOSTART" ] || e2e_fail "autostart entry still there"
[ ! -e "$UNIT" ] || e2e_fail "service unit still there"
[ ! -e "$APP_DIR/thermowisp-desktop" ] || e2e_fail "program still there"
[ ! -e "$DESKTOP" ] || e2e_fail "menu entry still there"
for f in "${INSTALLED[@]}"; do
    if [ -e "$f" ] || [ -L "$f" ]; then e2e_fail "uninstall left $f"; fi
done
left="$(find "$HOME/.local" -type f ! -path "$APP_DIR/*")"
[ -z "$left" ] || e2e_fail "uninstall left $left"
[ -f "$APP_DIR/Thermowisp_Desktop.conf" ] || e2e_fail "uninstall removed the configuration"
[ -f "$APP_DIR/statistic.sqlite3" ] || e2e_fail "uninstall removed the database"
bash "$SOURCE_DIR/scripts/uninstall.sh" --purge >/dev/null
[ ! -e "$APP_DIR" ] || e2e_fail "purge left $APP_DIR"
left="$(find "$HOME/.local" ! -type d)"
[ -z "$left" ] || e2e_fail "purge left $left"
echo "1 passed, 0 failed"
