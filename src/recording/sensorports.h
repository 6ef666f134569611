#pragma once
#include "recording/sensorregistry.h"
#include "sensor/portenumeration.h"
#include <QString>
#include <QStringList>
#include <QVector>

// The other sensors' ports as the system shows them: what an entry was last seen as, what a
// present port is, what a device that answered tells of itself, and the main sensor's check.
namespace SensorPorts {

// The device an entry was last seen as, for matching and for the check after an open.
PortDetails wantedOf(const SensorRegistry::Entry& aEntry);
// aPort among aPresent (by canonical path), else a port of that name with nothing known.
PortDetails detailsOf(const QString& aPort, const QVector<PortDetails>& aPresent);
// The system's list, and the ports of aPaths that exist but are not on it: ports named by a
// path (a by-id link, a simulated sensor); the system's list never shows pseudo-terminals.
QVector<PortDetails> present(const QStringList& aPaths);
// What the device on aOpened tells of itself goes into aEntry, so that it is found again under
// another name. True when aEntry changed.
bool learn(SensorRegistry::Entry& aEntry, const QString& aPort, const QString& aModel,
           const PortDetails& aOpened, const QStringList& aUsableSerials);
// aPort's serial number when it is usable among aPresent, else empty.
QString usableSerialOf(const QString& aPort, const QVector<PortDetails>& aPresent);
// The serial number an added sensor keeps: the system's, else the probed one, when usable.
QString serialToKeep(const PortDetails& aDetails, const QString& aProbedSerial,
                     const QVector<PortDetails>& aPresent);
// Binds aEntry to the sensor on aPort, as probed (its model and serial number) and as the
// system shows it: its port, serial number, ids, location and model; the rest stays.
void bindDevice(SensorRegistry::Entry& aEntry, const QString& aPort, const QString& aModel,
                const QString& aProbedSerial, const QVector<PortDetails>& aPresent);

// After the main sensor opened aPort: why it is not the device that aSetup keeps for the main
// (its usable serial number, else its USB location), or empty. With nothing kept yet, what the
// port shows is learned into aSetup and aLearned is set.
QString mainProblem(SensorRegistry::Setup& aSetup, const QString& aPort,
                    const QVector<PortDetails>& aPresent, bool& aLearned);

} // namespace SensorPorts
