#pragma once

#include "publish/minuteoutbox.h"
#include "publish/mqttconnection.h"
#include "publish/mqttpayloads.h"

#include <QObject>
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
    // A poll failed: the sensor shows as unavailable; the connection stays.
    Q_INVOKABLE void sensorLost();
    // Stop: "offline", then the connection closes.
    Q_INVOKABLE void sensorStopped();
    // A minute reached the database (the store's signal); its stored values go out, QoS 1.
    Q_INVOKABLE void minuteWritten(qint64 aTimestamp);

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
        QString topicPrefix = QStringLiteral("thermowisp");
        QString discoveryPrefix = QStringLiteral("homeassistant");
        bool operator==(const Options& aOther) const;
    };

    static Options readOptions(const QVariant& aSettings);
    QString passwordKey() const;
    void restart();
    void close();
    void onConnected();
    void onProblem(const QString& aReason);
    void onFailed(const QString& aReason);
    void onReceived(const QString& aTopic, const QByteArray& aPayload);
    // False when the library refused a topic.
    bool sendDiscovery();
    bool sendAvailability(bool aOnline);
    void sendMinutes();
    void sendStates();
    void setStatus(const QString& aStatus);
    bool readMinute(qint64 aTimestamp, QByteArray& aPayload) const;
    QString address() const;

    Options m_options;
    QString m_password;
    QString m_readKey;               // the keyring entry last asked for
    bool m_typedWithoutUser = false; // the password was typed while no user name was set
    bool m_keyringAvailable = true;
    PasswordStore* m_passwords;
    MqttConnection* m_connection;
    MqttPayloads::Device m_device;
    bool m_measures[3] = {true, true, true};
    bool m_sensorPresent = false;
    bool m_connected = false;
    QString m_status;
    QString m_lastProblem;
    MinuteOutbox m_outbox;
    bool m_overflowSaid = false;
    QVector<qint64> m_unread; // minutes the database was too busy to read at once
    struct State
    {
        qint64 timestamp;
        double values[3];
    };
    QVector<State> m_states; // left by a poll, sent right after it
    int m_goodbyeId = -1;
    QTimer m_goodbyeTimer; // closes after "offline" even when the broker does not confirm it
};
