/*
 * Solves the Magnus formula for the dew point; at 100 %RH the result is the temperature itself.
 */
#include "units/dewpoint.h"

#include <cmath>
#include <limits>

namespace DewPoint {

namespace {

constexpr double kB = 17.62;
constexpr double kC = 243.12;

} // namespace

double of(double aTemperature, double aHumidity)
{
    // The ranges are tested in the negative so that a NaN, which fails every comparison, is
    // refused too.
    if (!(aTemperature >= kLowest && aTemperature <= kHighest) ||
        !(aHumidity > 0.0 && aHumidity <= 100.0))
        return std::numeric_limits<double>::quiet_NaN();
    const double gamma = std::log(aHumidity / 100.0) + kB * aTemperature / (kC + aTemperature);
    return kC * gamma / (kB - gamma);
}

} // namespace DewPoint
