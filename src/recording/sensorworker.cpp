#include "recording/sensorworker.h"

#include "sensor/cusbsensor.h"
#include "statistic/cstatistic.h"

#include <QDateTime>
#include <QTimer>

#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr qint64 kPollStepMs = 5000;
// After the 5 s mark, so that a tick never lands just before it and takes the previous stamp.
constexpr qint64 kPollLateMs = 20;

} // namespace

SensorWorker::SensorWorker(QObject* aParent) : QObject(aParent) {}

SensorWorker::~SensorWorker() = default;

void SensorWorker::setStore(CStatistic* aStore)
{
    m_store.reset(aStore);
    if (thread() != aStore->thread())
        aStore->moveToThread(thread());
    // A minute's close counts its rows as waiting until they are written: only a count that
    // lasts beyond the close is told.
    connect(aStore, &CStatistic::waitingMinutesChanged, this,
            [this] { QTimer::singleShot(0, this, &SensorWorker::tellWaiting); });
}

void SensorWorker::begin()
{
    if (m_sensor)
        return;
    m_sensor = std::make_unique<CUsbSensor>();
    // Nothing else needs this thread while a reply is awaited.
    m_sensor->setBlockingWait(true);
    connect(m_sensor.get(), &CUsbSensor::errorMessage, this,
            [this](const QString& aText) { m_lastError = aText; });
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &SensorWorker::tick);
}

void SensorWorker::openPort(QString aPort)
{
    begin();
    // open() closes a port that is open first: its listeners hear of it.
    const bool wasOpen = m_sensor->isOpened();
    m_timer->stop();
    m_lastError.clear();
    const bool ok = m_sensor->open(aPort);
    if (wasOpen)
        emit closed();
    if (!ok) {
        emit openFailed(aPort, m_lastError);
        return;
    }
    emit opened(aPort, m_sensor->deviceId(), m_sensor->deviceVersion(), m_sensor->hasTemperature(),
                m_sensor->hasHumudity(), m_sensor->hasPressure());
    if (m_autoPoll)
        scheduleTick();
}

void SensorWorker::closePort()
{
    begin();
    m_timer->stop();
    if (!m_sensor->isOpened())
        return;
    m_sensor->close();
    emit closed();
}

void SensorWorker::tellWaiting()
{
    const int minutes = m_store ? m_store->waitingMinutes() : 0;
    if (minutes == m_waitingTold)
        return;
    m_waitingTold = minutes;
    emit waitingMinutes(minutes);
}

void SensorWorker::stopRecording()
{
    closePort();
    if (!m_store)
        return;
    m_store->saveWaitingMinutes();
    m_store->clearFeedBuffer();
}

void SensorWorker::probe(QString aPort)
{
    begin();
    if (m_sensor->isOpened()) {
        emit probed(
            aPort, false, QString(), QString(),
            QStringLiteral("Busy: %1 is open on this connection.").arg(m_sensor->portName()));
        return;
    }
    m_lastError.clear();
    if (!m_sensor->testPort(aPort)) {
        emit probed(aPort, false, QString(), QString(), m_lastError);
        return;
    }
    emit probed(aPort, true, m_sensor->deviceId(), m_sensor->deviceVersion(), QString());
}

void SensorWorker::setAutoPoll(bool aAutoPoll)
{
    begin();
    m_autoPoll = aAutoPoll;
    if (!m_autoPoll)
        m_timer->stop();
    else if (m_sensor->isOpened() && !m_timer->isActive())
        scheduleTick();
}

// Answered once whatever the state, so that a caller waiting for this stamp is never left
// waiting: without an open port the poll fails with the connection's own text.
void SensorWorker::pollNow(qint64 aTimestamp)
{
    begin();
    poll(aTimestamp);
}

void SensorWorker::setOffsets(double aTemperature, double aHumidity, double aPressure)
{
    m_offsets = {aTemperature, aHumidity, aPressure};
}

void SensorWorker::finish()
{
    closePort();
    if (!m_store)
        return;
    // Every worker is asked at once: the stores' last tries run at the same time.
    m_store->lastTryNow();
    m_store.reset();
}

// Set anew at each tick from the wall clock, so that neither a long poll nor a changed clock
// shifts the stamps off the 5 s marks.
void SensorWorker::scheduleTick()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 next = (now / kPollStepMs + 1) * kPollStepMs;
    m_timer->start(int(next + kPollLateMs - now));
}

void SensorWorker::tick()
{
    if (!m_sensor->isOpened())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    poll(now / kPollStepMs * (kPollStepMs / 1000));
    if (m_autoPoll && m_sensor->isOpened())
        scheduleTick();
}

void SensorWorker::poll(qint64 aTimestamp)
{
    m_lastError.clear();
    if (m_sensor->update()) {
        // Only what the model measures: a reply may carry other members.
        double temperature = m_sensor->hasTemperature() ? m_sensor->temperature() : kNaN;
        double humidity = m_sensor->hasHumudity() ? m_sensor->humidity() : kNaN;
        double pressure = m_sensor->hasPressure() ? m_sensor->pressure() : kNaN;
        // Corrected by the offsets before the store, the window and the broker see it.
        if (!m_offsets.isZero()) {
            temperature = Calibration::temperature(temperature, m_offsets);
            humidity = Calibration::humidity(humidity, m_offsets);
            pressure = Calibration::pressure(pressure / 100, m_offsets) * 100;
        }
        // The reading first: a minute's commits never delay it.
        emit reading(aTimestamp, temperature, humidity, pressure);
        feed(aTimestamp, temperature, humidity, pressure);
        return;
    }
    const QString reason = m_lastError;
    const bool wasOpen = m_sensor->isOpened();
    if (wasOpen) {
        m_timer->stop();
        m_sensor->close();
    }
    emit pollFailed(aTimestamp, reason);
    if (!wasOpen)
        return;
    // The minute still closes; the missing reading is left out of it.
    feed(aTimestamp, kNaN, kNaN, kNaN);
    emit closed();
}

void SensorWorker::feed(qint64 aTimestamp, double aTemperature, double aHumidity, double aPressure)
{
    if (m_store)
        m_store->feedData(aTimestamp, aTemperature, aHumidity, aPressure / 100);
}
