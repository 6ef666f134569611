#pragma once

// The dew point (°C) of air at aTemperature (°C) and aHumidity (%RH), by the Magnus formula with
// the constants of the humidity sensors' application note (6.112 hPa, 17.62, 243.12 °C). NaN
// outside the formula's range (−45 to 60 °C), at 0 %RH or below, above 100 %RH, or for a NaN.
namespace DewPoint {

constexpr double kLowest = -45.0;
constexpr double kHighest = 60.0;

double of(double aTemperature, double aHumidity);

} // namespace DewPoint
