/*
 * Picks one line for all sessions by looking at the active ones in order: a single one speaks for
 * itself, several are summed up.
 */
#include "publish/publishstatus.h"

namespace PublishStatus {

QString line(const QVector<Session>& aSessions, const QString& aAddress)
{
    QVector<Session> active;
    for (const Session& session : aSessions) {
        if (session.active)
            active.append(session);
    }
    if (active.size() == 1)
        return active.first().status;
    // Nothing on the broker: what the main sensor's session says (off, waiting, no host).
    if (active.isEmpty())
        return aSessions.isEmpty() ? QString() : aSessions.first().status;
    int connected = 0;
    for (const Session& session : qAsConst(active)) {
        // Trouble wins over the count: if the second of three has a problem, its name and status
        // are returned, even when the first is connected.
        if (session.problem)
            return session.name + QStringLiteral(": ") + session.status;
        if (session.connected)
            ++connected;
    }
    if (connected == 0)
        return QStringLiteral("Connecting to %1…").arg(aAddress);
    return QStringLiteral("Connected to %1 (%2 of %3 sensors).")
        .arg(aAddress)
        .arg(connected)
        .arg(active.size());
}

} // namespace PublishStatus
