#pragma once

#include <QString>

// The directory that holds the application's own files (configuration, database): the
// directory of the executable. Tests point it at a temporary folder instead.
namespace AppDirectory {

QString path();
void setOverride(const QString& aPath); // empty restores the directory of the executable

} // namespace AppDirectory
