#pragma once
#include "recording/portassignment.h"
#include "recording/readingmailbox.h"
#include "recording/sensorregistry.h"
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <memory>
#include <vector>

class OtherSensor;

// The other sensors' recording: each sensor's way from waiting for its port to recording and
// back, the look that finds waiting sensors' ports every two seconds, and the readings handed
// over from their threads. Owns the sensors; the list model shows them.
class SensorRecording : public QObject
{
    Q_OBJECT
public:
    using Sensors = std::vector<std::unique_ptr<OtherSensor>>;

    explicit SensorRecording(QObject* aParent = nullptr);
    // Ends every worker at once.
    ~SensorRecording() override;

    const Sensors& sensors() const { return m_sensors; }
    OtherSensor* find(const QString& aKey) const;
    int indexOf(const OtherSensor* aSensor) const;
    // A sensor of aEntry at the end, its thread and store started.
    OtherSensor& append(const SensorRegistry::Entry& aEntry);
    // Stops and ends the sensor at aRow, then removes it.
    void removeAt(int aRow);
    // Ends every worker (all asked at once, every store's last try at the same time) and
    // removes every sensor.
    void clear();
    void endWorkers();

    bool recording() const { return m_recording; }
    void startAll();
    void stopAll();
    void start(OtherSensor& aSensor);
    void stop(OtherSensor& aSensor);
    bool reconnect() const { return m_reconnect; }
    void setReconnect(bool aReconnect) { m_reconnect = aReconnect; }
    bool autoPoll() const { return m_autoPoll; }
    void setAutoPoll(bool aAutoPoll);
    void setMainPort(const QString& aPort) { m_mainPort = aPort; }
    // The program ends: readings still on their way are no longer taken.
    void setEnding();
    bool anyWaiting() const;
    // Ports that sensors have open, are trying or keep while switched on (canonical paths).
    QStringList heldPorts() const;
    // Why aPort cannot be given to a sensor (none, the main's, held by another sensor than
    // aExcept), or empty.
    QString portProblem(const QString& aPort, const OtherSensor* aExcept = nullptr) const;
    bool isMainPort(const QString& aPort) const;
    // The sensor that holds aPort, or null.
    OtherSensor* ownerOf(const QString& aPort) const;
    // The system's ports and those named by the sensors' paths.
    QVector<PortDetails> presentPorts() const;

    // A new entry for the sensor on aPort, as probed, beside aMain and the others: why it cannot
    // be added, or empty with aEntry filled.
    QString newEntry(const QString& aPort, const QString& aModel, const QString& aSerialNumber,
                     const QString& aName, const SensorRegistry::MainLook& aMain,
                     SensorRegistry::Entry& aEntry) const;
    // Appends aEntry (made by newEntry), says so, and starts it while recording.
    void add(const SensorRegistry::Entry& aEntry);
    // Binds aSensor to the device on aPort, as probed: key, folder, name, colour and switch
    // stay, the offsets of the old device go; recording, it starts again on it. Why not, or
    // empty.
    QString replace(OtherSensor& aSensor, const QString& aPort, const QString& aModel,
                    const QString& aSerialNumber);
    // Proceed and Export for every other store, each on its store's thread; failures go to
    // errorMessage, named. Each sensor's files go into a folder named after it.
    bool removeOldData(int aHoursAgo);
    bool exportData(const QString& aTargetPath);

    int requestPolls(qint64 aTimestamp);
    void pollAllNow(qint64 aTimestamp);

signals:
    // Anything of the sensor changed: its state, its store's figures.
    void sensorChanged(OtherSensor* aSensor);
    // Its latest reading changed, nothing else.
    void readingChanged(OtherSensor* aSensor);
    void heldPortsChanged();
    // What a sensor learned of its device, to be kept.
    void entryLearned();
    void message(QString aMessage);
    void errorMessage(QString aMessage);
    void readingTaken(QString aKey, qint64 aTimestamp, double aTemperature, double aHumidity,
                      double aPressure);
    void minuteStored(QString aKey, QVariantMap aMinute);
    void pollFailed(QString aKey, qint64 aTimestamp, QString aReason);

private:
    void connectSensor(OtherSensor& aSensor);
    // The recording sensors, asked to poll with aTimestamp.
    std::vector<OtherSensor*> askToPoll(qint64 aTimestamp);
    void look();
    void tryPort(OtherSensor& aSensor, const PortAssignment::Result& aResult,
                 const QVector<PortDetails>& aPresent);
    void updateLook();
    void onOpened(OtherSensor& aSensor, const QString& aPort, const QString& aModel);
    void onOpenFailed(OtherSensor& aSensor, const QString& aPort, const QString& aReason);
    void takeReadings();
    void onReading(OtherSensor& aSensor, const ReadingMailbox::Reading& aReading);
    void onPollFailed(OtherSensor& aSensor, qint64 aTimestamp, const QString& aReason);
    void say(const OtherSensor& aSensor, const QString& aText);

    Sensors m_sensors;
    bool m_recording = false;
    bool m_reconnect = false;
    bool m_autoPoll = true;
    bool m_ending = false;
    QString m_mainPort;
    QTimer m_look;
    ReadingMailbox m_mailbox;
};
