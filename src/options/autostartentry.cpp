#include "options/autostartentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

const QString kFileName = QStringLiteral("thermowisp-desktop.desktop");

// Characters that the session's launcher reads as shell syntax unless the argument is quoted.
const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
// Characters that keep a special meaning inside the quotes and take a backslash there.
const QString kEscapedInQuotes = QStringLiteral("\"`$\\");

QString autostartFolder()
{
    // Relative or empty values are to be ignored, which leaves the default.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = !configHome.isEmpty() && QDir::isAbsolutePath(configHome)
                             ? configHome
                             : QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/autostart"));
}

// One argument of the Exec key: quoted when it holds a reserved character, and with every
// percent sign doubled so that none is read as a field code such as %f.
QString execArgument(const QString& aArgument)
{
    const bool quoted = std::any_of(aArgument.cbegin(), aArgument.cend(),
                                    [](QChar aChar) { return kReserved.contains(aChar); });
    QString result;
    for (const QChar c : aArgument) {
        if (quoted && kEscapedInQuotes.contains(c))
            result += QLatin1Char('\\');
        result += c;
        if (c == QLatin1Char('%'))
            result += QLatin1Char('%');
    }
    return quoted ? QLatin1Char('"') + result + QLatin1Char('"') : result;
}

// The escapes of every string value of the file; a reader undoes them before it looks at quotes,
// so a backslash of the quoting is written twice.
QString escapedValue(const QString& aValue)
{
    QString result;
    for (const QChar c : aValue) {
        if (c == QLatin1Char('\\'))
            result += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            result += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            result += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            result += QStringLiteral("\\r");
        else
            result += c;
    }
    return result;
}

} // namespace

namespace AutostartEntry {

QString path()
{
    return autostartFolder() + QLatin1Char('/') + kFileName;
}

bool exists()
{
    return QFileInfo(path()).isFile();
}

bool write(const QString& aExecutable, bool aHidden, QString& aError)
{
    const QString folder = autostartFolder();
    if (!QDir().mkpath(folder)) {
        aError = QStringLiteral("the folder %1 cannot be created").arg(folder);
        return false;
    }
    // Written to a temporary file that replaces the old entry only when complete: the session
    // never finds a cut-off entry.
    const QByteArray bytes = contents(aExecutable, aHidden).toUtf8();
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly)) {
        aError = QStringLiteral("%1 cannot be written: %2").arg(path(), file.errorString());
        return false;
    }
    // commit() does not notice when the buffered bytes fail to reach the file, flush() does.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        aError = QStringLiteral("%1 cannot be written: %2").arg(path(), file.errorString());
        return false;
    }
    return true;
}

bool remove(QString& aError)
{
    QFile file(path());
    const QFileInfo info(file.fileName());
    if (!info.exists() && !info.isSymLink()) // a link to nothing is removed too
        return true;
    if (!file.remove()) {
        aError =
            QStringLiteral("%1 cannot be removed: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}

QString contents(const QString& aExecutable, bool aHidden)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Thermowisp Desktop\n"
                          "Comment=Live readings, charts and one-minute averages from Marrowfen "
                          "USB sensors\n"
                          "Exec=%1\n"
                          "Icon=thermowisp-desktop\n"
                          "Terminal=false\n"
                          "Categories=Science;DataVisualization;\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(escapedValue(execArgument(aExecutable)) +
             (aHidden ? QStringLiteral(" --hidden") : QString()));
}

} // namespace AutostartEntry
