/*
 * Lays one sensor's rules over the general ones, so that LimitsForm can work on a short array that
 * knows nothing of sensors. viewOf() takes at most one rule per direction, the sensor's own before
 * the general one, and notes where each came from. shown() marks the origin on what LimitsForm
 * makes of that view; edit() runs the callback on it and merges the changed rules back by
 * position. No state is kept between calls, and the caller's array is left as it is.
 */
#include "alerts/sensorlimits.h"

#include "alerts/limitsform.h"

#include <QJsonObject>
#include <QVector>

namespace {

const QString kSensor = QStringLiteral("sensor");
const QString kQuantity = QStringLiteral("quantity");

QString directionKey(bool aAbove)
{
    return aAbove ? QStringLiteral("above") : QStringLiteral("below");
}

// A "sensor" that is absent or no text reads as an empty string, so a general rule matches only an
// empty aSensor.
bool isOwn(const QJsonObject& aRule, const QString& aSensor, const QString& aQuantity)
{
    return aRule.value(kSensor).toString() == aSensor &&
           aRule.value(kQuantity).toString() == aQuantity;
}

// The rules a sensor's view shows, and where each comes from in the file.
struct View
{
    // The three lists run in parallel: entry i of each belongs to the same rule, and edit() relies
    // on that.
    QJsonArray rules; // without "sensor"
    QVector<int> indexes;
    QVector<bool> own;
};

View viewOf(const QJsonArray& aAlerts, const QString& aSensor, const QString& aQuantity)
{
    View view;
    // The view has "above" before "below", whatever the order in the file. With a general "below"
    // at 0 and an own "above" at 3, indexes is {3, 0} and own is {true, false}.
    for (const bool above : {true, false}) {
        const int own = SensorLimits::findOwn(aAlerts, aSensor, aQuantity, above);
        const int index = own >= 0 ? own : LimitsForm::find(aAlerts, aQuantity, above);
        // A damaged rule with both directions is shown once.
        if (index < 0 || view.indexes.contains(index))
            continue;
        QJsonObject rule = aAlerts.at(index).toObject();
        // LimitsForm::find passes over rules that have "sensor", so an own rule that kept it would
        // not be found in the view.
        rule.remove(kSensor);
        view.rules.append(rule);
        view.indexes.append(index);
        view.own.append(own >= 0);
    }
    return view;
}

} // namespace

namespace SensorLimits {

int findOwn(const QJsonArray& aAlerts, const QString& aSensor, const QString& aQuantity,
            bool aAbove)
{
    for (int i = 0; i < aAlerts.size(); ++i) {
        const QJsonObject rule = aAlerts.at(i).toObject();
        // The presence of the key decides, so a rule whose limit is null still counts as the
        // sensor's own.
        if (isOwn(rule, aSensor, aQuantity) && rule.contains(directionKey(aAbove)))
            return i;
    }
    return -1;
}

QVariantMap shown(const QJsonArray& aAlerts, const QString& aSensor, const QString& aQuantity,
                  const Units::Choice& aChoice)
{
    QVariantMap shown =
        LimitsForm::shown(viewOf(aAlerts, aSensor, aQuantity).rules, aQuantity, aChoice);
    // An empty map means an unknown quantity; adding "own" would make it look like an answer.
    if (shown.isEmpty())
        return shown;
    bool anyOwn = false;
    for (const bool above : {true, false}) {
        const bool own = findOwn(aAlerts, aSensor, aQuantity, above) >= 0;
        // toMap() gives a copy, which is why the direction is inserted again below.
        QVariantMap direction = shown.value(directionKey(above)).toMap();
        direction.insert(QStringLiteral("own"), own);
        shown.insert(directionKey(above), direction);
        anyOwn = anyOwn || own;
    }
    shown.insert(QStringLiteral("own"), anyOwn);
    return shown;
}

QVariantMap edit(const QJsonArray& aAlerts, const QString& aSensor, const QString& aQuantity,
                 const Edit& aEdit)
{
    const View view = viewOf(aAlerts, aSensor, aQuantity);
    const QVariantMap answer = aEdit(view.rules);
    if (!answer.contains(QStringLiteral("alerts")))
        return answer;
    const QJsonArray edited = QJsonArray::fromVariantList(answer.value("alerts").toList());
    QJsonArray alerts = aAlerts;
    // The edits keep the view's order and add at its end.
    for (int i = 0; i < edited.size(); ++i) {
        QJsonObject rule = edited.at(i).toObject();
        // Skipping an unchanged rule keeps a general one general; without this, each edit would
        // copy it to the sensor.
        if (i < view.rules.size() && rule == view.rules.at(i).toObject())
            continue;
        rule.insert(kSensor, aSensor);
        // Replacing and appending move no other rule, so the noted indexes stay valid through the
        // loop. With indexes {3, 0} and own {true, false}, a change to both replaces rule 3 and
        // appends a copy of rule 0 for the sensor.
        if (i < view.rules.size() && view.own.at(i))
            alerts.replace(view.indexes.at(i), rule);
        else
            alerts.append(rule);
    }
    return {{QStringLiteral("alerts"), alerts.toVariantList()}};
}

QVariantMap useGeneral(const QJsonArray& aAlerts, const QString& aSensor, const QString& aQuantity)
{
    QJsonArray alerts;
    // Drops every match in both directions, duplicates too, where findOwn() would give only the
    // first.
    for (const QJsonValue& rule : aAlerts) {
        if (!isOwn(rule.toObject(), aSensor, aQuantity))
            alerts.append(rule);
    }
    return {{QStringLiteral("alerts"), alerts.toVariantList()}};
}

} // namespace SensorLimits
