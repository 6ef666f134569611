#pragma once

#include <QString>
#include <QVariant>

// The offsets that correct a sensor reading a little high or low, kept in °C, %RH and hPa as the
// options file's "calibration": {"temperature", "humidity", "pressure"}. They are added to each
// reading as it arrives; humidity stays within 0 to 100 %RH and a NaN stays NaN.
namespace Calibration {

struct Offsets
{
    double temperature = 0;
    double humidity = 0;
    double pressure = 0;
    bool isZero() const { return temperature == 0 && humidity == 0 && pressure == 0; }
};

// The largest offset allowed for each quantity, in °C, %RH and hPa.
constexpr double kTemperatureLimit = 10.0;
constexpr double kHumidityLimit = 20.0;
constexpr double kPressureLimit = 50.0;

// An offset that is absent, not a number or out of its range is 0 (the page says why).
Offsets fromOptions(const QVariant& aCalibration);

// Why an offset (°C, %RH or hPa, by aKey "temperature", "humidity", "pressure") cannot be used,
// or empty: not a number, or beyond its limit. The limit is said in aLimitText, as the page
// shows it.
QString problem(const QString& aKey, const QVariant& aOffset, const QString& aLimitText);
double limit(const QString& aKey);

double temperature(double aReading, const Offsets& aOffsets);
double humidity(double aReading, const Offsets& aOffsets);
double pressure(double aReading, const Offsets& aOffsets); // hPa

} // namespace Calibration
