#pragma once
#include "sensor/portenumeration.h"
#include <QString>
#include <QStringList>
#include <QVector>

// Which present port is which sensor, when several sensors are recorded. Ports are compared by
// their canonical device path, so a /dev/serial/by-id link meets its ttyACM entry. Pure apart
// from resolving links.
namespace PortAssignment {

// A port's canonical device path: links resolved, a short system name placed in the system's
// device folder; the name itself when nothing exists under it.
QString canonicalPort(const QString& aPortName);

// Serial numbers that tell a device apart among aPresent: usable (not empty, not all one
// character) and seen on one present device only.
QStringList usableSerials(const QVector<PortDetails>& aPresent);

struct Result
{
    QString port;    // the present port's name, empty when none
    QString problem; // why none, when a match was ambiguous; empty otherwise
};

// One result per wanted sensor (same order). A wanted sensor is matched by its usable serial
// number (on two present ports: the one at its location), then by its USB location with its
// vendor and product id, then by its port name (else the only free port with its vendor and
// product id). A port goes to one sensor at most and never to one in aHeld (canonical paths or
// names of ports that others hold); an ambiguous match gives none, with the reason.
QVector<Result> assign(const QVector<PortDetails>& aWanted, const QVector<PortDetails>& aPresent,
                       const QStringList& aHeld);

// Why the device that answered on aOpened is not the sensor aWanted describes (its usable
// serial number, else its location, differs; its model differs once known), or empty.
// aSerials are the usable serial numbers among the present ports.
QString identityProblem(const PortDetails& aWanted, const QString& aWantedModel,
                        const PortDetails& aOpened, const QString& aOpenedModel,
                        const QStringList& aSerials);

} // namespace PortAssignment
