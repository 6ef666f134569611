/*
 * Lets QML tests lock a database from a child process and read their own process's memory use.
 * Locking starts the child and waits for its one-line answer; releasing closes its input and waits
 * for exit code 0.
 */
#include "faultsupport.h"

#include "../processmemory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtQml>

namespace {
constexpr int kProcessTimeoutMs = 10000;
}

DatabaseLocker::~DatabaseLocker()
{
    if (m_process.state() != QProcess::NotRunning) {
        // The child may be blocked reading its input, so it is killed, then waited for before the
        // QProcess member is destroyed.
        m_process.kill();
        m_process.waitForFinished(kProcessTimeoutMs);
    }
}

bool DatabaseLocker::lock(const QString& aDatabasePath)
{
    if (m_process.state() != QProcess::NotRunning)
        return false;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(DB_LOCKER), {aDatabasePath});
    if (!m_process.waitForStarted(kProcessTimeoutMs))
        return false;
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    // The answer can arrive in pieces; 100 ms waits let the newline, the time limit and the
    // child's state be rechecked.
    while (!output.contains('\n') && clock.elapsed() < kProcessTimeoutMs &&
           m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
        output += m_process.readAllStandardOutput();
    }
    if (output != "locked\n") {
        qWarning("the locking process said: %s", output.constData());
        return false;
    }
    return true;
}

bool DatabaseLocker::release()
{
    if (m_process.state() != QProcess::Running)
        return false;
    // End of input wakes the child's getchar, and it then rolls back and exits.
    m_process.closeWriteChannel();
    return m_process.waitForFinished(kProcessTimeoutMs) &&
           m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

double ProcessMemory::residentKiB() const
{
    return processResidentKiB();
}

void registerFaultTypes()
{
    qmlRegisterType<DatabaseLocker>("Thermowisp.FaultTest", 1, 0, "DatabaseLocker");
    qmlRegisterType<ProcessMemory>("Thermowisp.FaultTest", 1, 0, "ProcessMemory");
}
