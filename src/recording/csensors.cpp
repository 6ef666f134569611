#include "recording/csensors.h"
#include "common/appdirectory.h"
#include "common/qmlvalue.h"
#include "recording/portassignment.h"
#include "recording/sensorworker.h"
#include "sensor/sensorrules.h"
#include "statistic/cstatistic.h"
#include "statistic/exportfolders.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QQmlEngine>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kLookIntervalMs = 2000;
constexpr int kMaxStatusLines = 6;
const QString kRecording = QStringLiteral("recording");
const QString kWaiting = QStringLiteral("waiting");
const QString kStopped = QStringLiteral("stopped");
const QString kFailed = QStringLiteral("failed");

QString storeFolder(const QString& aKey)
{
    return QStringLiteral("sensors/") + aKey;
}

QStringList foldersInUse()
{
    return QDir(AppDirectory::path() + QStringLiteral("/sensors"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The device an entry was last seen as, for matching and for the check after an open.
PortDetails wantedOf(const SensorRegistry::Entry& aEntry)
{
    PortDetails details;
    details.name = aEntry.port;
    details.serialNumber = aEntry.serialNumber;
    details.hasIds = aEntry.hasIds;
    details.vendorId = aEntry.vendorId;
    details.productId = aEntry.productId;
    details.location = aEntry.location;
    return details;
}

PortDetails detailsOf(const QString& aPort, const QVector<PortDetails>& aPresent)
{
    const QString canonical = PortAssignment::canonicalPort(aPort);
    for (const PortDetails& port : aPresent)
        if (PortAssignment::canonicalPort(port.name) == canonical)
            return port;
    PortDetails port;
    port.name = aPort;
    return port;
}
} // namespace

struct CSensors::Sensor
{
    SensorRegistry::Entry entry;
    std::unique_ptr<CStatistic> store;
    QThread* thread = nullptr;
    SensorWorker* worker = nullptr;
    QString state = kStopped;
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
    qint64 lastSaved = 0; // the end of the last minute written
};

CSensors::CSensors(QObject* aParent) : QAbstractListModel(aParent)
{
    m_look.setInterval(kLookIntervalMs);
    connect(&m_look, &QTimer::timeout, this, &CSensors::look);
    // The others' last tries run while the main store takes its own, so that the exit's bound
    // holds with every store locked.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            m_ending = true;
            m_look.stop();
            endWorkers();
            lastTries();
        });
}

CSensors::~CSensors()
{
    m_ending = true;
    endWorkers();
    // Once: a store never takes two tries at the same time.
    if (m_lastTries.empty())
        lastTries();
    for (std::thread& thread : m_lastTries)
        thread.join();
    if (m_probeThread) {
        QMetaObject::invokeMethod(m_probeWorker, &SensorWorker::finish,
                                  Qt::BlockingQueuedConnection);
        m_probeThread->quit();
        m_probeThread->wait();
        delete m_probeWorker;
        delete m_probeThread;
    }
}

int CSensors::rowCount(const QModelIndex& aParent) const
{
    return aParent.isValid() ? 0 : count();
}

QVariant CSensors::data(const QModelIndex& aIndex, int aRole) const
{
    if (!aIndex.isValid() || aIndex.row() < 0 || aIndex.row() >= count())
        return {};
    const Sensor& sensor = *m_sensors[static_cast<size_t>(aIndex.row())];
    const SensorRegistry::Entry& entry = sensor.entry;
    switch (aRole) {
    case KeyRole:
        return entry.key;
    case NameRole:
        return entry.name;
    case ColourRole:
        return entry.colour;
    case EnabledRole:
        return entry.enabled;
    case PortRole:
        return entry.port;
    case StateRole:
        return sensor.state;
    case StateTextRole:
        if (sensor.state == kRecording)
            return tr("recording");
        if (sensor.state == kWaiting)
            return sensor.reason.isEmpty() ? tr("waiting for the sensor")
                                           : tr("waiting for the sensor (%1)").arg(sensor.reason);
        if (sensor.state == kFailed)
            return tr("failed: %1").arg(sensor.reason);
        return entry.enabled ? tr("stopped") : tr("switched off");
    case ModelRole:
        return entry.model;
    case SerialNumberRole:
        return entry.serialNumber;
    case TemperatureRole:
        return sensor.temperature;
    case HumidityRole:
        return sensor.humidity;
    case PressureRole:
        return sensor.pressure;
    case HasPressureRole:
        return sensor.hasPressure;
    case FolderRole:
        return sensor.store ? QVariant(sensor.store->folder()) : QVariant();
    case FileSizeRole:
        return sensor.store ? sensor.store->fileSize() : kNaN;
    case LastSavedRole:
        return sensor.lastSaved;
    case WaitingMinutesRole:
        return sensor.store ? sensor.store->waitingMinutes() : 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> CSensors::roleNames() const
{
    return {{KeyRole, "key"},
            {NameRole, "name"},
            {ColourRole, "colour"},
            {EnabledRole, "enabled"},
            {PortRole, "port"},
            {StateRole, "state"},
            {StateTextRole, "stateText"},
            // Not "model": a delegate's own "model" would become the role's value.
            {ModelRole, "sensorModel"},
            {SerialNumberRole, "serialNumber"},
            {TemperatureRole, "temperature"},
            {HumidityRole, "humidity"},
            {PressureRole, "pressure"},
            {HasPressureRole, "hasPressure"},
            {FolderRole, "folder"},
            {FileSizeRole, "fileSize"},
            {LastSavedRole, "lastSaved"},
            {WaitingMinutesRole, "waitingMinutes"}};
}

bool CSensors::active() const
{
    return anyRecording() || anyWaiting();
}

bool CSensors::anyRecording() const
{
    return std::any_of(m_sensors.begin(), m_sensors.end(),
                       [](const auto& aSensor) { return aSensor->state == kRecording; });
}

bool CSensors::anyWaiting() const
{
    return std::any_of(m_sensors.begin(), m_sensors.end(),
                       [](const auto& aSensor) { return aSensor->state == kWaiting; });
}

QStringList CSensors::heldPorts() const
{
    QStringList held;
    for (const auto& sensor : m_sensors) {
        if (!sensor->port.isEmpty())
            held.append(PortAssignment::canonicalPort(sensor->port));
        if (sensor->entry.enabled && !sensor->entry.port.isEmpty())
            held.append(PortAssignment::canonicalPort(sensor->entry.port));
    }
    held.removeDuplicates();
    return held;
}

QString CSensors::mainName() const
{
    if (!m_setup.mainName.isEmpty())
        return m_setup.mainName;
    QStringList taken;
    for (const auto& sensor : m_sensors)
        taken.append(sensor->entry.name);
    return SensorRegistry::defaultName(m_mainModel, m_setup.mainSerialNumber, m_mainPort, taken);
}

QString CSensors::mainColour() const
{
    return m_setup.mainColour.isEmpty() ? SensorRegistry::palette().first() : m_setup.mainColour;
}

void CSensors::setApplyToAll(bool aApplyToAll)
{
    if (m_setup.applyToAll == aApplyToAll)
        return;
    m_setup.applyToAll = aApplyToAll;
    emit setupChanged();
    save();
}

void CSensors::setReconnect(bool aReconnect)
{
    if (m_reconnect == aReconnect)
        return;
    m_reconnect = aReconnect;
    emit reconnectChanged();
}

void CSensors::setAutoPoll(bool aAutoPoll)
{
    if (m_autoPoll == aAutoPoll)
        return;
    m_autoPoll = aAutoPoll;
    for (const auto& sensor : m_sensors)
        if (sensor->worker)
            QMetaObject::invokeMethod(sensor->worker, "setAutoPoll", Qt::QueuedConnection,
                                      Q_ARG(bool, aAutoPoll));
    emit autoPollChanged();
}

void CSensors::setMainModel(const QString& aModel)
{
    if (m_mainModel == aModel)
        return;
    m_mainModel = aModel;
    emit setupChanged();
}

void CSensors::setMainPort(const QString& aPort)
{
    if (m_mainPort == aPort)
        return;
    m_mainPort = aPort;
    emit setupChanged();
}

void CSensors::setUnits(QObject* aUnits)
{
    if (m_units == aUnits)
        return;
    if (m_units)
        disconnect(m_units, nullptr, this, nullptr);
    m_units = aUnits;
    // Other units give other tooltip lines at once, not at the next reading.
    if (m_units && m_units->metaObject()->indexOfSignal("changed()") >= 0)
        connect(m_units, SIGNAL(changed()), this, SIGNAL(statusLinesChanged()));
    emit statusLinesChanged();
}

QStringList CSensors::statusLines() const
{
    QStringList lines;
    const int shown = std::min(count(), kMaxStatusLines);
    for (int i = 0; i < shown; ++i) {
        const Sensor& sensor = *m_sensors[static_cast<size_t>(i)];
        QString text;
        if (sensor.state == kRecording && m_units &&
            (!std::isnan(sensor.temperature) || !std::isnan(sensor.humidity))) {
            QStringList values;
            for (const auto& [quantity, value] :
                 {std::pair<QString, double>{QStringLiteral("temperature"), sensor.temperature},
                  {QStringLiteral("humidity"), sensor.humidity}}) {
                if (std::isnan(value))
                    continue;
                QString reading;
                QMetaObject::invokeMethod(m_units, "reading", Q_RETURN_ARG(QString, reading),
                                          Q_ARG(QString, quantity), Q_ARG(double, value));
                values.append(reading);
            }
            text = values.join(QStringLiteral(", "));
        } else {
            text = data(index(i), StateTextRole).toString();
        }
        lines.append(sensor.entry.name + QStringLiteral(": ") + text);
    }
    if (count() > kMaxStatusLines)
        lines.append(tr("and %1 more").arg(count() - kMaxStatusLines));
    return lines;
}

void CSensors::load(QVariant aValue)
{
    endWorkers();
    beginResetModel();
    m_sensors.clear();
    QStringList problems;
    // From QML the value arrives as a script value.
    m_setup = SensorRegistry::fromJson(QJsonValue::fromVariant(plainVariant(aValue)), problems);
    for (const QString& problem : problems)
        emit message(problem);
    QStringList names{m_setup.mainName};
    QStringList colours{mainColour()};
    bool filled = false;
    for (const SensorRegistry::Entry& entry : qAsConst(m_setup.others)) {
        auto sensor = std::make_unique<Sensor>();
        sensor->entry = entry;
        if (sensor->entry.name.isEmpty()) {
            sensor->entry.name =
                SensorRegistry::defaultName(entry.model, entry.serialNumber, entry.port, names);
            filled = true;
        }
        if (sensor->entry.colour.isEmpty()) {
            sensor->entry.colour = SensorRegistry::nextColour(colours);
            filled = true;
        }
        names.append(sensor->entry.name);
        colours.append(sensor->entry.colour);
        m_sensors.push_back(std::move(sensor));
    }
    endResetModel();
    for (const auto& sensor : m_sensors)
        openStore(*sensor);
    emit countChanged();
    emit setupChanged();
    emit heldPortsChanged();
    emit stateChanged();
    emit statusLinesChanged();
    // Defaults given to a hand-written entry are kept, so that its colour stays.
    if (filled)
        save();
}

void CSensors::openStore(Sensor& aSensor)
{
    aSensor.store = std::make_unique<CStatistic>();
    CStatistic* store = aSensor.store.get();
    QQmlEngine::setObjectOwnership(store, QQmlEngine::CppOwnership);
    store->setStoreFolder(storeFolder(aSensor.entry.key));
    const QString key = aSensor.entry.key;
    connect(store, &CStatistic::message, this, [this, key](const QString& aText) {
        if (const Sensor* sensor = find(key))
            say(*sensor, aText);
    });
    connect(store, &CStatistic::errorMessage, this, [this, key](const QString& aText) {
        if (const Sensor* sensor = find(key))
            emit errorMessage(sensor->entry.name + QStringLiteral(": ") + aText);
    });
    connect(store, &CStatistic::waitingMinutesChanged, this, [this, key] {
        if (const Sensor* sensor = find(key))
            changed(sensor);
    });
    connect(store, &CStatistic::minuteStored, this,
            [this, key](const QVariantMap& aMinute) { emit minuteStored(key, aMinute); });
    connect(store, &CStatistic::minuteWritten, this, [this, key](qint64 aTimestamp) {
        if (Sensor* sensor = find(key)) {
            sensor->lastSaved = std::max(sensor->lastSaved, aTimestamp);
            changed(sensor);
        }
    });
    store->init();
}

void CSensors::startAll()
{
    m_recording = true;
    for (const auto& sensor : m_sensors)
        if (sensor->entry.enabled)
            startSensor(*sensor);
}

void CSensors::stopAll()
{
    m_recording = false;
    for (const auto& sensor : m_sensors)
        stopSensor(*sensor);
}

void CSensors::startSensor(Sensor& aSensor)
{
    if (aSensor.state == kRecording || !aSensor.port.isEmpty())
        return;
    ensureWorker(aSensor);
    aSensor.failedPort.clear();
    aSensor.reason.clear();
    aSensor.state = kWaiting;
    changed(&aSensor);
    look();
    // Not found at once: without "Reconnect" it has failed.
    if (aSensor.port.isEmpty() && !m_reconnect) {
        aSensor.state = kFailed;
        if (aSensor.reason.isEmpty())
            aSensor.reason = tr("%1 is not there").arg(aSensor.entry.port);
        say(aSensor, aSensor.reason + QLatin1Char('.'));
        changed(&aSensor);
    }
    updateLook();
}

void CSensors::stopSensor(Sensor& aSensor)
{
    if (aSensor.worker && !aSensor.port.isEmpty())
        QMetaObject::invokeMethod(aSensor.worker, &SensorWorker::closePort, Qt::QueuedConnection);
    const bool wasActive = aSensor.state == kRecording || aSensor.state == kWaiting;
    aSensor.port.clear();
    aSensor.open = false;
    aSensor.state = kStopped;
    aSensor.reason.clear();
    aSensor.temperature = aSensor.humidity = aSensor.pressure = kNaN;
    if (aSensor.store && wasActive) {
        aSensor.store->saveWaitingMinutes();
        aSensor.store->clearFeedBuffer();
    }
    changed(&aSensor);
    emit heldPortsChanged();
    updateLook();
}

void CSensors::ensureWorker(Sensor& aSensor)
{
    if (aSensor.worker)
        return;
    aSensor.thread = new QThread;
    aSensor.thread->setObjectName(QStringLiteral("sensor ") + aSensor.entry.key);
    aSensor.worker = new SensorWorker;
    aSensor.worker->moveToThread(aSensor.thread);
    SensorWorker* worker = aSensor.worker;
    const QString key = aSensor.entry.key;
    connect(aSensor.thread, &QThread::started, worker, &SensorWorker::begin);
    connect(worker, &SensorWorker::opened, this,
            [this, key](const QString& aPort, const QString& aModel, const QString&, bool, bool,
                        bool aHasPressure) {
                if (Sensor* sensor = find(key)) {
                    sensor->hasPressure = aHasPressure;
                    onOpened(*sensor, aPort, aModel);
                }
            });
    connect(worker, &SensorWorker::openFailed, this,
            [this, key](const QString& aPort, const QString& aReason) {
                if (Sensor* sensor = find(key))
                    onOpenFailed(*sensor, aPort, aReason);
            });
    connect(
        worker, &SensorWorker::reading, this,
        [this, key](qint64 aTimestamp, double aTemperature, double aHumidity, double aPressure) {
            if (Sensor* sensor = find(key))
                onReading(*sensor, aTimestamp, aTemperature, aHumidity, aPressure);
        });
    connect(worker, &SensorWorker::pollFailed, this,
            [this, key](qint64 aTimestamp, const QString& aReason) {
                if (Sensor* sensor = find(key))
                    onPollFailed(*sensor, aTimestamp, aReason);
            });
    aSensor.thread->start();
    if (!m_autoPoll)
        QMetaObject::invokeMethod(worker, "setAutoPoll", Qt::QueuedConnection, Q_ARG(bool, false));
}

void CSensors::endWorkers()
{
    // Asked all at once, so that silent sensors end together, not one after the other.
    for (const auto& sensor : m_sensors)
        askToEnd(*sensor);
    for (const auto& sensor : m_sensors)
        joinWorker(*sensor);
}

void CSensors::askToEnd(Sensor& aSensor)
{
    if (!aSensor.worker)
        return;
    QMetaObject::invokeMethod(aSensor.worker, &SensorWorker::finish, Qt::QueuedConnection);
    aSensor.thread->quit();
}

void CSensors::joinWorker(Sensor& aSensor)
{
    if (!aSensor.worker)
        return;
    aSensor.thread->wait();
    delete aSensor.worker;
    delete aSensor.thread;
    aSensor.worker = nullptr;
    aSensor.thread = nullptr;
    aSensor.port.clear();
    aSensor.open = false;
}

void CSensors::lastTries()
{
    for (const auto& sensor : m_sensors)
        if (sensor->store && sensor->store->waitingMinutes() > 0) {
            CStatistic* store = sensor->store.get();
            m_lastTries.emplace_back([store] { store->lastTryNow(); });
        }
}

QVector<PortDetails> CSensors::presentPorts() const
{
    QVector<PortDetails> present = PortEnumeration::available();
    // Ports named by a path (a by-id link, a simulated sensor) are present when the path
    // exists; the system's list never shows pseudo-terminals.
    for (const auto& sensor : m_sensors) {
        const QString& port = sensor->entry.port;
        if (!RecordingRules::isPath(port) || !QFileInfo::exists(port))
            continue;
        const QString canonical = PortAssignment::canonicalPort(port);
        const bool listed =
            std::any_of(present.begin(), present.end(), [&canonical](const PortDetails& aPort) {
                return PortAssignment::canonicalPort(aPort.name) == canonical;
            });
        if (!listed) {
            PortDetails details;
            details.name = port;
            present.append(details);
        }
    }
    return present;
}

void CSensors::look()
{
    std::vector<Sensor*> waiting;
    for (const auto& sensor : m_sensors)
        if (sensor->state == kWaiting && sensor->port.isEmpty())
            waiting.push_back(sensor.get());
    if (waiting.empty())
        return;
    const QVector<PortDetails> present = presentPorts();
    QStringList held;
    if (!m_mainPort.isEmpty())
        held.append(PortAssignment::canonicalPort(m_mainPort));
    for (const auto& sensor : m_sensors)
        if (!sensor->port.isEmpty())
            held.append(PortAssignment::canonicalPort(sensor->port));
    QVector<PortDetails> wanted;
    for (const Sensor* sensor : waiting)
        wanted.append(wantedOf(sensor->entry));
    const QVector<PortAssignment::Result> results = PortAssignment::assign(wanted, present, held);
    for (size_t i = 0; i < waiting.size(); ++i) {
        Sensor& sensor = *waiting[i];
        const PortAssignment::Result& result = results[static_cast<int>(i)];
        // A port that failed is tried again only after it has gone.
        if (!sensor.failedPort.isEmpty()) {
            const QString failed = PortAssignment::canonicalPort(sensor.failedPort);
            const bool stillThere =
                std::any_of(present.begin(), present.end(), [&failed](const PortDetails& aPort) {
                    return PortAssignment::canonicalPort(aPort.name) == failed;
                });
            if (!stillThere)
                sensor.failedPort.clear();
        }
        if (sensor.reason != result.problem) {
            sensor.reason = result.problem;
            if (!result.problem.isEmpty())
                say(sensor, result.problem + QLatin1Char('.'));
            changed(&sensor);
        }
        if (result.port.isEmpty() || PortAssignment::canonicalPort(result.port) ==
                                         PortAssignment::canonicalPort(sensor.failedPort))
            continue;
        sensor.port = result.port;
        QMetaObject::invokeMethod(sensor.worker, "openPort", Qt::QueuedConnection,
                                  Q_ARG(QString, result.port));
    }
    emit heldPortsChanged();
}

void CSensors::updateLook()
{
    const bool needed = m_reconnect && anyWaiting() && !m_ending;
    if (needed && !m_look.isActive())
        m_look.start();
    else if (!needed)
        m_look.stop();
}

void CSensors::onOpened(Sensor& aSensor, const QString& aPort, const QString& aModel)
{
    if (aSensor.port != aPort || m_ending)
        return;
    const QVector<PortDetails> present = presentPorts();
    const PortDetails opened = detailsOf(aPort, present);
    const QString problem =
        PortAssignment::identityProblem(wantedOf(aSensor.entry), aSensor.entry.model, opened,
                                        aModel, PortAssignment::usableSerials(present));
    if (!problem.isEmpty()) {
        QMetaObject::invokeMethod(aSensor.worker, &SensorWorker::closePort, Qt::QueuedConnection);
        say(aSensor, tr("%1 closed: %2.").arg(aPort, problem));
        onOpenFailed(aSensor, aPort, problem);
        return;
    }
    // What the device tells of itself is learned, so that it is found again under another name.
    SensorRegistry::Entry& entry = aSensor.entry;
    const SensorRegistry::Entry before = entry;
    entry.port = aPort;
    if (PortAssignment::usableSerials(present).contains(opened.serialNumber))
        entry.serialNumber = opened.serialNumber;
    if (opened.hasIds) {
        entry.hasIds = true;
        entry.vendorId = opened.vendorId;
        entry.productId = opened.productId;
    }
    if (!opened.location.isEmpty())
        entry.location = opened.location;
    if (entry.model.isEmpty())
        entry.model = aModel;
    aSensor.open = true;
    aSensor.state = kRecording;
    aSensor.reason.clear();
    aSensor.failedPort.clear();
    say(aSensor, tr("%1 opened.").arg(aPort));
    changed(&aSensor);
    updateLook();
    if (entry.port != before.port || entry.serialNumber != before.serialNumber ||
        entry.hasIds != before.hasIds || entry.vendorId != before.vendorId ||
        entry.productId != before.productId || entry.location != before.location ||
        entry.model != before.model)
        save();
}

void CSensors::onOpenFailed(Sensor& aSensor, const QString& aPort, const QString& aReason)
{
    if (aSensor.port != aPort || m_ending)
        return;
    aSensor.port.clear();
    aSensor.open = false;
    say(aSensor, aReason);
    if (m_reconnect && m_recording && aSensor.entry.enabled) {
        aSensor.failedPort = aPort;
        aSensor.state = kWaiting;
    } else {
        aSensor.state = kFailed;
    }
    aSensor.reason = aReason;
    changed(&aSensor);
    emit heldPortsChanged();
    updateLook();
}

void CSensors::onReading(Sensor& aSensor, qint64 aTimestamp, double aTemperature, double aHumidity,
                         double aPressure)
{
    if (m_ending || !aSensor.open)
        return;
    const double pressure = aPressure / 100;
    aSensor.temperature = aTemperature;
    aSensor.humidity = aHumidity;
    aSensor.pressure = pressure;
    aSensor.store->feedData(aTimestamp, aTemperature, aHumidity, pressure);
    changed(&aSensor);
    emit readingTaken(aSensor.entry.key, aTimestamp, aTemperature, aHumidity, pressure);
}

void CSensors::onPollFailed(Sensor& aSensor, qint64 aTimestamp, const QString& aReason)
{
    if (m_ending || !aSensor.open)
        return;
    // The minute still closes; the missing reading is left out of it.
    aSensor.store->feedData(aTimestamp, kNaN, kNaN, kNaN);
    aSensor.open = false;
    aSensor.temperature = aSensor.humidity = aSensor.pressure = kNaN;
    const QString port = aSensor.port;
    aSensor.port.clear();
    say(aSensor, aReason);
    aSensor.reason = aReason;
    aSensor.state = m_reconnect ? kWaiting : kFailed;
    changed(&aSensor);
    emit heldPortsChanged();
    updateLook();
}

void CSensors::probe(QString aPort)
{
    if (!m_probeThread) {
        m_probeThread = new QThread;
        m_probeThread->setObjectName(QStringLiteral("sensor probe"));
        m_probeWorker = new SensorWorker;
        m_probeWorker->moveToThread(m_probeThread);
        connect(m_probeThread, &QThread::started, m_probeWorker, &SensorWorker::begin);
        connect(m_probeWorker, &SensorWorker::probed, this,
                [this](const QString& aProbedPort, bool aOk, const QString& aModel, const QString&,
                       const QString& aProblem) {
                    const QVector<PortDetails> present = presentPorts();
                    const PortDetails details = detailsOf(aProbedPort, present);
                    const QStringList serials = PortAssignment::usableSerials(present);
                    emit probed(aProbedPort, aOk, aModel,
                                serials.contains(details.serialNumber) ? details.serialNumber
                                                                       : QString(),
                                aProblem);
                });
        m_probeThread->start();
    }
    const QString owner = ownerOf(aPort);
    if (!owner.isEmpty() || isMainPort(aPort)) {
        emit probed(aPort, false, QString(), QString(),
                    owner.isEmpty() ? tr("%1 is the main sensor's port.").arg(aPort)
                                    : tr("%1 is recorded as %2.").arg(aPort, owner));
        return;
    }
    QMetaObject::invokeMethod(m_probeWorker, "probe", Qt::QueuedConnection, Q_ARG(QString, aPort));
}

QString CSensors::add(QString aPort, QString aModel, QString aSerialNumber, QString aName)
{
    aPort = aPort.trimmed();
    if (aPort.isEmpty())
        return tr("Choose a port or type its path.");
    if (count() >= SensorRegistry::kMaxOthers)
        return tr("At most %1 other sensors can be recorded.").arg(SensorRegistry::kMaxOthers);
    if (isMainPort(aPort))
        return tr("%1 is the main sensor's port.").arg(aPort);
    const QString owner = ownerOf(aPort);
    if (!owner.isEmpty())
        return tr("%1 is recorded as %2.").arg(aPort, owner);
    const QVector<PortDetails> present = presentPorts();
    const PortDetails details = detailsOf(aPort, present);
    // The system's list knows the serial number; a port it does not list keeps the probed one.
    PortDetails withSerial = details;
    if (withSerial.serialNumber.isEmpty())
        withSerial.serialNumber = aSerialNumber;
    QVector<PortDetails> seen = present;
    if (details.serialNumber.isEmpty())
        seen.append(withSerial);
    const QString serial = PortAssignment::usableSerials(seen).contains(withSerial.serialNumber)
                               ? withSerial.serialNumber
                               : QString();
    QStringList keys;
    QStringList names{mainName()};
    QStringList colours{mainColour()};
    for (const auto& sensor : m_sensors) {
        keys.append(sensor->entry.key);
        names.append(sensor->entry.name);
        colours.append(sensor->entry.colour);
    }
    SensorRegistry::Entry entry;
    // The key of a sensor added before comes out the same, and so does its folder: its history
    // is taken back.
    entry.key = SensorRegistry::newKey(serial, QString::fromLatin1(QSysInfo::machineUniqueId()),
                                       aPort, keys);
    entry.name = aName.trimmed().isEmpty()
                     ? SensorRegistry::defaultName(aModel, serial, aPort, names)
                     : aName.trimmed();
    const QString problem = SensorRegistry::nameProblem(entry.name, names);
    if (!problem.isEmpty())
        return problem;
    entry.colour = SensorRegistry::nextColour(colours);
    entry.port = aPort;
    entry.serialNumber = serial;
    entry.hasIds = details.hasIds;
    entry.vendorId = details.vendorId;
    entry.productId = details.productId;
    entry.location = details.location;
    entry.model = aModel;
    const bool known = foldersInUse().contains(entry.key);
    auto sensor = std::make_unique<Sensor>();
    sensor->entry = entry;
    beginInsertRows(QModelIndex(), count(), count());
    m_sensors.push_back(std::move(sensor));
    endInsertRows();
    Sensor& added = *m_sensors.back();
    openStore(added);
    say(added, known ? tr("added on %1; its earlier history continues in %2.")
                           .arg(aPort, added.store->folder())
                     : tr("added on %1.").arg(aPort));
    emit countChanged();
    emit heldPortsChanged();
    save();
    if (m_recording)
        startSensor(added);
    return QString();
}

QString CSensors::remove(QString aKey)
{
    Sensor* sensor = find(aKey);
    if (!sensor)
        return QString();
    stopSensor(*sensor);
    askToEnd(*sensor);
    joinWorker(*sensor);
    const QString folder = sensor->store->folder();
    const QString text =
        sensor->entry.name + QStringLiteral(": ") + tr("removed; its data stay in %1.").arg(folder);
    const int row = indexOf(sensor);
    beginRemoveRows(QModelIndex(), row, row);
    m_sensors.erase(m_sensors.begin() + row);
    endRemoveRows();
    emit message(text);
    emit sensorRemoved(aKey);
    emit countChanged();
    emit heldPortsChanged();
    emit stateChanged();
    emit statusLinesChanged();
    save();
    return text;
}

QString CSensors::nameProblem(QString aKey, QString aName) const
{
    // The main sensor's name may be cleared: it then takes its default again.
    if (aKey == QLatin1String("main") && aName.trimmed().isEmpty())
        return QString();
    QStringList others;
    if (aKey != QLatin1String("main"))
        others.append(mainName());
    for (const auto& sensor : m_sensors)
        if (sensor->entry.key != aKey)
            others.append(sensor->entry.name);
    return SensorRegistry::nameProblem(aName.trimmed(), others);
}

bool CSensors::rename(QString aKey, QString aName)
{
    aName = aName.trimmed();
    if (!nameProblem(aKey, aName).isEmpty())
        return false;
    if (aKey == QLatin1String("main")) {
        m_setup.mainName = aName;
        emit setupChanged();
    } else if (Sensor* sensor = find(aKey)) {
        sensor->entry.name = aName;
        changed(sensor);
    } else {
        return false;
    }
    save();
    return true;
}

void CSensors::setColour(QString aKey, QString aColour)
{
    if (aKey == QLatin1String("main")) {
        m_setup.mainColour = aColour;
        emit setupChanged();
    } else if (Sensor* sensor = find(aKey)) {
        sensor->entry.colour = aColour;
        changed(sensor);
    } else {
        return;
    }
    save();
}

QStringList CSensors::palette() const
{
    return SensorRegistry::palette();
}

void CSensors::setEnabled(QString aKey, bool aEnabled)
{
    Sensor* sensor = find(aKey);
    if (!sensor || sensor->entry.enabled == aEnabled)
        return;
    sensor->entry.enabled = aEnabled;
    save();
    if (!m_recording) {
        changed(sensor);
        emit heldPortsChanged();
        return;
    }
    if (aEnabled)
        startSensor(*sensor);
    else
        stopSensor(*sensor);
}

bool CSensors::isMainPort(const QString& aPort) const
{
    return !m_mainPort.isEmpty() &&
           PortAssignment::canonicalPort(aPort) == PortAssignment::canonicalPort(m_mainPort);
}

// A sensor holds the port it has open or is trying, and, while switched on, its kept port.
bool CSensors::holds(const Sensor& aSensor, const QString& aCanonicalPort)
{
    return (!aSensor.port.isEmpty() &&
            PortAssignment::canonicalPort(aSensor.port) == aCanonicalPort) ||
           (aSensor.entry.enabled &&
            PortAssignment::canonicalPort(aSensor.entry.port) == aCanonicalPort);
}

QString CSensors::ownerOf(QString aPort) const
{
    if (aPort.isEmpty())
        return QString();
    const QString canonical = PortAssignment::canonicalPort(aPort);
    for (const auto& sensor : m_sensors)
        if (holds(*sensor, canonical))
            return sensor->entry.name;
    return QString();
}

void CSensors::release(QString aPort)
{
    const QString canonical = PortAssignment::canonicalPort(aPort);
    for (const auto& sensor : m_sensors) {
        if (holds(*sensor, canonical) && sensor->entry.enabled) {
            say(*sensor, tr("switched off: its port %1 is the main sensor's now.").arg(aPort));
            setEnabled(sensor->entry.key, false);
        }
    }
}

QString CSensors::checkMain(QString aPort)
{
    if (m_sensors.empty())
        return QString();
    const QVector<PortDetails> present = presentPorts();
    const PortDetails opened = detailsOf(aPort, present);
    const QStringList serials = PortAssignment::usableSerials(present);
    const bool usable = serials.contains(opened.serialNumber);
    if (!m_setup.mainSerialNumber.isEmpty()) {
        if (opened.serialNumber != m_setup.mainSerialNumber)
            return tr("%1 shows the serial number %2, not the main sensor's %3: closed.")
                .arg(aPort, opened.serialNumber.isEmpty() ? tr("(none)") : opened.serialNumber,
                     m_setup.mainSerialNumber);
        return QString();
    }
    if (!m_setup.mainLocation.isEmpty()) {
        if (opened.location != m_setup.mainLocation)
            return tr("%1 is at the USB location %2, not the main sensor's %3: closed.")
                .arg(aPort, opened.location.isEmpty() ? tr("(none)") : opened.location,
                     m_setup.mainLocation);
        return QString();
    }
    if (usable)
        m_setup.mainSerialNumber = opened.serialNumber;
    else if (!opened.location.isEmpty())
        m_setup.mainLocation = opened.location;
    else
        return QString();
    save();
    return QString();
}

QObject* CSensors::store(QString aKey) const
{
    const Sensor* sensor = find(aKey);
    return sensor ? sensor->store.get() : nullptr;
}

bool CSensors::measuresPressure(QString aKey) const
{
    const auto byModel = [](const QString& aModel) {
        return aModel.isEmpty() || SensorRules::identify(aModel).hasPressure;
    };
    if (aKey == QLatin1String("main"))
        return byModel(m_mainModel);
    const Sensor* sensor = find(aKey);
    return sensor && (sensor->hasPressure || byModel(sensor->entry.model));
}

bool CSensors::removeOldData(int aHoursAgo)
{
    bool ok = true;
    for (const auto& sensor : m_sensors) {
        ok = sensor->store->removeOldData(aHoursAgo) && ok;
        changed(sensor.get());
    }
    return ok;
}

bool CSensors::exportData(QString aTargetPath)
{
    QVector<QPair<QString, QString>> named;
    for (const auto& sensor : m_sensors)
        named.append({sensor->entry.key, sensor->entry.name});
    const QStringList folders = ExportFolders::folderNames(named);
    bool ok = true;
    for (size_t i = 0; i < m_sensors.size(); ++i) {
        const QString folder = QDir(aTargetPath).filePath(folders[static_cast<int>(i)]);
        if (!QDir().mkpath(folder)) {
            emit errorMessage(
                m_sensors[i]->entry.name + QStringLiteral(": ") +
                tr("The folder %1 cannot be made.").arg(QDir::toNativeSeparators(folder)));
            ok = false;
            continue;
        }
        ok = m_sensors[i]->store->exportData(folder) && ok;
    }
    return ok;
}

void CSensors::pollAllNow(qint64 aTimestamp)
{
    std::vector<SensorWorker*> asked;
    for (const auto& sensor : m_sensors)
        if (sensor->open && sensor->worker) {
            QMetaObject::invokeMethod(sensor->worker, "pollNow", Qt::QueuedConnection,
                                      Q_ARG(qint64, aTimestamp));
            asked.push_back(sensor->worker);
        }
    // Every worker has answered once a call queued behind the poll comes back.
    for (SensorWorker* worker : asked)
        QMetaObject::invokeMethod(
            worker, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

CSensors::Sensor* CSensors::find(const QString& aKey) const
{
    for (const auto& sensor : m_sensors)
        if (sensor->entry.key == aKey)
            return sensor.get();
    return nullptr;
}

int CSensors::indexOf(const Sensor* aSensor) const
{
    for (size_t i = 0; i < m_sensors.size(); ++i)
        if (m_sensors[i].get() == aSensor)
            return static_cast<int>(i);
    return -1;
}

void CSensors::changed(const Sensor* aSensor)
{
    const int row = indexOf(aSensor);
    if (row >= 0)
        emit dataChanged(index(row), index(row));
    emit stateChanged();
    emit statusLinesChanged();
}

void CSensors::save()
{
    m_setup.others.clear();
    for (const auto& sensor : m_sensors)
        m_setup.others.append(sensor->entry);
    emit saveRequested(SensorRegistry::toJson(m_setup).toVariantMap());
}

void CSensors::say(const Sensor& aSensor, const QString& aText)
{
    emit message(aSensor.entry.name + QStringLiteral(": ") + aText);
}
