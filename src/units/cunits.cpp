/*
 * Converts, formats and corrects values for the pages, according to two option values. setUnits
 * and setCalibration keep each raw value beside its parsed form, m_choice or m_offsets, and then
 * emit changed(). The parsed forms drive the arithmetic, which lies in Units, Calibration and
 * DewPoint; the raw ones let unitProblems and shownOffset explain an entry that was replaced by a
 * default.
 */
#include "units/cunits.h"

#include "common/fieldtext.h"
#include "common/qmlvalue.h"
#include "units/dewpoint.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

// A name that is not known, a misspelt one included, is also taken as a temperature, without any
// error.
Units::Quantity CUnits::quantity(const QString& aName)
{
    if (aName == QLatin1String("humidity"))
        return Units::Quantity::Humidity;
    if (aName == QLatin1String("pressure"))
        return Units::Quantity::Pressure;
    return Units::Quantity::Temperature; // also the dew point
}

void CUnits::setUnits(const QVariant& aUnits)
{
    const QVariant plain = plainVariant(aUnits);
    // Setting the same units again ends here without changed(), so a binding that writes them back
    // does not start a round of updates.
    if (plain == m_units)
        return;
    m_units = plain;
    // Both members are set before changed(), because its slots may read them at once.
    m_choice = Units::fromOptions(plain);
    emit changed();
}

// Each change of an offset is logged with its old and new value, so that a step in the
// history can be explained.
void CUnits::setCalibration(const QVariant& aCalibration, bool aChange)
{
    const QVariant plain = plainVariant(aCalibration);
    if (plain == m_calibration)
        return;
    // Copied before fromOptions overwrites them, since the messages need the old and the new
    // offsets.
    const Calibration::Offsets before = m_offsets;
    m_calibration = plain;
    m_offsets = Calibration::fromOptions(plain);
    if (aChange) {
        const struct
        {
            const char* name;
            const char* key;
            double before;
            double after;
        } changes[] = {{"Temperature", "temperature", before.temperature, m_offsets.temperature},
                       {"Humidity", "humidity", before.humidity, m_offsets.humidity},
                       {"Pressure", "pressure", before.pressure, m_offsets.pressure}};
        for (const auto& change : changes) {
            // The parsed offsets are compared, not the raw entries: one unusable text replaced by
            // another is 0 both times and logs nothing.
            if (change.before == change.after)
                continue;
            const QString key = QString::fromLatin1(change.key);
            const int decimals = Units::readingDecimals(quantity(key), m_choice);
            // Offsets are converted as differences: 1 °C is logged as 1.80 °F, not 33.80 °F.
            emit message(QStringLiteral("%1 offset changed from %2 to %3 %4.")
                             .arg(QString::fromLatin1(change.name),
                                  Units::number(shownDifference(key, change.before), decimals),
                                  Units::number(shownDifference(key, change.after), decimals),
                                  unit(key)));
        }
    }
    // Sent even when no parsed offset differs, because the calibration property itself has a new
    // value.
    emit changed();
}

QString CUnits::temperatureUnit() const
{
    return Units::unitText(Units::Quantity::Temperature, m_choice);
}

QString CUnits::pressureUnit() const
{
    return Units::unitText(Units::Quantity::Pressure, m_choice);
}

QString CUnits::reading(const QString& aQuantity, double aValue) const
{
    // quantity() makes the dew point a temperature, so the NaN case below must look at the name
    // itself.
    const Units::Quantity which = quantity(aQuantity);
    // No dew point is a dash; a reading not there yet reads "NaN", as the home page always had.
    if (std::isnan(aValue))
        return aQuantity == QLatin1String("dewPoint")
                   ? QStringLiteral("-")
                   : QStringLiteral("NaN ") + Units::unitText(which, m_choice);
    // An infinite value comes out of Units::number as "-", and the unit still follows it.
    return Units::number(Units::toShown(which, aValue, m_choice),
                         Units::readingDecimals(which, m_choice)) +
           QLatin1Char(' ') + Units::unitText(which, m_choice);
}

QString CUnits::unit(const QString& aQuantity) const
{
    return Units::unitText(quantity(aQuantity), m_choice);
}

QVariantMap CUnits::unitProblems() const
{
    // Humidity has no entry, as its unit cannot be chosen.
    return {{QStringLiteral("temperature"),
             Units::choiceProblem(m_units, Units::Quantity::Temperature)},
            {QStringLiteral("pressure"), Units::choiceProblem(m_units, Units::Quantity::Pressure)}};
}

double CUnits::shown(const QString& aQuantity, double aValue) const
{
    return Units::toShown(quantity(aQuantity), aValue, m_choice);
}

double CUnits::stored(const QString& aQuantity, double aShown) const
{
    return Units::fromShown(quantity(aQuantity), aShown, m_choice);
}

double CUnits::shownDifference(const QString& aQuantity, double aDifference) const
{
    // For offsets and spans, where the 32 of Fahrenheit must stay out: 10 °C becomes 18 °F here
    // but 50 °F in shown().
    return Units::differenceToShown(quantity(aQuantity), aDifference, m_choice);
}

double CUnits::storedDifference(const QString& aQuantity, double aShown) const
{
    return Units::differenceFromShown(quantity(aQuantity), aShown, m_choice);
}

double CUnits::axisMinimum(const QString& aQuantity) const
{
    return Units::chartAxis(quantity(aQuantity), m_choice).minimum;
}

double CUnits::axisMaximum(const QString& aQuantity) const
{
    return Units::chartAxis(quantity(aQuantity), m_choice).maximum;
}

double CUnits::calibrated(const QString& aQuantity, double aReading) const
{
    switch (quantity(aQuantity)) {
    case Units::Quantity::Humidity:
        return Calibration::humidity(aReading, m_offsets);
    case Units::Quantity::Pressure:
        return Calibration::pressure(aReading, m_offsets);
    case Units::Quantity::Temperature:
        // Temperature leaves the switch for the return below. Without a default label, compilers
        // can warn when a new quantity is not handled.
        break;
    }
    return Calibration::temperature(aReading, m_offsets);
}

bool CUnits::adjusted(const QString& aQuantity) const
{
    // This looks at the parsed offsets, so an entry that was refused counts as not corrected.
    switch (quantity(aQuantity)) {
    case Units::Quantity::Humidity:
        return m_offsets.humidity != 0;
    case Units::Quantity::Pressure:
        return m_offsets.pressure != 0;
    case Units::Quantity::Temperature:
        break;
    }
    return m_offsets.temperature != 0;
}

double CUnits::dewPoint(double aTemperature, double aHumidity) const
{
    // Outside the formula's range this is NaN, which reading() shows as a dash for "dewPoint".
    return DewPoint::of(aTemperature, aHumidity);
}

// The allowed offset in the chosen unit, to that unit's own decimals (2 for mmHg, as everywhere
// else), without trailing zeros: "10 °C", "18 °F", "37.5 mmHg".
QString CUnits::limitText(const QString& aQuantity) const
{
    const double shown = shownDifference(aQuantity, Calibration::limit(aQuantity));
    const int decimals = Units::readingDecimals(quantity(aQuantity), m_choice);
    QString text = Units::number(shown, decimals);
    // The pattern needs the point: without one it would cut "10" to "1". With it, "18.00" becomes
    // "18" and "37.50" becomes "37.5".
    if (text.contains(QLatin1Char('.')))
        text.remove(QRegularExpression(QStringLiteral("\\.?0+$")));
    return QStringLiteral("%1 %2").arg(text, unit(aQuantity));
}

QVariantMap CUnits::shownOffset(const QString& aQuantity) const
{
    const QVariant kept = m_calibration.toMap().value(aQuantity);
    // An absent or null entry means no correction. It is answered before Calibration::problem,
    // which would report an absent one as not a number.
    if (!kept.isValid() || kept.isNull())
        return QVariantMap{{QStringLiteral("text"), QStringLiteral("0")},
                           {QStringLiteral("problem"), QString()}};
    const QString problem = Calibration::problem(aQuantity, kept, limitText(aQuantity));
    // A usable offset is converted and rounded to four decimals, which hides the rounding of the
    // kept value: 1 °F is kept as 0.555556 °C, comes back as 1.0000008 and shows as 1. An unusable
    // one is shown as it was given, unconverted.
    const QString text =
        problem.isEmpty()
            ? FieldText::of(
                  QJsonValue(std::round(shownDifference(aQuantity, kept.toDouble()) * 1e4) / 1e4))
            : FieldText::of(QJsonValue::fromVariant(kept));
    return QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("problem"), problem}};
}

QVariantMap CUnits::typedOffset(const QString& aQuantity, const QString& aText) const
{
    // An emptied field stands for an offset of 0, not for an error.
    const QJsonValue typed = aText.trimmed().isEmpty() ? QJsonValue(0) : FieldText::number(aText);
    if (!typed.isDouble())
        return QVariantMap{{QStringLiteral("problem"), QStringLiteral("must be a number")}};
    // Kept to six decimals: shown back as typed, and a tidy file.
    const double stored = std::round(storedDifference(aQuantity, typed.toDouble()) * 1e6) / 1e6;
    // The limits are in °C, %RH and hPa, so the converted value is checked, while the message
    // names the limit in the typed unit: 20 °F comes to 11.111111 °C and is refused with "18 °F".
    const QString problem = Calibration::problem(aQuantity, stored, limitText(aQuantity));
    if (!problem.isEmpty())
        return QVariantMap{{QStringLiteral("problem"), problem}};
    // Nothing is applied here; the offset takes effect when setCalibration receives it.
    return QVariantMap{{QStringLiteral("value"), stored}};
}
