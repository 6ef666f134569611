/*
 * Decides from the strings alone which ports are listed, how they are labelled and where on USB
 * they sit; the system is never asked.
 */
#include "sensor/portrules.h"

#include <QRegularExpression>
#include <QStringList>

namespace PortRules {

bool isListed(const QString& aPortName, const QString& aPlatformName)
{
    if (aPlatformName != QLatin1String("xcb"))
        return true;
    return aPortName.startsWith(QLatin1String("ttyACM"), Qt::CaseSensitive);
}

QString describe(const QString& aDescription, const QString& aManufacturer)
{
    QString text = aDescription;
    if (aManufacturer.isEmpty())
        return text;
    // Brackets are not doubled: "Port" with "(Maker)" gives "Port(Maker)", with "Maker" it gives
    // "Port (Maker)".
    if (aManufacturer.startsWith(QLatin1Char('(')))
        return text + aManufacturer;
    return text + QStringLiteral(" (") + aManufacturer + QLatin1Char(')');
}

QString usbLocation(const QString& aDevicePath)
{
    // Bus, hub ports, then configuration and interface: "1-2.3:1.0".
    static const QRegularExpression usbInterface(
        QStringLiteral("^\\d+-\\d+(\\.\\d+)*:\\d+\\.\\d+$"));
    const QStringList parts = aDevicePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // From the end, so the innermost interface wins: "/1-2/1-2:1.0/ttyUSB0" passes over "ttyUSB0"
    // and gives "1-2:1.0".
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        if (usbInterface.match(*part).hasMatch())
            return *part;
    }
    return QString();
}

} // namespace PortRules
