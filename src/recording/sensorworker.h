#pragma once
#include "units/calibration.h"
#include <QObject>
#include <QString>
#include <memory>

class CStatistic;
class CUsbSensor;
class QTimer;

// One other sensor's connection and its polling clock, living on a thread of its own so that a
// silent sensor (up to 500 ms per reply line) delays neither the other sensors nor the window.
// Made on the window's thread and moved to its thread before begin(); everything it owns is
// made in begin(), on that thread, because a serial port's notifiers stay on the thread that
// made them. Every slot is meant to be called through a queued connection; results come back
// as signals with their timestamps. Given a store, it feeds every reading to it on its own
// thread, so that neither the averaging nor a minute's commits reach the window's thread.
class SensorWorker : public QObject
{
    Q_OBJECT
public:
    explicit SensorWorker(QObject* aParent = nullptr);
    ~SensorWorker() override;

signals:
    // The port answered as a known sensor and is open for polling.
    void opened(QString aPort, QString aModel, QString aVersion, bool aHasTemperature,
                bool aHasHumidity, bool aHasPressure);
    // The port could not be opened or did not answer as a known sensor; aReason is the
    // sensor connection's own error text.
    void openFailed(QString aPort, QString aReason);
    // One poll at aTimestamp (seconds since the epoch, a multiple of 5); NaN for a quantity the
    // sensor does not measure. Pressure in Pa, as the sensor gives it.
    void reading(qint64 aTimestamp, double aTemperature, double aHumidity, double aPressure);
    // The poll at aTimestamp failed; the port is closed.
    void pollFailed(qint64 aTimestamp, QString aReason);
    // The answer to probe(aPort): the model and version when it answered, else the reason.
    void probed(QString aPort, bool aOk, QString aModel, QString aVersion, QString aProblem);
    // The port is closed (after closePort, a failed poll, or finish).
    void closed();
    // The store's count of minutes kept while its database is locked changed.
    void waitingMinutes(int aMinutes);

public slots:
    // On the worker's thread: makes the sensor connection and the timer.
    void begin();
    // Identifies the sensor on aPort and opens it; polling starts at the next :00/:05.
    void openPort(QString aPort);
    void closePort();
    // Closes the port; the store tries once more to write what waits and starts its next
    // minute afresh.
    void stopRecording();
    // Tests aPort without opening it for polling; refused while a port is open.
    void probe(QString aPort);
    // Off, the timer never polls; tests then call pollNow.
    void setAutoPoll(bool aAutoPoll);
    void pollNow(qint64 aTimestamp);
    // The calibration offsets (°C, %RH, hPa) added to every reading before anything sees it.
    void setOffsets(double aTemperature, double aHumidity, double aPressure);
    // Closes the port and stops the timer; the store takes its last try and is deleted. The
    // last call before the thread ends.
    void finish();

public:
    // Before the thread starts, on the window's thread: the store to feed, moved to aThread
    // with this worker and owned here.
    void setStore(CStatistic* aStore);
    CStatistic* store() const { return m_store.get(); }

private:
    void scheduleTick();
    void tick();
    void poll(qint64 aTimestamp);
    void feed(qint64 aTimestamp, double aTemperature, double aHumidity, double aPressure);
    void tellWaiting();
    std::unique_ptr<CUsbSensor> m_sensor;
    std::unique_ptr<CStatistic> m_store;
    QTimer* m_timer = nullptr;
    QString m_lastError;
    int m_waitingTold = 0;
    Calibration::Offsets m_offsets;
    bool m_autoPoll = true;
};
