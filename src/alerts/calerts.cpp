/*
 * Runs the alerts of the main sensor and of the others, and answers the Options page's questions
 * about the rules. Readings and failures go to the sensor's AlertSet, which returns notices;
 * dispatch() hands those to the notifier and the message log, and activeChanged follows when a set
 * reports a change. The rules and the unit choice are shared by the sets, so setRules() gives them
 * to each one and keeps a copy for sensors that appear later. The editing methods are const: they
 * return a new array, and nothing here changes until that array comes back through setRules().
 */
#include "alerts/calerts.h"

#include "alerts/alertchoice.h"
#include "alerts/desktopnotifier.h"
#include "alerts/limitsform.h"
#include "alerts/limitunits.h"
#include "alerts/sensorlimits.h"
#include "common/qmlvalue.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

// A value that does not convert to a list becomes an empty array, which the callers treat as one
// without rules.
QJsonArray toArray(const QVariant& aAlerts)
{
    return QJsonArray::fromVariantList(plainVariant(aAlerts).toList());
}

int roleOf(const QAbstractItemModel& aModel, const QByteArray& aName)
{
    return aModel.roleNames().key(aName, -1);
}

} // namespace

CAlerts::CAlerts(QObject* aParent)
    : QObject(aParent), m_main(AlertChoice::mainKey()), m_notifier(new DesktopNotifier(this))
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

// Only the unit choice changes. No notice is dispatched, so notifications already on screen keep
// the text they were sent with.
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
    QVector<AlertRule> rules;
    for (int i = 0; i < list.size(); ++i) {
        AlertRule rule;
        QString error;
        const QJsonObject object = QJsonObject::fromVariantMap(list.at(i).toMap());
        // The type is tested first because toMap() turns a value that is not a map into an empty
        // one. fromJson() is then not called, error stays empty, and the text is filled in below.
        if (list.at(i).type() != QVariant::Map || !AlertRule::fromJson(object, rule, error)) {
            if (error.isEmpty())
                error = QStringLiteral("it is not an object");
            emit message(
                QStringLiteral("Alert rule %1 in the options is damaged (%2); it is skipped.")
                    .arg(i + 1)
                    .arg(error));
            continue;
        }
        rules.append(rule);
    }
    m_rules = rules;
    dispatch(m_main.setRules(m_rules, m_choice));
    for (AlertSet& set : m_others)
        dispatch(set.setRules(m_rules, m_choice));
    emit activeChanged();
}

// Handles the notices in the order given. One that closes is finished with the call to close():
// its texts are not read, so it leaves no line in the log.
void CAlerts::dispatch(const QVector<AlertNotice>& aNotices)
{
    for (const AlertNotice& notice : aNotices) {
        if (notice.close) {
            m_notifier->close(notice.key);
            continue;
        }
        m_notifier->notify(notice.key, notice.summary, notice.body);
        if (!notice.log.isEmpty())
            emit message(notice.log);
    }
}

void CAlerts::evaluate(qint64 aTimestamp, double aTemperature, double aHumidity, double aPressure)
{
    bool changed = false;
    dispatch(m_main.evaluate(aTimestamp, aTemperature, aHumidity, aPressure, m_choice, changed));
    if (changed)
        emit activeChanged();
}

void CAlerts::pollFailed(qint64 aTimestamp, const QString& aError)
{
    dispatch(m_main.pollFailed(aTimestamp, aError, m_notifySensorLost));
}

void CAlerts::recordingResumed(qint64 aTimestamp)
{
    dispatch(m_main.resumed(aTimestamp));
}

// A key without a set is ignored, which covers a reading that arrives after its sensor left the
// list. resumed() comes first so that a return after failed polls is dealt with before the reading
// is judged. For the main sensor the caller makes these two calls itself, through
// recordingResumed() and evaluate().
void CAlerts::evaluateSensor(const QString& aKey, qint64 aTimestamp, double aTemperature,
                             double aHumidity, double aPressure)
{
    AlertSet* set = other(aKey);
    if (!set)
        return;
    dispatch(set->resumed(aTimestamp));
    bool changed = false;
    dispatch(set->evaluate(aTimestamp, aTemperature, aHumidity, aPressure, m_choice, changed));
    if (changed)
        emit activeChanged();
}

void CAlerts::sensorPollFailed(const QString& aKey, qint64 aTimestamp, const QString& aError)
{
    if (AlertSet* set = other(aKey))
        dispatch(set->pollFailed(aTimestamp, aError, m_notifySensorLost));
}

// One flag runs through all the calls, so stop() may raise it but must not lower it, or a later
// quiet set would hide an earlier change.
void CAlerts::stopAll()
{
    bool changed = false;
    dispatch(m_main.stop(changed));
    for (AlertSet& set : m_others)
        dispatch(set.stop(changed));
    if (changed)
        emit activeChanged();
}

QStringList CAlerts::activeSensors() const
{
    QStringList keys;
    for (const AlertSet& set : m_others) {
        if (set.anyActive())
            keys.append(set.sensor());
    }
    return keys;
}

// Null is accepted: syncSensors() then sees no rows and ends the alerts of the other sensors. The
// old model is disconnected first, or its changes would go on triggering syncs.
void CAlerts::setSensors(QAbstractItemModel* aSensors)
{
    if (aSensors == m_sensors)
        return;
    if (m_sensors)
        disconnect(m_sensors, nullptr, this, nullptr);
    m_sensors = aSensors;
    if (m_sensors) {
        QAbstractItemModel* model = m_sensors;
        connect(model, &QAbstractItemModel::rowsInserted, this, &CAlerts::syncSensors);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &CAlerts::syncSensors);
        connect(model, &QAbstractItemModel::modelReset, this, &CAlerts::syncSensors);
        connect(model, &QAbstractItemModel::layoutChanged, this, &CAlerts::syncSensors);
        connect(model, &QAbstractItemModel::dataChanged, this, &CAlerts::syncSensors);
    }
    syncSensors();
    emit sensorsChanged();
}

// Builds the new list in row order from copies of the known sets, so a sensor that stays keeps its
// alert state, then stops the sets no row stands for and swaps the lists. Until the swap m_others
// still holds the leaving sets, so their slots stay taken: with slots 1 and 2 in use, a sensor
// that replaces the first in one step gets 3, and 1 is free again only for the next sync.
void CAlerts::syncSensors()
{
    QVector<AlertSet> sets;
    bool changed = false;
    const QAbstractItemModel* model = m_sensors;
    const int rows = model ? model->rowCount() : 0;
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row, 0);
        const QString key = index.data(roleOf(*model, "key")).toString();
        const QString name = index.data(roleOf(*model, "name")).toString();
        const bool stopped =
            index.data(roleOf(*model, "state")).toString() == QLatin1String("stopped");
        // known points into m_others, and the append() below may move its elements. It is
        // therefore copied here and later only tested for null.
        AlertSet* known = other(key);
        AlertSet set = known ? *known : AlertSet(key, name, freeSlot());
        if (!known)
            set.setRules(m_rules, m_choice);
        // A row that stays stopped comes here again at each sync, so stop() must bear being
        // repeated.
        if (stopped)
            dispatch(set.stop(changed));
        set.setName(name);
        sets.append(set);
        // So that the next new sensor gets another slot.
        if (!known)
            m_others.append(set);
    }
    for (AlertSet& gone : m_others) {
        const bool kept = std::any_of(sets.begin(), sets.end(), [&](const AlertSet& aSet) {
            return aSet.sensor() == gone.sensor() && aSet.slot() == gone.slot();
        });
        if (!kept)
            dispatch(gone.stop(changed));
    }
    m_others = sets;
    if (changed)
        emit activeChanged();
}

// The pointer is good only until m_others changes. The main sensor's set is kept apart in m_main
// and is not searched.
AlertSet* CAlerts::other(const QString& aKey)
{
    for (AlertSet& set : m_others) {
        if (set.sensor() == aKey)
            return &set;
    }
    return nullptr;
}

// The lowest number from 1 up that no set uses: with slots 1 and 3 taken it is 2.
int CAlerts::freeSlot() const
{
    int slot = 1;
    while (std::any_of(m_others.begin(), m_others.end(),
                       [slot](const AlertSet& aSet) { return aSet.slot() == slot; }))
        ++slot;
    return slot;
}

void CAlerts::checkNotifications()
{
    m_notifier->probe();
}

// The rule is written from the arguments alone, so a replaced entry keeps nothing of its old
// object. The values are not checked here, and an unknown quantity gives the array back unchanged.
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
    // fromJson() reads over the defaults set above. Its verdict is not used: stored says that the
    // array has the rule, not that the alerts accept it.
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

QVariantMap CAlerts::shownLimits(const QVariant& aAlerts, const QString& aQuantity,
                                 const QString& aSensor) const
{
    if (aSensor.isEmpty())
        return LimitsForm::shown(toArray(aAlerts), aQuantity, m_choice);
    return SensorLimits::shown(toArray(aAlerts), aSensor, aQuantity, m_choice);
}

// The sensor decides which rules the edit sees, the lambda what is done to them. It captures the
// arguments by reference, so the edit has to run before this method returns.
QVariantMap CAlerts::editLimit(const QVariant& aAlerts, const QString& aQuantity, bool aAbove,
                               const QString& aLimit, const QString& aHysteresis,
                               const QString& aForSeconds, const QString& aSensor) const
{
    return edited(aAlerts, aQuantity, aSensor, [&](const QJsonArray& aRules) {
        return LimitsForm::editLimit(aRules, aQuantity, aAbove, aLimit, aHysteresis, aForSeconds,
                                     m_choice);
    });
}

QVariantMap CAlerts::editEnabled(const QVariant& aAlerts, const QString& aQuantity, bool aAbove,
                                 bool aEnabled, const QString& aSensor) const
{
    return edited(aAlerts, aQuantity, aSensor, [&](const QJsonArray& aRules) {
        return LimitsForm::editEnabled(aRules, aQuantity, aAbove, aEnabled);
    });
}

QVariantMap CAlerts::editShared(const QVariant& aAlerts, const QString& aQuantity,
                                const QString& aKey, const QString& aText,
                                const QString& aSensor) const
{
    return edited(aAlerts, aQuantity, aSensor, [&](const QJsonArray& aRules) {
        return LimitsForm::editShared(aRules, aQuantity, aKey, aText, m_choice);
    });
}

QVariantMap CAlerts::useGeneral(const QVariant& aAlerts, const QString& aQuantity,
                                const QString& aSensor) const
{
    return SensorLimits::useGeneral(toArray(aAlerts), aSensor, aQuantity);
}

QVariantMap CAlerts::edited(const QVariant& aAlerts, const QString& aQuantity,
                            const QString& aSensor, const SensorLimits::Edit& aEdit) const
{
    const QJsonArray alerts = toArray(aAlerts);
    if (aSensor.isEmpty())
        return aEdit(alerts);
    return SensorLimits::edit(alerts, aSensor, aQuantity, aEdit);
}
