#pragma once
#include "recording/readingmailbox.h"
#include "recording/sensorregistry.h"
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <limits>
#include <memory>

class CStatistic;
class CUnits;
class QThread;
class SensorWorker;
class StoreHistory;

// One other sensor as the window's thread keeps it: its entry, its state, its latest reading,
// and the worker thread that polls it and feeds its store. The store is made here, moved to
// that thread and owned by the worker; the pages read it through its history, here. What the
// worker and the store tell arrives as this object's signals, on the window's thread, and is
// dropped once this object is gone.
class OtherSensor : public QObject
{
    Q_OBJECT
public:
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    explicit OtherSensor(SensorRegistry::Entry aEntry, QObject* aParent = nullptr);
    // Ends the worker when that was not asked for before.
    ~OtherSensor() override;

    // Makes the store in aRelativeFolder, the worker and its thread; the store is opened
    // there. Readings go to aMailbox; aWake is called, on the worker's thread, when the
    // mailbox needs its reader.
    void start(const QString& aRelativeFolder, bool aAutoPoll, ReadingMailbox* aMailbox,
               std::function<void()> aWake);
    bool running() const { return m_worker != nullptr; }
    void openPort(const QString& aPort);
    // Closes the port; the store tries once more to write what waits.
    void stopRecording();
    void setAutoPoll(bool aAutoPoll);
    void requestPoll(qint64 aTimestamp);
    // Returns once the worker has done everything asked before.
    void waitForWorker();
    // The worker closes the port, the store takes its last try; then the thread ends.
    void askToEnd();
    // Waits for the thread asked to end; what it told is delivered before this returns.
    void join();
    // Runs aCall on the store's thread and waits for it; false without a running store.
    bool onStore(const std::function<bool(CStatistic&)>& aCall);
    StoreHistory* history() const { return m_history.get(); }
    // The sensor's own calibration offsets, in aUnits' units (the main's units object); made
    // at the first call.
    CUnits* calibration(QObject* aUnits);
    // The offsets as the options file keeps them; the log notes each offset that changed.
    void setCalibration(const QVariant& aCalibration);
    QString folder() const { return m_folder; }
    void updateFileSize();
    // How often the store tries again while its database is locked (tests shorten it).
    void setRetryInterval(int aMilliseconds);
    // As the device said when it opened, else as its kept model gives.
    bool measuresPressure() const;
    // A model not known yet counts as measuring, so that stored minutes still show.
    static bool modelMeasuresPressure(const QString& aModel);
    // Holds aCanonicalPort: has it open or is trying it, or keeps it while switched on.
    bool holds(const QString& aCanonicalPort) const;
    // The state in words, with the reason when it failed or was not found.
    QString stateText() const;
    // The list model's roles and their names in QML.
    static QHash<int, QByteArray> roleNames();
    // The list model's role aRole (a CSensors::Role).
    QVariant value(int aRole) const;
    // The status icon's tooltip line: "<name>: <reading in aUnits>" while it records, else its
    // state.
    QString statusLine(QObject* aUnits) const;

    SensorRegistry::Entry entry;
    QString state; // "recording", "waiting", "stopped", "failed"
    QString reason;
    // The port being tried or open; empty when none.
    QString port;
    bool open = false;
    // A present port that failed: not tried again until it has gone.
    QString failedPort;
    double temperature = kNaN;
    double humidity = kNaN;
    double pressure = kNaN;
    bool hasPressure = false;
    QString version; // the firmware version it gave when it was opened
    bool hasTemperature = true;
    bool hasHumidity = true;
    qint64 lastSaved = 0; // the end of the last minute written
    double fileSize = kNaN;
    int waitingMinutes = 0;

signals:
    void opened(QString aPort, QString aModel);
    void openFailed(QString aPort, QString aReason);
    void pollFailed(qint64 aTimestamp, QString aReason);
    void storeMessage(QString aText);
    void storeError(QString aText);
    // An offset changed: the old and the new value, for the log.
    void calibrationMessage(QString aText);
    // After lastSaved, fileSize and the history took the minute.
    void minuteWritten(qint64 aTimestamp);
    void minuteStored(QVariantMap aMinute);
    // waitingMinutes changed.
    void waitingChanged();

private:
    void connectStore();
    // Starts the thread once.
    void run();
    void sendOffsets();
    void connectWorker(ReadingMailbox* aMailbox, std::function<void()> aWake);

    CStatistic* m_store = nullptr; // on the worker's thread, owned by the worker
    std::unique_ptr<StoreHistory> m_history;
    std::unique_ptr<CUnits> m_calibration;
    QString m_folder;       // native separators
    QString m_databasePath; // the store's file
    QThread* m_thread = nullptr;
    SensorWorker* m_worker = nullptr;
};
