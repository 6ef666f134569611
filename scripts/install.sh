#!/usr/bin/env bash
# Per-user install: builds (unless BUILD_DIR already holds a build) and copies the program
# into a folder the user owns, with a menu entry, its icon in the user's hicolor theme and the
# AppStream metadata. The configuration and the database live beside the executable, so a
# reinstall keeps them.
# PREFIX defaults to ~/.local. With --service, also a systemd user unit that records without a
# screen (thermowisp-desktop --headless).
set -euo pipefail
SERVICE=0
[ "${1:-}" = "--service" ] && SERVICE=1
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
PREFIX="${PREFIX:-$HOME/.local}"
APP_DIR="$PREFIX/lib/thermowisp-desktop"
BIN_LINK="$PREFIX/bin/thermowisp-desktop"
DESKTOP="$PREFIX/share/applications/thermowisp-desktop.desktop"
METAINFO="$PREFIX/share/metainfo/thermowisp-desktop.metainfo.xml"
ICON_THEME="$PREFIX/share/icons/hicolor"
# The PNG sizes in assets/icons/, rendered once from assets/app_icon.svg
# (rsvg-convert -w N -h N assets/app_icon.svg -o assets/icons/thermowisp-desktop-N.png).
ICON_SIZES=(48 64 128 256)

if [ "${SKIP_BUILD:-0}" != "1" ]; then
    bash "$ROOT/scripts/setup.sh"
    BUILD_DIR="$BUILD_DIR" FUZZ_TARGETS=0 bash "$ROOT/scripts/build.sh"
fi

mkdir -p "$APP_DIR" "$(dirname "$BIN_LINK")" "$(dirname "$DESKTOP")" "$(dirname "$METAINFO")"
# Copy to a temporary name and rename, so a running copy is never overwritten in place.
install -m 0755 "$BUILD_DIR/thermowisp-desktop" "$APP_DIR/.thermowisp-desktop.new"
mv -f "$APP_DIR/.thermowisp-desktop.new" "$APP_DIR/thermowisp-desktop"
install -m 0755 "$BUILD_DIR/tools/thermowisp-sensor-sim" "$APP_DIR/thermowisp-sensor-sim"
ln -sfn "$APP_DIR/thermowisp-desktop" "$BIN_LINK"

for size in "${ICON_SIZES[@]}"; do
    install -D -m 0644 "$ROOT/assets/icons/thermowisp-desktop-$size.png" \
        "$ICON_THEME/${size}x${size}/apps/thermowisp-desktop.png"
done
install -D -m 0644 "$ROOT/assets/app_icon.svg" "$ICON_THEME/scalable/apps/thermowisp-desktop.svg"
# The theme folder's time tells icon loaders that it changed; the cache, where the tool for it
# is present, lets them find the new icon without scanning.
touch "$ICON_THEME"
if command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -q -f -t "$ICON_THEME" || true
fi

sed -e "s|@EXEC@|$APP_DIR/thermowisp-desktop|" \
    "$ROOT/packaging/thermowisp-desktop.desktop.in" >"$DESKTOP"
chmod 0644 "$DESKTOP"
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$(dirname "$DESKTOP")" 2>/dev/null || true
fi
install -m 0644 "$ROOT/packaging/thermowisp-desktop.metainfo.xml" "$METAINFO"

# A relative XDG_CONFIG_HOME is ignored, as the service manager does.
CONFIG_HOME="${XDG_CONFIG_HOME:-}"
[ "${CONFIG_HOME#/}" != "$CONFIG_HOME" ] || CONFIG_HOME="$HOME/.config"
UNIT="$CONFIG_HOME/systemd/user/thermowisp-desktop.service"
if [ "$SERVICE" = "1" ]; then
    mkdir -p "$(dirname "$UNIT")"
    sed -e "s|@APP_DIR@|$APP_DIR|g" "$ROOT/packaging/thermowisp-desktop.service.in" >"$UNIT"
    chmod 0644 "$UNIT"
fi

echo "Installed into $APP_DIR"
echo "Start it from the desktop menu (Thermowisp Desktop) or with: $BIN_LINK"
echo "Configuration and database: $APP_DIR/Thermowisp_Desktop.conf, $APP_DIR/statistic.sqlite3"
if [ "$SERVICE" = "1" ]; then
    echo "Service unit: $UNIT"
    echo "Choose the sensor once with the window (or write portName into"
    echo "$APP_DIR/Thermowisp_Desktop.conf), then start it now and at every login:"
    echo "  systemctl --user daemon-reload"
    echo "  systemctl --user enable --now thermowisp-desktop.service"
    echo "To keep it recording while you are not logged in: loginctl enable-linger $(id -un)"
    echo "Its log: journalctl --user -u thermowisp-desktop.service"
fi
