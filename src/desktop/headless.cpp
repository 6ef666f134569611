/*
 * Recognises a run without a screen, prepares Qt for it and shapes its log lines. Once the message
 * handler is installed, a Qt message goes through messageLine(), where an empty result means it is
 * dropped, and then to writeLine().
 */
#include "desktop/headless.h"

#include <QByteArray>

#include <cstdio>
#include <cstring>

namespace Headless {

// Reads the raw arguments, so it needs no application object. The program's own name is skipped,
// and only an exact match counts.
bool requested(int aArgc, const char* const* aArgv)
{
    for (int i = 1; i < aArgc; ++i) {
        if (std::strcmp(aArgv[i], "--headless") == 0)
            return true;
    }
    return false;
}

void prepareEnvironment()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
}

QString logLine(const QDateTime& aTime, const QString& aText)
{
    QString text = aText;
    // One line each in the journal.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return aTime.toString(QStringLiteral("HH:mm:ss ")) + text;
}

QString messageLine(QtMsgType aType, const QDateTime& aTime, const QString& aText)
{
    // Critical and fatal messages pass as well, under the same "warning: " label.
    if (aType == QtDebugMsg || aType == QtInfoMsg)
        return QString();
    return logLine(aTime, QStringLiteral("warning: ") + aText);
}

namespace {

void writeMessage(QtMsgType aType, const QMessageLogContext&, const QString& aText)
{
    const QString line = messageLine(aType, QDateTime::currentDateTime(), aText);
    if (!line.isEmpty())
        writeLine(line);
}

} // namespace

void writeLine(const QString& aLine)
{
    std::fprintf(stderr, "%s\n", aLine.toLocal8Bit().constData());
    std::fflush(stderr);
}

void installMessageHandler()
{
    qInstallMessageHandler(writeMessage);
}

} // namespace Headless
