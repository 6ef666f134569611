/*
 * Decides which present port a lost sensor is on and when that port may be tried. look matches the
 * ports given to it and withholds one noted by tryFailed until a look finds it gone; start, stop
 * and connected clear that note. The caller opens the port itself and reports back through
 * tryFailed or connected.
 */
#include "recording/recordingrules.h"

#include <QStringList>

#include <algorithm>

namespace RecordingRules {

bool isPath(const QString& aPortName)
{
    return aPortName.contains(QLatin1Char('/'));
}

QString portPath(const QString& aPortName)
{
    return isPath(aPortName) ? aPortName : QStringLiteral("/dev/") + aPortName;
}

QString matchPort(const PortDetails& aSensor, const QVector<PortDetails>& aPresent)
{
    for (const PortDetails& port : aPresent) {
        if (port.name == aSensor.name)
            return port.name;
    }
    QStringList candidates;
    for (const PortDetails& port : aPresent) {
        // A sensor with a serial number does not fall back to its ids: one with serial A1 is not
        // matched to a port with equal ids and serial B2.
        if (!aSensor.serialNumber.isEmpty()) {
            if (port.serialNumber == aSensor.serialNumber)
                candidates.append(port.name);
        } else if (aSensor.hasIds && port.hasIds && port.vendorId == aSensor.vendorId &&
                   port.productId == aSensor.productId) {
            candidates.append(port.name);
        }
    }
    // Two ports with the same identity: guessing could record another device's values.
    return candidates.size() == 1 ? candidates.first() : QString();
}

} // namespace RecordingRules

void ReconnectWatch::start(const PortDetails& aSensor)
{
    m_watching = true;
    m_sensor = aSensor;
    m_failedPort.clear();
}

void ReconnectWatch::stop()
{
    m_watching = false;
    m_failedPort.clear();
}

QString ReconnectWatch::look(const QVector<PortDetails>& aPresent)
{
    if (!m_watching)
        return QString();
    if (!m_failedPort.isEmpty()) {
        const bool stillThere =
            std::any_of(aPresent.begin(), aPresent.end(),
                        [this](const PortDetails& aPort) { return aPort.name == m_failedPort; });
        if (!stillThere)
            m_failedPort.clear();
    }
    const QString port = RecordingRules::matchPort(m_sensor, aPresent);
    // When nothing matches, port is empty and both outcomes give an empty name.
    return port == m_failedPort ? QString() : port;
}

void ReconnectWatch::tryFailed(const QString& aPortName)
{
    m_failedPort = aPortName;
}

void ReconnectWatch::connected(const QString& aPortName)
{
    // stop leaves m_sensor alone, so the new name stays readable through sensor().
    m_sensor.name = aPortName;
    stop();
}
