/*
 * Converts between the "alerts" array and the texts of the Options page's fields, one quantity at
 * a time. shown() describes what the array holds, and the edit functions take what was typed. No
 * state is kept: an edit works on a copy and answers with a whole new array, or with a problem and
 * no array. Limits and hysteresis are kept in the rules' own units, so they are converted on the
 * way in and on the way out. find() decides for all of them which entry is meant.
 */
#include "alerts/limitsform.h"

#include "alerts/alertrule.h"
#include "alerts/limitunits.h"
#include "common/fieldtext.h"

#include <QJsonObject>

namespace {

const QString kQuantity = QStringLiteral("quantity");
const QString kEnabled = QStringLiteral("enabled");
const QString kHysteresis = QStringLiteral("hysteresis");
const QString kForSeconds = QStringLiteral("forSeconds");

using Rule = QString (*)(const QJsonValue&);
using Units::Choice;

// The rule's limit sits under this key, and the key's presence is what gives the rule its
// direction: {"quantity": "temperature", "above": 30} is found as an above rule.
QString directionKey(bool aAbove)
{
    return aAbove ? QStringLiteral("above") : QStringLiteral("below");
}

// Null for any key but the two shared ones. editShared() uses that to refuse other keys, which
// must happen before enteredShared() calls the result.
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

// A shared figure as its field shows it: the hysteresis in the chosen unit, seconds as they are.
QString sharedText(const QJsonValue& aValue, AlertRule::Quantity aQuantity, const QString& aKey,
                   const Choice& aChoice)
{
    return aKey == kHysteresis
               ? LimitUnits::text(aValue, aQuantity, LimitUnits::Figure::Difference, aChoice)
               : FieldText::of(aValue);
}

// A typed value as the file is to keep it, and why it cannot be used: the rule judges it as
// typed, and once more converted (a huge value may convert to no number).
QJsonValue entered(const QString& aText, AlertRule::Quantity aQuantity, LimitUnits::Figure aFigure,
                   const Choice& aChoice, Rule aRule, QString& aProblem)
{
    const QJsonValue typed = FieldText::number(aText);
    const QJsonValue value = LimitUnits::stored(typed, aQuantity, aFigure, aChoice);
    aProblem = aRule(typed);
    if (aProblem.isEmpty())
        aProblem = aRule(value);
    // The caller must look at aProblem before it uses this value.
    return value;
}

QJsonValue enteredShared(const QString& aText, AlertRule::Quantity aQuantity, const QString& aKey,
                         const Choice& aChoice, QString& aProblem)
{
    if (aKey != kHysteresis) {
        const QJsonValue value = FieldText::number(aText);
        aProblem = sharedRule(aKey)(value);
        return value;
    }
    return entered(aText, aQuantity, LimitUnits::Figure::Difference, aChoice, sharedRule(aKey),
                   aProblem);
}

// A shared figure as the file keeps it: in the first direction it has; undefined if none.
QJsonValue storedShared(const QJsonArray& aAlerts, const QString& aQuantity, const QString& aKey)
{
    int index = LimitsForm::find(aAlerts, aQuantity, true);
    if (index < 0)
        index = LimitsForm::find(aAlerts, aQuantity, false);
    return index < 0 ? QJsonValue(QJsonValue::Undefined) : aAlerts.at(index).toObject().value(aKey);
}

QVariantMap field(const QString& aText, const QString& aProblem)
{
    return {{QStringLiteral("text"), aText}, {QStringLiteral("problem"), aProblem}};
}

QVariantMap sharedField(const QJsonArray& aAlerts, AlertRule::Quantity aQuantity,
                        const QString& aKey, const Choice& aChoice)
{
    const QJsonValue value = storedShared(aAlerts, AlertRule::key(aQuantity), aKey);
    // A default is shown without a problem; a stored figure is judged as it stands in the file,
    // not as its rounded text.
    if (value.isUndefined())
        return field(sharedText(sharedDefault(aQuantity, aKey), aQuantity, aKey, aChoice),
                     QString());
    return field(sharedText(value, aQuantity, aKey, aChoice), sharedRule(aKey)(value));
}

QVariantMap direction(const QJsonArray& aAlerts, AlertRule::Quantity aQuantity, bool aAbove,
                      const Choice& aChoice)
{
    const int index = LimitsForm::find(aAlerts, AlertRule::key(aQuantity), aAbove);
    QVariantMap shown = field(QString(), QString());
    shown.insert(QStringLiteral("stored"), index >= 0);
    shown.insert(QStringLiteral("enabled"), false);
    shown.insert(QStringLiteral("ruleProblem"), QString());
    if (index < 0)
        return shown;
    const QJsonObject object = aAlerts.at(index).toObject();
    const QJsonValue limit = object.value(directionKey(aAbove));
    // null: the user emptied the field, no limit.
    QString problem;
    if (!limit.isNull()) {
        problem = AlertRule::limitProblem(limit);
        if (problem.isEmpty())
            problem = LimitUnits::rangeProblem(limit, aQuantity, aChoice);
    }
    // Merges into the map: text and problem are overwritten, the other entries stay.
    shown.insert(field(limit.isNull()
                           ? QString()
                           : LimitUnits::text(limit, aQuantity, LimitUnits::Figure::Limit, aChoice),
                       problem));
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
                     const QString& aTyped, const Choice& aChoice)
{
    // A stored figure that its own rule refuses is not carried over to the new direction; the
    // default takes its place. The comparison with the shown text below saves precision: were 0.3
    // °C shown as 0.5 °F, reading that back would store about 0.28.
    const QJsonValue stored = storedShared(aAlerts, AlertRule::key(aQuantity), aKey);
    const QJsonValue known = !stored.isUndefined() && sharedRule(aKey)(stored).isEmpty()
                                 ? stored
                                 : sharedDefault(aQuantity, aKey);
    // A field still showing that figure, rounded to the chosen unit, is that figure.
    if (aTyped == sharedText(known, aQuantity, aKey, aChoice))
        return known;
    QString problem;
    const QJsonValue typed = enteredShared(aTyped, aQuantity, aKey, aChoice, problem);
    // A typing error in this field does not stop the limit from being saved; the known figure is
    // used instead.
    return problem.isEmpty() ? typed : known;
}

QVariantMap refused(const QString& aProblem)
{
    return {{QStringLiteral("problem"), aProblem}};
}

QVariantMap written(const QJsonArray& aAlerts)
{
    return {{QStringLiteral("alerts"), aAlerts.toVariantList()}};
}

// An emptied limit: the rule stays, switched off, with its other figures.
QVariantMap withoutLimit(QJsonArray aAlerts, int aIndex, bool aAbove)
{
    QJsonObject rule = aAlerts.at(aIndex).toObject();
    // Null instead of removing the key: find() goes by the key's presence, so without it the rule
    // would no longer be found, and the next limit typed would add a second one.
    rule.insert(directionKey(aAbove), QJsonValue(QJsonValue::Null));
    rule.insert(kEnabled, false);
    aAlerts.replace(aIndex, rule);
    return written(aAlerts);
}

} // namespace

namespace LimitsForm {

// The first match wins, and later duplicates are left alone. A key with the value null counts as
// present, so a rule with an emptied limit is still found.
int find(const QJsonArray& aAlerts, const QString& aQuantity, bool aAbove)
{
    for (int i = 0; i < aAlerts.size(); ++i) {
        const QJsonObject rule = aAlerts.at(i).toObject();
        // A sensor's own rules are edited over a view of their own (SensorLimits).
        if (rule.value(kQuantity).toString() == aQuantity && rule.contains(directionKey(aAbove)) &&
            !rule.contains(QStringLiteral("sensor")))
            return i;
    }
    return -1;
}

QVariantMap shown(const QJsonArray& aAlerts, const QString& aQuantity, const Choice& aChoice)
{
    AlertRule::Quantity quantity;
    if (!AlertRule::parseQuantity(aQuantity, quantity))
        return QVariantMap();
    return {{QStringLiteral("above"), direction(aAlerts, quantity, true, aChoice)},
            {QStringLiteral("below"), direction(aAlerts, quantity, false, aChoice)},
            {kHysteresis, sharedField(aAlerts, quantity, kHysteresis, aChoice)},
            {kForSeconds, sharedField(aAlerts, quantity, kForSeconds, aChoice)}};
}

// The shared texts matter only when the rule is new; an existing rule keeps its figures and its
// switch. A new rule starts switched off, so typing a limit alone does not arm it.
QVariantMap editLimit(const QJsonArray& aAlerts, const QString& aQuantity, bool aAbove,
                      const QString& aLimit, const QString& aHysteresis, const QString& aForSeconds,
                      const Choice& aChoice)
{
    AlertRule::Quantity quantity;
    if (!AlertRule::parseQuantity(aQuantity, quantity))
        return refused(QStringLiteral("no known quantity"));
    QJsonArray alerts = aAlerts;
    const int index = find(alerts, aQuantity, aAbove);
    // Emptying a field that has no rule behind it is no error: the array comes back as it was.
    if (aLimit.trimmed().isEmpty())
        return index < 0 ? written(alerts) : withoutLimit(alerts, index, aAbove);
    QString problem;
    const QJsonValue limit = entered(aLimit, quantity, LimitUnits::Figure::Limit, aChoice,
                                     &AlertRule::limitProblem, problem);
    // The range is checked on the converted value, and only after the rule has accepted it.
    if (problem.isEmpty())
        problem = LimitUnits::rangeProblem(limit, quantity, aChoice);
    if (!problem.isEmpty())
        return refused(problem);
    QJsonObject rule =
        index >= 0
            ? alerts.at(index).toObject()
            : QJsonObject{
                  {kQuantity, aQuantity},
                  {kEnabled, false},
                  {kHysteresis, newShared(aAlerts, quantity, kHysteresis, aHysteresis, aChoice)},
                  {kForSeconds, newShared(aAlerts, quantity, kForSeconds, aForSeconds, aChoice)}};
    // This also overwrites the null of an emptied limit; the rule then has a limit again but stays
    // switched off.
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
    // The refusal uses the rule's own words for a missing limit.
    if (index < 0)
        return refused(AlertRule::limitProblem(QJsonValue(QJsonValue::Undefined)));
    QJsonArray alerts = aAlerts;
    QJsonObject rule = alerts.at(index).toObject();
    // Switching off is allowed without a limit; only switching on needs one.
    if (aEnabled && rule.value(directionKey(aAbove)).isNull())
        return refused(AlertRule::limitProblem(QJsonValue(QJsonValue::Null)));
    rule.insert(kEnabled, aEnabled);
    alerts.replace(index, rule);
    return written(alerts);
}

// The figure is written to each direction that has a rule, so the two stay alike. With neither
// there, the array comes back unchanged; the typed text can then still reach the file through
// editLimit(), which takes it when it creates a rule.
QVariantMap editShared(const QJsonArray& aAlerts, const QString& aQuantity, const QString& aKey,
                       const QString& aText, const Choice& aChoice)
{
    if (sharedRule(aKey) == nullptr)
        return refused(QStringLiteral("no figure both limits share"));
    AlertRule::Quantity quantity;
    if (!AlertRule::parseQuantity(aQuantity, quantity))
        return refused(QStringLiteral("no known quantity"));
    QString problem;
    const QJsonValue value = enteredShared(aText, quantity, aKey, aChoice, problem);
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
