/*
 * Reads the offsets from the options, explains why one is refused and adds them to readings. The
 * private offset() and the public problem() make the same tests of type, finiteness and limit,
 * slack included, so change them together: otherwise a page could show no problem for an offset
 * that counts as 0.
 */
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
    return ok && std::isfinite(number) && std::abs(number) <= aLimit * (1 + 1e-9) ? number : 0;
}

} // namespace

double limit(const QString& aKey)
{
    if (aKey == QLatin1String("humidity"))
        return kHumidityLimit;
    if (aKey == QLatin1String("pressure"))
        return kPressureLimit;
    // A key that is neither of these gets the temperature limit as well.
    return kTemperatureLimit;
}

QString problem(const QString& aKey, const QVariant& aOffset, const QString& aLimitText)
{
    bool ok = false;
    const double number = aOffset.toDouble(&ok);
    if (!aOffset.isValid() || aOffset.userType() == QMetaType::QString ||
        aOffset.userType() == QMetaType::Bool || !ok || !std::isfinite(number))
        return QStringLiteral("must be a number");
    // A little slack for the conversion from another unit.
    if (std::abs(number) > limit(aKey) * (1 + 1e-9))
        return QStringLiteral("must be between -%1 and %1").arg(aLimitText);
    return QString();
}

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
    // A NaN has no order, so it is returned before the clamp compares it.
    if (std::isnan(aReading))
        return aReading;
    // 98 %RH with an offset of 5 gives 100, not 103.
    return std::clamp(aReading + aOffsets.humidity, 0.0, 100.0);
}

double pressure(double aReading, const Offsets& aOffsets)
{
    return aReading + aOffsets.pressure;
}

} // namespace Calibration
