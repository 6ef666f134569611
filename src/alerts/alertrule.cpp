/*
 * Turns one object of the options file into a checked rule and back, and tests readings against
 * its limit. fromJson() reads the quantity first, because the permitted range and the default
 * hysteresis depend on it, and uses the texts of the problem functions only as a yes or no before
 * giving its own reason. A limit of NaN stands for none in memory and becomes null in the file.
 * isBeyond() and isBack() leave a gap as wide as the hysteresis, in which a reading neither starts
 * nor ends an alert.
 */
#include "alerts/alertrule.h"

#include <QJsonValue>

#include <cmath>

double AlertRule::defaultHysteresis(Quantity aQuantity)
{
    switch (aQuantity) {
    case Quantity::Temperature:
        return 0.5;
    case Quantity::Humidity:
        return 2.0;
    case Quantity::Pressure:
        return 1.0;
    }
    // Reached only by a value outside the enumerators; with no default label, a compiler can warn
    // when a new quantity has no case.
    return 0.5;
}

// toJson() writes these words and parseQuantity() matches them, so changing one makes rules
// already saved under the old word unreadable.
QString AlertRule::key(Quantity aQuantity)
{
    switch (aQuantity) {
    case Quantity::Temperature:
        return QStringLiteral("temperature");
    case Quantity::Humidity:
        return QStringLiteral("humidity");
    case Quantity::Pressure:
        return QStringLiteral("pressure");
    }
    return QString();
}

QString AlertRule::label(Quantity aQuantity)
{
    switch (aQuantity) {
    case Quantity::Temperature:
        return QStringLiteral("Temperature");
    case Quantity::Humidity:
        return QStringLiteral("Humidity");
    case Quantity::Pressure:
        return QStringLiteral("Pressure");
    }
    return QString();
}

QString AlertRule::unit(Quantity aQuantity)
{
    switch (aQuantity) {
    case Quantity::Temperature:
        return QStringLiteral("°C");
    case Quantity::Humidity:
        return QStringLiteral("%RH");
    case Quantity::Pressure:
        return QStringLiteral("hPa");
    }
    return QString();
}

// The match is exact, capitals included, and aQuantity keeps its value when nothing matches. A new
// enumerator must be added to this list too, or its key is never recognised.
bool AlertRule::parseQuantity(const QString& aKey, Quantity& aQuantity)
{
    for (Quantity quantity : {Quantity::Temperature, Quantity::Humidity, Quantity::Pressure}) {
        if (aKey == key(quantity)) {
            aQuantity = quantity;
            return true;
        }
    }
    return false;
}

namespace {

// Text holding digits, such as "28" in quotes, is no number here, since isDouble() looks at the
// JSON type.
bool finiteNumber(const QJsonValue& aValue)
{
    return aValue.isDouble() && std::isfinite(aValue.toDouble());
}

} // namespace

QString AlertRule::limitProblem(const QJsonValue& aValue)
{
    return finiteNumber(aValue) ? QString() : QStringLiteral("must be a number");
}

void AlertRule::limitRange(Quantity aQuantity, double& aLowest, double& aHighest)
{
    switch (aQuantity) {
    case Quantity::Temperature:
        aLowest = -60;
        aHighest = 150;
        return;
    case Quantity::Humidity:
        aLowest = 0;
        aHighest = 100;
        return;
    case Quantity::Pressure:
        aLowest = 300;
        aHighest = 1200;
        return;
    }
}

// With the slack a humidity limit of 100.0000005 passes and 100.1 does not. NaN fails both
// comparisons, so a rule without a limit must not be sent through here.
bool AlertRule::inLimitRange(Quantity aQuantity, double aLimit)
{
    double lowest = 0;
    double highest = 0;
    limitRange(aQuantity, lowest, highest);
    // A bound typed in another unit comes back from its conversion a hair off.
    const double slack = 1e-6;
    return aLimit >= lowest - slack && aLimit <= highest + slack;
}

bool AlertRule::hasLimit() const
{
    return !std::isnan(limit);
}

QString AlertRule::hysteresisProblem(const QJsonValue& aValue)
{
    return finiteNumber(aValue) && aValue.toDouble() >= 0
               ? QString()
               : QStringLiteral("must be a number, 0 or more");
}

QString AlertRule::forSecondsProblem(const QJsonValue& aValue)
{
    // Anything but a number becomes -1 and fails the test for 0 or more. 90.5 fails against its
    // floor of 90, and the upper bound keeps the later cast to int in fromJson() from overflowing.
    const double seconds = aValue.toDouble(-1);
    return aValue.isDouble() && seconds >= 0 && seconds == std::floor(seconds) &&
                   seconds <= kMaxForSeconds
               ? QString()
               : QStringLiteral("must be whole seconds from 0 to %1 (7 days)").arg(kMaxForSeconds);
}

bool AlertRule::fromJson(const QJsonObject& aObject, AlertRule& aRule, QString& aError)
{
    // Everything is gathered in a local rule and copied out at the end, so a damaged object leaves
    // the caller's aRule untouched.
    AlertRule rule;
    if (!parseQuantity(aObject.value(QStringLiteral("quantity")).toString(), rule.quantity)) {
        aError = QStringLiteral("no known \"quantity\"");
        return false;
    }
    const QJsonValue above = aObject.value(QStringLiteral("above"));
    const QJsonValue below = aObject.value(QStringLiteral("below"));
    // Equal answers mean both keys are there or neither is. A null counts as there, so "above":
    // null beside "below": 5 is refused as well.
    if (above.isUndefined() == below.isUndefined()) {
        aError = QStringLiteral("it needs either \"above\" or \"below\"");
        return false;
    }
    rule.above = !above.isUndefined();
    const QJsonValue limit = rule.above ? above : below;
    if (!limit.isNull() && !limitProblem(limit).isEmpty()) {
        aError = QStringLiteral("the limit is not a number");
        return false;
    }
    if (!limit.isNull() && !inLimitRange(rule.quantity, limit.toDouble())) {
        aError = QStringLiteral("the limit is beyond what the sensor reads");
        return false;
    }
    // Comparisons with NaN are false, so neither isBeyond() nor isBack() can hold for a rule
    // without a limit.
    rule.limit = limit.isNull() ? std::nan("") : limit.toDouble();
    const QJsonValue enabled = aObject.value(QStringLiteral("enabled"));
    if (!enabled.isBool()) {
        aError = QStringLiteral("\"enabled\" is not true or false");
        return false;
    }
    rule.enabled = enabled.toBool();
    if (rule.enabled && !rule.hasLimit()) {
        aError = QStringLiteral("it is switched on without a limit");
        return false;
    }
    rule.hysteresis = defaultHysteresis(rule.quantity);
    const QJsonValue hysteresis = aObject.value(QStringLiteral("hysteresis"));
    // Only a missing key takes the default; an explicit null is refused here, unlike for the
    // limit.
    if (!hysteresis.isUndefined()) {
        if (!hysteresisProblem(hysteresis).isEmpty()) {
            aError = QStringLiteral("\"hysteresis\" is not a number of 0 or more");
            return false;
        }
        rule.hysteresis = hysteresis.toDouble();
    }
    rule.forSeconds = kDefaultForSeconds;
    const QJsonValue forSeconds = aObject.value(QStringLiteral("forSeconds"));
    if (!forSeconds.isUndefined()) {
        if (!forSecondsProblem(forSeconds).isEmpty()) {
            aError = QStringLiteral("\"forSeconds\" is not a whole number of seconds");
            return false;
        }
        rule.forSeconds = int(forSeconds.toDouble());
    }
    const QJsonValue sensor = aObject.value(QStringLiteral("sensor"));
    if (!sensor.isUndefined()) {
        // toString() gives an empty string for a value that is not text, so a number and "" are
        // both refused. Let through, an empty sensor would turn the rule into one for every
        // sensor.
        if (sensor.toString().isEmpty()) {
            aError = QStringLiteral("\"sensor\" is not a sensor's key");
            return false;
        }
        rule.sensor = sensor.toString();
    }
    aRule = rule;
    return true;
}

QJsonObject AlertRule::toJson() const
{
    // Null is written for a missing limit also because AlertSet compares rules through this
    // object: NaN never equals itself, so two identical rules without a limit would look
    // different.
    QJsonObject object{{QStringLiteral("quantity"), key(quantity)},
                       {above ? QStringLiteral("above") : QStringLiteral("below"),
                        hasLimit() ? QJsonValue(limit) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("enabled"), enabled},
                       {QStringLiteral("hysteresis"), hysteresis},
                       {QStringLiteral("forSeconds"), forSeconds}};
    if (!sensor.isEmpty())
        object.insert(QStringLiteral("sensor"), sensor);
    return object;
}

bool AlertRule::isBeyond(double aValue) const
{
    return above ? aValue > limit : aValue < limit;
}

bool AlertRule::isBack(double aValue) const
{
    // With "above 28" and a hysteresis of 0.5, 28.1 is beyond and 27.5 is back, while 27.8 is
    // neither and leaves an alert as it is.
    return above ? aValue <= limit - hysteresis : aValue >= limit + hysteresis;
}
