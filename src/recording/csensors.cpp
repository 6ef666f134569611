/*
 * Presents the sensors beside the main one as a list model and takes the pages' commands for them.
 * The recording object owns the sensors and does the work; its signals come back here and become
 * row changes, state changes or signals passed straight on. The setup is loaded once into both,
 * after which the entries held by the sensors are the current ones, and saving gathers them again
 * before asking for the options to be written. Changes to an entry therefore have to be made on
 * the sensor and followed by a save.
 */
#include "recording/csensors.h"
#include "common/qmlvalue.h"
#include "recording/othersensor.h"
#include "recording/portassignment.h"
#include "recording/portprobe.h"
#include "recording/sensorports.h"
#include "recording/sensorrecording.h"
#include "statistic/storehistory.h"
#include "units/cunits.h"
#include <QCoreApplication>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>

namespace {
constexpr int kMaxStatusLines = 6;
// The others' readings of one tick come within a few milliseconds of each other.
constexpr int kStatusLinesDelayMs = 50;
const QString kRecording = QStringLiteral("recording");

} // namespace

CSensors::CSensors(QObject* aParent)
    : QAbstractListModel(aParent), m_recording(std::make_unique<SensorRecording>())
{
    // The recording object stays the same until the destructor, so connecting once is enough.
    connectRecording();
    m_statusLines.setSingleShot(true);
    m_statusLines.setInterval(kStatusLinesDelayMs);
    connect(&m_statusLines, &QTimer::timeout, this, &CSensors::statusLinesChanged);
    // The others' last tries run while the main store takes its own, so that the exit's bound
    // holds with every store locked.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            m_recording->setEnding();
            m_recording->endWorkers();
        });
}

// What the ending workers still tell has nobody to tell it to.
CSensors::~CSensors()
{
    disconnect(m_recording.get(), nullptr, this, nullptr);
    // Ended here and not with the members, while the rest of this object is still whole; the
    // disconnect has to come first, or late signals would reach a model that is being destroyed.
    m_recording.reset();
}

void CSensors::connectRecording()
{
    SensorRecording* recording = m_recording.get();
    connect(recording, &SensorRecording::sensorChanged, this, &CSensors::changed);
    connect(recording, &SensorRecording::readingChanged, this, [this](OtherSensor* aSensor) {
        // Only the row: the state is the same, and the tooltip's lines follow once per tick.
        const int row = m_recording->indexOf(aSensor);
        // Without a list of roles, dataChanged tells the views that any role of the row may have
        // changed.
        emit dataChanged(index(row), index(row));
        scheduleStatusLines();
    });
    connect(recording, &SensorRecording::heldPortsChanged, this, &CSensors::heldPortsChanged);
    // What the recording learns about a sensor goes into its entry, so it is kept in the options
    // without the user doing anything.
    connect(recording, &SensorRecording::entryLearned, this, &CSensors::save);
    connect(recording, &SensorRecording::message, this, &CSensors::message);
    connect(recording, &SensorRecording::errorMessage, this, &CSensors::errorMessage);
    connect(recording, &SensorRecording::readingTaken, this, &CSensors::readingTaken);
    connect(recording, &SensorRecording::minuteStored, this, &CSensors::minuteStored);
    connect(recording, &SensorRecording::pollFailed, this, &CSensors::pollFailed);
}

int CSensors::count() const
{
    return static_cast<int>(sensors().size());
}

const std::vector<std::unique_ptr<OtherSensor>>& CSensors::sensors() const
{
    // A sensor's position in this vector is its row in the model, so adding or removing one has to
    // be announced to the views.
    return m_recording->sensors();
}

int CSensors::rowCount(const QModelIndex& aParent) const
{
    // Rows have no children: a flat list has to answer 0 for a valid parent.
    return aParent.isValid() ? 0 : count();
}

QVariant CSensors::data(const QModelIndex& aIndex, int aRole) const
{
    // An index kept by a view may be out of range after a removal; it gets an empty value instead
    // of reading past the end.
    if (!aIndex.isValid() || aIndex.row() < 0 || aIndex.row() >= count())
        return {};
    return sensors()[static_cast<size_t>(aIndex.row())]->value(aRole);
}

QHash<int, QByteArray> CSensors::roleNames() const
{
    return OtherSensor::roleNames();
}

bool CSensors::active() const
{
    return anyRecording() || anyWaiting();
}

bool CSensors::anyRecording() const
{
    return std::any_of(sensors().begin(), sensors().end(),
                       [](const auto& aSensor) { return aSensor->state == kRecording; });
}

bool CSensors::anyWaiting() const
{
    return m_recording->anyWaiting();
}

QStringList CSensors::heldPorts() const
{
    return m_recording->heldPorts();
}

QString CSensors::mainName() const
{
    // The name the user gave wins. Otherwise the default is worked out afresh at each call from
    // the model, serial number and port, with the other sensors' names passed along as taken, so
    // it can change when any of these does.
    if (!m_setup.mainName.isEmpty())
        return m_setup.mainName;
    QStringList taken;
    for (const auto& sensor : sensors())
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
    // Returning early on an equal value keeps a binding that sets the same value again from asking
    // for another save.
    m_setup.applyToAll = aApplyToAll;
    emit setupChanged();
    save();
}

bool CSensors::reconnect() const
{
    return m_recording->reconnect();
}

void CSensors::setReconnect(bool aReconnect)
{
    if (reconnect() == aReconnect)
        return;
    m_recording->setReconnect(aReconnect);
    emit reconnectChanged();
}

bool CSensors::autoPoll() const
{
    return m_recording->autoPoll();
}

void CSensors::setAutoPoll(bool aAutoPoll)
{
    if (autoPoll() == aAutoPoll)
        return;
    m_recording->setAutoPoll(aAutoPoll);
    emit autoPollChanged();
}

void CSensors::setMainModel(const QString& aModel)
{
    if (m_mainModel == aModel)
        return;
    // Not part of the saved setup, so there is no save; setupChanged is still needed because the
    // main sensor's default name depends on the model.
    m_mainModel = aModel;
    emit setupChanged();
}

void CSensors::setMainPort(const QString& aPort)
{
    if (m_mainPort == aPort)
        return;
    m_mainPort = aPort;
    m_recording->setMainPort(aPort);
    emit setupChanged();
}

void CSensors::setUnits(QObject* aUnits)
{
    if (m_units == aUnits)
        return;
    // The old units object must be let go first, or its changes would go on refreshing the lines.
    // The pointer is not owned here: the object has to live as long as it is set, and null clears
    // it.
    if (m_units)
        disconnect(m_units, nullptr, this, nullptr);
    m_units = aUnits;
    // Other units give other tooltip lines at once, not at the next reading, and the other
    // sensors' offsets in them.
    if (m_units && m_units->metaObject()->indexOfSignal("changed()") >= 0)
        connect(m_units, SIGNAL(changed()), this, SLOT(takeUnits()));
    emit statusLinesChanged();
}

void CSensors::takeUnits()
{
    // Called for its effect on the sensor's calibration object; the returned pointer is not
    // needed.
    for (const auto& sensor : sensors())
        sensor->calibration(m_units);
    emit statusLinesChanged();
}

QStringList CSensors::statusLines() const
{
    QStringList lines;
    // With 8 sensors this gives 6 lines and "and 2 more"; with exactly 6 there is no closing line.
    const int shown = std::min(count(), kMaxStatusLines);
    for (int i = 0; i < shown; ++i)
        lines.append(sensors()[static_cast<size_t>(i)]->statusLine(m_units));
    if (count() > kMaxStatusLines)
        lines.append(tr("and %1 more").arg(count() - kMaxStatusLines));
    return lines;
}

void CSensors::load(QVariant aValue)
{
    // The views must drop all they know of the rows before the sensors are cleared, and may read
    // again only once the new ones are in place.
    beginResetModel();
    m_recording->clear();
    QStringList problems;
    // From QML the value arrives as a script value.
    m_setup = SensorRegistry::fromJson(QJsonValue::fromVariant(plainVariant(aValue)), problems);
    for (const QString& problem : problems)
        emit message(problem);
    // The main name goes in as stored, empty if the user set none, while the colour goes in with
    // its default already applied.
    const bool filled = SensorRegistry::fillDefaults(m_setup, m_setup.mainName, mainColour());
    // From here on the sensors carry the entries; m_setup.others is a copy that save() renews.
    for (const SensorRegistry::Entry& entry : qAsConst(m_setup.others))
        m_recording->append(entry);
    endResetModel();
    // Told after the reset has ended, so that whoever reads the properties in answer finds the
    // complete new list.
    emit countChanged();
    emit setupChanged();
    emit heldPortsChanged();
    emit stateChanged();
    emit statusLinesChanged();
    // Defaults given to a hand-written entry are kept, so that its colour stays.
    if (filled)
        save();
}

void CSensors::startAll()
{
    m_recording->startAll();
}

void CSensors::stopAll()
{
    m_recording->stopAll();
}

void CSensors::probe(QString aPort, QString aFor)
{
    // Made at the first test and kept, so the connection is made once and one test does not bring
    // several answers. The serial number passed on is looked up in the list of present ports when
    // the answer comes, not taken from the probe's own values.
    if (!m_probe) {
        m_probe = std::make_unique<PortProbe>();
        connect(m_probe.get(), &PortProbe::probed, this,
                [this](const QString& aProbedPort, bool aOk, const QString& aModel, const QString&,
                       const QString& aProblem) {
                    emit probed(
                        aProbedPort, aOk, aModel,
                        SensorPorts::usableSerialOf(aProbedPort, m_recording->presentPorts()),
                        aProblem);
                });
    }
    // A port that may not be used is never opened. The refusal comes through the same signal but
    // before this call returns, so a caller has to be ready for the answer beforehand.
    const QString refused = m_recording->portProblem(aPort, find(aFor));
    if (!refused.isEmpty())
        emit probed(aPort, false, QString(), QString(), refused);
    else
        m_probe->probe(aPort);
}

QString CSensors::add(QString aPort, QString aModel, QString aSerialNumber, QString aName)
{
    SensorRegistry::Entry entry;
    // Checks the request and fills the entry before the model is touched, so a refusal leaves the
    // list and the options as they were.
    const QString problem = m_recording->newEntry(aPort.trimmed(), aModel, aSerialNumber, aName,
                                                  {mainName(), mainColour()}, entry);
    if (!problem.isEmpty())
        return problem;
    // The new row comes last: with 2 sensors, count() is 2 and the row announced is 2. It has to
    // be taken before the sensor is added.
    beginInsertRows(QModelIndex(), count(), count());
    m_recording->add(entry);
    endInsertRows();
    emit countChanged();
    emit heldPortsChanged();
    save();
    return QString();
}

QString CSensors::remove(QString aKey)
{
    OtherSensor* sensor = find(aKey);
    if (!sensor)
        return QString();
    // The text and the row are taken while the sensor still exists; the pointer must not be used
    // after removeAt. What follows uses the key, which is a copy.
    const QString text = sensor->entry.name + QStringLiteral(": ") +
                         tr("removed; its data stay in %1.").arg(sensor->folder());
    const int row = m_recording->indexOf(sensor);
    beginRemoveRows(QModelIndex(), row, row);
    m_recording->removeAt(row);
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

QString CSensors::replace(QString aKey, QString aPort, QString aModel, QString aSerialNumber)
{
    OtherSensor* sensor = find(aKey);
    // The sensor object stays and keeps its row, so no rows are inserted or removed; only a
    // replacement that succeeded is saved.
    const QString problem =
        sensor ? m_recording->replace(*sensor, aPort.trimmed(), aModel, aSerialNumber) : QString();
    if (sensor && problem.isEmpty())
        save();
    return problem;
}

QObject* CSensors::calibration(QString aKey) const
{
    OtherSensor* sensor = find(aKey);
    return sensor ? sensor->calibration(m_units) : nullptr;
}

void CSensors::setCalibration(QString aKey, QVariant aCalibration)
{
    if (OtherSensor* sensor = find(aKey)) {
        // The value may come from QML as a script value and is made plain before it is handed on.
        sensor->setCalibration(plainVariant(aCalibration));
        save();
    }
}

QString CSensors::nameProblem(QString aKey, QString aName) const
{
    // The list includes the entry of aKey itself; the key goes along so that it can be told from
    // the others.
    QVector<SensorRegistry::Entry> others;
    for (const auto& sensor : sensors())
        others.append(sensor->entry);
    return SensorRegistry::nameProblemFor(aKey, aName, mainName(), others);
}

bool CSensors::rename(QString aKey, QString aName)
{
    // Trimmed before the check, so the name that was checked is the one stored: " Attic " is kept
    // as "Attic".
    aName = aName.trimmed();
    if (!nameProblem(aKey, aName).isEmpty())
        return false;
    if (aKey == QLatin1String("main")) {
        // An empty name, where the check lets it through, makes mainName() work out the default
        // again.
        m_setup.mainName = aName;
        emit setupChanged();
    } else if (OtherSensor* sensor = find(aKey)) {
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
        // An empty colour brings the first one of the palette back, through mainColour().
        m_setup.mainColour = aColour;
        emit setupChanged();
    } else if (OtherSensor* sensor = find(aKey)) {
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
    OtherSensor* sensor = find(aKey);
    if (!sensor || sensor->entry.enabled == aEnabled)
        return;
    // Set before save(), which reads the entries, and kept even when nothing is recording, so that
    // it counts at the next start.
    sensor->entry.enabled = aEnabled;
    save();
    // With no recording there is nothing to start or stop, so the row and the held ports are
    // announced here. While recording, that is left to the signals of the recording object.
    if (!m_recording->recording()) {
        changed(sensor);
        emit heldPortsChanged();
        return;
    }
    if (aEnabled)
        m_recording->start(*sensor);
    else
        m_recording->stop(*sensor);
}

QString CSensors::ownerOf(QString aPort) const
{
    const OtherSensor* owner = m_recording->ownerOf(aPort);
    return owner ? owner->entry.name : QString();
}

void CSensors::release(QString aPort)
{
    // The port is compared by its canonical path, so a link and the device it points to count as
    // the same port. A sensor already switched off is passed over and brings no message.
    const QString canonical = PortAssignment::canonicalPort(aPort);
    for (const auto& sensor : sensors()) {
        if (sensor->holds(canonical) && sensor->entry.enabled) {
            say(*sensor, tr("switched off: its port %1 is the main sensor's now.").arg(aPort));
            setEnabled(sensor->entry.key, false);
        }
    }
}

QString CSensors::checkMain(QString aPort)
{
    // With no other sensor there is nothing to confuse the main one with, so its identity is
    // neither checked nor learned.
    if (sensors().empty())
        return QString();
    bool learned = false;
    const QString problem =
        SensorPorts::mainProblem(m_setup, aPort, m_recording->presentPorts(), learned);
    // Depends on learned alone: a newly kept identity is saved whatever the returned text says.
    if (learned)
        save();
    return problem;
}

QObject* CSensors::store(QString aKey) const
{
    const OtherSensor* sensor = find(aKey);
    return sensor ? sensor->history() : nullptr;
}

bool CSensors::measuresPressure(QString aKey) const
{
    // The main sensor is not in the list, so its model name decides. An unknown key gives false.
    if (aKey == QLatin1String("main"))
        return OtherSensor::modelMeasuresPressure(m_mainModel);
    const OtherSensor* sensor = find(aKey);
    return sensor && sensor->measuresPressure();
}

bool CSensors::removeOldData(int aHoursAgo)
{
    const bool ok = m_recording->removeOldData(aHoursAgo);
    // Every row is refreshed even after a failure, since some stores may have removed data before
    // or after the one that failed.
    for (const auto& sensor : sensors())
        changed(sensor.get());
    return ok;
}

void CSensors::setRetryInterval(QString aKey, int aMilliseconds)
{
    if (OtherSensor* sensor = find(aKey))
        sensor->setRetryInterval(aMilliseconds);
}

bool CSensors::exportData(QString aTargetPath)
{
    return m_recording->exportData(aTargetPath);
}

int CSensors::requestPolls(qint64 aTimestamp)
{
    return m_recording->requestPolls(aTimestamp);
}

void CSensors::pollAllNow(qint64 aTimestamp)
{
    m_recording->pollAllNow(aTimestamp);
}

OtherSensor* CSensors::find(const QString& aKey) const
{
    // Null for a key that no sensor has, "main" included, so callers check the result or treat the
    // main sensor first.
    return m_recording->find(aKey);
}

void CSensors::changed(const OtherSensor* aSensor)
{
    const int row = m_recording->indexOf(aSensor);
    // A sensor outside the list has no row to refresh, but the overall state and the tooltip are
    // still told.
    if (row >= 0)
        emit dataChanged(index(row), index(row));
    emit stateChanged();
    scheduleStatusLines();
}

// The readings of one tick arrive one by one: the lines are told once for all of them.
void CSensors::scheduleStatusLines()
{
    // A running timer is not started again, so a steady flow of readings cannot put the signal
    // off: readings at 0, 10 and 30 ms give one signal at about 50 ms.
    if (!m_statusLines.isActive())
        m_statusLines.start();
}

void CSensors::save()
{
    // Rebuilt from the sensors, in row order, so names, colours and identities changed since
    // loading are included. Nothing is written here: whoever receives saveRequested keeps the
    // value.
    m_setup.others.clear();
    for (const auto& sensor : sensors())
        m_setup.others.append(sensor->entry);
    emit saveRequested(SensorRegistry::toJson(m_setup).toVariantMap());
}

void CSensors::say(const OtherSensor& aSensor, const QString& aText)
{
    emit message(aSensor.entry.name + QStringLiteral(": ") + aText);
}
