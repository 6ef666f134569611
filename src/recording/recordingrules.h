#pragma once

#include "sensor/portenumeration.h"

#include <QString>
#include <QVector>

// The rules of unattended recording, apart from ports and timers so that they can be checked
// directly.
namespace RecordingRules {

// A port named by a path (the simulated sensor's link, a pseudo-terminal) rather than by the
// system's short name: it is present when the path exists.
bool isPath(const QString& aPortName);
// Where the port lives in the file system: the path itself, or the system's device folder for a
// short name.
QString portPath(const QString& aPortName);

// Which present port is the sensor: the one under its name; else, for a sensor that came back
// under another name, the one with its USB serial number; else, for a sensor without a serial
// number, the only port with its vendor and product id. Empty when none, or when more than one
// port could be it.
QString matchPort(const PortDetails& aSensor, const QVector<PortDetails>& aPresent);

} // namespace RecordingRules

// Watching for a sensor that went away. A port that is present but failed to connect is not
// tried again until it has gone and come back: each try blocks the window while it waits for
// the sensor's answers.
class ReconnectWatch
{
public:
    void start(const PortDetails& aSensor);
    void stop();
    bool isWatching() const { return m_watching; }
    const PortDetails& sensor() const { return m_sensor; }
    // The port that is present but did not answer; empty when none.
    const QString& failedPort() const { return m_failedPort; }

    // One look at the present ports: the port to try now, or empty.
    QString look(const QVector<PortDetails>& aPresent);
    void tryFailed(const QString& aPortName);
    // Connected again under aPortName, which is the sensor's name from now on.
    void connected(const QString& aPortName);

private:
    bool m_watching = false;
    PortDetails m_sensor;
    QString m_failedPort;
};
