#pragma once

#include <QString>
#include <QVector>

// The publishing status line over every sensor's session. With one sensor on the broker it is
// that session's own line; with more, how many are connected, or the first one's trouble.
namespace PublishStatus {

struct Session
{
    QString name;        // the sensor's name
    QString status;      // the session's own line: "Connected to host:1883.", "...; trying again."
    bool active = false; // connecting, connected, or given up for these options
    bool connected = false;
    bool problem = false; // trying again after a problem, or given up
};

// aSessions: the main sensor's first, then the others in their order; aAddress "host:port".
QString line(const QVector<Session>& aSessions, const QString& aAddress);

} // namespace PublishStatus
