#include "recording/sensorworker.h"

#include "sensor/cusbsensor.h"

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

void SensorWorker::finish()
{
    closePort();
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
        emit reading(aTimestamp, m_sensor->hasTemperature() ? m_sensor->temperature() : kNaN,
                     m_sensor->hasHumudity() ? m_sensor->humidity() : kNaN,
                     m_sensor->hasPressure() ? m_sensor->pressure() : kNaN);
        return;
    }
    const QString reason = m_lastError;
    const bool wasOpen = m_sensor->isOpened();
    if (wasOpen) {
        m_timer->stop();
        m_sensor->close();
    }
    emit pollFailed(aTimestamp, reason);
    if (wasOpen)
        emit closed();
}
