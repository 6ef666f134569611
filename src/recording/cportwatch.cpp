#include "recording/cportwatch.h"

#include <QFileInfo>

#include <algorithm>

CPortWatch::CPortWatch(QObject* aParent) : QObject(aParent)
{
    m_timer.setInterval(kDefaultIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CPortWatch::look);
}

void CPortWatch::setInterval(int aMilliseconds)
{
    if (aMilliseconds == m_timer.interval() || aMilliseconds <= 0)
        return;
    m_timer.setInterval(aMilliseconds);
    emit intervalChanged();
}

QVector<PortDetails> CPortWatch::presentPorts() const
{
    QVector<PortDetails> ports = PortEnumeration::available();
    const QString name = m_watch.isWatching() ? m_watch.sensor().name : m_sensor.name;
    // The system's enumeration never lists pseudo-terminals.
    const bool listed = std::any_of(ports.begin(), ports.end(), [&name](const PortDetails& aPort) {
        return aPort.name == name;
    });
    if (!listed && RecordingRules::isPath(name) && QFileInfo::exists(name)) {
        PortDetails port;
        port.name = name;
        ports.append(port);
    }
    return ports;
}

void CPortWatch::rememberSensor(QString aPortName)
{
    PortDetails sensor;
    sensor.name = aPortName;
    for (const PortDetails& port : PortEnumeration::available()) {
        if (port.name == aPortName)
            sensor = port;
    }
    m_sensor = sensor;
}

void CPortWatch::start()
{
    const bool was = watching();
    if (m_sensor.name.isEmpty())
        return;
    m_watch.start(m_sensor);
    m_timer.start();
    if (!was)
        emit watchingChanged();
}

void CPortWatch::stop()
{
    const bool was = watching();
    m_watch.stop();
    m_timer.stop();
    if (was)
        emit watchingChanged();
}

void CPortWatch::tryFailed(QString aPortName)
{
    m_watch.tryFailed(aPortName);
}

void CPortWatch::connected(QString aPortName)
{
    const bool was = watching();
    m_watch.connected(aPortName);
    m_sensor.name = aPortName;
    m_timer.stop();
    if (was)
        emit watchingChanged();
}

void CPortWatch::look()
{
    const QString port = m_watch.look(presentPorts());
    if (!port.isEmpty())
        emit portAppeared(port);
}
