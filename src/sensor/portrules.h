#pragma once

#include <QString>

// The pure rules of the port list, kept apart from the enumeration so they can be checked
// directly.
namespace PortRules {

// Under X11 the sensors only ever appear as CDC/ACM ports, so the list hides the rest there;
// every other platform lists all ports.
bool isListed(const QString& aPortName, const QString& aPlatformName);

// The text shown for a port: its description, then the manufacturer in parentheses, or as it
// is when it already carries them.
QString describe(const QString& aDescription, const QString& aManufacturer);

// The USB interface ("1-2.3:1.0") nearest the end of the canonical sysfs path of a tty's
// device: its last component for a CDC/ACM port, one above for a USB serial adapter
// (".../1-2:1.0/ttyUSB0"); empty for a path that has none.
QString usbLocation(const QString& aDevicePath);

} // namespace PortRules
