/*
 * Records the sensors beside the main one: starts a worker for each, finds its port, checks the
 * device that answers and passes readings and messages on. A waiting sensor goes through look,
 * assign and tryPort to an open request, whose answer arrives in onOpened or onOpenFailed; a
 * failed poll makes it wait again while reconnecting is on. A sensor's port is set as soon as an
 * open is asked for, its open flag only once the identity check has passed. Readings come from the
 * workers through one shared mailbox and are taken in batches.
 */
#include "recording/sensorrecording.h"
#include "common/appdirectory.h"
#include "recording/othersensor.h"
#include "recording/otherstores.h"
#include "recording/sensorports.h"
#include "statistic/cstatistic.h"
#include "statistic/storehistory.h"
#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>
#include <algorithm>

namespace {
constexpr int kLookIntervalMs = 2000;
// The values of a sensor's state. Only onOpened sets the first one, after the identity check.
const QString kRecording = QStringLiteral("recording");
const QString kWaiting = QStringLiteral("waiting");
const QString kStopped = QStringLiteral("stopped");
const QString kFailed = QStringLiteral("failed");

// The folder is named by the bare key, which add looks for among the folders on disk to recognise
// a sensor that was recorded before.
QString storeFolder(const QString& aKey)
{
    return QStringLiteral("sensors/") + aKey;
}
} // namespace

SensorRecording::SensorRecording(QObject* aParent) : QObject(aParent)
{
    m_look.setInterval(kLookIntervalMs);
    connect(&m_look, &QTimer::timeout, this, &SensorRecording::look);
}

SensorRecording::~SensorRecording()
{
    // Set before the workers end, because the handlers of openings, failures and readings do
    // nothing once it is set.
    m_ending = true;
    endWorkers();
}

OtherSensor* SensorRecording::find(const QString& aKey) const
{
    for (const auto& sensor : m_sensors)
        if (sensor->entry.key == aKey)
            return sensor.get();
    return nullptr;
}

int SensorRecording::indexOf(const OtherSensor* aSensor) const
{
    for (size_t i = 0; i < m_sensors.size(); ++i)
        if (m_sensors[i].get() == aSensor)
            return static_cast<int>(i);
    return -1;
}

OtherSensor& SensorRecording::append(const SensorRegistry::Entry& aEntry)
{
    // Each sensor is allocated on its own, so that the returned reference and the pointers
    // captured in connectSensor stay valid when the vector grows.
    m_sensors.push_back(std::make_unique<OtherSensor>(aEntry));
    OtherSensor& sensor = *m_sensors.back();
    // Connected before the start, so that nothing the sensor tells while starting is missed.
    connectSensor(sensor);
    // The sensor's thread is there from the start: its store is opened, fed and written there.
    sensor.start(storeFolder(sensor.entry.key), m_autoPoll, &m_mailbox, [this] {
        // Asked for by the post that found the mailbox empty. The call is queued, so the readings
        // are taken on this object's thread and not on the sensor's.
        QMetaObject::invokeMethod(this, &SensorRecording::takeReadings, Qt::QueuedConnection);
    });
    return sensor;
}

void SensorRecording::connectSensor(OtherSensor& aSensor)
{
    // Signals are passed on with the sensor's name, key or pointer, so that a receiver connects
    // once for all sensors. Openings and failures go to the handlers that change the state.
    OtherSensor* sensor = &aSensor;
    connect(sensor, &OtherSensor::storeMessage, this,
            [this, sensor](const QString& aText) { say(*sensor, aText); });
    connect(sensor, &OtherSensor::calibrationMessage, this,
            [this, sensor](const QString& aText) { say(*sensor, aText); });
    connect(sensor, &OtherSensor::storeError, this, [this, sensor](const QString& aText) {
        emit errorMessage(sensor->entry.name + QStringLiteral(": ") + aText);
    });
    connect(sensor, &OtherSensor::minuteStored, this, [this, sensor](const QVariantMap& aMinute) {
        emit minuteStored(sensor->entry.key, aMinute);
    });
    connect(sensor, &OtherSensor::minuteWritten, this,
            [this, sensor] { emit sensorChanged(sensor); });
    connect(sensor, &OtherSensor::waitingChanged, this,
            [this, sensor] { emit sensorChanged(sensor); });
    connect(sensor, &OtherSensor::opened, this,
            [this, sensor](const QString& aPort, const QString& aModel) {
                onOpened(*sensor, aPort, aModel);
            });
    connect(sensor, &OtherSensor::openFailed, this,
            [this, sensor](const QString& aPort, const QString& aReason) {
                onOpenFailed(*sensor, aPort, aReason);
            });
    connect(sensor, &OtherSensor::pollFailed, this,
            [this, sensor](qint64 aTimestamp, const QString& aReason) {
                onPollFailed(*sensor, aTimestamp, aReason);
            });
}

void SensorRecording::removeAt(int aRow)
{
    // aRow must be a valid index. The worker is asked to end and joined before erase destroys the
    // sensor it belongs to.
    OtherSensor& sensor = *m_sensors[static_cast<size_t>(aRow)];
    stop(sensor);
    sensor.askToEnd();
    sensor.join();
    m_sensors.erase(m_sensors.begin() + aRow);
    updateLook();
}

void SensorRecording::clear()
{
    endWorkers();
    m_sensors.clear();
}

void SensorRecording::endWorkers()
{
    // Two passes: every worker is asked to end before the first one is waited for, so that they
    // finish side by side and the waits do not add up.
    for (const auto& sensor : m_sensors)
        sensor->askToEnd();
    for (const auto& sensor : m_sensors)
        sensor->join();
}

void SensorRecording::setEnding()
{
    // From here on the workers' answers are ignored, and updateLook does not start the timer
    // again.
    m_ending = true;
    m_look.stop();
}

void SensorRecording::setAutoPoll(bool aAutoPoll)
{
    // Kept as well, because append hands it to sensors added later.
    m_autoPoll = aAutoPoll;
    for (const auto& sensor : m_sensors)
        sensor->setAutoPoll(aAutoPoll);
}

bool SensorRecording::anyWaiting() const
{
    return std::any_of(m_sensors.begin(), m_sensors.end(),
                       [](const auto& aSensor) { return aSensor->state == kWaiting; });
}

QStringList SensorRecording::heldPorts() const
{
    QStringList held;
    // A sensor can hold two ports: the one open or being opened, and the one its enabled entry
    // names, even while the sensor is away. They differ while a sensor is being opened under a new
    // name that learn has not stored yet.
    for (const auto& sensor : m_sensors) {
        if (!sensor->port.isEmpty())
            held.append(PortAssignment::canonicalPort(sensor->port));
        if (sensor->entry.enabled && !sensor->entry.port.isEmpty())
            held.append(PortAssignment::canonicalPort(sensor->entry.port));
    }
    held.removeDuplicates();
    return held;
}

QString SensorRecording::portProblem(const QString& aPort, const OtherSensor* aExcept) const
{
    if (aPort.isEmpty())
        return tr("Choose a port or type its path.");
    if (isMainPort(aPort))
        return tr("%1 is the main sensor's port.").arg(aPort);
    const OtherSensor* owner = ownerOf(aPort);
    // With aExcept null, any owner refuses the port.
    if (owner && owner != aExcept)
        return tr("%1 is recorded as %2.").arg(aPort, owner->entry.name);
    return QString();
}

bool SensorRecording::isMainPort(const QString& aPort) const
{
    return !m_mainPort.isEmpty() &&
           PortAssignment::canonicalPort(aPort) == PortAssignment::canonicalPort(m_mainPort);
}

OtherSensor* SensorRecording::ownerOf(const QString& aPort) const
{
    if (aPort.isEmpty())
        return nullptr;
    // Given the canonical path, holds can also recognise a port that was asked for by its by-id
    // link.
    const QString canonical = PortAssignment::canonicalPort(aPort);
    for (const auto& sensor : m_sensors)
        if (sensor->holds(canonical))
            return sensor.get();
    return nullptr;
}

void SensorRecording::startAll()
{
    // Set before the loop, because an open that fails while this is false ends as failed instead
    // of waiting for another try.
    m_recording = true;
    for (const auto& sensor : m_sensors)
        if (sensor->entry.enabled)
            start(*sensor);
}

void SensorRecording::stopAll()
{
    // Cleared so that a sensor added or replaced from now on is not started.
    m_recording = false;
    for (const auto& sensor : m_sensors)
        stop(*sensor);
}

void SensorRecording::start(OtherSensor& aSensor)
{
    // Nothing to start when it records already, when an open is under way (port set, answer
    // pending) or when no worker runs to open the port.
    if (aSensor.state == kRecording || !aSensor.port.isEmpty() || !aSensor.running())
        return;
    aSensor.failedPort.clear();
    aSensor.reason.clear();
    aSensor.state = kWaiting;
    emit sensorChanged(&aSensor);
    // Looks for all waiting sensors, not just this one. A port set afterwards means only that an
    // open was asked for; whether it worked is told later through onOpened or onOpenFailed.
    look();
    // Not found at once: without "Reconnect" it has failed.
    if (aSensor.port.isEmpty() && !m_reconnect) {
        aSensor.state = kFailed;
        // tryPort may have left the reason of an ambiguous match, which says more than that the
        // port is missing.
        if (aSensor.reason.isEmpty())
            aSensor.reason = tr("%1 is not there").arg(aSensor.entry.port);
        say(aSensor, aSensor.reason + QLatin1Char('.'));
        emit sensorChanged(&aSensor);
    }
    updateLook();
}

void SensorRecording::stop(OtherSensor& aSensor)
{
    const bool wasActive = aSensor.state == kRecording || aSensor.state == kWaiting;
    // The store tries once more to write what waits and starts its next minute afresh.
    if (wasActive || !aSensor.port.isEmpty())
        aSensor.stopRecording();
    // With the port cleared, the answer to an open still under way is ignored: onOpened and
    // onOpenFailed compare its port with this one.
    aSensor.port.clear();
    aSensor.open = false;
    aSensor.state = kStopped;
    aSensor.reason.clear();
    // NaN means no reading, so that the last values do not stay on as current ones.
    aSensor.temperature = aSensor.humidity = aSensor.pressure = OtherSensor::kNaN;
    emit sensorChanged(&aSensor);
    emit heldPortsChanged();
    updateLook();
}

QVector<PortDetails> SensorRecording::presentPorts() const
{
    QStringList paths;
    for (const auto& sensor : m_sensors)
        paths.append(sensor->entry.port);
    return SensorPorts::present(paths);
}

// All waiting sensors at once, so that no port goes to two of them.
void SensorRecording::look()
{
    // A waiting sensor whose port is set has an open under way and is left out, or it would be
    // asked to open twice.
    std::vector<OtherSensor*> waiting;
    for (const auto& sensor : m_sensors)
        if (sensor->state == kWaiting && sensor->port.isEmpty())
            waiting.push_back(sensor.get());
    if (waiting.empty())
        return;
    const QVector<PortDetails> present = presentPorts();
    // Only ports in use count here, unlike in heldPorts, which also lists the ports that enabled
    // entries name: with those, a waiting sensor's own port would be barred from it.
    QStringList held;
    if (!m_mainPort.isEmpty())
        held.append(PortAssignment::canonicalPort(m_mainPort));
    for (const auto& sensor : m_sensors)
        if (!sensor->port.isEmpty())
            held.append(PortAssignment::canonicalPort(sensor->port));
    QVector<PortDetails> wanted;
    for (const OtherSensor* sensor : waiting)
        wanted.append(SensorPorts::wantedOf(sensor->entry));
    const QVector<PortAssignment::Result> results = PortAssignment::assign(wanted, present, held);
    // waiting, wanted and results share their order, so result i belongs to waiting[i].
    for (size_t i = 0; i < waiting.size(); ++i)
        tryPort(*waiting[i], results[static_cast<int>(i)], present);
    emit heldPortsChanged();
}

void SensorRecording::tryPort(OtherSensor& aSensor, const PortAssignment::Result& aResult,
                              const QVector<PortDetails>& aPresent)
{
    // A port that failed is tried again only after it has gone.
    if (!aSensor.failedPort.isEmpty()) {
        // With ttyACM0 noted as failed, a result of ttyACM0 is passed over below as long as the
        // looks list it. A look without it clears the note, and the look that lists it again may
        // open it.
        const QString failed = PortAssignment::canonicalPort(aSensor.failedPort);
        const bool stillThere =
            std::any_of(aPresent.begin(), aPresent.end(), [&failed](const PortDetails& aPort) {
                return PortAssignment::canonicalPort(aPort.name) == failed;
            });
        if (!stillThere)
            aSensor.failedPort.clear();
    }
    // Told only when it changes, so that a lasting ambiguity is reported once and not at every
    // look, two seconds apart.
    if (aSensor.reason != aResult.problem) {
        aSensor.reason = aResult.problem;
        if (!aResult.problem.isEmpty())
            say(aSensor, aResult.problem + QLatin1Char('.'));
        emit sensorChanged(&aSensor);
    }
    if (aResult.port.isEmpty() || PortAssignment::canonicalPort(aResult.port) ==
                                      PortAssignment::canonicalPort(aSensor.failedPort))
        return;
    // Set before the open is asked for: until the answer comes, look and heldPorts count the port
    // as taken, and the handlers recognise the answer by it.
    aSensor.port = aResult.port;
    aSensor.openPort(aResult.port);
}

void SensorRecording::updateLook()
{
    // The timer runs only while another look could help. An active one is not started again, since
    // that would begin its interval anew and put off the next look.
    const bool needed = m_reconnect && anyWaiting() && !m_ending;
    if (needed && !m_look.isActive())
        m_look.start();
    else if (!needed)
        m_look.stop();
}

void SensorRecording::onOpened(OtherSensor& aSensor, const QString& aPort, const QString& aModel)
{
    if (aSensor.port != aPort || m_ending)
        return;
    // Listed afresh, so that the check sees the port as it is after the open and not as it was at
    // the look.
    const QVector<PortDetails> present = presentPorts();
    const PortDetails opened = SensorPorts::detailsOf(aPort, present);
    const QStringList serials = PortAssignment::usableSerials(present);
    const QString problem = PortAssignment::identityProblem(
        SensorPorts::wantedOf(aSensor.entry), aSensor.entry.model, opened, aModel, serials);
    if (!problem.isEmpty()) {
        // The port is left set here, because onOpenFailed ignores a call whose port is not the
        // sensor's.
        aSensor.stopRecording();
        say(aSensor, tr("%1 closed: %2.").arg(aPort, problem));
        onOpenFailed(aSensor, aPort, problem);
        return;
    }
    // The entry takes the name of the port really opened: a sensor kept as ttyACM0 and found by
    // its serial number on ttyACM1 is looked for as ttyACM1 from now on.
    const bool learned = SensorPorts::learn(aSensor.entry, aPort, aModel, opened, serials);
    aSensor.open = true;
    aSensor.state = kRecording;
    aSensor.reason.clear();
    aSensor.failedPort.clear();
    say(aSensor, tr("%1 opened.").arg(aPort));
    emit sensorChanged(&aSensor);
    updateLook();
    if (learned)
        emit entryLearned();
}

void SensorRecording::onOpenFailed(OtherSensor& aSensor, const QString& aPort,
                                   const QString& aReason)
{
    if (aSensor.port != aPort || m_ending)
        return;
    aSensor.port.clear();
    aSensor.open = false;
    say(aSensor, aReason);
    // Another try needs reconnecting on, a recording under way and an enabled sensor. Noting the
    // failed port keeps the timer from opening it again at each look while it stays present.
    if (m_reconnect && m_recording && aSensor.entry.enabled) {
        aSensor.failedPort = aPort;
        aSensor.state = kWaiting;
    } else {
        aSensor.state = kFailed;
    }
    aSensor.reason = aReason;
    emit sensorChanged(&aSensor);
    emit heldPortsChanged();
    updateLook();
}

void SensorRecording::takeReadings()
{
    // Found by key and not by pointer, because the sensor may have been removed while its reading
    // lay in the mailbox; such a reading is dropped.
    for (const ReadingMailbox::Reading& reading : m_mailbox.takeAll())
        if (OtherSensor* sensor = find(reading.key))
            onReading(*sensor, reading);
}

void SensorRecording::onReading(OtherSensor& aSensor, const ReadingMailbox::Reading& aReading)
{
    // A reading still in the mailbox when its sensor stopped or failed is dropped, or it would
    // overwrite the NaN values set then.
    if (m_ending || !aSensor.open)
        return;
    aSensor.temperature = aReading.temperature;
    aSensor.humidity = aReading.humidity;
    // From Pa to hPa: 101325 becomes 1013.25.
    aSensor.pressure = aReading.pressure / 100;
    aSensor.history()->takeFed();
    emit readingChanged(&aSensor);
    emit readingTaken(aSensor.entry.key, aReading.timestamp, aSensor.temperature, aSensor.humidity,
                      aSensor.pressure);
}

void SensorRecording::onPollFailed(OtherSensor& aSensor, qint64 aTimestamp, const QString& aReason)
{
    if (m_ending || !aSensor.open)
        return;
    aSensor.open = false;
    aSensor.temperature = aSensor.humidity = aSensor.pressure = OtherSensor::kNaN;
    aSensor.port.clear();
    say(aSensor, aReason);
    aSensor.reason = aReason;
    // No failedPort is noted, unlike after a failed open, so the next look may try the same port
    // again although it never went away.
    aSensor.state = m_reconnect ? kWaiting : kFailed;
    emit sensorChanged(&aSensor);
    emit heldPortsChanged();
    updateLook();
    emit pollFailed(aSensor.entry.key, aTimestamp, aReason);
}

QString SensorRecording::newEntry(const QString& aPort, const QString& aModel,
                                  const QString& aSerialNumber, const QString& aName,
                                  const SensorRegistry::MainLook& aMain,
                                  SensorRegistry::Entry& aEntry) const
{
    // With no port chosen the limit is not checked, and portProblem asks for a port instead.
    if (!aPort.isEmpty() && m_sensors.size() >= size_t(SensorRegistry::kMaxOthers))
        return tr("At most %1 other sensors can be recorded.").arg(SensorRegistry::kMaxOthers);
    const QString refused = portProblem(aPort);
    if (!refused.isEmpty())
        return refused;
    // Reset only once the port is accepted; the refusals above leave the caller's entry as it was.
    aEntry = SensorRegistry::Entry();
    SensorPorts::bindDevice(aEntry, aPort, aModel, aSerialNumber, presentPorts());
    QVector<SensorRegistry::Entry> others;
    for (const auto& sensor : m_sensors)
        others.append(sensor->entry);
    return SensorRegistry::makeNew(aEntry, aName, QString::fromLatin1(QSysInfo::machineUniqueId()),
                                   aMain, others);
}

void SensorRecording::add(const SensorRegistry::Entry& aEntry)
{
    // The key of a sensor added before comes out the same: its history is taken back.
    const bool known = QDir(AppDirectory::path() + QStringLiteral("/sensors"))
                           .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                           .contains(aEntry.key);
    // The folders were listed before this call, because it starts the sensor with its store
    // folder, and a new sensor could then look like a known one.
    OtherSensor& added = append(aEntry);
    say(added, known ? tr("added on %1; its earlier history continues in %2.")
                           .arg(aEntry.port, added.folder())
                     : tr("added on %1.").arg(aEntry.port));
    if (m_recording)
        start(added);
}

QString SensorRecording::replace(OtherSensor& aSensor, const QString& aPort, const QString& aModel,
                                 const QString& aSerialNumber)
{
    // Its own kept port may hold the new device.
    const QString refused = portProblem(aPort, &aSensor);
    if (!refused.isEmpty())
        return refused;
    const QVector<PortDetails> present = presentPorts();
    const bool wasRecording = m_recording && aSensor.entry.enabled;
    // Stopped only after the port was accepted, so that a refusal leaves the recording running.
    stop(aSensor);
    const auto named = [](const SensorRegistry::Entry& aEntry) {
        return aEntry.serialNumber.isEmpty() ? tr("on %1").arg(aEntry.port) : aEntry.serialNumber;
    };
    // Taken now, because bindDevice overwrites the serial number and port that it is made from.
    const QString before = named(aSensor.entry);
    SensorRegistry::Entry& entry = aSensor.entry;
    // The key is not touched, so the sensor keeps its store folder and with it its history.
    SensorPorts::bindDevice(entry, aPort, aModel, aSerialNumber, present);
    // The offsets belonged to the old device.
    aSensor.setCalibration(QVariant());
    say(aSensor,
        tr("now the sensor %1 (was %2); its history continues.").arg(named(entry), before));
    emit sensorChanged(&aSensor);
    emit heldPortsChanged();
    if (wasRecording)
        start(aSensor);
    return QString();
}

bool SensorRecording::removeOldData(int aHoursAgo)
{
    return OtherStores::removeOldData(m_sensors, aHoursAgo);
}

bool SensorRecording::exportData(const QString& aTargetPath)
{
    return OtherStores::exportData(m_sensors, aTargetPath,
                                   [this](const QString& aText) { emit errorMessage(aText); });
}

std::vector<OtherSensor*> SensorRecording::askToPoll(qint64 aTimestamp)
{
    std::vector<OtherSensor*> asked;
    // Sensors still waiting or being opened are not asked. The list tells pollAllNow which workers
    // to wait for.
    for (const auto& sensor : m_sensors)
        if (sensor->open && sensor->running()) {
            sensor->requestPoll(aTimestamp);
            asked.push_back(sensor.get());
        }
    return asked;
}

int SensorRecording::requestPolls(qint64 aTimestamp)
{
    return static_cast<int>(askToPoll(aTimestamp).size());
}

void SensorRecording::pollAllNow(qint64 aTimestamp)
{
    const std::vector<OtherSensor*> asked = askToPoll(aTimestamp);
    // Every worker has answered, and its store has taken the reading, once a call queued behind
    // the poll comes back; the readings first, then what else each one told.
    for (OtherSensor* sensor : asked)
        sensor->waitForWorker();
    // Otherwise the queued takeReadings call and the workers' signals would be handled only after
    // a return to the event loop; delivered here, they have taken effect when this method returns.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    for (OtherSensor* sensor : asked)
        QCoreApplication::sendPostedEvents(sensor, QEvent::MetaCall);
}

void SensorRecording::say(const OtherSensor& aSensor, const QString& aText)
{
    emit message(aSensor.entry.name + QStringLiteral(": ") + aText);
}
