#include "sensor/portrules.h"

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
    if (aManufacturer.startsWith(QLatin1Char('(')))
        return text + aManufacturer;
    return text + QStringLiteral(" (") + aManufacturer + QLatin1Char(')');
}

} // namespace PortRules
