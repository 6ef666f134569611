#pragma once
#include <QObject>
#include <QString>
#include <memory>

class CUsbSensor;
class QTimer;

// One other sensor's connection and its polling clock, living on a thread of its own so that a
// silent sensor (up to 500 ms per reply line) delays neither the other sensors nor the window.
// Made on the window's thread and moved to its thread before begin(); everything it owns is
// made in begin(), on that thread, because a serial port's notifiers stay on the thread that
// made them. Every slot is meant to be called through a queued connection; results come back
// as signals with their timestamps.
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

public slots:
    // On the worker's thread: makes the sensor connection and the timer.
    void begin();
    // Identifies the sensor on aPort and opens it; polling starts at the next :00/:05.
    void openPort(QString aPort);
    void closePort();
    // Tests aPort without opening it for polling; refused while a port is open.
    void probe(QString aPort);
    // Off, the timer never polls; tests then call pollNow.
    void setAutoPoll(bool aAutoPoll);
    void pollNow(qint64 aTimestamp);
    // Closes the port and stops the timer; the last call before the thread ends.
    void finish();

private:
    void scheduleTick();
    void tick();
    void poll(qint64 aTimestamp);
    std::unique_ptr<CUsbSensor> m_sensor;
    QTimer* m_timer = nullptr;
    QString m_lastError;
    bool m_autoPoll = true;
};
