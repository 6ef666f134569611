#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

// One limit of one quantity, as the options file keeps it under "alerts".
struct AlertRule
{
    enum class Quantity
    {
        Temperature,
        Humidity,
        Pressure
    };

    Quantity quantity = Quantity::Temperature;
    bool above = true; // an upper limit; false: a lower one
    double limit = 0;  // NaN: no limit (the file's null), for a rule switched off
    bool enabled = false;
    double hysteresis = 0.5; // in the quantity's unit
    int forSeconds = 60;
    // The sensor the rule is for: "main", another sensor's key, or empty for every sensor.
    QString sensor;

    // Defaults that keep a value hovering at the limit from flapping.
    static double defaultHysteresis(Quantity aQuantity);
    static constexpr int kDefaultForSeconds = 60;
    // A week: longer than any alert worth waiting for.
    static constexpr int kMaxForSeconds = 7 * 24 * 3600;

    // Why a value, as the file keeps it or as typed on the Options page (FieldText::number),
    // cannot be a limit, a hysteresis or a minimum duration; empty when it can.
    static QString limitProblem(const QJsonValue& aValue);
    // What a sensor of this kind can read, in the stored unit: a limit outside can never be met.
    static void limitRange(Quantity aQuantity, double& aLowest, double& aHighest);
    static bool inLimitRange(Quantity aQuantity, double aLimit);
    static QString hysteresisProblem(const QJsonValue& aValue);
    static QString forSecondsProblem(const QJsonValue& aValue);

    static QString key(Quantity aQuantity);   // "temperature", as in the file
    static QString label(Quantity aQuantity); // "Temperature", as shown
    static QString unit(Quantity aQuantity);  // "°C", "%RH", "hPa"
    static bool parseQuantity(const QString& aKey, Quantity& aQuantity);

    bool hasLimit() const;

    // A rule from its object in the file; false with the reason for a damaged one. A limit of
    // null is a rule without a limit, which can only be switched off. "sensor", when there,
    // names the sensor the rule is for; a rule without it is written back without it.
    static bool fromJson(const QJsonObject& aObject, AlertRule& aRule, QString& aError);
    QJsonObject toJson() const;

    // Beyond the limit: strictly above it (or below a lower one).
    bool isBeyond(double aValue) const;
    // Back inside: at or below the limit less the hysteresis (at or above a lower limit plus it).
    bool isBack(double aValue) const;
};
