/*
 * Keeps one process-wide override and falls back to the executable's directory while it is empty.
 */
#include "common/appdirectory.h"

#include <QCoreApplication>

namespace {
QString& overridePath()
{
    static QString path;
    return path;
}
} // namespace

namespace AppDirectory {

QString path()
{
    const QString& forced = overridePath();
    // Qt needs the application object to exist for applicationDirPath().
    return forced.isEmpty() ? QCoreApplication::applicationDirPath() : forced;
}

void setOverride(const QString& aPath)
{
    overridePath() = aPath;
}

} // namespace AppDirectory
