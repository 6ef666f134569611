#pragma once

#include <QString>

// The name under which the one running copy of the program in a folder can be found: a session
// bus name, or a local socket where there is no bus. Two copies in two folders get two names.
namespace InstanceKey {

// "com.marrowfen.ThermowispDesktop.i" and the first 16 hex digits of the SHA-256 of the
// canonical folder: bus names allow only [A-Za-z0-9_-] in an element.
QString forFolder(const QString& aCanonicalFolder);

} // namespace InstanceKey
