/*
 * Holds a database lock from a separate sqlite3 process, driven through its standard input: take()
 * opens a transaction and waits for the answer, release() commits it and ends the shell.
 */
#include "databaselock.h"

#include <QElapsedTimer>

DatabaseLock::~DatabaseLock()
{
    release();
}

bool DatabaseLock::take(const QString& aPath)
{
    m_shell.setProcessChannelMode(QProcess::MergedChannels);
    m_shell.start(QStringLiteral("sqlite3"), {aPath});
    if (!m_shell.waitForStarted(5000))
        return false;
    m_shell.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
    QByteArray said;
    QElapsedTimer timer;
    timer.start();
    while (!said.contains("held") && timer.elapsed() < 5000 && m_shell.waitForReadyRead(500))
        said += m_shell.readAll();
    // "held" alone is not enough: the shell reads on after a failed statement, so the SELECT
    // answers even if BEGIN failed.
    return said.contains("held") && !said.contains("Error");
}

void DatabaseLock::release()
{
    if (m_shell.state() == QProcess::NotRunning)
        return;
    m_shell.write("COMMIT;\n.quit\n");
    m_shell.closeWriteChannel();
    if (!m_shell.waitForFinished(5000))
        m_shell.kill();
}
