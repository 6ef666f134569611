#pragma once

#include <QString>
#include <QVariant>

// The units a person reads values in. Values are kept and stored in °C, %RH and hPa; these
// functions turn them into the chosen unit and back, as pure functions.
namespace Units {

enum class Temperature
{
    Celsius,
    Fahrenheit,
};

enum class Pressure
{
    Hectopascal,
    Kilopascal,
    MillimetreOfMercury,
    InchOfMercury,
};

struct Choice
{
    Temperature temperature = Temperature::Celsius;
    Pressure pressure = Pressure::Hectopascal;
};

// The options file's "units": {"temperature": "C"|"F", "pressure": "hPa"|"kPa"|"mmHg"|"inHg"};
// anything else is the default.
Choice fromOptions(const QVariant& aUnits);

// The quantities as the pages name them.
enum class Quantity
{
    Temperature,
    Humidity,
    Pressure,
};

// Why the options file's unit of aQuantity is not one the program knows (a hand-edited "psi"),
// naming the default shown instead; empty for a known unit or none given.
QString choiceProblem(const QVariant& aUnits, Quantity aQuantity);

// A value (°C, %RH, hPa) in the chosen unit, and back. NaN stays NaN.
double toShown(Quantity aQuantity, double aValue, const Choice& aChoice);
double fromShown(Quantity aQuantity, double aShown, const Choice& aChoice);
// A difference (a hysteresis, an offset): no zero point moves, only the scale.
double differenceToShown(Quantity aQuantity, double aDifference, const Choice& aChoice);
double differenceFromShown(Quantity aQuantity, double aShown, const Choice& aChoice);

// "°C", "°F", "%RH", "hPa", "kPa", "mmHg", "inHg".
QString unitText(Quantity aQuantity, const Choice& aChoice);
// Decimals of a reading: °C 2, °F 2, %RH 2, hPa 4, kPa 3, mmHg 2, inHg 3.
int readingDecimals(Quantity aQuantity, const Choice& aChoice);
// Decimals of a limit in an alert's text, and the resolution a limit is entered to.
int limitDecimals(Quantity aQuantity, const Choice& aChoice);

// aValue with aDecimals, never "-0.0" for a value that rounds to zero; NaN gives "-".
QString number(double aValue, int aDecimals);

// A limit typed in the chosen unit, kept in the stored unit: rounded to the entry resolution
// (limitDecimals) first, then converted and kept to six decimals, which is enough to show it
// back exactly as typed and short enough for a tidy options file.
double enteredValue(Quantity aQuantity, double aShown, const Choice& aChoice);

// The rolling chart's axis for a quantity: its physical range (−20 to 100 °C, shared with
// humidity; 950 to 1250 hPa) in the chosen unit, rounded outward to a step that reads well
// (1, 2, 2.5 or 5 times a power of ten) over six intervals, seven ticks.
struct Axis
{
    double minimum;
    double maximum;
};
Axis chartAxis(Quantity aQuantity, const Choice& aChoice);

} // namespace Units
