/*
 * Converts between the stored units (°C, %RH, hPa) and the chosen ones, and supplies the matching
 * texts, decimals and chart axis. fromOptions turns the options into a Choice, which the callers
 * pass back in, so no choice is remembered here. toShown and fromShown handle the Fahrenheit zero
 * point and leave the other units to the difference functions, which offsets use directly.
 * Humidity passes through unchanged.
 */
#include "units/units.h"

#include "common/fieldtext.h"

#include <QJsonValue>
#include <QStringList>
#include <QVariantMap>

#include <cmath>

namespace Units {

namespace {

// Exact definitions: 1 mmHg = 133.322387415 Pa, 1 inHg = 3386.389 Pa.
constexpr double kHectopascalsPerMillimetre = 1.33322387415;
constexpr double kHectopascalsPerInch = 33.86389;
// Enough for the entry resolutions to come back as typed, short enough for a tidy file.
constexpr double kKeptDecimals = 1e6;

// How many hectopascals one aUnit holds: divide by it to show, multiply to store. 1013.25 hPa is
// 101.325 kPa.
double pressureScale(Pressure aUnit)
{
    switch (aUnit) {
    case Pressure::Kilopascal:
        return 10.0;
    case Pressure::MillimetreOfMercury:
        return kHectopascalsPerMillimetre;
    case Pressure::InchOfMercury:
        return kHectopascalsPerInch;
    case Pressure::Hectopascal:
        break;
    }
    return 1.0;
}

bool fahrenheit(Quantity aQuantity, const Choice& aChoice)
{
    return aQuantity == Quantity::Temperature && aChoice.temperature == Temperature::Fahrenheit;
}

double roundTo(double aValue, int aDecimals)
{
    const double scale = std::pow(10.0, aDecimals);
    // Halves go away from zero: to one decimal, 0.25 becomes 0.3 and -0.25 becomes -0.3.
    return std::round(aValue * scale) / scale;
}

// 1, 2, 2.5 or 5 times a power of ten, at least aStep.
double readableStep(double aStep)
{
    // aStep must be above 0 for the logarithm. For 37.5 the power is 10, and 50 is the first
    // candidate that is large enough.
    const double power = std::pow(10.0, std::floor(std::log10(aStep)));
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        // The slack keeps a step that rounding left a hair above 5 at 5 instead of moving it to
        // 10.
        if (factor * power >= aStep * (1 - 1e-9))
            return factor * power;
    }
    return 10.0 * power;
}

// The options file's keys, in the order of the enums.
const QStringList& temperatureKeys()
{
    // A key's index is cast to the enum in fromOptions, so a key added or moved here needs the
    // same change there.
    static const QStringList keys{QStringLiteral("C"), QStringLiteral("F")};
    return keys;
}

const QStringList& pressureKeys()
{
    static const QStringList keys{QStringLiteral("hPa"), QStringLiteral("kPa"),
                                  QStringLiteral("mmHg"), QStringLiteral("inHg")};
    return keys;
}

} // namespace

Choice fromOptions(const QVariant& aUnits)
{
    const QVariantMap map = aUnits.toMap();
    Choice choice;
    const int temperature =
        temperatureKeys().indexOf(map.value(QStringLiteral("temperature")).toString());
    // indexOf is -1 for an absent or unknown key, and case counts, so "f" is unknown. Both -1 and
    // 0 leave the Choice as it was constructed.
    if (temperature > 0)
        choice.temperature = Temperature(temperature);
    const int pressure = pressureKeys().indexOf(map.value(QStringLiteral("pressure")).toString());
    if (pressure > 0)
        choice.pressure = Pressure(pressure);
    return choice;
}

QString choiceProblem(const QVariant& aUnits, Quantity aQuantity)
{
    const bool temperature = aQuantity == Quantity::Temperature;
    // Humidity has no choice of unit, so nothing can be wrong with it.
    if (!temperature && aQuantity != Quantity::Pressure)
        return QString();
    const QVariant value = aUnits.toMap().value(temperature ? QStringLiteral("temperature")
                                                            : QStringLiteral("pressure"));
    const QStringList& known = temperature ? temperatureKeys() : pressureKeys();
    // An absent key is no problem, since the default simply applies. A value that is not text is
    // one, whatever it would convert to.
    if (!value.isValid() || (value.type() == QVariant::String && known.contains(value.toString())))
        return QString();
    // The quotes keep an empty or blank text visible in the message.
    const QString given = value.type() == QVariant::String
                              ? QStringLiteral("\"%1\"").arg(value.toString())
                              : FieldText::of(QJsonValue::fromVariant(value));
    // All texts go in with one arg call, so a "%2" inside the given value is not replaced in its
    // turn. The fresh Choice names the unit that fromOptions falls back to.
    return QStringLiteral("%1 is not one of %2; %3 is shown")
        .arg(given, known.join(QStringLiteral(", ")), unitText(aQuantity, Choice()));
}

double toShown(Quantity aQuantity, double aValue, const Choice& aChoice)
{
    if (fahrenheit(aQuantity, aChoice))
        return aValue * 1.8 + 32.0;
    // The other units share their zero with the stored ones, so a value converts just as a
    // difference does.
    return differenceToShown(aQuantity, aValue, aChoice);
}

double fromShown(Quantity aQuantity, double aShown, const Choice& aChoice)
{
    // The 32 goes before the division, undoing toShown in reverse order: 50 °F is 18 / 1.8 = 10
    // °C.
    if (fahrenheit(aQuantity, aChoice))
        return (aShown - 32.0) / 1.8;
    return differenceFromShown(aQuantity, aShown, aChoice);
}

double differenceToShown(Quantity aQuantity, double aDifference, const Choice& aChoice)
{
    if (fahrenheit(aQuantity, aChoice))
        return aDifference * 1.8;
    if (aQuantity == Quantity::Pressure)
        return aDifference / pressureScale(aChoice.pressure);
    return aDifference;
}

double differenceFromShown(Quantity aQuantity, double aShown, const Choice& aChoice)
{
    if (fahrenheit(aQuantity, aChoice))
        return aShown / 1.8;
    if (aQuantity == Quantity::Pressure)
        return aShown * pressureScale(aChoice.pressure);
    return aShown;
}

QString unitText(Quantity aQuantity, const Choice& aChoice)
{
    switch (aQuantity) {
    case Quantity::Temperature:
        return aChoice.temperature == Temperature::Fahrenheit ? QStringLiteral("°F")
                                                              : QStringLiteral("°C");
    case Quantity::Humidity:
        return QStringLiteral("%RH");
    case Quantity::Pressure:
        break;
    }
    // Temperature and humidity have returned by now; what is left is pressure.
    switch (aChoice.pressure) {
    case Pressure::Kilopascal:
        return QStringLiteral("kPa");
    case Pressure::MillimetreOfMercury:
        return QStringLiteral("mmHg");
    case Pressure::InchOfMercury:
        return QStringLiteral("inHg");
    case Pressure::Hectopascal:
        break;
    }
    return QStringLiteral("hPa");
}

int readingDecimals(Quantity aQuantity, const Choice& aChoice)
{
    if (aQuantity != Quantity::Pressure)
        return 2;
    switch (aChoice.pressure) {
    case Pressure::Kilopascal:
    case Pressure::InchOfMercury:
        return 3;
    case Pressure::MillimetreOfMercury:
        return 2;
    case Pressure::Hectopascal:
        break;
    }
    return 4;
}

// The resolution enteredValue rounds to, coarser than readingDecimals in each unit. kPa and inHg
// get a second decimal because they are larger units: 0.01 kPa is 0.1 hPa.
int limitDecimals(Quantity aQuantity, const Choice& aChoice)
{
    if (aQuantity != Quantity::Pressure)
        return 1;
    switch (aChoice.pressure) {
    case Pressure::Kilopascal:
    case Pressure::InchOfMercury:
        return 2;
    case Pressure::MillimetreOfMercury:
    case Pressure::Hectopascal:
        break;
    }
    return 1;
}

QString number(double aValue, int aDecimals)
{
    // NaN and the infinities have no digits to show.
    if (!std::isfinite(aValue))
        return QStringLiteral("-");
    // Rounding decides about the sign, so the finished text is tested: -0.004 to two decimals is
    // "-0.00", whose three zeros are all but the sign and the point, and the sign goes. "-0.01"
    // has two zeros and keeps it.
    QString text = QString::number(aValue, 'f', aDecimals);
    // A tiny negative value left by a conversion is no minus sign for the reader.
    if (text.startsWith(QLatin1Char('-')) &&
        text.count(QLatin1Char('0')) == text.size() - 1 - (aDecimals > 0 ? 1 : 0))
        text.remove(0, 1);
    return text;
}

double enteredValue(Quantity aQuantity, double aShown, const Choice& aChoice)
{
    // Passed on as it is, so that the caller can still tell that no usable number was entered.
    if (!std::isfinite(aShown))
        return aShown;
    // Rounded in the shown unit, before converting: 77.04 °F counts as 77 and is stored as 25 °C.
    const double typed = roundTo(aShown, limitDecimals(aQuantity, aChoice));
    return std::round(fromShown(aQuantity, typed, aChoice) * kKeptDecimals) / kKeptDecimals;
}

Axis chartAxis(Quantity aQuantity, const Choice& aChoice)
{
    const bool pressure = aQuantity == Quantity::Pressure;
    // Humidity takes the same -20 to 100 as temperature, but is never converted.
    const double low = toShown(aQuantity, pressure ? 950.0 : -20.0, aChoice);
    const double high = toShown(aQuantity, pressure ? 1250.0 : 100.0, aChoice);
    const double step = readableStep((high - low) / 6.0);
    // Rounding down to a multiple of the step keeps low on the axis. The small addition stops a
    // whole quotient that came out a hair too low from costing a full step.
    double minimum = std::floor(low / step + 1e-9) * step;
    // Six steps from a rounded minimum may fall short: the next readable step then.
    double size = step;
    while (minimum + 6 * size < high - 1e-9) {
        // The factor pushes the size just past its present value, so readableStep has to give the
        // next one: 50 becomes 50.005 and then 100. The minimum must be rounded again to fit it.
        size = readableStep(size * 1.0001);
        minimum = std::floor(low / size + 1e-9) * size;
    }
    // A range that already reads well (−20 to 100 °C, −4 to 212 °F) stays as it is.
    if (std::abs((high - low) / 6.0 - std::round((high - low) / 6.0)) < 1e-9 &&
        std::abs(low - std::round(low)) < 1e-9)
        return Axis{std::round(low), std::round(high)};
    // For inHg, 950 to 1250 hPa is about 28.05 to 36.91; a sixth of that is 1.48, the step becomes
    // 2 and the axis runs from 28 to 40.
    return Axis{minimum, minimum + 6 * size};
}

} // namespace Units
