#pragma once
// What a test's action leaves on stderr, and the warnings Qt gives meanwhile on any thread.
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <QtGlobal>
#include <cstdio>
#include <mutex>
#include <unistd.h>

// What aAction wrote to stderr.
template <typename F>
inline QByteArray stderrOf(F aAction)
{
    QTemporaryFile capture;
    if (!capture.open())
        return QByteArray("<no capture>");
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    if (saved < 0 || dup2(capture.handle(), STDERR_FILENO) < 0)
        return QByteArray("<no capture>");
    aAction();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    QFile file(capture.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The warnings Qt gives on any thread while one of these lives (timers touched from the wrong
// thread, arguments that cannot be queued); every message still reaches the test's log.
class WarningCatcher
{
public:
    WarningCatcher() : m_previous(qInstallMessageHandler(&WarningCatcher::take))
    {
        current() = this;
    }
    ~WarningCatcher()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;

    QStringList warnings() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_warnings;
    }

private:
    static WarningCatcher*& current()
    {
        static WarningCatcher* catcher = nullptr;
        return catcher;
    }
    static void take(QtMsgType aType, const QMessageLogContext& aContext, const QString& aText)
    {
        WarningCatcher* catcher = current();
        if (aType != QtDebugMsg && aType != QtInfoMsg) {
            std::lock_guard<std::mutex> lock(catcher->m_mutex);
            catcher->m_warnings << aText;
        }
        catcher->m_previous(aType, aContext, aText);
    }

    QtMessageHandler m_previous;
    mutable std::mutex m_mutex;
    QStringList m_warnings;
};
