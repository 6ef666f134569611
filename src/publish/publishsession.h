#pragma once

#include "publish/minuteoutbox.h"
#include "publish/mqttpayloads.h"
#include "publish/publishoptions.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVector>

class MqttConnection;
class PublishRecord;

// One sensor on the broker: a connection of its own, whose last will says the sensor's
// `offline`, its availability, discovery configs, the state after each poll and the outbox of
// its minutes. The main sensor's session changes its id when another sensor takes the main's
// port; another sensor's keeps its key. Removed, it clears its retained topics and ends.
class PublishSession : public QObject
{
    Q_OBJECT

public:
    // aRecord is the publisher's, shared by every session: what the broker confirmed.
    PublishSession(PublishRecord& aRecord, QObject* aParent = nullptr);
    ~PublishSession() override;

    // The broker and how to reach it; used from the next restart().
    void setBroker(const PublishOptions& aOptions, const QString& aPassword);
    // Log lines of another sensor begin with its name; the main's (aName empty) as they were.
    void setLogName(const QString& aName) { m_logName = aName; }
    QString logName() const { return m_logName; }
    // Another sensor renamed: its discovery configs go again under the new device name.
    void setDeviceName(const QString& aName);

    const MqttPayloads::Device& device() const { return m_device; }
    // Who this session speaks for before its sensor connects (minutes owed, a removal).
    void setDevice(const MqttPayloads::Device& aDevice);
    QString status() const { return m_status; }
    bool isConnected() const { return m_connected; }
    bool isRunning() const;
    // The connection could not be set up as asked: not tried again until cleared.
    bool hasFailed() const { return m_setupFailed; }
    void clearFailed() { m_setupFailed = false; }
    // Trying again after a problem, or given up.
    bool hasProblem() const { return m_setupFailed || !m_lastProblem.isEmpty(); }
    bool isPresent() const { return m_sensorPresent; }
    bool isOnline() const { return m_sensorOnline; }
    bool isRemoving() const { return m_removing; }
    int waitingMinutes() const { return m_outbox.size(); }
    // A connection is wanted: for a sensor, minutes still to deliver, or a removal to tell.
    bool hasWork() const;
    // Not running though it has work, and free to try.
    bool needsStart() const { return !isRunning() && hasWork() && !m_setupFailed; }

    void sensorConnected(const MqttPayloads::Device& aDevice, const bool aMeasures[3]);
    void publishState(qint64 aTimestamp, double aTemperature, double aHumidity, double aPressure);
    // A poll failed: "offline", also after a reconnect to the broker, until it is connected
    // again; the connection stays.
    void sensorLost();
    // Stop: "offline"; the connection closes once the minutes recorded before are delivered.
    void sensorStopped();
    void setStoreWaiting(int aMinutes);
    int storeWaiting() const { return m_storeWaiting; }
    // A stored minute for this connection's outbox; connects for it when needed.
    void addMinute(const MinuteOutbox::Message& aMinute);
    // Minutes owed from before, oldest first: ahead of every new one.
    void addOwed(const QVector<MinuteOutbox::Message>& aMinutes);
    // The minutes of aSensor here, taken out (they belong to another session).
    QVector<MinuteOutbox::Message> takeMinutesOf(const QString& aSensor);
    // Empty retained messages for the discovery configs and the availability, then the end
    // (finished) once the broker confirmed them and the minutes left were delivered.
    void remove();

    // "offline" on the topics of the options in force, before they change.
    void closeForOptions();
    void restart();
    void close();
    // Asks the connection to end, without a word: the program is going.
    void stopConnection();
    // The program ends: "offline" and the minutes left, in parallel with the other sessions.
    void beginFinish();
    bool finishDone() const;

signals:
    void message(QString aMessage);
    void statusChanged();
    // Confirmations changed the record: to be written soon.
    void recordChanged();
    // Removed, and everything told.
    void finished();

private:
    void onPublished(int aMessageId);
    void onConnected();
    void onProblem(const QString& aReason);
    void onFailed(const QString& aReason);
    void onReceived(const QString& aTopic, const QByteArray& aPayload);
    void closeWhenDone();
    bool measures(int aQuantity) const;
    // False when the library refused a topic.
    bool sendDiscovery();
    bool sendAvailability(bool aOnline);
    bool sendClears();
    void sendMinutes();
    void sendStates();
    void noteConfirmed(const QString& aSensor);
    void setStatus(const QString& aStatus);
    void say(const QString& aText);

    PublishRecord& m_record;
    MqttConnection* m_connection;
    PublishOptions m_options;
    QString m_password;
    QString m_logName;
    MqttPayloads::Device m_device;
    QString m_deviceName; // another sensor's name; empty for the main's
    bool m_measures[3] = {true, true, true};
    bool m_sensorPresent = false; // between Start and Stop
    bool m_sensorOnline = false;  // present, and its last poll answered
    int m_storeWaiting = 0;
    bool m_connected = false;
    QString m_status;
    QString m_lastProblem;
    MinuteOutbox m_outbox;
    bool m_overflowSaid = false;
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
    bool m_removing = false;
    bool m_cleared = false; // the removal's empty messages were confirmed
    QSet<int> m_clearIds;   // those not confirmed yet
};
