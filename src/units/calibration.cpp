#include "units/calibration.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace Calibration {

namespace {

double offset(const QVariantMap& aMap, const char* aKey, double aLimit)
{
    const QVariant value = aMap.value(QLatin1String(aKey));
    if (value.userType() == QMetaType::QString || value.userType() == QMetaType::Bool)
        return 0;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && std::isfinite(number) && std::abs(number) <= aLimit ? number : 0;
}

} // namespace

Offsets fromOptions(const QVariant& aCalibration)
{
    const QVariantMap map = aCalibration.toMap();
    return Offsets{offset(map, "temperature", kTemperatureLimit),
                   offset(map, "humidity", kHumidityLimit),
                   offset(map, "pressure", kPressureLimit)};
}

double temperature(double aReading, const Offsets& aOffsets)
{
    return aReading + aOffsets.temperature;
}

double humidity(double aReading, const Offsets& aOffsets)
{
    if (std::isnan(aReading))
        return aReading;
    return std::clamp(aReading + aOffsets.humidity, 0.0, 100.0);
}

double pressure(double aReading, const Offsets& aOffsets)
{
    return aReading + aOffsets.pressure;
}

} // namespace Calibration
