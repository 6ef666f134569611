#include "publish/cpublisher.h"

#include "common/appdirectory.h"
#include "common/qmlvalue.h"
#include "publish/passwordstore.h"
#include "sensor/portenumeration.h"
#include "sqlite/database.h"
#include "sqlite/statement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <sqlite3.h>

#include <cmath>

namespace {

const char* const kTables[] = {"temperature_1min", "humidity_1min", "pressure_1min"};
constexpr int kGoodbyeMs = 2000;

} // namespace

bool CPublisher::Options::operator==(const Options& aOther) const
{
    return enabled == aOther.enabled && host == aOther.host && port == aOther.port &&
           tls == aOther.tls && caFile == aOther.caFile && username == aOther.username &&
           topicPrefix == aOther.topicPrefix && discoveryPrefix == aOther.discoveryPrefix;
}

CPublisher::CPublisher(QObject* aParent)
    : QObject(aParent), m_passwords(new PasswordStore(this)), m_connection(new MqttConnection(this))
{
    connect(m_connection, &MqttConnection::connected, this, &CPublisher::onConnected);
    connect(m_connection, &MqttConnection::problem, this, &CPublisher::onProblem);
    connect(m_connection, &MqttConnection::failed, this, &CPublisher::onFailed);
    connect(m_connection, &MqttConnection::received, this, &CPublisher::onReceived);
    connect(m_connection, &MqttConnection::published, this, [this](int aMessageId) {
        m_outbox.confirmed(aMessageId);
        if (aMessageId == m_goodbyeId)
            close();
    });
    connect(m_passwords, &PasswordStore::availability, this, [this](bool aAvailable) {
        if (aAvailable != m_keyringAvailable) {
            m_keyringAvailable = aAvailable;
            emit keyringChanged();
        }
    });
    connect(m_passwords, &PasswordStore::loaded, this,
            [this](const QString& aKey, const QString& aPassword) {
                if (aKey != passwordKey() || aPassword.isEmpty() || aPassword == m_password)
                    return;
                m_password = aPassword;
                emit keyringChanged();
                restart();
            });
    m_goodbyeTimer.setSingleShot(true);
    m_goodbyeTimer.setInterval(kGoodbyeMs);
    connect(&m_goodbyeTimer, &QTimer::timeout, this, &CPublisher::close);
    setStatus(QStringLiteral("Off."));
}

CPublisher::~CPublisher() = default;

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
    options.port = map.value(QStringLiteral("port"), options.tls ? 8883 : 1883).toInt();
    if (options.port <= 0 || options.port > 65535)
        options.port = options.tls ? 8883 : 1883;
    options.caFile = map.value(QStringLiteral("caFile")).toString().trimmed();
    // As in a shell: "~/" is the home folder.
    if (options.caFile.startsWith(QLatin1String("~/")))
        options.caFile = QDir::homePath() + options.caFile.mid(1);
    options.username = map.value(QStringLiteral("username")).toString();
    const QString prefix = map.value(QStringLiteral("topicPrefix")).toString().trimmed();
    if (!prefix.isEmpty())
        options.topicPrefix = prefix;
    const QString discovery = map.value(QStringLiteral("discoveryPrefix")).toString().trimmed();
    if (!discovery.isEmpty())
        options.discoveryPrefix = discovery;
    return options;
}

QString CPublisher::passwordKey() const
{
    return QStringLiteral("mqtt:%1@%2").arg(m_options.username, m_options.host);
}

QString CPublisher::address() const
{
    return QStringLiteral("%1:%2").arg(m_options.host).arg(m_options.port);
}

void CPublisher::configure(const QVariant& aSettings)
{
    const Options options = readOptions(aSettings);
    if (options == m_options && (m_connection->isRunning() || !m_sensorPresent))
        return;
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
        m_passwords->read(m_readKey);
    }
    restart();
}

void CPublisher::setPassword(const QString& aPassword)
{
    if (aPassword == m_password)
        return;
    m_password = aPassword;
    m_readKey = passwordKey();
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
    m_device = device;
    m_sensorPresent = true;
    m_goodbyeTimer.stop();
    m_goodbyeId = -1;
    if (same && m_connected) {
        sendAvailability(true);
        sendDiscovery();
        return;
    }
    restart();
}

void CPublisher::restart()
{
    close();
    if (!m_options.enabled) {
        setStatus(QStringLiteral("Off."));
        return;
    }
    if (m_options.host.isEmpty()) {
        setStatus(QStringLiteral("No broker host set."));
        return;
    }
    if (!m_sensorPresent) {
        setStatus(QStringLiteral("Waiting for a connected sensor."));
        return;
    }
    MqttSettings settings;
    settings.host = m_options.host;
    settings.port = m_options.port;
    settings.tls = m_options.tls;
    settings.caFile = m_options.caFile;
    settings.username = m_options.username;
    settings.password = m_password;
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
    m_outbox.connectionLost();
    if (m_connected) {
        m_connected = false;
        emit statusChanged();
    }
    if (m_options.enabled)
        setStatus(QStringLiteral("Not connected."));
}

void CPublisher::onConnected()
{
    m_connected = true;
    m_lastProblem.clear();
    m_connection->subscribe(MqttPayloads::discoveryStatusTopic(m_options.discoveryPrefix));
    // A topic the library refuses is no connection worth the name.
    if (!sendDiscovery() || !sendAvailability(m_sensorPresent)) {
        onFailed(QStringLiteral("the topics under %1 and %2 cannot be published to")
                     .arg(m_options.topicPrefix, m_options.discoveryPrefix));
        return;
    }
    setStatus(QStringLiteral("Connected to %1.").arg(address()));
    emit message(QStringLiteral("Publishing to %1 as %2.").arg(address(), m_device.id));
    sendMinutes();
}

// Not tried again until the options change or the next Start.
void CPublisher::onFailed(const QString& aReason)
{
    close();
    const QString text = QStringLiteral("%1; not connecting.").arg(aReason);
    setStatus(text);
    emit message(QStringLiteral("Publishing to %1: %2").arg(address(), text));
}

// Said once per kind of trouble, not at every try.
void CPublisher::onProblem(const QString& aReason)
{
    if (m_connected) {
        m_connected = false;
        m_outbox.connectionLost();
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
        aPayload.trimmed() == "online")
        sendDiscovery();
}

bool CPublisher::sendDiscovery()
{
    if (!m_connected)
        return true;
    bool all = true;
    const QVector<MqttPayloads::Quantity>& quantities = MqttPayloads::quantities();
    for (int i = 0; i < quantities.size(); ++i) {
        // A quantity the sensor does not measure is not announced.
        if (!m_measures[i])
            continue;
        all = m_connection->publish(
                  MqttPayloads::discoveryTopic(m_options.discoveryPrefix, m_device.id,
                                               quantities[i].key),
                  MqttPayloads::discovery(m_options.topicPrefix, m_device, quantities[i]), 1,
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
    if (!aOnline && !m_sensorPresent && id >= 0)
        m_goodbyeId = id;
    return id >= 0;
}

// The message is made and sent once the poll has returned: the poll itself only leaves its
// values here.
void CPublisher::publishState(qint64 aTimestamp, double aTemperature, double aHumidity,
                              double aPressure)
{
    if (!m_connected)
        return;
    if (m_states.isEmpty())
        QMetaObject::invokeMethod(this, &CPublisher::sendStates, Qt::QueuedConnection);
    m_states.append(State{aTimestamp, {aTemperature, aHumidity, aPressure}});
}

void CPublisher::sendStates()
{
    const QVector<State> states = m_states;
    m_states.clear();
    if (!m_connected)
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
    sendAvailability(false);
}

void CPublisher::sensorStopped()
{
    if (!m_sensorPresent)
        return;
    m_sensorPresent = false;
    if (!m_connected) {
        close();
        return;
    }
    sendAvailability(false);
    if (m_goodbyeId < 0)
        close();
    else
        m_goodbyeTimer.start();
}

void CPublisher::minuteWritten(qint64 aTimestamp)
{
    if (!m_options.enabled || !m_sensorPresent)
        return;
    m_unread.append(aTimestamp);
    QVector<qint64> stillUnread;
    for (qint64 timestamp : qAsConst(m_unread)) {
        QByteArray payload;
        if (!readMinute(timestamp, payload)) {
            stillUnread.append(timestamp);
            continue;
        }
        if (m_outbox.add(timestamp, payload) && !m_overflowSaid) {
            m_overflowSaid = true;
            emit message(QStringLiteral("Publishing: the broker could not be reached for a day; "
                                        "the oldest minute messages were dropped."));
        }
    }
    m_unread = stillUnread;
    sendMinutes();
}

void CPublisher::sendMinutes()
{
    if (!m_connected)
        return;
    const QString topic = MqttPayloads::minuteTopic(m_options.topicPrefix, m_device.id);
    for (int index : m_outbox.unsent()) {
        const int id = m_connection->publish(topic, m_outbox.at(index).payload, 1, false);
        if (id < 0)
            return;
        m_outbox.sent(index, id);
    }
    if (m_outbox.size() == 0)
        m_overflowSaid = false;
}

// The stored values, on a read-only connection of its own that never waits for a lock: the
// minute is read again at the next one.
bool CPublisher::readMinute(qint64 aTimestamp, QByteArray& aPayload) const
{
    Sqlite::Database database;
    const QString path =
        AppDirectory::path() + QDir::separator() + QStringLiteral("statistic.sqlite3");
    if (database.connect(path.toUtf8(), SQLITE_OPEN_READONLY) != SQLITE_OK)
        return false;
    MqttPayloads::StoredValues values[3];
    try {
        for (int i = 0; i < 3; ++i) {
            Sqlite::Statement query(database, QByteArray("SELECT avg,min,max FROM ") + kTables[i] +
                                                  " WHERE timestamp=?;");
            query.bind(1, aTimestamp);
            if (query.executeStep() && !query.isColumnNull(0)) {
                values[i].present = true;
                values[i].average = query.columnDouble(0);
                values[i].minimum = query.columnDouble(1);
                values[i].maximum = query.columnDouble(2);
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    aPayload = MqttPayloads::minute(aTimestamp, values[0], values[1], values[2]);
    return true;
}

void CPublisher::setStatus(const QString& aStatus)
{
    if (aStatus == m_status)
        return;
    m_status = aStatus;
    emit statusChanged();
}
