#pragma once

#include <QString>

// The desktop entry that makes the desktop session start the program at login:
// "thermowisp-desktop.desktop" in the user's autostart folder, $XDG_CONFIG_HOME/autostart or,
// without a usable XDG_CONFIG_HOME, ~/.config/autostart. Its presence is the setting itself.
namespace AutostartEntry {

QString path();
bool exists();
// Writes the entry for aExecutable (started with "--hidden" when aHidden), creating the folder
// if needed; the old entry is replaced only by a complete new one. On failure aError says why.
bool write(const QString& aExecutable, bool aHidden, QString& aError);
// Removes the entry; no entry is success. On failure aError says why.
bool remove(QString& aError);
// The text of the entry that starts aExecutable, an absolute path, with "--hidden" when aHidden
// (the program keeps recording with its window closed) and otherwise without arguments.
QString contents(const QString& aExecutable, bool aHidden = false);

} // namespace AutostartEntry
