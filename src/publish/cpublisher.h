#pragma once

#include "publish/fedsensor.h"
#include "publish/minuteoutbox.h"
#include "publish/minutesensors.h"
#include "publish/mqttconnection.h"
#include "publish/mqttpayloads.h"
#include "publish/publishoptions.h"
#include "publish/publishrecord.h"

#include <QObject>
#include <QVariant>
#include <QVector>

class MinuteLedger;
class PasswordStore;
class PublishSession;
class SensorFeed;

// Publishes the readings of the connected sensors to the user's MQTT broker, each sensor on a
// connection of its own (PublishSession): availability, discovery configs for home automation,
// the state after each poll and every minute that reached the database. Off unless switched
// on; it never blocks a poll or a click.
class CPublisher : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool connected READ isConnected NOTIFY statusChanged)
    Q_PROPERTY(bool keyringAvailable READ keyringAvailable NOTIFY keyringChanged)
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY keyringChanged)
    Q_PROPERTY(QString sensorId READ sensorId NOTIFY statusChanged)
    // The other sensors (a Sensors list): each is published under its key as well.
    Q_PROPERTY(QObject* sensors READ sensors WRITE setSensors NOTIFY sensorsChanged)

public:
    explicit CPublisher(QObject* aParent = nullptr);
    ~CPublisher() override;

    QString status() const { return m_status; }
    // Every sensor on the broker is connected (at least one).
    bool isConnected() const { return m_connected; }
    bool keyringAvailable() const { return m_keyringAvailable; }
    bool hasPassword() const { return !m_password.isEmpty(); }
    // The main sensor's id.
    QString sensorId() const;
    QObject* sensors() const;
    void setSensors(QObject* aSensors);

signals:
    void message(QString aMessage);
    void statusChanged();
    void keyringChanged();
    void sensorsChanged();

public:
    // The options file's "mqtt" object: enabled, host, port, tls, caFile, username,
    // topicPrefix, discoveryPrefix.
    Q_INVOKABLE void configure(const QVariant& aSettings);
    // Kept in the keyring (or, without one, for this session only); never in a file.
    Q_INVOKABLE void setPassword(const QString& aPassword);
    Q_INVOKABLE void sensorConnected(const QString& aPortName, const QString& aModel,
                                     const QString& aVersion, bool aHasTemperature,
                                     bool aHasHumidity, bool aHasPressure);
    Q_INVOKABLE void publishState(qint64 aTimestamp, double aTemperature, double aHumidity,
                                  double aPressure);
    // A poll failed: the sensor shows as unavailable, also after a reconnect to the broker,
    // until it is connected again; the connection stays.
    Q_INVOKABLE void sensorLost();
    // Stop: "offline"; the connection closes once the minutes recorded before are delivered.
    Q_INVOKABLE void sensorStopped();
    // A minute reached the database with these values (the store's minuteStored); it goes out
    // QoS 1 for the sensor that recorded it, also when it was written after Stop.
    Q_INVOKABLE void minuteStored(const QVariantMap& aMinute);
    // How many minutes the store still holds back (another program's lock): while any do, the
    // connection stays open after Stop.
    Q_INVOKABLE void setStoreWaiting(int aMinutes);
    // The program ends: "offline", and what can be sent goes out, within 2 s.
    Q_INVOKABLE void finish();

    // Why the Options page must refuse a topic or discovery prefix, or empty.
    Q_INVOKABLE QString prefixProblem(const QString& aPrefix) const
    {
        return MqttPayloads::prefixProblem(aPrefix.trimmed());
    }

    // For tests and the machine's identity.
    static QString machineId();
    int waitingMinutes() const;

    // The other sensors, as their list tells them (also fed so by tests): each row's state,
    // name and measured quantities; a key that is gone stops.
    void setOtherSensors(const QVector<FedSensor>& aRows, const QString& aMainName);
    void otherReading(const QString& aKey, qint64 aTimestamp, double aTemperature, double aHumidity,
                      double aPressure);
    void otherMinuteStored(const QString& aKey, const QVariantMap& aMinute);
    // Its retained discovery configs and availability are cleared, in a later run if the
    // broker cannot be reached before this one ends.
    void otherRemoved(const QString& aKey);
    // Whether aKey is published, and its session's connection (tests).
    bool publishes(const QString& aKey) const { return other(aKey) != nullptr; }
    bool isConnected(const QString& aKey) const;
    // The other sensors' keys that are published, in the list's order.
    QStringList otherKeys() const;

private:
    bool publishing() const { return m_options.enabled && m_options.problem.isEmpty(); }
    QString passwordKey() const;
    // Every session, the main's first.
    QVector<PublishSession*> sessions() const;
    PublishSession* other(const QString& aKey) const;
    PublishSession* makeSession(const QString& aName);
    PublishSession* otherSession(const FedSensor& aRow);
    void applyRow(PublishSession& aSession, const FedSensor& aRow, const QString& aBefore);
    void readFeed();
    // The removals an earlier run could not tell the broker; a sensor listed again (added back)
    // keeps its topics and its removal is dropped.
    void resumeRemovals();
    QStringList rowKeys() const;
    void restartAll();
    // The minutes an earlier run stored but the broker never confirmed, from the database,
    // ahead of every new one; tried again at the next minute while the database is locked.
    void takeOwedMinutes();
    // Of the session that publishes aId: another sensor's by its key, else the main's.
    PublishSession& sessionOf(const QString& aId) const;
    // A stored minute of aSensor (from aStore) into aSession's outbox.
    void queueMinute(PublishSession& aSession, const QVariantMap& aMinute, const QString& aSensor,
                     const QString& aStore);
    void updateStatus();

    PublishOptions m_options;
    QString m_password;
    QString m_readKey;               // the keyring entry last asked for
    QString m_pendingRead;           // a keyring read whose answer is still wanted
    bool m_typedWithoutUser = false; // the password was typed while no user name was set
    bool m_keyringAvailable = true;
    PasswordStore* m_passwords;
    MinuteLedger* m_ledger;
    PublishSession* m_main;
    // The other sensors' sessions in the list's order; a removed one until it has told all.
    QVector<PublishSession*> m_others;
    QVector<FedSensor> m_rows; // as last read
    QString m_mainName;
    SensorFeed* m_feed;
    MinuteSensors m_minuteSensors;
    bool m_connected = false;
    QString m_status;
};
