#!/usr/bin/env bash
# Removes the per-user install. The configuration and the database are kept unless --purge
# is given, so that a later install finds them again.
set -euo pipefail
PREFIX="${PREFIX:-$HOME/.local}"
APP_DIR="$PREFIX/lib/thermowisp-desktop"
APPS="$PREFIX/share/applications"
ICON_THEME="$PREFIX/share/icons/hicolor"
# Where "Start with the desktop session" put its entry; a relative XDG_CONFIG_HOME is ignored.
CONFIG_HOME="${XDG_CONFIG_HOME:-}"
[ "${CONFIG_HOME#/}" != "$CONFIG_HOME" ] || CONFIG_HOME="$HOME/.config"
AUTOSTART="$CONFIG_HOME/autostart/thermowisp-desktop.desktop"
UNIT="$CONFIG_HOME/systemd/user/thermowisp-desktop.service"
PURGE=0
[ "${1:-}" = "--purge" ] && PURGE=1

# A service that records is stopped first, where a user manager answers.
if [ -f "$UNIT" ] && command -v systemctl >/dev/null 2>&1; then
    systemctl --user disable --now thermowisp-desktop.service >/dev/null 2>&1 || true
fi
rm -f "$UNIT"
rm -f "$PREFIX/bin/thermowisp-desktop" \
      "$APPS/thermowisp-desktop.desktop" \
      "$PREFIX/share/metainfo/thermowisp-desktop.metainfo.xml" \
      "$APP_DIR/thermowisp-desktop" "$APP_DIR/thermowisp-sensor-sim" "$AUTOSTART"
for size in 48x48 64x64 128x128 256x256 scalable; do
    rm -f "$ICON_THEME/$size/apps/thermowisp-desktop".{png,svg}
    rmdir "$ICON_THEME/$size/apps" "$ICON_THEME/$size" 2>/dev/null || true
done

# refresh_cache DIR CACHE TOOL...: a cache that indexes nothing else any more goes with the
# program; one that still does is brought up to date.
refresh_cache() {
    local dir="$1" cache="$2"
    shift 2
    [ -d "$dir" ] || return 0
    if [ -z "$(find "$dir" -mindepth 1 ! -path "$dir/$cache" -print -quit)" ]; then
        rm -f "$dir/$cache"
    elif [ -f "$dir/$cache" ] && command -v "$1" >/dev/null 2>&1; then
        "$@" "$dir" >/dev/null 2>&1 || true
    fi
}
[ -d "$ICON_THEME" ] && touch "$ICON_THEME"
refresh_cache "$ICON_THEME" icon-theme.cache gtk-update-icon-cache -q -f -t
refresh_cache "$APPS" mimeinfo.cache update-desktop-database -q

if [ "$PURGE" = "1" ]; then
    rm -rf "$APP_DIR"
    echo "Removed the program, its configuration and its database."
else
    # The lock a running copy takes is no data of the user's.
    rm -f "$APP_DIR/Thermowisp_Desktop.lock"
    rmdir "$APP_DIR" 2>/dev/null || true
    if [ -d "$APP_DIR" ]; then
        echo "Removed the program. Your configuration and data stay in $APP_DIR"
        echo "(run '$0 --purge' to delete them too)."
    else
        echo "Removed the program."
    fi
fi
