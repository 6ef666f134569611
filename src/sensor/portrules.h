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

} // namespace PortRules
