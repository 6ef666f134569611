#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Recording on a machine without a screen ("--headless"): no display server, no session bus,
// the message log on standard error for the service manager's journal.
namespace Headless {

// The service manager's conventions: no sensor set up is a setting to fix, not a crash to
// restart after; a running copy in the folder is a reason to try again later.
constexpr int kExitNoPort = 78;
constexpr int kExitAlreadyRunning = 75;

bool requested(int aArgc, const char* const* aArgv);

// Before the application object: the platform that needs no display, and the scene graph's
// software renderer, so that no GL context is ever made.
void prepareEnvironment();

// A line of the message log as standard error shows it: "14:05:00 <text>".
QString logLine(const QDateTime& aTime, const QString& aText);
// What the message handler writes of a library or QML message: nothing for debug and info
// lines (console.log, qDebug), "14:05:00 warning: <text>" for the rest.
QString messageLine(QtMsgType aType, const QDateTime& aTime, const QString& aText);
void installMessageHandler();
// Writes one line of those to standard error at once, for the journal.
void writeLine(const QString& aLine);

} // namespace Headless
