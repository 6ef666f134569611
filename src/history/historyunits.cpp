/*
 * Turns the page's quantity names into unit quantities and converts an answer's values for
 * display.
 */
#include "history/historyunits.h"

namespace HistoryUnits {

Units::Quantity quantityOf(const QString& aName)
{
    if (aName == QLatin1String("humidity"))
        return Units::Quantity::Humidity;
    if (aName == QLatin1String("pressure"))
        return Units::Quantity::Pressure;
    // Any name not matched above ends here, "dewPoint" as well as an unknown or empty one.
    return Units::Quantity::Temperature;
}

int decimals(Units::Quantity aQuantity, const Units::Choice& aChoice)
{
    if (aQuantity == Units::Quantity::Pressure && aChoice.pressure == Units::Pressure::Hectopascal)
        return 2;
    return Units::readingDecimals(aQuantity, aChoice);
}

// Works on its own copy of the answer. Its input must still be in the stored units, as a second
// pass would convert twice.
HistoryQuery::Result shown(HistoryQuery::Result aResult, Units::Quantity aQuantity,
                           const Units::Choice& aChoice)
{
    auto convert = [&](double& aValue) { aValue = Units::toShown(aQuantity, aValue, aChoice); };
    convert(aResult.mean);
    convert(aResult.lowest);
    convert(aResult.highest);
    for (HistoryQuery::Bucket& bucket : aResult.buckets) {
        convert(bucket.average);
        convert(bucket.minimum);
        convert(bucket.maximum);
    }
    return aResult;
}

} // namespace HistoryUnits
