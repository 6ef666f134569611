/*
 * Sets up one sensor's worker, store and thread, and passes requests and results between that
 * thread and the window's. start() must come first: it builds and connects everything, but the
 * thread begins only in run(), after a delay or at the first call that needs it. Requests are
 * queued to the worker, so they run there in the order they were made. Results come back as queued
 * signals that update the fields here, except readings, which go straight into the mailbox.
 * askToEnd() and then join() end it all; join() clears m_worker, which the other methods test
 * before they use the thread.
 */
#include "recording/othersensor.h"
#include "recording/csensors.h"
#include "recording/portassignment.h"
#include "recording/sensorworker.h"
#include "sensor/sensorrules.h"
#include "statistic/cstatistic.h"
#include "statistic/storehistory.h"
#include "units/cunits.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonValue>
#include <QQmlEngine>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {
// Long enough for the window's first frame.
constexpr int kRunDelayMs = 1500;
} // namespace

OtherSensor::OtherSensor(SensorRegistry::Entry aEntry, QObject* aParent)
    : QObject(aParent), entry(std::move(aEntry)), state(QStringLiteral("stopped"))
{}

OtherSensor::~OtherSensor()
{
    // join() waits without a time limit, so the thread must have been asked to end first.
    askToEnd();
    join();
}

void OtherSensor::start(const QString& aRelativeFolder, bool aAutoPoll, ReadingMailbox* aMailbox,
                        std::function<void()> aWake)
{
    // A second start while a worker exists changes nothing; its arguments are dropped.
    if (m_worker)
        return;
    auto* store = new CStatistic;
    store->setStoreFolder(aRelativeFolder);
    // Its last try is the worker's, at the same time as every other store's.
    if (QCoreApplication::instance())
        disconnect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, store, nullptr);
    m_store = store;
    // Folder, path and commit log are taken while the store is still used by this thread alone, so
    // later readers need not ask across threads.
    m_folder = store->folder();
    m_databasePath = store->databasePath();
    m_history = std::make_unique<StoreHistory>(m_databasePath, store->commitLog());
    // The unique_ptr owns the history, which has no parent; without this, QML could take ownership
    // and its garbage collector delete it.
    QQmlEngine::setObjectOwnership(m_history.get(), QQmlEngine::CppOwnership);
    updateFileSize();
    // Needs m_history, and comes before the thread can run, so that no signal of the store is
    // missed.
    connectStore();

    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("sensor ") + entry.key);
    m_worker = new SensorWorker;
    m_worker->moveToThread(m_thread);
    m_worker->setStore(store);
    connectWorker(aMailbox, std::move(aWake));
    // Its thread, and the store's opening there, wait until the window has shown or until the
    // sensor is first needed.
    QTimer::singleShot(kRunDelayMs, this, &OtherSensor::run);
    if (!aAutoPoll)
        setAutoPoll(false);
    sendOffsets();
    // Waits in the thread's queue behind the poll setting and the offsets, and ahead of whatever
    // is asked after start().
    QMetaObject::invokeMethod(store, "init", Qt::QueuedConnection);
}

CUnits* OtherSensor::calibration(QObject* aUnits)
{
    if (!m_calibration) {
        m_calibration = std::make_unique<CUnits>();
        QQmlEngine::setObjectOwnership(m_calibration.get(), QQmlEngine::CppOwnership);
        m_calibration->setCalibration(entry.calibration.toVariant(), false);
        // Connected after the kept offsets are loaded, so that loading them is not passed on as a
        // change.
        connect(m_calibration.get(), &CUnits::message, this, &OtherSensor::calibrationMessage);
    }
    // Shown in the units the user chose for every sensor.
    if (auto* units = qobject_cast<CUnits*>(aUnits))
        m_calibration->setUnits(units->units());
    return m_calibration.get();
}

void OtherSensor::setCalibration(const QVariant& aCalibration)
{
    // A null units object leaves the units as they were last set. What the object holds afterwards
    // is read back, so the entry keeps its form of the offsets and not the argument.
    calibration(nullptr)->setCalibration(aCalibration, true);
    // No offsets: no member in the file, as before any was set.
    const QVariant kept = m_calibration->calibration();
    entry.calibration = kept.isValid() && !kept.isNull() ? QJsonValue::fromVariant(kept)
                                                         : QJsonValue(QJsonValue::Undefined);
    sendOffsets();
}

void OtherSensor::sendOffsets()
{
    const Calibration::Offsets offsets = Calibration::fromOptions(entry.calibration.toVariant());
    // Before start() there is no worker and the offsets stay in the entry; start() calls this
    // again to send them.
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, "setOffsets", Qt::QueuedConnection,
                                  Q_ARG(double, offsets.temperature),
                                  Q_ARG(double, offsets.humidity), Q_ARG(double, offsets.pressure));
}

void OtherSensor::connectStore()
{
    connect(m_history.get(), &StoreHistory::errorMessage, this, &OtherSensor::storeError);
    connect(m_store, &CStatistic::message, this, &OtherSensor::storeMessage);
    connect(m_store, &CStatistic::errorMessage, this, &OtherSensor::storeError);
    connect(m_store, &CStatistic::minuteStored, this, &OtherSensor::minuteStored);
    connect(m_store, &CStatistic::minuteWritten, this, [this](qint64 aTimestamp) {
        // A minute that arrives late must not move the time back: with 600 kept, a 540 leaves 600.
        // Listeners of minuteWritten may read the fields and the history, so these are brought up
        // to date before the signal.
        lastSaved = std::max(lastSaved, aTimestamp);
        updateFileSize();
        m_history->takeMinuteWritten(aTimestamp);
        emit minuteWritten(aTimestamp);
    });
}

void OtherSensor::connectWorker(ReadingMailbox* aMailbox, std::function<void()> aWake)
{
    // started is emitted on the new thread before its event loop runs, and the worker lives there,
    // so begin() comes before every queued call.
    connect(m_thread, &QThread::started, m_worker, &SensorWorker::begin);
    connect(m_worker, &SensorWorker::opened, this,
            [this](const QString& aPort, const QString& aModel, const QString& aVersion,
                   bool aHasTemperature, bool aHasHumidity, bool aHasPressure) {
                // Set before opened is passed on, so that its listeners see what this device
                // measures.
                hasPressure = aHasPressure;
                version = aVersion;
                hasTemperature = aHasTemperature;
                hasHumidity = aHasHumidity;
                emit opened(aPort, aModel);
            });
    connect(m_worker, &SensorWorker::openFailed, this, &OtherSensor::openFailed);
    // On the worker's thread: one wake-up of the window's thread for the readings of a tick.
    const QString key = entry.key;
    // The lambda runs on the worker's thread, so it takes a copy of the key and never touches this
    // object. The mailbox is held by plain pointer and must outlive the thread.
    connect(
        m_worker, &SensorWorker::reading, m_worker,
        [aMailbox, aWake, key](qint64 aTimestamp, double aTemperature, double aHumidity,
                               double aPressure) {
            if (aMailbox->post({key, aTimestamp, aTemperature, aHumidity, aPressure}))
                aWake();
        },
        Qt::DirectConnection);
    connect(m_worker, &SensorWorker::pollFailed, this, &OtherSensor::pollFailed);
    connect(m_worker, &SensorWorker::waitingMinutes, this, [this](int aMinutes) {
        waitingMinutes = aMinutes;
        emit waitingChanged();
    });
}

void OtherSensor::run()
{
    // Can be called any number of times: a running thread is left alone and a finished one is not
    // started again. m_worker is tested first because m_thread is null whenever it is.
    if (m_worker && !m_thread->isRunning() && !m_thread->isFinished())
        m_thread->start();
}

void OtherSensor::openPort(const QString& aPort)
{
    run();
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, "openPort", Qt::QueuedConnection,
                                  Q_ARG(QString, aPort));
}

void OtherSensor::stopRecording()
{
    // Does not start the thread; before the first run the call just waits in the queue, as in
    // setAutoPoll().
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, &SensorWorker::stopRecording, Qt::QueuedConnection);
}

void OtherSensor::setAutoPoll(bool aAutoPoll)
{
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, "setAutoPoll", Qt::QueuedConnection,
                                  Q_ARG(bool, aAutoPoll));
}

void OtherSensor::requestPoll(qint64 aTimestamp)
{
    run();
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, "pollNow", Qt::QueuedConnection,
                                  Q_ARG(qint64, aTimestamp));
}

void OtherSensor::waitForWorker()
{
    run();
    // The empty call gets its turn after everything queued before it, and the caller blocks until
    // then. Without a running thread it would block for ever, and so it would if called from the
    // worker's own thread.
    if (m_worker && m_thread->isRunning())
        QMetaObject::invokeMethod(
            m_worker, [] {}, Qt::BlockingQueuedConnection);
}

void OtherSensor::askToEnd()
{
    if (!m_worker || m_thread->isFinished())
        return;
    // A thread that never ran is started just to end: otherwise wait() in join() would return at
    // once and finish() would never be called.
    run();
    if (m_history)
        m_history->stop();
    // Ended by the worker itself after its last call, so that the call is never left out.
    SensorWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            worker->finish();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
}

void OtherSensor::join()
{
    if (!m_worker)
        return;
    m_thread->wait();
    // The worker lives on the other thread, so it may be deleted from here only once that thread
    // has ended. The store goes with it, hence the cleared m_store.
    delete m_worker;
    delete m_thread;
    m_worker = nullptr;
    m_thread = nullptr;
    m_store = nullptr;
    port.clear();
    open = false;
    // Signals the worker queued before its end, such as the last minute written, are delivered
    // now. The pointers are already null, so a listener that calls back in finds no worker; the
    // history is still there to take the minute.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// The user asked and waits for the answer.
bool OtherSensor::onStore(const std::function<bool(CStatistic&)>& aCall)
{
    run();
    // Still needed after run(), which does not restart a finished thread: a blocking call to it
    // would never return.
    if (!m_worker || !m_thread->isRunning())
        return false;
    bool ok = false;
    CStatistic* store = m_store;
    // The references to ok and aCall stay valid because this thread waits until the lambda has
    // run. The store's init was queued in start() and so comes first. Not to be called from the
    // worker's thread, which would wait for itself.
    QMetaObject::invokeMethod(
        m_worker, [&ok, store, &aCall] { ok = store && aCall(*store); },
        Qt::BlockingQueuedConnection);
    return ok;
}

void OtherSensor::updateFileSize()
{
    const QFileInfo info(m_databasePath);
    // In units of 1024 * 1024 bytes: a file of 5242880 bytes gives 5.0. NaN means that there is no
    // file yet.
    fileSize = info.isFile() ? double(info.size()) / (1024.0 * 1024.0) : kNaN;
}

void OtherSensor::setRetryInterval(int aMilliseconds)
{
    onStore([aMilliseconds](CStatistic& aStore) {
        aStore.setRetryInterval(aMilliseconds);
        return true;
    });
}

bool OtherSensor::measuresPressure() const
{
    // Either one is enough: a device that reported no pressure does not overrule a model that has
    // it, or an empty model.
    return hasPressure || modelMeasuresPressure(entry.model);
}

bool OtherSensor::modelMeasuresPressure(const QString& aModel)
{
    return aModel.isEmpty() || SensorRules::identify(aModel).hasPressure;
}

bool OtherSensor::holds(const QString& aCanonicalPort) const
{
    // Only this side is made canonical, so the caller must pass a canonical name. A port in use
    // counts even when the sensor is switched off; the kept one counts only while it is switched
    // on.
    return (!port.isEmpty() && PortAssignment::canonicalPort(port) == aCanonicalPort) ||
           (entry.enabled && PortAssignment::canonicalPort(entry.port) == aCanonicalPort);
}

QString OtherSensor::stateText() const
{
    if (state == QLatin1String("recording"))
        return tr("recording");
    if (state == QLatin1String("waiting"))
        return reason.isEmpty() ? tr("waiting for the sensor")
                                : tr("waiting for the sensor (%1)").arg(reason);
    if (state == QLatin1String("failed"))
        return tr("failed: %1").arg(reason);
    // Reached for every state but the three above, so "switched off" shows only when the sensor is
    // neither recording, waiting nor failed.
    return entry.enabled ? tr("stopped") : tr("switched off");
}

QVariant OtherSensor::value(int aRole) const
{
    switch (aRole) {
    case CSensors::KeyRole:
        return entry.key;
    case CSensors::NameRole:
        return entry.name;
    case CSensors::ColourRole:
        return entry.colour;
    case CSensors::EnabledRole:
        return entry.enabled;
    // The port kept in the entry, which can differ from the one being tried or open.
    case CSensors::PortRole:
        return entry.port;
    case CSensors::StateRole:
        return state;
    case CSensors::StateTextRole:
        return stateText();
    case CSensors::ModelRole:
        return entry.model;
    case CSensors::SerialNumberRole:
        return entry.serialNumber;
    case CSensors::TemperatureRole:
        return temperature;
    case CSensors::HumidityRole:
        return humidity;
    case CSensors::PressureRole:
        return pressure;
    case CSensors::HasPressureRole:
        return hasPressure;
    case CSensors::FolderRole:
        return m_folder;
    case CSensors::FileSizeRole:
        return fileSize;
    case CSensors::LastSavedRole:
        return lastSaved;
    case CSensors::WaitingMinutesRole:
        return waitingMinutes;
    case CSensors::VersionRole:
        return version;
    case CSensors::HasTemperatureRole:
        return hasTemperature;
    case CSensors::HasHumidityRole:
        return hasHumidity;
    default:
        return {};
    }
}

QString OtherSensor::statusLine(QObject* aUnits) const
{
    QString text;
    // Without units, or with both values NaN, a recording sensor shows its state instead.
    if (state == QLatin1String("recording") && aUnits &&
        (!std::isnan(temperature) || !std::isnan(humidity))) {
        QStringList values;
        for (const auto& [quantity, reading] :
             {std::pair<QString, double>{QStringLiteral("temperature"), temperature},
              {QStringLiteral("humidity"), humidity}}) {
            // A missing value is left out whole, so no stray comma remains: humidity alone gives
            // just its own text after the name.
            if (std::isnan(reading))
                continue;
            QString shown;
            // Called by name, so this needs only an object with a fitting "reading" method, which
            // turns the number into text.
            QMetaObject::invokeMethod(aUnits, "reading", Q_RETURN_ARG(QString, shown),
                                      Q_ARG(QString, quantity), Q_ARG(double, reading));
            values.append(shown);
        }
        text = values.join(QStringLiteral(", "));
    } else {
        text = stateText();
    }
    return entry.name + QStringLiteral(": ") + text;
}

QHash<int, QByteArray> OtherSensor::roleNames()
{
    // Has the same roles as value(): a new one must be added in both, or QML gets an undefined
    // value or no name for it.
    return {{CSensors::KeyRole, "key"},
            {CSensors::NameRole, "name"},
            {CSensors::ColourRole, "colour"},
            {CSensors::EnabledRole, "enabled"},
            {CSensors::PortRole, "port"},
            {CSensors::StateRole, "state"},
            {CSensors::StateTextRole, "stateText"},
            // Not "model": a delegate's own "model" would become the role's value.
            {CSensors::ModelRole, "sensorModel"},
            {CSensors::SerialNumberRole, "serialNumber"},
            {CSensors::TemperatureRole, "temperature"},
            {CSensors::HumidityRole, "humidity"},
            {CSensors::PressureRole, "pressure"},
            {CSensors::HasPressureRole, "hasPressure"},
            {CSensors::FolderRole, "folder"},
            {CSensors::FileSizeRole, "fileSize"},
            {CSensors::LastSavedRole, "lastSaved"},
            {CSensors::WaitingMinutesRole, "waitingMinutes"},
            {CSensors::VersionRole, "version"},
            {CSensors::HasTemperatureRole, "hasTemperature"},
            {CSensors::HasHumidityRole, "hasHumidity"}};
}
