#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// Switches the process time zone for one scope; the previous zone comes back even when a check
// fails half-way. An empty zone keeps the current one.
class ZoneGuard
{
public:
    explicit ZoneGuard(const QByteArray& aZone)
        : m_wasSet(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ"))
    {
        if (!aZone.isEmpty())
            qputenv("TZ", aZone);
        tzset();
    }
    ~ZoneGuard()
    {
        if (m_wasSet)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    bool m_wasSet;
    QByteArray m_previous;
};
