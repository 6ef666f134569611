#pragma once

#include <QString>
#include <QVector>

#include <functional>

// What the system tells of one serial port: its name, the texts shown for it and, for a USB
// port, the identity of the device behind it.
struct PortDetails
{
    QString name;
    QString description;
    QString manufacturer;
    QString serialNumber;
    bool hasIds = false;
    quint16 vendorId = 0;
    quint16 productId = 0;
    // Where the device is plugged in, which stays when it is replugged there: on Linux the USB
    // interface behind the port ("1-2.3:1.0", as /dev/serial/by-path shows it); empty on other
    // systems, for pseudo-terminals and for ports that are not on USB.
    QString location;
};

// The machine's serial ports. Tests put a list of their own here: pseudo-terminals never show
// up in the system's enumeration, and none of them has a USB serial number.
namespace PortEnumeration {

using Source = std::function<QVector<PortDetails>()>;

QVector<PortDetails> available();
// An empty source restores the system's enumeration.
void setOverride(Source aSource);

} // namespace PortEnumeration
