#include "recording/portassignment.h"

#include "recording/recordingrules.h"
#include "sensor/sensoridentity.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace PortAssignment {
namespace {

// Besides zeros, makers write "AAAA" or "1111" when they have no serial numbers: a serial
// number that is one character over and over tells no device apart.
bool distinctive(const QString& aSerialNumber)
{
    const QString serial = aSerialNumber.trimmed();
    if (!SensorIdentity::usableSerialNumber(serial))
        return false;
    return std::any_of(serial.begin(), serial.end(),
                       [&serial](QChar aChar) { return aChar != serial.front(); });
}

// What two names of one port have in common, also when nothing exists under them (as in tests
// and for a port that has gone): a short name and its path under the device folder meet.
QString portKey(const QString& aPortName)
{
    const QString path = RecordingRules::portPath(aPortName);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

bool sameIds(const PortDetails& aFirst, const PortDetails& aSecond)
{
    return aFirst.hasIds && aSecond.hasIds && aFirst.vendorId == aSecond.vendorId &&
           aFirst.productId == aSecond.productId;
}

QString countText(int aCount)
{
    return aCount == 2 ? QStringLiteral("two") : QString::number(aCount);
}

QString hex(quint16 aId)
{
    return QStringLiteral("%1").arg(aId, 4, 16, QLatin1Char('0'));
}

struct Port
{
    const PortDetails* details;
    QString key;
    bool held;
};

// What one rule says of one wanted sensor.
struct Claim
{
    bool applies = false; // false: a later rule decides
    int port = -1;        // index into the ports, -1 for none
    QString problem;
};

class Assignment
{
public:
    Assignment(const QVector<PortDetails>& aWanted, const QVector<PortDetails>& aPresent,
               const QStringList& aHeld)
        : m_wanted(aWanted), m_results(aWanted.size()), m_decided(aWanted.size(), false)
    {
        QSet<QString> held;
        for (const QString& name : aHeld)
            held.insert(portKey(name));
        QSet<QString> seen;
        for (const PortDetails& port : aPresent) {
            const QString key = portKey(port.name);
            // Two names of one device (a link and its target) are one port.
            if (seen.contains(key))
                continue;
            seen.insert(key);
            m_ports.append(Port{&port, key, held.contains(key)});
        }
    }

    // One rule for every sensor that no earlier rule decided. Sensors that claim one port by
    // the same rule get none: guessing could record one device's values as another's.
    template <typename Rule>
    void pass(Rule aRule)
    {
        QVector<Claim> claims(m_wanted.size());
        QHash<int, int> claimsPerPort;
        for (int i = 0; i < m_wanted.size(); ++i) {
            if (m_decided.at(i))
                continue;
            claims[i] = aRule(m_wanted.at(i));
            if (claims.at(i).applies && claims.at(i).port >= 0)
                ++claimsPerPort[claims.at(i).port];
        }
        for (int i = 0; i < m_wanted.size(); ++i) {
            const Claim& claim = claims.at(i);
            if (m_decided.at(i) || !claim.applies)
                continue;
            m_decided[i] = true;
            if (claim.port < 0) {
                m_results[i].problem = claim.problem;
            } else if (claimsPerPort.value(claim.port) > 1) {
                m_results[i].problem = QStringLiteral("the port %1 fits more than one sensor")
                                           .arg(m_ports.at(claim.port).details->name);
                m_taken.insert(claim.port);
            } else {
                m_results[i].port = m_ports.at(claim.port).details->name;
                m_taken.insert(claim.port);
            }
        }
    }

    // The ports neither held nor taken by an earlier rule that aAccept accepts.
    template <typename Accept>
    QVector<int> freePorts(Accept aAccept) const
    {
        QVector<int> found;
        for (int i = 0; i < m_ports.size(); ++i) {
            if (!m_ports.at(i).held && !m_taken.contains(i) && aAccept(*m_ports.at(i).details))
                found.append(i);
        }
        return found;
    }

    Claim bySerialNumber(const PortDetails& aWanted) const
    {
        Claim claim;
        const QString serial = aWanted.serialNumber.trimmed();
        if (!distinctive(serial))
            return claim;
        claim.applies = true;
        QVector<int> found;
        for (int i = 0; i < m_ports.size(); ++i) {
            if (m_ports.at(i).details->serialNumber.trimmed() == serial)
                found.append(i);
        }
        if (found.size() > 1) {
            const int all = found.size();
            found.erase(std::remove_if(found.begin(), found.end(),
                                       [this, &aWanted](int aPort) {
                                           return aWanted.location.isEmpty() ||
                                                  m_ports.at(aPort).details->location !=
                                                      aWanted.location;
                                       }),
                        found.end());
            if (found.size() != 1) {
                claim.problem = QStringLiteral("the serial number %1 is on %2 ports")
                                    .arg(serial, countText(all));
                return claim;
            }
        }
        // Held by another, the device is that one's: the sensor is not there for this one.
        if (found.size() == 1 && !m_ports.at(found.first()).held)
            claim.port = found.first();
        return claim;
    }

    Claim byLocation(const PortDetails& aWanted) const
    {
        Claim claim;
        if (distinctive(aWanted.serialNumber) || aWanted.location.isEmpty())
            return claim;
        claim.applies = true;
        const QVector<int> found = freePorts([&aWanted](const PortDetails& aPort) {
            return aPort.location == aWanted.location &&
                   (!aWanted.hasIds || sameIds(aPort, aWanted));
        });
        if (found.size() == 1)
            claim.port = found.first();
        else if (found.size() > 1)
            claim.problem = QStringLiteral("%1 ports are at the USB location %2")
                                .arg(countText(found.size()), aWanted.location);
        return claim;
    }

    // A sensor known by its port name alone; when that port is not free it is looked for by
    // its vendor and product id (byIds).
    Claim byName(const PortDetails& aWanted) const
    {
        Claim claim;
        if (distinctive(aWanted.serialNumber) || !aWanted.location.isEmpty())
            return claim;
        const QString key = portKey(aWanted.name);
        const QVector<int> found =
            freePorts([&key](const PortDetails& aPort) { return portKey(aPort.name) == key; });
        if (!found.isEmpty()) {
            claim.applies = true;
            claim.port = found.first();
        }
        return claim;
    }

    Claim byIds(const PortDetails& aWanted) const
    {
        Claim claim;
        claim.applies = true;
        if (!aWanted.hasIds)
            return claim;
        const QVector<int> found =
            freePorts([&aWanted](const PortDetails& aPort) { return sameIds(aPort, aWanted); });
        if (found.size() == 1)
            claim.port = found.first();
        else if (found.size() > 1)
            claim.problem =
                QStringLiteral("%1 free ports have the vendor and product id %2:%3")
                    .arg(countText(found.size()), hex(aWanted.vendorId), hex(aWanted.productId));
        return claim;
    }

    QVector<Result> results() const { return m_results; }

private:
    const QVector<PortDetails>& m_wanted;
    QVector<Port> m_ports;
    QVector<Result> m_results;
    QVector<bool> m_decided;
    // Given, or claimed by more than one sensor: a weaker rule must not hand it out.
    QSet<int> m_taken;
};

} // namespace

QString canonicalPort(const QString& aPortName)
{
    const QString canonical = QFileInfo(RecordingRules::portPath(aPortName)).canonicalFilePath();
    return canonical.isEmpty() ? aPortName : canonical;
}

QStringList usableSerials(const QVector<PortDetails>& aPresent)
{
    QStringList order;
    QHash<QString, QSet<QString>> devices;
    for (const PortDetails& port : aPresent) {
        const QString serial = port.serialNumber.trimmed();
        if (!distinctive(serial))
            continue;
        if (!devices.contains(serial))
            order.append(serial);
        devices[serial].insert(portKey(port.name));
    }
    QStringList usable;
    for (const QString& serial : order) {
        if (devices.value(serial).size() == 1)
            usable.append(serial);
    }
    return usable;
}

QVector<Result> assign(const QVector<PortDetails>& aWanted, const QVector<PortDetails>& aPresent,
                       const QStringList& aHeld)
{
    Assignment assignment(aWanted, aPresent, aHeld);
    assignment.pass([&](const PortDetails& aSensor) { return assignment.bySerialNumber(aSensor); });
    assignment.pass([&](const PortDetails& aSensor) { return assignment.byLocation(aSensor); });
    assignment.pass([&](const PortDetails& aSensor) { return assignment.byName(aSensor); });
    assignment.pass([&](const PortDetails& aSensor) { return assignment.byIds(aSensor); });
    return assignment.results();
}

QString identityProblem(const PortDetails& aWanted, const QString& aWantedModel,
                        const PortDetails& aOpened, const QString& aOpenedModel,
                        const QStringList& aSerials)
{
    const QString serial = aWanted.serialNumber.trimmed();
    const QString openedSerial = aOpened.serialNumber.trimmed();
    const bool bySerial = aSerials.contains(serial) || distinctive(serial);
    if (bySerial && openedSerial != serial) {
        if (!distinctive(openedSerial))
            return QStringLiteral("the port shows no usable serial number instead of %1")
                .arg(serial);
        return QStringLiteral("the port shows the serial number %1 instead of %2")
            .arg(openedSerial, serial);
    }
    // A serial number on two present ports tells only which two: the location tells which.
    const bool byLocation = !bySerial || !aSerials.contains(serial);
    if (byLocation && !aWanted.location.isEmpty() && aOpened.location != aWanted.location) {
        if (aOpened.location.isEmpty())
            return QStringLiteral("the port is not at the USB location %1").arg(aWanted.location);
        return QStringLiteral("the port is at the USB location %1 instead of %2")
            .arg(aOpened.location, aWanted.location);
    }
    if (!aWantedModel.isEmpty() && !aOpenedModel.isEmpty() && aWantedModel != aOpenedModel)
        return QStringLiteral("the device answers as %1 instead of %2")
            .arg(aOpenedModel, aWantedModel);
    return QString();
}

} // namespace PortAssignment
