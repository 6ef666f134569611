#!/usr/bin/env bash
# Installs the Debian packages the build, the application and the tests need, only those missing.
set -euo pipefail

PACKAGES=(
    cmake g++ make pkg-config
    qtbase5-dev qtdeclarative5-dev qtquickcontrols2-5-dev libqt5serialport5-dev libqt5charts5-dev
    qml-module-qtquick2 qml-module-qtquick-controls2 qml-module-qtquick-dialogs
    qml-module-qtquick-layouts qml-module-qtquick-window2 qml-module-qtcharts qml-module-qttest
    qml-module-qt-labs-folderlistmodel qml-module-qt-labs-settings
    libqt5svg5 libsqlite3-dev sqlite3
    xvfb xauth xdotool x11-apps x11-utils openbox wmctrl imagemagick desktop-file-utils
    x11-session-utils x11-xserver-utils
    dbus-daemon systemd
    libmosquitto-dev mosquitto mosquitto-clients qtkeychain-qt5-dev libsecret-1-0
    gnome-keyring libsecret-tools openssl
    appstream gtk-update-icon-cache
    clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
