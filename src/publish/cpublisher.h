#pragma once

#include "publish/minuteoutbox.h"
#include "publish/minutesensors.h"
#include "publish/mqttconnection.h"
#include "publish/mqttpayloads.h"
#include "publish/publishrecord.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariant>

class PasswordStore;

// Publishes the readings of the connected sensor to the user's MQTT broker: availability,
// discovery configs for home automation, the state after each poll and every minute that
// reached the database. Off unless switched on; it never blocks a poll or a click.
class CPublisher : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool connected READ isConnected NOTIFY statusChanged)
    Q_PROPERTY(bool keyringAvailable READ keyringAvailable NOTIFY keyringChanged)
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY keyringChanged)
    Q_PROPERTY(QString sensorId READ sensorId NOTIFY statusChanged)

public:
    explicit CPublisher(QObject* aParent = nullptr);
    ~CPublisher() override;

    QString status() const { return m_status; }
    bool isConnected() const { return m_connected; }
    bool keyringAvailable() const { return m_keyringAvailable; }
    bool hasPassword() const { return !m_password.isEmpty(); }
    QString sensorId() const { return m_device.id; }

signals:
    void message(QString aMessage);
    void statusChanged();
    void keyringChanged();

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
    int waitingMinutes() const { return m_outbox.size(); }

private:
    struct Options
    {
        bool enabled = false;
        QString host;
        int port = 1883;
        bool tls = false;
        QString caFile;
        QString username;
        QString passwordFile;
        QString topicPrefix = QStringLiteral("thermowisp");
        QString discoveryPrefix = QStringLiteral("homeassistant");
        QString problem; // why these options cannot be used
        bool operator==(const Options& aOther) const;
    };

    static Options readOptions(const QVariant& aSettings);
    // The password of the options' password file, for when no keyring has one; false, with
    // the reason, for a file that others may read or that cannot be read.
    static bool readPasswordFile(const QString& aPath, QString& aPassword, QString& aProblem);
    QString passwordKey() const;
    // A connection is wanted for a sensor, or for minutes still to deliver after its Stop.
    bool hasWork() const;
    void restart();
    void close();
    // Closes after Stop once nothing is left to deliver.
    void closeWhenDone();
    void onPublished(int aMessageId);
    void onConnected();
    void onProblem(const QString& aReason);
    void onFailed(const QString& aReason);
    void onReceived(const QString& aTopic, const QByteArray& aPayload);
    // False when the library refused a topic.
    bool sendDiscovery();
    bool measures(int aQuantity) const;
    bool sendAvailability(bool aOnline);
    void sendMinutes();
    void sendStates();
    // The minutes an earlier run stored but the broker never confirmed, from the database,
    // ahead of every new one; tried again at the next minute while the database is locked.
    void takeOwedMinutes();
    MinuteOutbox::Message minuteMessage(const QVariantMap& aMinute, const QString& aSensor) const;
    void noteConfirmed(const QString& aSensor);
    void saveRecord();
    // Confirmations come in bursts: the record is written once after them.
    void saveRecordSoon();
    void setStatus(const QString& aStatus);
    QString address() const;

    Options m_options;
    QString m_password;
    QString m_readKey;               // the keyring entry last asked for
    QString m_pendingRead;           // a keyring read whose answer is still wanted
    bool m_typedWithoutUser = false; // the password was typed while no user name was set
    bool m_keyringAvailable = true;
    PasswordStore* m_passwords;
    MqttConnection* m_connection;
    MqttPayloads::Device m_device;
    bool m_measures[3] = {true, true, true};
    bool m_sensorPresent = false; // between Start and Stop
    bool m_sensorOnline = false;  // present, and its last poll answered
    MinuteSensors m_minuteSensors;
    int m_storeWaiting = 0;
    bool m_connected = false;
    QString m_status;
    QString m_lastProblem;
    MinuteOutbox m_outbox;
    bool m_overflowSaid = false;
    PublishRecord m_record;
    bool m_recordLoaded = false;
    bool m_owedTaken = false;
    QTimer m_recordTimer; // confirmations come in bursts: written once after them
    // The options cannot be used (a CA file that cannot be read, a refused prefix): nothing is
    // tried again, and nothing said again, until the options change or the next Start.
    bool m_setupFailed = false;
    // The discovery configs sent in this run, by topic.
    QSet<QString> m_announced;
    struct State
    {
        qint64 timestamp;
        double values[3];
    };
    QVector<State> m_states; // left by a poll, sent right after it
    int m_goodbyeId = -1;    // "offline" after Stop, until the broker confirms it
    QTimer m_goodbyeTimer;   // or until this runs out
};
