#pragma once

#include "alerts/alertstate.h"
#include "units/units.h"

#include <QObject>
#include <QVariant>
#include <QVector>

class DesktopNotifier;

// Threshold alerts on the readings of successful polls: each rule fires once per crossing and
// clears once, shown as a desktop notification, a line in the message log and the reading
// drawn in red on the home page while it lasts.
class CAlerts : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool temperatureActive READ temperatureActive NOTIFY activeChanged)
    Q_PROPERTY(bool humidityActive READ humidityActive NOTIFY activeChanged)
    Q_PROPERTY(bool pressureActive READ pressureActive NOTIFY activeChanged)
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

    bool temperatureActive() const { return isActive(AlertRule::Quantity::Temperature); }
    bool humidityActive() const { return isActive(AlertRule::Quantity::Humidity); }
    bool pressureActive() const { return isActive(AlertRule::Quantity::Pressure); }
    bool notifySensorLost() const { return m_notifySensorLost; }
    void setNotifySensorLost(bool aNotify);
    bool notificationsAvailable() const;
    QVariant units() const { return m_units; }
    void setUnits(const QVariant& aUnits);
    QVariantMap unitTexts() const;

    const QVector<AlertState>& states() const { return m_states; }

signals:
    void message(QString aMessage);
    void activeChanged();
    void notifySensorLostChanged();
    void notificationsAvailableChanged();
    void unitsChanged();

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
    // Stop: every alert ends without a recovery notice, its notification closed.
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
    // LimitsForm).
    Q_INVOKABLE QVariantMap shownLimits(const QVariant& aAlerts, const QString& aQuantity) const;
    Q_INVOKABLE QVariantMap editLimit(const QVariant& aAlerts, const QString& aQuantity,
                                      bool aAbove, const QString& aLimit,
                                      const QString& aHysteresis, const QString& aForSeconds) const;
    Q_INVOKABLE QVariantMap editEnabled(const QVariant& aAlerts, const QString& aQuantity,
                                        bool aAbove, bool aEnabled) const;
    Q_INVOKABLE QVariantMap editShared(const QVariant& aAlerts, const QString& aQuantity,
                                       const QString& aKey, const QString& aText) const;

    // Notification keys: one per rule (its index), and one for the sensor's state.
    static constexpr int kSensorKey = -1;

private:
    bool isActive(AlertRule::Quantity aQuantity) const;
    void feed(AlertState& aState, int aKey, qint64 aTimestamp, double aValue);
    // An active alert whose rule changed: it goes on under a new rule that the last reading is
    // beyond too, else it ends with a notice, as a reading back inside ends it.
    void endChanged(const AlertState& aOld, int aKey, QVector<AlertState>& aNew);

    QVector<AlertState> m_states;
    DesktopNotifier* m_notifier;
    bool m_notifySensorLost = false;
    bool m_sensorLostSaid = false;
    QVariant m_units;
    Units::Choice m_choice;
};
