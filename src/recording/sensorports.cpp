/*
 * Translates between registry entries and the ports the system shows. An entry becomes a
 * PortDetails to match against; after a device has answered, its identity goes back into the
 * entry, merged by learn or replaced by bindDevice. A serial number is stored only when
 * usableSerials accepts it, so that one shared by two devices is not taken for an identity. The
 * functions keep no state, and related calls can share one list of present ports.
 */
#include "recording/sensorports.h"
#include "recording/portassignment.h"
#include "recording/recordingrules.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>

namespace SensorPorts {

namespace {
// Free functions have no translation context of their own, so the context is named here.
QString tr(const char* aText)
{
    return QCoreApplication::translate("CSensors", aText);
}
} // namespace

PortDetails wantedOf(const SensorRegistry::Entry& aEntry)
{
    PortDetails details;
    details.name = aEntry.port;
    details.serialNumber = aEntry.serialNumber;
    details.hasIds = aEntry.hasIds;
    details.vendorId = aEntry.vendorId;
    details.productId = aEntry.productId;
    details.location = aEntry.location;
    return details;
}

PortDetails detailsOf(const QString& aPort, const QVector<PortDetails>& aPresent)
{
    const QString canonical = PortAssignment::canonicalPort(aPort);
    for (const PortDetails& port : aPresent)
        if (PortAssignment::canonicalPort(port.name) == canonical)
            return port;
    PortDetails port;
    port.name = aPort;
    return port;
}

QVector<PortDetails> present(const QStringList& aPaths)
{
    QVector<PortDetails> ports = PortEnumeration::available();
    for (const QString& path : aPaths) {
        if (!RecordingRules::isPath(path) || !QFileInfo::exists(path))
            continue;
        // The check also covers paths appended earlier in this loop, so that two links to one
        // device give one port.
        const QString canonical = PortAssignment::canonicalPort(path);
        const bool listed =
            std::any_of(ports.begin(), ports.end(), [&canonical](const PortDetails& aPort) {
                return PortAssignment::canonicalPort(aPort.name) == canonical;
            });
        if (!listed) {
            PortDetails details;
            details.name = path;
            ports.append(details);
        }
    }
    return ports;
}

bool learn(SensorRegistry::Entry& aEntry, const QString& aPort, const QString& aModel,
           const PortDetails& aOpened, const QStringList& aUsableSerials)
{
    // The copy lets the result report a real change: learning the same values again gives false.
    const SensorRegistry::Entry before = aEntry;
    aEntry.port = aPort;
    // What the port does not show erases nothing: a missing serial number, ids or location leaves
    // the entry's old value in place.
    if (aUsableSerials.contains(aOpened.serialNumber))
        aEntry.serialNumber = aOpened.serialNumber;
    if (aOpened.hasIds) {
        aEntry.hasIds = true;
        aEntry.vendorId = aOpened.vendorId;
        aEntry.productId = aOpened.productId;
    }
    if (!aOpened.location.isEmpty())
        aEntry.location = aOpened.location;
    if (aEntry.model.isEmpty())
        aEntry.model = aModel;
    return aEntry.port != before.port || aEntry.serialNumber != before.serialNumber ||
           aEntry.hasIds != before.hasIds || aEntry.vendorId != before.vendorId ||
           aEntry.productId != before.productId || aEntry.location != before.location ||
           aEntry.model != before.model;
}

QString usableSerialOf(const QString& aPort, const QVector<PortDetails>& aPresent)
{
    const QString serial = detailsOf(aPort, aPresent).serialNumber;
    return PortAssignment::usableSerials(aPresent).contains(serial) ? serial : QString();
}

QString serialToKeep(const PortDetails& aDetails, const QString& aProbedSerial,
                     const QVector<PortDetails>& aPresent)
{
    PortDetails withSerial = aDetails;
    if (withSerial.serialNumber.isEmpty())
        withSerial.serialNumber = aProbedSerial;
    // A serial number known only from the probe is not in the system's list, so a port carrying it
    // is added before the test. If another present port already shows A1 and the probe gave A1
    // too, it is seen twice and nothing is kept.
    QVector<PortDetails> seen = aPresent;
    if (aDetails.serialNumber.isEmpty())
        seen.append(withSerial);
    return PortAssignment::usableSerials(seen).contains(withSerial.serialNumber)
               ? withSerial.serialNumber
               : QString();
}

void bindDevice(SensorRegistry::Entry& aEntry, const QString& aPort, const QString& aModel,
                const QString& aProbedSerial, const QVector<PortDetails>& aPresent)
{
    const PortDetails details = detailsOf(aPort, aPresent);
    // Unlike in learn, empty values overwrite too, so that nothing of the former device is left to
    // match by.
    aEntry.port = aPort;
    aEntry.serialNumber = serialToKeep(details, aProbedSerial, aPresent);
    aEntry.hasIds = details.hasIds;
    aEntry.vendorId = details.vendorId;
    aEntry.productId = details.productId;
    aEntry.location = details.location;
    aEntry.model = aModel;
}

QString mainProblem(SensorRegistry::Setup& aSetup, const QString& aPort,
                    const QVector<PortDetails>& aPresent, bool& aLearned)
{
    aLearned = false;
    const PortDetails opened = detailsOf(aPort, aPresent);
    // A kept serial number decides alone; the location is not looked at, so the device may move to
    // another USB socket.
    if (!aSetup.mainSerialNumber.isEmpty()) {
        if (opened.serialNumber != aSetup.mainSerialNumber)
            return tr("%1 shows the serial number %2, not the main sensor's %3: closed.")
                .arg(aPort, opened.serialNumber.isEmpty() ? tr("(none)") : opened.serialNumber,
                     aSetup.mainSerialNumber);
        return QString();
    }
    if (!aSetup.mainLocation.isEmpty()) {
        if (opened.location != aSetup.mainLocation)
            return tr("%1 is at the USB location %2, not the main sensor's %3: closed.")
                .arg(aPort, opened.location.isEmpty() ? tr("(none)") : opened.location,
                     aSetup.mainLocation);
        return QString();
    }
    // One identity is learned, the location only when there is no usable serial number. A port
    // that shows neither is accepted with aLearned false, and the next open tries to learn again.
    if (PortAssignment::usableSerials(aPresent).contains(opened.serialNumber))
        aSetup.mainSerialNumber = opened.serialNumber;
    else if (!opened.location.isEmpty())
        aSetup.mainLocation = opened.location;
    else
        return QString();
    aLearned = true;
    return QString();
}

} // namespace SensorPorts
