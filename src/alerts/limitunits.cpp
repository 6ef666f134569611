/*
 * Carries the figures of alert rules between the unit they are stored in and the chosen one.
 * text() and stored() are the two directions and share one gate: a value that is no number, or a
 * quantity whose chosen unit is the default one, passes untouched. Past that gate the figure's
 * kind picks the conversion, as a point on the scale or as a distance. rangeProblem() judges the
 * stored value itself and converts only the bounds it names.
 */
#include "alerts/limitunits.h"

#include "common/fieldtext.h"

#include <cmath>

namespace LimitUnits {
namespace {

// As Units::enteredValue keeps a limit: enough to show the entry resolution back as typed.
constexpr double kKeptDecimals = 1e6;

// Adding 0 turns a -0 left by rounding into 0, which the file and the field show as "0".
double roundTo(double aValue, double aScale)
{
    // At a scale of 10, 71.64 goes to 716.4, 716 and then 71.6.
    return std::round(aValue * aScale) / aScale + 0.0;
}

double entryScale(AlertRule::Quantity aQuantity, const Units::Choice& aChoice)
{
    // One decimal gives a scale of 10, two give 100.
    return std::pow(10.0, Units::limitDecimals(quantity(aQuantity), aChoice));
}

} // namespace

Units::Quantity quantity(AlertRule::Quantity aQuantity)
{
    switch (aQuantity) {
    case AlertRule::Quantity::Humidity:
        return Units::Quantity::Humidity;
    case AlertRule::Quantity::Pressure:
        return Units::Quantity::Pressure;
    case AlertRule::Quantity::Temperature:
        break;
    }
    // Temperature leaves the switch through its break, so the function still returns a quantity if
    // the value matches no case.
    return Units::Quantity::Temperature;
}

bool converted(AlertRule::Quantity aQuantity, const Units::Choice& aChoice)
{
    // A default Choice stands for the units of the file, and units are told apart by their text
    // alone.
    return unitText(aQuantity, aChoice) != unitText(aQuantity, Units::Choice());
}

QString unitText(AlertRule::Quantity aQuantity, const Units::Choice& aChoice)
{
    return Units::unitText(quantity(aQuantity), aChoice);
}

QString text(const QJsonValue& aStored, AlertRule::Quantity aQuantity, Figure aFigure,
             const Units::Choice& aChoice)
{
    if (!aStored.isDouble() || !converted(aQuantity, aChoice))
        return FieldText::of(aStored);
    const Units::Quantity shown = quantity(aQuantity);
    // A limit moves with the zero of the scale, a hysteresis does not: from °C to °F, a limit of
    // 10 becomes 50, a difference of 10 becomes 18.
    const double value = aFigure == Figure::Limit
                             ? Units::toShown(shown, aStored.toDouble(), aChoice)
                             : Units::differenceToShown(shown, aStored.toDouble(), aChoice);
    return FieldText::of(roundTo(value, entryScale(aQuantity, aChoice)));
}

QJsonValue stored(const QJsonValue& aTyped, AlertRule::Quantity aQuantity, Figure aFigure,
                  const Units::Choice& aChoice)
{
    if (!aTyped.isDouble() || !converted(aQuantity, aChoice))
        return aTyped;
    const Units::Quantity shown = quantity(aQuantity);
    if (aFigure == Figure::Limit)
        return Units::enteredValue(shown, aTyped.toDouble(), aChoice) + 0.0;
    // Rounding the typed figure first puts it on the grid that text() shows. At one decimal, 0.5
    // °F is kept as 0.277778 °C, which converts to 0.5000004 and shows as 0.5 again.
    const double typed = roundTo(aTyped.toDouble(), entryScale(aQuantity, aChoice));
    return roundTo(Units::differenceFromShown(shown, typed, aChoice), kKeptDecimals);
}

QString rangeProblem(const QJsonValue& aStored, AlertRule::Quantity aQuantity,
                     const Units::Choice& aChoice)
{
    if (!aStored.isDouble() || AlertRule::inLimitRange(aQuantity, aStored.toDouble()))
        return QString();
    double lowest = 0;
    double highest = 0;
    AlertRule::limitRange(aQuantity, lowest, highest);
    const Units::Quantity shown = quantity(aQuantity);
    // At a scale of 10, a lowest bound of 14.03 is named as 14.1 and a highest of 185.27 as 185.2.
    const double scale = entryScale(aQuantity, aChoice);
    // A hair of slack, so that a bound that converts to a whole figure is not rounded past it.
    const double low = std::ceil(Units::toShown(shown, lowest, aChoice) * scale - 1e-6) / scale;
    const double high = std::floor(Units::toShown(shown, highest, aChoice) * scale + 1e-6) / scale;
    return QStringLiteral("must be from %1 to %2 %3")
        .arg(FieldText::of(low + 0.0), FieldText::of(high + 0.0), unitText(aQuantity, aChoice));
}

} // namespace LimitUnits
