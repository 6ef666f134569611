#include "alerts/limitsform.h"

#include "alerts/alertrule.h"
#include "common/fieldtext.h"

#include <QJsonObject>

namespace {

const QString kQuantity = QStringLiteral("quantity");
const QString kEnabled = QStringLiteral("enabled");
const QString kHysteresis = QStringLiteral("hysteresis");
const QString kForSeconds = QStringLiteral("forSeconds");

using Rule = QString (*)(const QJsonValue&);

QString directionKey(bool aAbove)
{
    return aAbove ? QStringLiteral("above") : QStringLiteral("below");
}

Rule sharedRule(const QString& aKey)
{
    if (aKey == kHysteresis)
        return &AlertRule::hysteresisProblem;
    if (aKey == kForSeconds)
        return &AlertRule::forSecondsProblem;
    return nullptr;
}

QJsonValue sharedDefault(AlertRule::Quantity aQuantity, const QString& aKey)
{
    return aKey == kHysteresis ? QJsonValue(AlertRule::defaultHysteresis(aQuantity))
                               : QJsonValue(AlertRule::kDefaultForSeconds);
}

// A shared figure as the file keeps it: in the first direction it has; undefined if none.
QJsonValue storedShared(const QJsonArray& aAlerts, const QString& aQuantity, const QString& aKey)
{
    int index = LimitsForm::find(aAlerts, aQuantity, true);
    if (index < 0)
        index = LimitsForm::find(aAlerts, aQuantity, false);
    return index < 0 ? QJsonValue(QJsonValue::Undefined) : aAlerts.at(index).toObject().value(aKey);
}

QVariantMap field(const QJsonValue& aValue, const QString& aProblem)
{
    return {{QStringLiteral("text"), FieldText::of(aValue)}, {QStringLiteral("problem"), aProblem}};
}

QVariantMap sharedField(const QJsonArray& aAlerts, AlertRule::Quantity aQuantity,
                        const QString& aKey)
{
    const QJsonValue value = storedShared(aAlerts, AlertRule::key(aQuantity), aKey);
    if (value.isUndefined())
        return field(sharedDefault(aQuantity, aKey), QString());
    return field(value, sharedRule(aKey)(value));
}

QVariantMap direction(const QJsonArray& aAlerts, const QString& aQuantity, bool aAbove)
{
    const int index = LimitsForm::find(aAlerts, aQuantity, aAbove);
    QVariantMap shown = field(QJsonValue(QJsonValue::Undefined), QString());
    shown.insert(QStringLiteral("stored"), index >= 0);
    shown.insert(QStringLiteral("enabled"), false);
    shown.insert(QStringLiteral("ruleProblem"), QString());
    if (index < 0)
        return shown;
    const QJsonObject object = aAlerts.at(index).toObject();
    const QJsonValue limit = object.value(directionKey(aAbove));
    shown.insert(field(limit, AlertRule::limitProblem(limit)));
    AlertRule rule;
    QString error;
    // A rule the alerts skip is off, whatever its switch in the file says.
    const bool used = AlertRule::fromJson(object, rule, error);
    shown.insert(QStringLiteral("enabled"), used && rule.enabled);
    if (!used)
        shown.insert(QStringLiteral("ruleProblem"), QStringLiteral("not used, as %1").arg(error));
    return shown;
}

// A shared figure for a direction that the file does not have yet.
QJsonValue newShared(const QJsonArray& aAlerts, AlertRule::Quantity aQuantity, const QString& aKey,
                     const QString& aTyped)
{
    const Rule rule = sharedRule(aKey);
    const QJsonValue typed = FieldText::number(aTyped);
    if (rule(typed).isEmpty())
        return typed;
    const QJsonValue stored = storedShared(aAlerts, AlertRule::key(aQuantity), aKey);
    return !stored.isUndefined() && rule(stored).isEmpty() ? stored
                                                           : sharedDefault(aQuantity, aKey);
}

QVariantMap refused(const QString& aProblem)
{
    return {{QStringLiteral("problem"), aProblem}};
}

QVariantMap written(const QJsonArray& aAlerts)
{
    return {{QStringLiteral("alerts"), aAlerts.toVariantList()}};
}

} // namespace

namespace LimitsForm {

int find(const QJsonArray& aAlerts, const QString& aQuantity, bool aAbove)
{
    for (int i = 0; i < aAlerts.size(); ++i) {
        const QJsonObject rule = aAlerts.at(i).toObject();
        if (rule.value(kQuantity).toString() == aQuantity && rule.contains(directionKey(aAbove)))
            return i;
    }
    return -1;
}

QVariantMap shown(const QJsonArray& aAlerts, const QString& aQuantity)
{
    AlertRule::Quantity quantity;
    if (!AlertRule::parseQuantity(aQuantity, quantity))
        return QVariantMap();
    return {{QStringLiteral("above"), direction(aAlerts, aQuantity, true)},
            {QStringLiteral("below"), direction(aAlerts, aQuantity, false)},
            {kHysteresis, sharedField(aAlerts, quantity, kHysteresis)},
            {kForSeconds, sharedField(aAlerts, quantity, kForSeconds)}};
}

QVariantMap editLimit(const QJsonArray& aAlerts, const QString& aQuantity, bool aAbove,
                      const QString& aLimit, const QString& aHysteresis, const QString& aForSeconds)
{
    AlertRule::Quantity quantity;
    if (!AlertRule::parseQuantity(aQuantity, quantity))
        return refused(QStringLiteral("no known quantity"));
    const QJsonValue limit = FieldText::number(aLimit);
    const QString problem = AlertRule::limitProblem(limit);
    if (!problem.isEmpty())
        return refused(problem);
    QJsonArray alerts = aAlerts;
    const int index = find(alerts, aQuantity, aAbove);
    QJsonObject rule =
        index >= 0
            ? alerts.at(index).toObject()
            : QJsonObject{{kQuantity, aQuantity},
                          {kEnabled, false},
                          {kHysteresis, newShared(aAlerts, quantity, kHysteresis, aHysteresis)},
                          {kForSeconds, newShared(aAlerts, quantity, kForSeconds, aForSeconds)}};
    rule.insert(directionKey(aAbove), limit);
    if (index < 0)
        alerts.append(rule);
    else
        alerts.replace(index, rule);
    return written(alerts);
}

QVariantMap editEnabled(const QJsonArray& aAlerts, const QString& aQuantity, bool aAbove,
                        bool aEnabled)
{
    const int index = find(aAlerts, aQuantity, aAbove);
    if (index < 0)
        return refused(AlertRule::limitProblem(QJsonValue(QJsonValue::Undefined)));
    QJsonArray alerts = aAlerts;
    QJsonObject rule = alerts.at(index).toObject();
    rule.insert(kEnabled, aEnabled);
    alerts.replace(index, rule);
    return written(alerts);
}

QVariantMap editShared(const QJsonArray& aAlerts, const QString& aQuantity, const QString& aKey,
                       const QString& aText)
{
    const Rule rule = sharedRule(aKey);
    if (rule == nullptr)
        return refused(QStringLiteral("no figure both limits share"));
    const QJsonValue value = FieldText::number(aText);
    const QString problem = rule(value);
    if (!problem.isEmpty())
        return refused(problem);
    QJsonArray alerts = aAlerts;
    for (const bool above : {true, false}) {
        const int index = find(alerts, aQuantity, above);
        if (index < 0)
            continue;
        QJsonObject object = alerts.at(index).toObject();
        object.insert(aKey, value);
        alerts.replace(index, object);
    }
    return written(alerts);
}

} // namespace LimitsForm
