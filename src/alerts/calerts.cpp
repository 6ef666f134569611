#include "alerts/calerts.h"

#include "alerts/alerttexts.h"
#include "alerts/desktopnotifier.h"
#include "alerts/limitsform.h"
#include "alerts/limitunits.h"
#include "common/qmlvalue.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

QJsonArray toArray(const QVariant& aAlerts)
{
    return QJsonArray::fromVariantList(plainVariant(aAlerts).toList());
}

double valueOf(AlertRule::Quantity aQuantity, double aTemperature, double aHumidity,
               double aPressure)
{
    switch (aQuantity) {
    case AlertRule::Quantity::Temperature:
        return aTemperature;
    case AlertRule::Quantity::Humidity:
        return aHumidity;
    case AlertRule::Quantity::Pressure:
        return aPressure;
    }
    return std::nan("");
}

} // namespace

CAlerts::CAlerts(QObject* aParent) : QObject(aParent), m_notifier(new DesktopNotifier(this))
{
    connect(m_notifier, &DesktopNotifier::availableChanged, this,
            &CAlerts::notificationsAvailableChanged);
}

void CAlerts::setNotifySensorLost(bool aNotify)
{
    if (aNotify == m_notifySensorLost)
        return;
    m_notifySensorLost = aNotify;
    emit notifySensorLostChanged();
}

bool CAlerts::notificationsAvailable() const
{
    return m_notifier->isAvailable();
}

void CAlerts::setUnits(const QVariant& aUnits)
{
    const QVariant units = plainVariant(aUnits);
    if (units == m_units)
        return;
    m_units = units;
    m_choice = Units::fromOptions(units);
    emit unitsChanged();
}

QVariantMap CAlerts::unitTexts() const
{
    QVariantMap texts;
    for (const auto quantity : {AlertRule::Quantity::Temperature, AlertRule::Quantity::Humidity,
                                AlertRule::Quantity::Pressure})
        texts.insert(AlertRule::key(quantity), LimitUnits::unitText(quantity, m_choice));
    return texts;
}

void CAlerts::setRules(const QVariant& aAlerts)
{
    const QVariantList list = plainVariant(aAlerts).toList();
    QVector<AlertState> states;
    for (int i = 0; i < list.size(); ++i) {
        AlertRule rule;
        QString error;
        const QJsonObject object = QJsonObject::fromVariantMap(list.at(i).toMap());
        if (list.at(i).type() != QVariant::Map || !AlertRule::fromJson(object, rule, error)) {
            if (error.isEmpty())
                error = QStringLiteral("it is not an object");
            emit message(
                QStringLiteral("Alert rule %1 in the options is damaged (%2); it is skipped.")
                    .arg(i + 1)
                    .arg(error));
            continue;
        }
        AlertState state(rule);
        // An unchanged rule that is active stays active, and its notification with it.
        for (const AlertState& old : m_states) {
            if (old.rule().toJson() == rule.toJson())
                state = old;
        }
        states.append(state);
    }
    for (int i = 0; i < m_states.size(); ++i) {
        const bool kept = std::any_of(states.begin(), states.end(), [&](const AlertState& aNew) {
            return aNew.rule().toJson() == m_states.at(i).rule().toJson();
        });
        if (m_states.at(i).isActive() && !kept)
            endChanged(m_states.at(i), i, states);
    }
    m_states = states;
    emit activeChanged();
}

void CAlerts::endChanged(const AlertState& aOld, int aKey, QVector<AlertState>& aNew)
{
    const AlertRule& old = aOld.rule();
    // The new rule of the same quantity and direction, where there is one that is on.
    auto next = std::find_if(aNew.begin(), aNew.end(), [&](const AlertState& aState) {
        const AlertRule& rule = aState.rule();
        return rule.quantity == old.quantity && rule.above == old.above && rule.enabled &&
               rule.hasLimit() && !aState.isActive();
    });
    if (next != aNew.end() && next->rule().isBeyond(aOld.lastValue())) {
        next->continueFrom(aOld);
        // The notification belongs to the rule's place in the list.
        if (int(next - aNew.begin()) != aKey)
            m_notifier->close(aKey);
        return;
    }
    AlertState ended = aOld;
    ended.endByChange();
    const double value = ended.lastValue();
    const qint64 at = ended.lastTimestamp();
    if (next != aNew.end()) {
        m_notifier->notify(
            aKey, AlertTexts::clearedSummary(next->rule(), m_choice),
            AlertTexts::clearedBody(next->rule(), value, at, ended.lastDuration(), m_choice));
        emit message(
            AlertTexts::clearedLog(next->rule(), value, at, ended.lastDuration(), m_choice));
        return;
    }
    m_notifier->notify(aKey, AlertTexts::switchedOffSummary(old, m_choice),
                       AlertTexts::clearedBody(old, value, at, ended.lastDuration(), m_choice));
    emit message(AlertTexts::switchedOffLog(old, value, at, ended.lastDuration(), m_choice));
}

void CAlerts::evaluate(qint64 aTimestamp, double aTemperature, double aHumidity, double aPressure)
{
    for (int i = 0; i < m_states.size(); ++i) {
        const double value =
            valueOf(m_states[i].rule().quantity, aTemperature, aHumidity, aPressure);
        feed(m_states[i], i, aTimestamp, value);
    }
}

void CAlerts::feed(AlertState& aState, int aKey, qint64 aTimestamp, double aValue)
{
    const AlertRule& rule = aState.rule();
    switch (aState.feed(aTimestamp, aValue)) {
    case AlertState::Event::None:
        return;
    case AlertState::Event::Fired:
        m_notifier->notify(aKey, AlertTexts::firedSummary(rule, m_choice),
                           AlertTexts::firedBody(rule, aValue, aTimestamp, m_choice));
        emit message(AlertTexts::firedLog(rule, aValue, aTimestamp, m_choice));
        break;
    case AlertState::Event::Cleared:
        m_notifier->notify(
            aKey, AlertTexts::clearedSummary(rule, m_choice),
            AlertTexts::clearedBody(rule, aValue, aTimestamp, aState.lastDuration(), m_choice));
        emit message(
            AlertTexts::clearedLog(rule, aValue, aTimestamp, aState.lastDuration(), m_choice));
        break;
    }
    emit activeChanged();
}

void CAlerts::pollFailed(qint64 aTimestamp, const QString& aError)
{
    const double nan = std::nan("");
    evaluate(aTimestamp, nan, nan, nan);
    if (!m_notifySensorLost || m_sensorLostSaid)
        return;
    m_sensorLostSaid = true;
    m_notifier->notify(kSensorKey, AlertTexts::sensorLostSummary(),
                       AlertTexts::sensorLostBody(aError, aTimestamp));
    emit message(AlertTexts::sensorLostSummary() + QLatin1Char('.'));
}

void CAlerts::recordingResumed(qint64 aTimestamp)
{
    if (!m_sensorLostSaid)
        return;
    m_sensorLostSaid = false;
    m_notifier->notify(kSensorKey, AlertTexts::sensorBackSummary(),
                       AlertTexts::sensorBackBody(aTimestamp));
    emit message(AlertTexts::sensorBackSummary() + QLatin1Char('.'));
}

void CAlerts::stopAll()
{
    bool changed = false;
    for (int i = 0; i < m_states.size(); ++i) {
        if (m_states[i].isActive()) {
            m_notifier->close(i);
            changed = true;
        }
        m_states[i].reset();
    }
    if (m_sensorLostSaid) {
        m_notifier->close(kSensorKey);
        m_sensorLostSaid = false;
    }
    if (changed)
        emit activeChanged();
}

void CAlerts::checkNotifications()
{
    m_notifier->probe();
}

QVariant CAlerts::withLimit(const QVariant& aAlerts, const QString& aQuantity, bool aAbove,
                            bool aEnabled, double aLimit, double aHysteresis, int aForSeconds) const
{
    QJsonArray rules = toArray(aAlerts);
    AlertRule rule;
    if (!AlertRule::parseQuantity(aQuantity, rule.quantity))
        return aAlerts;
    rule.above = aAbove;
    rule.enabled = aEnabled;
    rule.limit = aLimit;
    rule.hysteresis = aHysteresis;
    rule.forSeconds = aForSeconds;
    const int index = LimitsForm::find(rules, aQuantity, aAbove);
    if (index < 0)
        rules.append(rule.toJson());
    else
        rules.replace(index, rule.toJson());
    return rules.toVariantList();
}

QVariantMap CAlerts::limit(const QVariant& aAlerts, const QString& aQuantity, bool aAbove) const
{
    AlertRule rule;
    if (!AlertRule::parseQuantity(aQuantity, rule.quantity))
        return QVariantMap();
    rule.above = aAbove;
    rule.hysteresis = AlertRule::defaultHysteresis(rule.quantity);
    const QJsonArray rules = toArray(aAlerts);
    const int index = LimitsForm::find(rules, aQuantity, aAbove);
    QString error;
    if (index >= 0)
        AlertRule::fromJson(rules.at(index).toObject(), rule, error);
    return QVariantMap{{QStringLiteral("stored"), index >= 0},
                       {QStringLiteral("quantity"), aQuantity},
                       {QStringLiteral("above"), rule.above},
                       {QStringLiteral("limit"), rule.limit},
                       {QStringLiteral("enabled"), rule.enabled},
                       {QStringLiteral("hysteresis"), rule.hysteresis},
                       {QStringLiteral("forSeconds"), rule.forSeconds}};
}

QVariantMap CAlerts::shownLimits(const QVariant& aAlerts, const QString& aQuantity) const
{
    return LimitsForm::shown(toArray(aAlerts), aQuantity, m_choice);
}

QVariantMap CAlerts::editLimit(const QVariant& aAlerts, const QString& aQuantity, bool aAbove,
                               const QString& aLimit, const QString& aHysteresis,
                               const QString& aForSeconds) const
{
    return LimitsForm::editLimit(toArray(aAlerts), aQuantity, aAbove, aLimit, aHysteresis,
                                 aForSeconds, m_choice);
}

QVariantMap CAlerts::editEnabled(const QVariant& aAlerts, const QString& aQuantity, bool aAbove,
                                 bool aEnabled) const
{
    return LimitsForm::editEnabled(toArray(aAlerts), aQuantity, aAbove, aEnabled);
}

QVariantMap CAlerts::editShared(const QVariant& aAlerts, const QString& aQuantity,
                                const QString& aKey, const QString& aText) const
{
    return LimitsForm::editShared(toArray(aAlerts), aQuantity, aKey, aText, m_choice);
}

bool CAlerts::isActive(AlertRule::Quantity aQuantity) const
{
    return std::any_of(m_states.begin(), m_states.end(), [aQuantity](const AlertState& aState) {
        return aState.rule().quantity == aQuantity && aState.isActive();
    });
}
