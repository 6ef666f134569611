#!/usr/bin/env bash
# Removes the per-user install. The configuration and the database are kept unless --purge
# is given, so that a later install finds them again.
set -euo pipefail
PREFIX="${PREFIX:-$HOME/.local}"
APP_DIR="$PREFIX/lib/thermowisp-desktop"
PURGE=0
[ "${1:-}" = "--purge" ] && PURGE=1

rm -f "$PREFIX/bin/thermowisp-desktop" \
      "$PREFIX/share/applications/thermowisp-desktop.desktop" \
      "$PREFIX/share/icons/hicolor/128x128/apps/thermowisp-desktop.png" \
      "$APP_DIR/thermowisp-desktop" "$APP_DIR/thermowisp-sensor-sim"
if [ "$PURGE" = "1" ]; then
    rm -rf "$APP_DIR"
    echo "Removed the program, its configuration and its database."
else
    rmdir "$APP_DIR" 2>/dev/null || true
    if [ -d "$APP_DIR" ]; then
        echo "Removed the program. Your configuration and data stay in $APP_DIR"
        echo "(run '$0 --purge' to delete them too)."
    else
        echo "Removed the program."
    fi
fi
