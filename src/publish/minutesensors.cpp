#include "publish/minutesensors.h"

void MinuteSensors::stopped(const QString& aId, qint64 aStoppedAt)
{
    m_sessions.append(Session{aId, aStoppedAt});
    if (m_sessions.size() > kKept)
        m_sessions.removeFirst();
}

// A minute stamped after every Stop belongs to the sensor now recording, or, with none, to the
// last one stopped.
QString MinuteSensors::sensorOf(qint64 aTimestamp, const QString& aCurrent) const
{
    for (const Session& session : m_sessions) {
        if (aTimestamp <= session.until)
            return session.id;
    }
    if (!aCurrent.isEmpty() || m_sessions.isEmpty())
        return aCurrent;
    return m_sessions.last().id;
}
