#include "publish/cpublisher.h"

#include "common/appdirectory.h"
#include "common/qmlvalue.h"
#include "options/brokerport.h"
#include "publish/passwordstore.h"
#include "publish/storedminutes.h"
#include "sensor/portenumeration.h"
#include "statistic/storetables.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QSysInfo>

#include <cmath>

namespace {

constexpr int kGoodbyeMs = 2000;
constexpr int kRecordDelayMs = 1000;
const char kRecordFile[] = "Thermowisp_Desktop.mqtt.json";
// At exit: what the broker has not confirmed by then stays unsent; joining the connection's
// thread takes the rest of the 2 s.
constexpr int kExitWaitMs = 1500;

// The stored values of one quantity, as the store hands them over ({avg, min, max}), or
// absent.
MqttPayloads::StoredValues storedValues(const QVariant& aValues)
{
    const QVariantMap map = aValues.toMap();
    MqttPayloads::StoredValues values;
    if (!map.contains(QStringLiteral("avg")))
        return values;
    values.present = true;
    values.average = map.value(QStringLiteral("avg")).toDouble();
    values.minimum = map.value(QStringLiteral("min")).toDouble();
    values.maximum = map.value(QStringLiteral("max")).toDouble();
    return values;
}

// A path of the options, as in a shell: "~/" is the home folder.
QString pathSetting(const QVariant& aValue)
{
    const QString path = aValue.toString().trimmed();
    return path.startsWith(QLatin1String("~/")) ? QDir::homePath() + path.mid(1) : path;
}

} // namespace

bool CPublisher::Options::operator==(const Options& aOther) const
{
    return enabled == aOther.enabled && host == aOther.host && port == aOther.port &&
           tls == aOther.tls && caFile == aOther.caFile && username == aOther.username &&
           passwordFile == aOther.passwordFile && topicPrefix == aOther.topicPrefix &&
           discoveryPrefix == aOther.discoveryPrefix && problem == aOther.problem;
}

CPublisher::CPublisher(QObject* aParent)
    : QObject(aParent), m_passwords(new PasswordStore(this)), m_connection(new MqttConnection(this))
{
    connect(m_connection, &MqttConnection::connected, this, &CPublisher::onConnected);
    connect(m_connection, &MqttConnection::problem, this, &CPublisher::onProblem);
    connect(m_connection, &MqttConnection::failed, this, &CPublisher::onFailed);
    connect(m_connection, &MqttConnection::received, this, &CPublisher::onReceived);
    connect(m_connection, &MqttConnection::published, this, &CPublisher::onPublished);
    connect(m_passwords, &PasswordStore::availability, this, [this](bool aAvailable) {
        if (aAvailable != m_keyringAvailable) {
            m_keyringAvailable = aAvailable;
            emit keyringChanged();
        }
    });
    connect(m_passwords, &PasswordStore::loaded, this,
            [this](const QString& aKey, const QString& aPassword) {
                // A password typed while the keyring was still reading wins over its answer.
                if (aKey != m_pendingRead)
                    return;
                m_pendingRead.clear();
                if (aKey != passwordKey() || aPassword.isEmpty() || aPassword == m_password)
                    return;
                m_password = aPassword;
                emit keyringChanged();
                restart();
            });
    m_goodbyeTimer.setSingleShot(true);
    m_goodbyeTimer.setInterval(kGoodbyeMs);
    connect(&m_goodbyeTimer, &QTimer::timeout, this, [this] {
        m_goodbyeId = -1;
        closeWhenDone();
    });
    m_recordTimer.setSingleShot(true);
    m_recordTimer.setInterval(kRecordDelayMs);
    connect(&m_recordTimer, &QTimer::timeout, this, &CPublisher::saveRecord);
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &CPublisher::finish);
    setStatus(QStringLiteral("Off."));
}

CPublisher::~CPublisher()
{
    saveRecord();
    // The connection's thread is joined before the application object goes.
    m_connection->stop();
}

void CPublisher::saveRecord()
{
    m_recordTimer.stop();
    QString error;
    if (m_recordLoaded && !m_record.save(error))
        emit message(QStringLiteral("Publishing: %1 cannot be written (%2); minutes the broker "
                                    "has not confirmed may not be sent after a restart.")
                         .arg(QLatin1String(kRecordFile), error));
}

void CPublisher::takeOwedMinutes()
{
    if (!m_options.enabled || !m_options.problem.isEmpty())
        return;
    const QDir folder(AppDirectory::path());
    if (!m_recordLoaded) {
        m_recordLoaded = true;
        QString error;
        if (!m_record.load(folder.filePath(QLatin1String(kRecordFile)), error))
            emit message(QStringLiteral("Publishing: %1 cannot be read (%2); only new minutes "
                                        "are sent.")
                             .arg(QLatin1String(kRecordFile), error));
    }
    if (m_owedTaken)
        return;
    QVector<MinuteOutbox::Message> owed;
    for (const PublishRecord::Owed& span : m_record.owed()) {
        QVector<QVariantMap> minutes;
        QString error;
        if (!StoredMinutes::read(folder.filePath(QLatin1String(StoreTables::kFileName)), span.after,
                                 span.upTo, PublishRecord::kMostOwed, minutes, error))
            return;
        for (const QVariantMap& minute : qAsConst(minutes))
            owed.append(minuteMessage(minute, span.id));
        // What the database no longer holds (deleted meanwhile) is owed no more.
        m_record.confirmedUpTo(
            span.id, minutes.isEmpty()
                         ? span.upTo
                         : minutes.first().value(QStringLiteral("timestamp")).toLongLong() - 1);
    }
    m_owedTaken = true;
    std::stable_sort(owed.begin(), owed.end(),
                     [](const MinuteOutbox::Message& aLeft, const MinuteOutbox::Message& aRight) {
                         return aLeft.timestamp < aRight.timestamp;
                     });
    m_outbox.addOwed(owed);
    if (!owed.isEmpty())
        emit message(QStringLiteral("Publishing: %1 minutes stored before are still to be sent.")
                         .arg(owed.size()));
    saveRecordSoon();
}

void CPublisher::saveRecordSoon()
{
    if (m_record.isDirty() && !m_recordTimer.isActive())
        m_recordTimer.start();
}

MinuteOutbox::Message CPublisher::minuteMessage(const QVariantMap& aMinute,
                                                const QString& aSensor) const
{
    MinuteOutbox::Message message;
    message.timestamp = aMinute.value(QStringLiteral("timestamp")).toLongLong();
    message.sensor = aSensor;
    message.topic = MqttPayloads::minuteTopic(m_options.topicPrefix, aSensor);
    message.payload = MqttPayloads::minute(
        message.timestamp, storedValues(aMinute.value(QStringLiteral("temperature"))),
        storedValues(aMinute.value(QStringLiteral("humidity"))),
        storedValues(aMinute.value(QStringLiteral("pressure"))));
    return message;
}

// Every minute of the sensor older than its oldest one still waiting has arrived.
void CPublisher::noteConfirmed(const QString& aSensor)
{
    if (aSensor.isEmpty())
        return;
    const qint64 oldest = m_outbox.oldestOf(aSensor);
    m_record.confirmedUpTo(aSensor, oldest < 0 ? m_record.lastStored(aSensor) : oldest - 1);
    saveRecordSoon();
}

QString CPublisher::machineId()
{
    return QString::fromLatin1(QSysInfo::machineUniqueId());
}

CPublisher::Options CPublisher::readOptions(const QVariant& aSettings)
{
    const QVariantMap map = plainVariant(aSettings).toMap();
    Options options;
    options.enabled = map.value(QStringLiteral("enabled")).toBool();
    options.host = map.value(QStringLiteral("host")).toString().trimmed();
    options.tls = map.value(QStringLiteral("tls")).toBool();
    const QVariant port = map.value(QStringLiteral("port"));
    options.port = port.isNull() ? (options.tls ? 8883 : 1883) : port.toInt();
    options.caFile = pathSetting(map.value(QStringLiteral("caFile")));
    options.username = map.value(QStringLiteral("username")).toString();
    options.passwordFile = pathSetting(map.value(QStringLiteral("passwordFile")));
    const QString prefix = map.value(QStringLiteral("topicPrefix")).toString().trimmed();
    if (!prefix.isEmpty())
        options.topicPrefix = prefix;
    const QString discovery = map.value(QStringLiteral("discoveryPrefix")).toString().trimmed();
    if (!discovery.isEmpty())
        options.discoveryPrefix = discovery;
    // A port edited by hand into something else is no reason to try another one.
    const QString portProblem = BrokerPort::problem(QJsonValue::fromVariant(port));
    // A prefix with a wildcard would publish nowhere or everywhere: never used.
    if (!portProblem.isEmpty())
        options.problem =
            QStringLiteral("the broker port \"%1\" %2").arg(port.toString(), portProblem);
    else if (!MqttPayloads::prefixProblem(options.topicPrefix).isEmpty())
        options.problem =
            QStringLiteral("the topic prefix \"%1\" %2")
                .arg(options.topicPrefix, MqttPayloads::prefixProblem(options.topicPrefix));
    else if (!MqttPayloads::prefixProblem(options.discoveryPrefix).isEmpty())
        options.problem =
            QStringLiteral("the discovery prefix \"%1\" %2")
                .arg(options.discoveryPrefix, MqttPayloads::prefixProblem(options.discoveryPrefix));
    return options;
}

bool CPublisher::readPasswordFile(const QString& aPath, QString& aPassword, QString& aProblem)
{
    const QFileInfo info(aPath);
    if (!info.isFile()) {
        aProblem = QStringLiteral("the password file %1 is not there").arg(aPath);
        return false;
    }
    // A password that others can read is no secret: refused rather than used.
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther;
    if (info.permissions() & others) {
        aProblem = QStringLiteral("the password file %1 may be read or changed by others than "
                                  "its owner (chmod 600 it)")
                       .arg(aPath);
        return false;
    }
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly)) {
        aProblem = QStringLiteral("the password file %1 cannot be read (%2)")
                       .arg(aPath, file.errorString());
        return false;
    }
    QByteArray bytes = file.read(4096);
    // The line end an editor adds is not part of the password.
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    aPassword = QString::fromUtf8(bytes);
    return true;
}

QString CPublisher::passwordKey() const
{
    return QStringLiteral("mqtt:%1@%2").arg(m_options.username, m_options.host);
}

QString CPublisher::address() const
{
    return QStringLiteral("%1:%2").arg(m_options.host).arg(m_options.port);
}

bool CPublisher::hasWork() const
{
    return m_sensorPresent || m_outbox.size() > 0 || m_storeWaiting > 0;
}

void CPublisher::configure(const QVariant& aSettings)
{
    const Options options = readOptions(aSettings);
    if (options == m_options && (m_connection->isRunning() || !hasWork() || m_setupFailed))
        return;
    m_setupFailed = false;
    // "offline" on the topics of the options that were in force.
    if (m_connected && m_sensorOnline) {
        sendAvailability(false);
        close();
    }
    m_options = options;
    // A password typed before the user name belongs to that user: it is kept under the key
    // that will be read for it.
    if (m_typedWithoutUser && !m_options.username.isEmpty() && !m_password.isEmpty()) {
        m_typedWithoutUser = false;
        m_readKey = passwordKey();
        m_passwords->write(m_readKey, m_password);
    }
    // The keyring is asked only with publishing on, and once per user and host.
    if (m_options.enabled && !m_options.username.isEmpty() && m_readKey != passwordKey()) {
        m_readKey = passwordKey();
        const bool had = !m_password.isEmpty();
        m_password.clear();
        // The page must not say a password is kept while none is used.
        if (had)
            emit keyringChanged();
        m_pendingRead = m_readKey;
        m_passwords->read(m_readKey);
    }
    takeOwedMinutes();
    restart();
}

void CPublisher::setPassword(const QString& aPassword)
{
    if (aPassword == m_password)
        return;
    m_password = aPassword;
    m_setupFailed = false;
    m_readKey = passwordKey();
    m_pendingRead.clear();
    m_typedWithoutUser = m_options.username.isEmpty();
    emit keyringChanged();
    m_passwords->write(passwordKey(), aPassword);
    restart();
}

void CPublisher::sensorConnected(const QString& aPortName, const QString& aModel,
                                 const QString& aVersion, bool aHasTemperature, bool aHasHumidity,
                                 bool aHasPressure)
{
    QString serial;
    for (const PortDetails& port : PortEnumeration::available()) {
        if (port.name == aPortName)
            serial = port.serialNumber;
    }
    MqttPayloads::Device device{MqttPayloads::sensorId(serial, machineId(), aPortName),
                                aModel.trimmed(), aVersion.trimmed()};
    m_measures[0] = aHasTemperature;
    m_measures[1] = aHasHumidity;
    m_measures[2] = aHasPressure;
    const bool same = m_sensorPresent && device.id == m_device.id && m_connection->isRunning();
    // Another sensor without a Stop between: what was recorded until now is the one before's.
    if (m_sensorPresent && device.id != m_device.id && !m_device.id.isEmpty())
        m_minuteSensors.stopped(m_device.id, QDateTime::currentSecsSinceEpoch());
    // Another sensor: the one before says "offline" before the connection is replaced.
    if (!same && m_connected && m_sensorOnline)
        sendAvailability(false);
    m_sensorOnline = false;
    m_device = device;
    m_sensorPresent = true;
    m_goodbyeTimer.stop();
    m_goodbyeId = -1;
    m_setupFailed = false;
    if (same && m_connected) {
        m_sensorOnline = true;
        sendAvailability(true);
        sendDiscovery();
        return;
    }
    restart();
    m_sensorOnline = true;
}

void CPublisher::restart()
{
    // A retained "online" must not outlive the connection that said it: the clean disconnect
    // cancels the last will, so "offline" goes on the old topics first.
    if (m_connected && m_sensorOnline)
        sendAvailability(false);
    close();
    if (!m_options.enabled) {
        setStatus(QStringLiteral("Off."));
        return;
    }
    if (m_options.host.isEmpty()) {
        setStatus(QStringLiteral("No broker host set."));
        return;
    }
    if (!hasWork() || m_device.id.isEmpty()) {
        setStatus(QStringLiteral("Waiting for a connected sensor."));
        return;
    }
    if (!m_options.problem.isEmpty()) {
        onFailed(m_options.problem);
        return;
    }
    MqttSettings settings;
    settings.host = m_options.host;
    settings.port = m_options.port;
    settings.tls = m_options.tls;
    settings.caFile = m_options.caFile;
    settings.username = m_options.username;
    settings.password = m_password;
    if (settings.password.isEmpty() && !m_options.passwordFile.isEmpty()) {
        QString problem;
        if (!readPasswordFile(m_options.passwordFile, settings.password, problem)) {
            onFailed(problem);
            return;
        }
    }
    settings.clientId =
        m_device.id + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid());
    settings.willTopic = MqttPayloads::availabilityTopic(m_options.topicPrefix, m_device.id);
    settings.willPayload = "offline";
    m_lastProblem.clear();
    setStatus(QStringLiteral("Connecting to %1…").arg(address()));
    m_connection->start(settings);
}

void CPublisher::close()
{
    m_goodbyeTimer.stop();
    m_goodbyeId = -1;
    m_connection->stop();
    m_outbox.clientReplaced();
    if (m_connected) {
        m_connected = false;
        emit statusChanged();
    }
    if (m_options.enabled)
        setStatus(QStringLiteral("Not connected."));
}

// Also after a break: a fresh client, which sends everything as on the first connect.
void CPublisher::onConnected()
{
    m_connected = true;
    m_lastProblem.clear();
    m_outbox.clientReplaced();
    m_connection->subscribe(MqttPayloads::discoveryStatusTopic(m_options.discoveryPrefix));
    // The broker hands back the configs it keeps for this id: one of a quantity this sensor
    // does not measure (another model behind the same id) is cleared.
    m_connection->subscribe(
        MqttPayloads::discoveryTopic(m_options.discoveryPrefix, m_device.id, QStringLiteral("+")));
    // A topic the library refuses is no connection worth the name. After Stop, or while the
    // sensor does not answer, the availability says so again.
    if (!sendDiscovery() || !sendAvailability(m_sensorOnline)) {
        onFailed(QStringLiteral("the topics under %1 and %2 cannot be published to")
                     .arg(m_options.topicPrefix, m_options.discoveryPrefix));
        return;
    }
    setStatus(QStringLiteral("Connected to %1.").arg(address()));
    emit message(QStringLiteral("Publishing to %1 as %2.").arg(address(), m_device.id));
    sendMinutes();
    closeWhenDone();
}

void CPublisher::onPublished(int aMessageId)
{
    noteConfirmed(m_outbox.confirmed(aMessageId));
    if (aMessageId == m_goodbyeId) {
        m_goodbyeId = -1;
        m_goodbyeTimer.stop();
    }
    closeWhenDone();
}

void CPublisher::closeWhenDone()
{
    if (m_sensorPresent || !m_connection->isRunning() || m_goodbyeId >= 0 || m_outbox.size() > 0 ||
        m_storeWaiting > 0)
        return;
    close();
}

// Not tried again until the options change or the next Start.
void CPublisher::onFailed(const QString& aReason)
{
    close();
    m_setupFailed = true;
    const QString text = QStringLiteral("%1; not connecting.").arg(aReason);
    setStatus(text);
    emit message(QStringLiteral("Publishing to %1: %2").arg(address(), text));
}

// Said once per kind of trouble, not at every try.
void CPublisher::onProblem(const QString& aReason)
{
    if (m_connected) {
        m_connected = false;
        emit statusChanged();
    }
    setStatus(QStringLiteral("%1; trying again.").arg(aReason));
    if (aReason == m_lastProblem)
        return;
    m_lastProblem = aReason;
    emit message(QStringLiteral("Publishing to %1: %2.").arg(address(), aReason));
}

void CPublisher::onReceived(const QString& aTopic, const QByteArray& aPayload)
{
    // Home automation restarted: it wants the configs again.
    if (aTopic == MqttPayloads::discoveryStatusTopic(m_options.discoveryPrefix) &&
        aPayload.trimmed() == "online") {
        sendDiscovery();
        return;
    }
    if (aPayload.isEmpty() || !m_sensorPresent)
        return;
    const QVector<MqttPayloads::Quantity>& quantities = MqttPayloads::quantities();
    for (int i = 0; i < quantities.size(); ++i) {
        if (!measures(i) && aTopic == MqttPayloads::discoveryTopic(m_options.discoveryPrefix,
                                                                   m_device.id, quantities[i].key))
            m_connection->publish(aTopic, QByteArray(), 1, true);
    }
}

// The dew point needs both temperature and humidity.
bool CPublisher::measures(int aQuantity) const
{
    return aQuantity == MqttPayloads::kDewPoint ? m_measures[0] && m_measures[1]
                                                : m_measures[aQuantity];
}

// Only for a sensor that is recording.
bool CPublisher::sendDiscovery()
{
    if (!m_connected || !m_sensorPresent)
        return true;
    bool all = true;
    const QVector<MqttPayloads::Quantity>& quantities = MqttPayloads::quantities();
    for (int i = 0; i < quantities.size(); ++i) {
        // A quantity the sensor does not measure is not announced; one announced earlier in
        // this run under the same id (another model on the same port) is cleared.
        const QString topic =
            MqttPayloads::discoveryTopic(m_options.discoveryPrefix, m_device.id, quantities[i].key);
        if (!measures(i)) {
            if (m_announced.remove(topic))
                all = m_connection->publish(topic, QByteArray(), 1, true) >= 0 && all;
            continue;
        }
        m_announced.insert(topic);
        all = m_connection->publish(
                  topic, MqttPayloads::discovery(m_options.topicPrefix, m_device, quantities[i]), 1,
                  true) >= 0 &&
              all;
    }
    return all;
}

bool CPublisher::sendAvailability(bool aOnline)
{
    if (!m_connected)
        return true;
    const int id =
        m_connection->publish(MqttPayloads::availabilityTopic(m_options.topicPrefix, m_device.id),
                              aOnline ? QByteArray("online") : QByteArray("offline"), 1, true);
    if (!aOnline && !m_sensorPresent && id >= 0) {
        m_goodbyeId = id;
        m_goodbyeTimer.start();
    }
    return id >= 0;
}

// The message is made and sent once the poll has returned: the poll itself only leaves its
// values here.
void CPublisher::publishState(qint64 aTimestamp, double aTemperature, double aHumidity,
                              double aPressure)
{
    if (!m_connected || !m_sensorPresent)
        return;
    if (m_states.isEmpty())
        QMetaObject::invokeMethod(this, &CPublisher::sendStates, Qt::QueuedConnection);
    m_states.append(State{aTimestamp, {aTemperature, aHumidity, aPressure}});
}

void CPublisher::sendStates()
{
    const QVector<State> states = m_states;
    m_states.clear();
    if (!m_connected || !m_sensorPresent)
        return;
    const double nan = std::nan("");
    for (const State& state : states) {
        m_connection->publish(MqttPayloads::stateTopic(m_options.topicPrefix, m_device.id),
                              MqttPayloads::state(state.timestamp,
                                                  m_measures[0] ? state.values[0] : nan,
                                                  m_measures[1] ? state.values[1] : nan,
                                                  m_measures[2] ? state.values[2] : nan),
                              0, false);
    }
}

void CPublisher::sensorLost()
{
    if (!m_sensorOnline)
        return;
    m_sensorOnline = false;
    // Minutes that reach the database later belong to this sensor, whichever answers next.
    m_minuteSensors.stopped(m_device.id, QDateTime::currentSecsSinceEpoch());
    sendAvailability(false);
}

void CPublisher::sensorStopped()
{
    if (!m_sensorPresent)
        return;
    m_sensorPresent = false;
    m_sensorOnline = false;
    m_minuteSensors.stopped(m_device.id, QDateTime::currentSecsSinceEpoch());
    if (m_connected) {
        sendAvailability(false);
    } else if (!hasWork()) {
        close();
        return;
    }
    closeWhenDone();
}

void CPublisher::minuteStored(const QVariantMap& aMinute)
{
    const qint64 timestamp = aMinute.value(QStringLiteral("timestamp")).toLongLong();
    const QString sensor =
        m_minuteSensors.sensorOf(timestamp, m_sensorPresent ? m_device.id : QString());
    if (!m_options.enabled || !m_options.problem.isEmpty() || sensor.isEmpty())
        return;
    takeOwedMinutes();
    const MinuteOutbox::Message minute = minuteMessage(aMinute, sensor);
    const bool dropped = m_outbox.add(timestamp, sensor, minute.topic, minute.payload);
    // At once: after a kill, the database holds this minute and the record must say it is owed.
    m_record.stored(sensor, timestamp);
    saveRecord();
    if (dropped && !m_overflowSaid) {
        m_overflowSaid = true;
        emit message(QStringLiteral("Publishing: the broker could not be reached for a day; "
                                    "the oldest minute messages were dropped."));
    }
    if (!m_connection->isRunning() && !m_setupFailed)
        restart();
    sendMinutes();
}

void CPublisher::setStoreWaiting(int aMinutes)
{
    m_storeWaiting = aMinutes;
    if (m_storeWaiting > 0 && !m_connection->isRunning() && !m_setupFailed)
        restart();
    closeWhenDone();
}

void CPublisher::sendMinutes()
{
    if (!m_connected)
        return;
    for (int index : m_outbox.unsent()) {
        const MinuteOutbox::Message& minute = m_outbox.at(index);
        const int id = m_connection->publish(minute.topic, minute.payload, 1, false);
        if (id < 0)
            return;
        m_outbox.sent(index, id);
    }
    if (m_outbox.size() == 0)
        m_overflowSaid = false;
}

// At exit the clean disconnect cancels the last will: "offline" must be said first.
void CPublisher::finish()
{
    if (!m_connection->isRunning())
        return;
    if (m_connected) {
        if (m_sensorPresent)
            sensorStopped();
        else
            sendMinutes();
        QElapsedTimer waited;
        waited.start();
        QEventLoop loop;
        QTimer tick;
        connect(&tick, &QTimer::timeout, &loop, [&] {
            if (!m_connected || (m_goodbyeId < 0 && m_outbox.size() == 0) ||
                waited.elapsed() >= kExitWaitMs)
                loop.quit();
        });
        tick.start(20);
        loop.exec();
    }
    saveRecord();
    close();
}

void CPublisher::setStatus(const QString& aStatus)
{
    if (aStatus == m_status)
        return;
    m_status = aStatus;
    emit statusChanged();
}
