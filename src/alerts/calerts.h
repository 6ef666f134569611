#pragma once

#include "alerts/alertset.h"
#include "alerts/sensorlimits.h"
#include "units/units.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVector>

class DesktopNotifier;

// Threshold alerts on the readings of successful polls: each rule fires once per crossing and
// clears once, shown as a desktop notification, a line in the message log and the reading
// drawn in red on the home page while it lasts. Every sensor has its own alerts (AlertSet): the
// main sensor's, and each other sensor's, whose texts begin with its name.
class CAlerts : public QObject
{
    Q_OBJECT
    // The main sensor's, for the home page's values.
    Q_PROPERTY(bool temperatureActive READ temperatureActive NOTIFY activeChanged)
    Q_PROPERTY(bool humidityActive READ humidityActive NOTIFY activeChanged)
    Q_PROPERTY(bool pressureActive READ pressureActive NOTIFY activeChanged)
    // The keys of the other sensors with an alert active.
    Q_PROPERTY(QStringList activeSensors READ activeSensors NOTIFY activeChanged)
    // The other sensors (a Sensors): rows with the roles "key", "name" and "state". A sensor
    // that stops or goes ends its alerts as Stop does; one that comes back gets its rules again.
    Q_PROPERTY(QAbstractItemModel* sensors READ sensors WRITE setSensors NOTIFY sensorsChanged)
    Q_PROPERTY(bool notifySensorLost READ notifySensorLost WRITE setNotifySensorLost NOTIFY
                   notifySensorLostChanged)
    Q_PROPERTY(bool notificationsAvailable READ notificationsAvailable NOTIFY
                   notificationsAvailableChanged)
    // The options file's "units", as it is: the texts and the Options page's figures read in
    // them; the rules keep evaluating in °C, %RH and hPa.
    Q_PROPERTY(QVariant units READ units WRITE setUnits NOTIFY unitsChanged)
    // The unit each quantity's limits are shown in: {"temperature": "°F", ...}.
    Q_PROPERTY(QVariantMap unitTexts READ unitTexts NOTIFY unitsChanged)

public:
    explicit CAlerts(QObject* aParent = nullptr);

    bool temperatureActive() const { return m_main.isActive(AlertRule::Quantity::Temperature); }
    bool humidityActive() const { return m_main.isActive(AlertRule::Quantity::Humidity); }
    bool pressureActive() const { return m_main.isActive(AlertRule::Quantity::Pressure); }
    QStringList activeSensors() const;
    QAbstractItemModel* sensors() const { return m_sensors; }
    void setSensors(QAbstractItemModel* aSensors);
    bool notifySensorLost() const { return m_notifySensorLost; }
    void setNotifySensorLost(bool aNotify);
    bool notificationsAvailable() const;
    QVariant units() const { return m_units; }
    void setUnits(const QVariant& aUnits);
    QVariantMap unitTexts() const;

    // The main sensor's.
    const QVector<AlertState>& states() const { return m_main.states(); }

signals:
    void message(QString aMessage);
    void activeChanged();
    void notifySensorLostChanged();
    void notificationsAvailableChanged();
    void unitsChanged();
    void sensorsChanged();

public:
    // The rules as the options file keeps them (its "alerts" array). A damaged rule is said in
    // the log and skipped on its own. Rules that stay as they were keep their state.
    Q_INVOKABLE void setRules(const QVariant& aAlerts);
    // One successful poll; NaN for a quantity the sensor does not measure.
    Q_INVOKABLE void evaluate(qint64 aTimestamp, double aTemperature, double aHumidity,
                              double aPressure);
    Q_INVOKABLE void pollFailed(qint64 aTimestamp, const QString& aError);
    // Connected again after a failed poll.
    Q_INVOKABLE void recordingResumed(qint64 aTimestamp);
    // Another sensor's reading (as CSensors::readingTaken gives it) and failed poll; the first
    // reading after a failure is its return.
    Q_INVOKABLE void evaluateSensor(const QString& aKey, qint64 aTimestamp, double aTemperature,
                                    double aHumidity, double aPressure);
    Q_INVOKABLE void sensorPollFailed(const QString& aKey, qint64 aTimestamp,
                                      const QString& aError);
    // Stop: every alert of every sensor ends without a recovery notice, its notification closed.
    Q_INVOKABLE void stopAll();
    // Asks whether the notification service answers (the Options page says so when it does not).
    Q_INVOKABLE void checkNotifications();

    // The "alerts" array with the limit of aQuantity in one direction set as given, as a whole
    // rule (the Options page edits one value at a time: editLimit and the others below). The
    // first rule of that quantity and direction is replaced (or one is added); every other rule
    // stays as it is.
    Q_INVOKABLE QVariant withLimit(const QVariant& aAlerts, const QString& aQuantity, bool aAbove,
                                   bool aEnabled, double aLimit, double aHysteresis,
                                   int aForSeconds) const;
    // That rule as a map (stored, quantity, above, limit, enabled, hysteresis, forSeconds), or
    // the defaults for the quantity when the array has none (stored false).
    Q_INVOKABLE QVariantMap limit(const QVariant& aAlerts, const QString& aQuantity,
                                  bool aAbove) const;

    // The Options page over the "alerts" array: what it shows of one quantity's limits, and its
    // edits, each answering {"alerts": the array to write} or {"problem": why not} (see
    // LimitsForm). aSensor: empty for the rules of every sensor, else "main" or another
    // sensor's key (see SensorLimits).
    Q_INVOKABLE QVariantMap shownLimits(const QVariant& aAlerts, const QString& aQuantity,
                                        const QString& aSensor = QString()) const;
    Q_INVOKABLE QVariantMap editLimit(const QVariant& aAlerts, const QString& aQuantity,
                                      bool aAbove, const QString& aLimit,
                                      const QString& aHysteresis, const QString& aForSeconds,
                                      const QString& aSensor = QString()) const;
    Q_INVOKABLE QVariantMap editEnabled(const QVariant& aAlerts, const QString& aQuantity,
                                        bool aAbove, bool aEnabled,
                                        const QString& aSensor = QString()) const;
    Q_INVOKABLE QVariantMap editShared(const QVariant& aAlerts, const QString& aQuantity,
                                       const QString& aKey, const QString& aText,
                                       const QString& aSensor = QString()) const;
    // The sensor's own rules of aQuantity removed: it uses those of every sensor again.
    Q_INVOKABLE QVariantMap useGeneral(const QVariant& aAlerts, const QString& aQuantity,
                                       const QString& aSensor) const;

    // The main sensor's notification key for its state.
    static constexpr int kSensorKey = -1;

private:
    // aEdit over the whole file, or for aSensor over its view (SensorLimits::edit).
    QVariantMap edited(const QVariant& aAlerts, const QString& aQuantity, const QString& aSensor,
                       const SensorLimits::Edit& aEdit) const;
    AlertSet* other(const QString& aKey);
    int freeSlot() const;
    // Follows the list of other sensors: new ones get their alerts, removed or stopped ones
    // end theirs quietly, a new name is used from then on.
    void syncSensors();
    void dispatch(const QVector<AlertNotice>& aNotices);

    QVector<AlertRule> m_rules;
    AlertSet m_main;
    QVector<AlertSet> m_others;
    QPointer<QAbstractItemModel> m_sensors;
    DesktopNotifier* m_notifier;
    bool m_notifySensorLost = false;
    QVariant m_units;
    Units::Choice m_choice;
};
