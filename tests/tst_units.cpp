// Units, calibration offsets and the dew point as pure functions: known values, round trips of
// limits typed in another unit, the chart's axes, and offsets applied before the dew point.
#include "units/calibration.h"
#include "units/cunits.h"
#include "units/dewpoint.h"
#include "units/units.h"

#include <QtTest>

#include <cmath>
#include <limits>

using Units::Quantity;

namespace {

// NaN stands for a reading that is not there. It compares unequal even to itself, so a test has to
// ask std::isnan or compare a text such as "nan" or "-".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Goes through fromOptions, so the rows use the same unit names as an options map. A misspelt name
// in a row would fall back to °C or hPa without an error here, and show up only as a wrong number
// or unit.
Units::Choice choice(const QString& aTemperature, const QString& aPressure)
{
    return Units::fromOptions(QVariantMap{{"temperature", aTemperature}, {"pressure", aPressure}});
}

// Rounds to the decimals that belong to the quantity and unit, so one text checks both the factor
// and the precision: 1013.25 hPa has to come out as "1013.2500" in hPa but as "101.325" in kPa.
QString shown(Quantity aQuantity, double aValue, const Units::Choice& aChoice)
{
    return QString::number(Units::toShown(aQuantity, aValue, aChoice), 'f',
                           Units::readingDecimals(aQuantity, aChoice));
}

} // namespace

// QTest::addColumn and QFETCH find a column's type through Qt's meta-type system. The macro has to
// stand outside every namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(Units::Quantity)

class TestUnits : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test, except that a slot ending in _data only fills the
    // table for the slot of the same name, which then runs once for each row. Rename both
    // together, or the test loses its rows.
    void conversions_data();
    void conversions();
    void numbers_data();
    void numbers();
    void unknownUnitsAreTheDefaults();
    void unknownUnitsSaid_data();
    void unknownUnitsSaid();
    void differences_data();
    void differences();
    void limitsTypedComeBackAsTyped_data();
    void limitsTypedComeBackAsTyped();
    void chartAxes_data();
    void chartAxes();
    void dewPoint_data();
    void dewPoint();
    void offsets_data();
    void offsets();
    void offsetsFromOptions_data();
    void offsetsFromOptions();
    void offsetsBeforeTheDewPoint();
    void offsetRangeInTheChosenUnit_data();
    void offsetRangeInTheChosenUnit();
};

// Each row gives a value in the stored unit (°C, %RH or hPa) and the text expected in the chosen
// one. The temperature rows follow °F = °C * 1.8 + 32, so 100 becomes 212, and -40 is the point
// where both scales agree.
void TestUnits::conversions_data()
{
    QTest::addColumn<Quantity>("quantity");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("temperatureUnit");
    QTest::addColumn<QString>("pressureUnit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unit");

    QTest::newRow("0 °C") << Quantity::Temperature << 0.0 << "F"
                          << "hPa"
                          << "32.00"
                          << "°F";
    QTest::newRow("100 °C") << Quantity::Temperature << 100.0 << "F"
                            << "hPa"
                            << "212.00"
                            << "°F";
    QTest::newRow("-40 °C") << Quantity::Temperature << -40.0 << "F"
                            << "hPa"
                            << "-40.00"
                            << "°F";
    QTest::newRow("°C stays") << Quantity::Temperature << 21.43 << "C"
                              << "hPa"
                              << "21.43"
                              << "°C";
    // Humidity has a single unit, so neither of the other choices may touch it.
    QTest::newRow("humidity stays") << Quantity::Humidity << 45.1 << "F"
                                    << "inHg"
                                    << "45.10"
                                    << "%RH";
    QTest::newRow("hPa") << Quantity::Pressure << 1013.25 << "C"
                         << "hPa"
                         << "1013.2500"
                         << "hPa";
    QTest::newRow("kPa") << Quantity::Pressure << 1013.25 << "C"
                         << "kPa"
                         << "101.325"
                         << "kPa";
    // 1013.25 hPa is one standard atmosphere, which is 760 mmHg. A slightly wrong factor would
    // show in the two decimals.
    QTest::newRow("mmHg") << Quantity::Pressure << 1013.25 << "C"
                          << "mmHg"
                          << "760.00"
                          << "mmHg";
    QTest::newRow("inHg") << Quantity::Pressure << 1013.25 << "C"
                          << "inHg"
                          << "29.921"
                          << "inHg";
}

void TestUnits::conversions()
{
    QFETCH(Quantity, quantity);
    QFETCH(double, stored);
    QFETCH(QString, temperatureUnit);
    QFETCH(QString, pressureUnit);
    QFETCH(QString, text);
    QFETCH(QString, unit);
    const Units::Choice units = choice(temperatureUnit, pressureUnit);
    QCOMPARE(shown(quantity, stored, units), text);
    QCOMPARE(Units::unitText(quantity, units), unit);
    // And back.
    QVERIFY(qAbs(Units::fromShown(quantity, Units::toShown(quantity, stored, units), units) -
                 stored) < 1e-9);
    // A missing reading has to stay missing in every unit. If it turned into a number, it would
    // look like a measurement.
    QVERIFY(std::isnan(Units::toShown(quantity, kNaN, units)));
}

void TestUnits::numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << 21.456 << 2 << "21.46";
    QTest::newRow("negative") << -8.77 << 2 << "-8.77";
    // A conversion can leave a tiny negative remainder where zero is meant. Plain formatting would
    // print "-0.0", so the sign has to go once every printed digit is zero.
    QTest::newRow("a conversion's tiny minus") << -4e-7 << 1 << "0.0";
    QTest::newRow("tiny minus, no decimals") << -0.2 << 0 << "0";
    // The sign is dropped by the rounded result, not by the size of the input: -0.06 rounds to
    // -0.1 at one decimal and keeps its minus.
    QTest::newRow("minus that counts") << -0.06 << 1 << "-0.1";
    QTest::newRow("NaN") << kNaN << 2 << "-";
}

void TestUnits::numbers()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(Units::number(value, decimals), text);
}

// Four ways to name no usable unit: no options at all, an unknown temperature unit, an unknown
// pressure unit, and a bare text where a map is expected. The last holds "F", which is a known
// name, yet counts for nothing outside the "temperature" key.
void TestUnits::unknownUnitsAreTheDefaults()
{
    for (const QVariant& units : {QVariant(), QVariant(QVariantMap{{"temperature", "K"}}),
                                  QVariant(QVariantMap{{"pressure", "bar"}}), QVariant("F")}) {
        const Units::Choice taken = Units::fromOptions(units);
        QCOMPARE(Units::unitText(Quantity::Temperature, taken), QStringLiteral("°C"));
        QCOMPARE(Units::unitText(Quantity::Pressure, taken), QStringLiteral("hPa"));
    }
}

// The two expected texts are the problems told for each quantity; an empty one means there is
// nothing to report.
void TestUnits::unknownUnitsSaid_data()
{
    QTest::addColumn<QVariant>("units");
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<QString>("pressure");

    // The common end of every pressure message: the accepted names in their order, then the unit
    // that is shown instead.
    const QString pressureKnown = QStringLiteral("hPa, kPa, mmHg, inHg; hPa is shown");
    // Options without units are normal and no mistake, so the defaults are taken without a
    // message.
    QTest::newRow("none") << QVariant() << ""
                          << "";
    QTest::newRow("known") << QVariant(QVariantMap{{"temperature", "F"}, {"pressure", "inHg"}})
                           << ""
                           << "";
    QTest::newRow("psi") << QVariant(QVariantMap{{"pressure", "psi"}}) << ""
                         << "\"psi\" is not one of " + pressureKnown;
    // Unit names are compared exactly. "HPA" is refused although "hPa" is known.
    QTest::newRow("case matters") << QVariant(QVariantMap{{"pressure", "HPA"}}) << ""
                                  << "\"HPA\" is not one of " + pressureKnown;
    QTest::newRow("kelvin") << QVariant(QVariantMap{{"temperature", "K"}})
                            << "\"K\" is not one of C, F; °C is shown"
                            << "";
    // Values that are not texts are named without quotation marks, which tells true and 5 apart
    // from "true" and "5". The row also has both units wrong at once, and each gets its own
    // message.
    QTest::newRow("not a text") << QVariant(QVariantMap{{"temperature", true}, {"pressure", 5}})
                                << "true is not one of C, F; °C is shown"
                                << "5 is not one of " + pressureKnown;
}

// What the Options page says in red for a hand-edited unit, through the object it asks.
void TestUnits::unknownUnitsSaid()
{
    QFETCH(QVariant, units);
    QFETCH(QString, temperature);
    QFETCH(QString, pressure);

    CUnits item;
    item.setUnits(units);
    QCOMPARE(item.unitProblems().value("temperature").toString(), temperature);
    QCOMPARE(item.unitProblems().value("pressure").toString(), pressure);
    // There is no humidity unit to choose, so whatever the map holds, humidity has no problem to
    // tell.
    QCOMPARE(Units::choiceProblem(units, Quantity::Humidity), QString());
}

void TestUnits::differences_data()
{
    QTest::addColumn<Quantity>("quantity");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("temperatureUnit");
    QTest::addColumn<QString>("pressureUnit");
    QTest::addColumn<double>("shownDifference");

    // A hysteresis or an offset has no zero point to move.
    QTest::newRow("0.5 °C") << Quantity::Temperature << 0.5 << "F"
                            << "hPa" << 0.9;
    // Only the factor applies: -2 * 1.8 = -3.6. Converted as a temperature, -2 °C would give 28.4
    // °F, which makes no sense as an offset.
    QTest::newRow("-2 °C") << Quantity::Temperature << -2.0 << "F"
                           << "hPa" << -3.6;
    QTest::newRow("1 hPa in kPa") << Quantity::Pressure << 1.0 << "C"
                                  << "kPa" << 0.1;
    QTest::newRow("2 %RH") << Quantity::Humidity << 2.0 << "F"
                           << "inHg" << 2.0;
}

void TestUnits::differences()
{
    QFETCH(Quantity, quantity);
    QFETCH(double, stored);
    QFETCH(QString, temperatureUnit);
    QFETCH(QString, pressureUnit);
    QFETCH(double, shownDifference);
    const Units::Choice units = choice(temperatureUnit, pressureUnit);
    // QCOMPARE compares doubles with a relative tolerance, so the product does not have to match
    // the literal to the last bit.
    QCOMPARE(Units::differenceToShown(quantity, stored, units), shownDifference);
    QVERIFY(qAbs(Units::differenceFromShown(quantity, shownDifference, units) - stored) < 1e-12);
}

// Each row has a first typed value and the step of the entry field. With 2000 steps the °F row
// runs from -40.0 to 159.9 and the kPa row from 90.00 to 109.99.
void TestUnits::limitsTypedComeBackAsTyped_data()
{
    QTest::addColumn<Quantity>("quantity");
    QTest::addColumn<QString>("temperatureUnit");
    QTest::addColumn<QString>("pressureUnit");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("step");

    QTest::newRow("°F") << Quantity::Temperature << "F"
                        << "hPa" << -40.0 << 0.1;
    QTest::newRow("kPa") << Quantity::Pressure << "C"
                         << "kPa" << 90.0 << 0.01;
    QTest::newRow("mmHg") << Quantity::Pressure << "C"
                          << "mmHg" << 700.0 << 0.1;
    QTest::newRow("inHg") << Quantity::Pressure << "C"
                          << "inHg" << 27.0 << 0.01;
}

// Every value at the entry resolution over a wide stretch: kept once in the stored unit, it
// shows back exactly as typed, and the options file gets no 29.999999.
void TestUnits::limitsTypedComeBackAsTyped()
{
    QFETCH(Quantity, quantity);
    QFETCH(QString, temperatureUnit);
    QFETCH(QString, pressureUnit);
    QFETCH(double, first);
    QFETCH(double, step);
    const Units::Choice units = choice(temperatureUnit, pressureUnit);
    // The decimals of a limit are asked separately from those of a reading. They have to fit the
    // row's step, or neighbouring typed values would print alike.
    const int decimals = Units::limitDecimals(quantity, units);
    for (int i = 0; i < 2000; ++i) {
        // Multiplied afresh for each step. Adding the step again and again would pile up rounding
        // errors over 2000 rounds.
        const double typed = first + i * step;
        const double kept = Units::enteredValue(quantity, typed, units);
        const QString back = Units::number(Units::toShown(quantity, kept, units), decimals);
        // Compared as texts, because what counts is that the user sees the same digits again; the
        // doubles behind them may differ in their last bits.
        QCOMPARE(back, Units::number(typed, decimals));
        // As the options file writes it: six decimals at most.
        const QString written = QString::number(kept, 'g', QLocale::FloatingPointShortest);
        // Counts the characters after the decimal point. A whole number has no such part, gives an
        // empty text and passes.
        QVERIFY2(written.section('.', 1).size() <= 6, qPrintable(written));
    }
    // The example of users' trackers: 84.2 °F is 29 °C, not 28.999999.
    if (quantity == Quantity::Temperature)
        QCOMPARE(QString::number(Units::enteredValue(quantity, 84.2, units)), QStringLiteral("29"));
}

// Expected ends of the chart's axis in the shown unit. They are round numbers for that unit, not
// merely the converted ends of the stored range.
void TestUnits::chartAxes_data()
{
    QTest::addColumn<Quantity>("quantity");
    QTest::addColumn<QString>("temperatureUnit");
    QTest::addColumn<QString>("pressureUnit");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");

    QTest::newRow("°C") << Quantity::Temperature << "C"
                        << "hPa" << -20.0 << 100.0;
    // Here the converted ends are round already: -20 °C is -4 °F and 100 °C is 212 °F.
    QTest::newRow("°F") << Quantity::Temperature << "F"
                        << "hPa" << -4.0 << 212.0;
    QTest::newRow("hPa") << Quantity::Pressure << "C"
                         << "hPa" << 950.0 << 1250.0;
    QTest::newRow("kPa") << Quantity::Pressure << "C"
                         << "kPa" << 95.0 << 125.0;
    // 950 hPa is about 712.6 mmHg and 1250 hPa about 937.6, so the axis widens outwards to 700 and
    // 1000.
    QTest::newRow("mmHg") << Quantity::Pressure << "C"
                          << "mmHg" << 700.0 << 1000.0;
    // The range is about 28.05 to 36.91 inHg, which widens to 28 and 40.
    QTest::newRow("inHg") << Quantity::Pressure << "C"
                          << "inHg" << 28.0 << 40.0;
}

void TestUnits::chartAxes()
{
    QFETCH(Quantity, quantity);
    QFETCH(QString, temperatureUnit);
    QFETCH(QString, pressureUnit);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    const Units::Choice units = choice(temperatureUnit, pressureUnit);
    const Units::Axis axis = Units::chartAxis(quantity, units);
    QCOMPARE(axis.minimum, minimum);
    QCOMPARE(axis.maximum, maximum);
    // The physical range fits inside.
    const bool pressure = quantity == Quantity::Pressure;
    // Several axes end exactly on the converted limit, so the small allowance keeps a rounding
    // error in the last bits from failing the row.
    QVERIFY(axis.minimum <= Units::toShown(quantity, pressure ? 950 : -20, units) + 1e-9);
    QVERIFY(axis.maximum >= Units::toShown(quantity, pressure ? 1250 : 100, units) - 1e-9);
}

void TestUnits::dewPoint_data()
{
    QTest::addColumn<double>("temperature");
    QTest::addColumn<double>("humidity");
    QTest::addColumn<QString>("dewPoint"); // two decimals; "nan" for none

    // 25 °C at 10 %RH is the pair that offsetsBeforeTheDewPoint arrives at after its offsets. The
    // two expected texts have to stay the same.
    QTest::newRow("the note's reference") << 25.0 << 10.0 << "-8.77";
    // At 100 %RH the dew point is the air temperature itself.
    QTest::newRow("saturated air") << 20.0 << 100.0 << "20.00";
    QTest::newRow("a damp cellar") << 12.0 << 85.0 << "9.55";
    // Both ends of the temperature range, -45 and 60 °C, still count as valid; the next two rows
    // lie a hundredth of a degree outside and get no dew point.
    QTest::newRow("lowest valid") << -45.0 << 50.0 << "-51.15";
    QTest::newRow("highest valid") << 60.0 << 50.0 << "45.83";
    QTest::newRow("too cold") << -45.01 << 50.0 << "nan";
    QTest::newRow("too hot") << 60.01 << 50.0 << "nan";
    // Air without any water vapour has no dew point, so 0 %RH gives NaN, while 100 %RH above is
    // accepted.
    QTest::newRow("dry") << 25.0 << 0.0 << "nan";
    QTest::newRow("over 100 %RH") << 25.0 << 100.5 << "nan";
    QTest::newRow("no temperature") << kNaN << 50.0 << "nan";
    QTest::newRow("no humidity") << 25.0 << kNaN << "nan";
}

void TestUnits::dewPoint()
{
    QFETCH(double, temperature);
    QFETCH(double, humidity);
    QFETCH(QString, dewPoint);
    const double value = DewPoint::of(temperature, humidity);
    // NaN is turned into a text, so rows with and without a result share one column and one
    // comparison.
    QCOMPARE(std::isnan(value) ? QStringLiteral("nan") : QString::number(value, 'f', 2), dewPoint);
}

void TestUnits::offsets_data()
{
    QTest::addColumn<double>("temperature");
    QTest::addColumn<double>("humidity");
    QTest::addColumn<double>("pressure");
    QTest::addColumn<QVariantMap>("calibration");
    QTest::addColumn<QString>("corrected"); // "t|h|p"

    QTest::newRow("none") << 21.5 << 45.0 << 1013.0 << QVariantMap() << "21.50|45.00|1013.00";
    // Offsets are added to the reading: 21.5 - 0.8 = 20.7. Whole numbers and fractions are both
    // taken from the map.
    QTest::newRow("each") << 21.5 << 45.0 << 1013.0
                          << QVariantMap{{"temperature", -0.8}, {"humidity", 3}, {"pressure", 1.5}}
                          << "20.70|48.00|1014.50";
    // 98 + 5 would be 103 %RH, which cannot be, so the corrected humidity stops at 100. The next
    // row does the same at the lower end, where 2 - 5 gives 0.
    QTest::newRow("humidity kept at 100")
        << 21.5 << 98.0 << 1013.0 << QVariantMap{{"humidity", 5}} << "21.50|100.00|1013.00";
    QTest::newRow("humidity kept at 0")
        << 21.5 << 2.0 << 1013.0 << QVariantMap{{"humidity", -5}} << "21.50|0.00|1013.00";
    // Comparisons with NaN are false, so limiting the humidity carelessly could turn a missing
    // reading into 0 or 100.
    QTest::newRow("NaN stays NaN")
        << kNaN << kNaN << kNaN << QVariantMap{{"temperature", 1}, {"humidity", 5}, {"pressure", 2}}
        << "nan|nan|nan";
}

void TestUnits::offsets()
{
    QFETCH(double, temperature);
    QFETCH(double, humidity);
    QFETCH(double, pressure);
    QFETCH(QVariantMap, calibration);
    QFETCH(QString, corrected);
    const Calibration::Offsets offsets = Calibration::fromOptions(calibration);
    const auto text = [](double aValue) {
        return std::isnan(aValue) ? QStringLiteral("nan") : QString::number(aValue, 'f', 2);
    };
    // The three results are joined into one text, so a failing row shows all of them at once.
    QCOMPARE(QStringList({text(Calibration::temperature(temperature, offsets)),
                          text(Calibration::humidity(humidity, offsets)),
                          text(Calibration::pressure(pressure, offsets))})
                 .join('|'),
             corrected);
}

void TestUnits::offsetsFromOptions_data()
{
    QTest::addColumn<QVariant>("calibration");
    QTest::addColumn<QString>("offsets");

    QTest::newRow("absent") << QVariant() << "0|0|0";
    // The limits are 10 °C, 20 %RH and 50 hPa in either direction, and the limit itself is still
    // accepted.
    QTest::newRow("at the limits")
        << QVariant(QVariantMap{{"temperature", -10}, {"humidity", 20}, {"pressure", -50}})
        << "-10|20|-50";
    // An offset out of range is dropped to 0, not cut to the limit: 10.5 gives 0 and not 10.
    QTest::newRow("beyond the limits: not used")
        << QVariant(QVariantMap{{"temperature", 10.5}, {"humidity", -21}, {"pressure", 51}})
        << "0|0|0";
    // Nothing is converted here: the text "1" and the value true would both become 1 through
    // QVariant, but they are refused.
    QTest::newRow("not numbers: not used")
        << QVariant(QVariantMap{{"temperature", "1"}, {"humidity", true}, {"pressure", QVariant()}})
        << "0|0|0";
}

void TestUnits::offsetsFromOptions()
{
    QFETCH(QVariant, calibration);
    QFETCH(QString, offsets);
    const Calibration::Offsets taken = Calibration::fromOptions(calibration);
    QCOMPARE(QStringList({QString::number(taken.temperature), QString::number(taken.humidity),
                          QString::number(taken.pressure)})
                 .join('|'),
             offsets);
    // isZero has to agree with the three fields, also after bad values were dropped.
    QCOMPARE(taken.isZero(), offsets == "0|0|0");
}

// The dew point sees the corrected temperature and humidity, not the raw ones.
void TestUnits::offsetsBeforeTheDewPoint()
{
    // Chosen to land on the reference pair: 23 + 2 = 25 °C and 20 - 10 = 10 %RH, whose dew point
    // is -8.77.
    const Calibration::Offsets offsets =
        Calibration::fromOptions(QVariantMap{{"temperature", 2.0}, {"humidity", -10.0}});
    const double raw = DewPoint::of(23.0, 20.0);
    const double corrected =
        DewPoint::of(Calibration::temperature(23.0, offsets), Calibration::humidity(20.0, offsets));
    QCOMPARE(QString::number(corrected, 'f', 2), QStringLiteral("-8.77"));
    // The raw pair has to give a clearly different dew point. Otherwise the comparison above would
    // pass even with the offsets left out.
    QVERIFY(qAbs(corrected - raw) > 1.0);
}

void TestUnits::offsetRangeInTheChosenUnit_data()
{
    QTest::addColumn<QVariantMap>("units");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("problem");

    const QVariantMap metric{{"temperature", "C"}, {"pressure", "hPa"}};
    QTest::newRow("°C") << metric << "temperature"
                        << "10.5"
                        << "must be between -10 °C and 10 °C";
    // 10 °C as a difference is 18 °F, so 19 is too much. Converted as a temperature the upper
    // limit would read 50 °F.
    QTest::newRow("°F: a difference") << QVariantMap{{"temperature", "F"}} << "temperature"
                                      << "19"
                                      << "must be between -18 °F and 18 °F";
    QTest::newRow("%RH") << metric << "humidity"
                         << "-21"
                         << "must be between -20 %RH and 20 %RH";
    QTest::newRow("hPa") << metric << "pressure"
                         << "51"
                         << "must be between -50 hPa and 50 hPa";
    QTest::newRow("kPa") << QVariantMap{{"pressure", "kPa"}} << "pressure"
                         << "5.1"
                         << "must be between -5 kPa and 5 kPa";
    // mmHg has two decimals everywhere, the range too.
    QTest::newRow("mmHg") << QVariantMap{{"pressure", "mmHg"}} << "pressure"
                          << "38"
                          << "must be between -37.5 mmHg and 37.5 mmHg";
    // 50 hPa is about 1.4765 inHg, given with three decimals as 1.476.
    QTest::newRow("inHg") << QVariantMap{{"pressure", "inHg"}} << "pressure"
                          << "1.5"
                          << "must be between -1.476 inHg and 1.476 inHg";
    // The limit told to the user has to be accepted when typed: 37.5 mmHg is just under 50 hPa.
    QTest::newRow("inside") << QVariantMap{{"pressure", "mmHg"}} << "pressure"
                            << "37.5" << QString();
}

// The typed text goes through CUnits, which answers with a map; an offset in range leaves its
// "problem" empty.
void TestUnits::offsetRangeInTheChosenUnit()
{
    QFETCH(QVariantMap, units);
    QFETCH(QString, quantity);
    QFETCH(QString, typed);
    QFETCH(QString, problem);
    CUnits shown;
    shown.setUnits(units);
    QCOMPARE(shown.typedOffset(quantity, typed).value("problem").toString(), problem);
}

// Supplies a main with a QCoreApplication and no window system. The class with Q_OBJECT lives in
// this source file, so its generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestUnits)
#include "tst_units.moc"
