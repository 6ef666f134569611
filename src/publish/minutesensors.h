#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

// Which sensor recorded a minute that reaches the database late (written after Stop, from the
// minutes held back by another program's lock): the sensor stopped after the minute's time, not
// one started since. Keeps the latest few Stops.
class MinuteSensors
{
public:
    static constexpr int kKept = 8;

    // aId was recorded until aStoppedAt (seconds since the epoch).
    void stopped(const QString& aId, qint64 aStoppedAt);
    // aCurrent: the sensor recording now, empty when none.
    QString sensorOf(qint64 aTimestamp, const QString& aCurrent) const;

private:
    struct Session
    {
        QString id;
        qint64 until;
    };
    QVector<Session> m_sessions; // oldest first
};
