/*
 * Runs one sensor's exchange with the broker on top of MqttConnection, whose signals drive the
 * session from connect to close. Calls from outside set what is wanted (a sensor present, minutes
 * waiting, a removal); restart() connects if there is work, and closeWhenDone() ends the
 * connection once none is left. Minutes wait in m_outbox until the broker confirms their message
 * ids, and confirmations are noted in the shared PublishRecord. Poll states are sent once and not
 * kept. Availability, config and state topics are built from m_device.id and m_options, so
 * "offline" has to go out before either changes.
 */
#include "publish/publishsession.h"

#include "publish/mqttconnection.h"
#include "publish/publishrecord.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kGoodbyeMs = 2000;

} // namespace

PublishSession::PublishSession(PublishRecord& aRecord, QObject* aParent)
    : QObject(aParent), m_record(aRecord), m_connection(new MqttConnection(this))
{
    connect(m_connection, &MqttConnection::connected, this, &PublishSession::onConnected);
    connect(m_connection, &MqttConnection::problem, this, &PublishSession::onProblem);
    connect(m_connection, &MqttConnection::failed, this, &PublishSession::onFailed);
    connect(m_connection, &MqttConnection::received, this, &PublishSession::onReceived);
    connect(m_connection, &MqttConnection::published, this, &PublishSession::onPublished);
    m_goodbyeTimer.setSingleShot(true);
    m_goodbyeTimer.setInterval(kGoodbyeMs);
    // Without an answer in two seconds the goodbye counts as settled, so a silent broker cannot
    // hold the session open for it; minutes or clears left still can.
    connect(&m_goodbyeTimer, &QTimer::timeout, this, [this] {
        m_goodbyeId = -1;
        closeWhenDone();
    });
    setStatus(QStringLiteral("Off."));
}

// The connection's thread is joined before the application object goes.
PublishSession::~PublishSession()
{
    m_connection->stop();
}

// Nothing is reconnected here, but topics use the new prefixes at once: closeForOptions() has to
// come before this call and restart() after it.
void PublishSession::setBroker(const PublishOptions& aOptions, const QString& aPassword)
{
    m_options = aOptions;
    m_password = aPassword;
}

void PublishSession::setDeviceName(const QString& aName)
{
    if (aName == m_deviceName)
        return;
    m_deviceName = aName;
    // Sends nothing while disconnected or without a sensor; the next onConnected() then announces
    // under the new name.
    sendDiscovery();
}

void PublishSession::setDevice(const MqttPayloads::Device& aDevice)
{
    // A present sensor keeps the identity sensorConnected() gave it: changing the id under it
    // would leave its retained "online" on the old topic.
    if (!m_sensorPresent)
        m_device = aDevice;
}

void PublishSession::stopConnection()
{
    m_connection->stop();
}

bool PublishSession::isRunning() const
{
    return m_connection->isRunning();
}

// Apart from the goodbye, these are the conditions closeWhenDone() waits for. A new kind of work
// belongs in both, or the connection is not opened for it or closes too early.
bool PublishSession::hasWork() const
{
    return m_sensorPresent || m_outbox.size() > 0 || m_storeWaiting > 0 ||
           (m_removing && !m_cleared);
}

void PublishSession::sensorConnected(const MqttPayloads::Device& aDevice, const bool aMeasures[3])
{
    std::copy(aMeasures, aMeasures + 3, m_measures);
    const bool same = m_sensorPresent && aDevice.id == m_device.id && m_connection->isRunning();
    // Another sensor: the one before says "offline" before the connection is replaced.
    if (!same && m_connected && m_sensorOnline)
        sendAvailability(false);
    // restart() says "offline" for an online sensor, and by then m_device is the new one. Clearing
    // the flag first keeps that word off the new sensor's topic.
    m_sensorOnline = false;
    m_device = aDevice;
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
    // Set only after restart() has passed its own check; onConnected() then sends it as "online".
    m_sensorOnline = true;
}

void PublishSession::closeForOptions()
{
    if (m_connected && m_sensorOnline) {
        sendAvailability(false);
        close();
    }
}

void PublishSession::restart()
{
    // A retained "online" must not outlive the connection that said it: the clean disconnect
    // cancels the last will, so "offline" goes on the old topics first.
    if (m_connected && m_sensorOnline)
        sendAvailability(false);
    // Closing comes before the checks, so that switching publishing off or emptying the host also
    // ends a connection that is running.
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
    // Looked at only after the checks above, so unusable options are not reported while there is
    // nothing to publish.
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
    // The file is used only when no password was given, and is read again at each restart, so a
    // changed file is picked up then.
    if (settings.password.isEmpty() && !m_options.passwordFile.isEmpty()) {
        QString problem;
        if (!PublishOptions::readPasswordFile(m_options.passwordFile, settings.password, problem)) {
            onFailed(problem);
            return;
        }
    }
    // A broker drops the older of two clients with the same id. The process id keeps two running
    // programs apart: device "abc" in process 4711 connects as "abc-4711".
    settings.clientId =
        m_device.id + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid());
    // A removed sensor leaves no availability behind, not even through a kill.
    if (!m_removing) {
        settings.willTopic = MqttPayloads::availabilityTopic(m_options.topicPrefix, m_device.id);
        settings.willPayload = "offline";
    }
    m_lastProblem.clear();
    setStatus(QStringLiteral("Connecting to %1…").arg(m_options.address()));
    m_connection->start(settings);
}

void PublishSession::close()
{
    m_goodbyeTimer.stop();
    m_goodbyeId = -1;
    m_connection->stop();
    // Message ids belong to the client just stopped and will not be confirmed any more. The outbox
    // is told, and sendClears() collects new ids on the next connection.
    m_outbox.clientReplaced();
    m_clearIds.clear();
    if (m_connected) {
        m_connected = false;
        emit statusChanged();
    }
    if (m_options.enabled)
        setStatus(QStringLiteral("Not connected."));
}

// Also after a break: a fresh client, which sends everything as on the first connect.
void PublishSession::onConnected()
{
    // Has to be set before the sends below: sendDiscovery() and sendAvailability() return true
    // without sending while it is false.
    m_connected = true;
    m_lastProblem.clear();
    m_outbox.clientReplaced();
    bool sent = true;
    if (m_removing) {
        sent = sendClears();
    } else {
        m_connection->subscribe(MqttPayloads::discoveryStatusTopic(m_options.discoveryPrefix));
        // The broker hands back the configs it keeps for this id: one of a quantity this
        // sensor does not measure (another model behind the same id) is cleared.
        m_connection->subscribe(MqttPayloads::discoveryTopic(m_options.discoveryPrefix, m_device.id,
                                                             QStringLiteral("+")));
        // After Stop, or while the sensor does not answer, the availability says so again.
        sent = sendDiscovery() && sendAvailability(m_sensorOnline);
    }
    // A topic the library refuses is no connection worth the name.
    if (!sent) {
        onFailed(QStringLiteral("the topics under %1 and %2 cannot be published to")
                     .arg(m_options.topicPrefix, m_options.discoveryPrefix));
        return;
    }
    // The flag set at the top is announced by this change of text: setStatus() emits
    // statusChanged(), which listeners also need for isConnected().
    setStatus(QStringLiteral("Connected to %1.").arg(m_options.address()));
    say(QStringLiteral("Publishing to %1 as %2.").arg(m_options.address(), m_device.id));
    sendMinutes();
    // A session connected only for old minutes has just sent "offline" as its goodbye, so this
    // call waits for that and for the outbox.
    closeWhenDone();
}

void PublishSession::onPublished(int aMessageId)
{
    // The id may belong to a minute, the goodbye or a clear, so each holder is asked in turn. The
    // record is updated before closeWhenDone() can reset the outbox.
    noteConfirmed(m_outbox.confirmed(aMessageId));
    if (aMessageId == m_goodbyeId) {
        m_goodbyeId = -1;
        m_goodbyeTimer.stop();
    }
    // remove() is true only for an id that was in the set. With 4 and 5 open, 4 leaves one and 5
    // completes the removal; an unrelated 9 changes nothing, even when the set is empty.
    if (m_clearIds.remove(aMessageId) && m_clearIds.isEmpty())
        m_cleared = true;
    closeWhenDone();
}

// Called after each event that may have settled the last piece of work. It does nothing while a
// sensor is present, so a connection without minutes stays open between polls.
void PublishSession::closeWhenDone()
{
    if (m_sensorPresent || !m_connection->isRunning() || m_goodbyeId >= 0 || m_outbox.size() > 0 ||
        m_storeWaiting > 0 || (m_removing && !m_cleared))
        return;
    close();
    // Kept as the last step here, and the callers end with this call too, so no session state is
    // used after finished() has been handled.
    if (m_removing)
        emit finished();
}

// Not tried again until the options change or the next Start.
void PublishSession::onFailed(const QString& aReason)
{
    // close() leaves "Not connected." as the status, so it has to run before the reason is set.
    close();
    m_setupFailed = true;
    const QString text = QStringLiteral("%1; not connecting.").arg(aReason);
    setStatus(text);
    say(QStringLiteral("Publishing to %1: %2").arg(m_options.address(), text));
}

// Said once per kind of trouble, not at every try.
void PublishSession::onProblem(const QString& aReason)
{
    // The connection keeps running and tries again by itself; clearing the flag only stops this
    // session from publishing until onConnected().
    if (m_connected) {
        m_connected = false;
        emit statusChanged();
    }
    setStatus(QStringLiteral("%1; trying again.").arg(aReason));
    // Only the log line is held back. onConnected() and restart() clear the remembered reason, so
    // the same trouble is logged again after a success or a restart.
    if (aReason == m_lastProblem)
        return;
    m_lastProblem = aReason;
    say(QStringLiteral("Publishing to %1: %2.").arg(m_options.address(), aReason));
}

void PublishSession::onReceived(const QString& aTopic, const QByteArray& aPayload)
{
    // Home automation restarted: it wants the configs again.
    if (aTopic == MqttPayloads::discoveryStatusTopic(m_options.discoveryPrefix) &&
        aPayload.trimmed() == "online") {
        sendDiscovery();
        return;
    }
    // Clearing a config comes back through the subscription as an empty message. Answering that
    // with another clear would go round without end.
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
bool PublishSession::measures(int aQuantity) const
{
    // Apart from the dew point, the index goes straight into m_measures, so it must be 0 to 2:
    // temperature, humidity, pressure. With {true, false, true} the dew point is not measured.
    return aQuantity == MqttPayloads::kDewPoint ? m_measures[0] && m_measures[1]
                                                : m_measures[aQuantity];
}

// Only for a sensor that is recording.
bool PublishSession::sendDiscovery()
{
    // Nothing to send counts as success, because onConnected() takes false as a refused topic and
    // gives up.
    if (!m_connected || !m_sensorPresent || m_removing)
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
        // publish() stands left of "&& all", so the remaining quantities are still sent after one
        // was refused.
        all = m_connection->publish(topic,
                                    MqttPayloads::discovery(m_options.topicPrefix, m_device,
                                                            quantities[i], m_deviceName),
                                    1, true) >= 0 &&
              all;
    }
    return all;
}

bool PublishSession::sendAvailability(bool aOnline)
{
    if (!m_connected)
        return true;
    const int id =
        m_connection->publish(MqttPayloads::availabilityTopic(m_options.topicPrefix, m_device.id),
                              aOnline ? QByteArray("online") : QByteArray("offline"), 1, true);
    // Only an "offline" sent after the sensor is gone is waited for. After a failed poll the
    // sensor is still present and the connection stays, so there is nothing to hold open.
    if (!aOnline && !m_sensorPresent && id >= 0) {
        m_goodbyeId = id;
        m_goodbyeTimer.start();
    }
    return id >= 0;
}

// Every quantity's config, announced in this run or in an earlier one, and the availability.
bool PublishSession::sendClears()
{
    QStringList topics{MqttPayloads::availabilityTopic(m_options.topicPrefix, m_device.id)};
    for (const MqttPayloads::Quantity& quantity : MqttPayloads::quantities())
        topics.append(
            MqttPayloads::discoveryTopic(m_options.discoveryPrefix, m_device.id, quantity.key));
    // Started afresh on each connection: every topic is cleared again, since confirmations for an
    // earlier client's ids will not come.
    m_clearIds.clear();
    for (const QString& topic : qAsConst(topics)) {
        const int id = m_connection->publish(topic, QByteArray(), 1, true);
        if (id < 0)
            return false;
        m_clearIds.insert(id);
    }
    m_announced.clear();
    return true;
}

void PublishSession::remove()
{
    if (m_removing)
        return;
    m_sensorPresent = false;
    m_sensorOnline = false;
    m_removing = true;
    m_cleared = false;
    m_states.clear();
    if (m_connected) {
        // When the connection is running but not yet up, neither branch applies: onConnected()
        // sees m_removing and sends the clears.
        sendClears();
    } else if (!m_connection->isRunning() && !m_setupFailed) {
        restart();
        return;
    }
    closeWhenDone();
}

// The message is made and sent once the poll has returned: the poll itself only leaves its
// values here.
void PublishSession::publishState(qint64 aTimestamp, double aTemperature, double aHumidity,
                                  double aPressure)
{
    if (!m_connected || !m_sensorPresent)
        return;
    // Only the first state since the last sending queues a call: three polls before the event loop
    // runs give one sendStates() with three states.
    if (m_states.isEmpty())
        QMetaObject::invokeMethod(this, &PublishSession::sendStates, Qt::QueuedConnection);
    m_states.append(State{aTimestamp, {aTemperature, aHumidity, aPressure}});
}

void PublishSession::sendStates()
{
    // Taken and cleared first, so a state added from here on queues a call of its own. The
    // connection may have gone since the call was queued, hence the second check.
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

void PublishSession::sensorLost()
{
    if (!m_sensorOnline)
        return;
    m_sensorOnline = false;
    sendAvailability(false);
}

void PublishSession::sensorStopped()
{
    if (!m_sensorPresent)
        return;
    // Cleared before sendAvailability(), which records the goodbye id only for an absent sensor;
    // the other way round the connection could close before "offline" is confirmed.
    m_sensorPresent = false;
    m_sensorOnline = false;
    if (m_connected) {
        sendAvailability(false);
    } else if (!hasWork()) {
        close();
        return;
    }
    closeWhenDone();
}

// A count above zero opens a connection and holds it open; going back to 0 may close it at once.
void PublishSession::setStoreWaiting(int aMinutes)
{
    m_storeWaiting = aMinutes;
    if (m_storeWaiting > 0 && !m_connection->isRunning() && !m_setupFailed)
        restart();
    closeWhenDone();
}

void PublishSession::addMinute(const MinuteOutbox::Message& aMinute)
{
    const bool dropped =
        m_outbox.add(aMinute.timestamp, aMinute.sensor, aMinute.topic, aMinute.payload);
    // Said once per backlog: the flag is reset in sendMinutes() when the outbox is empty.
    if (dropped && !m_overflowSaid) {
        m_overflowSaid = true;
        say(QStringLiteral("Publishing: the broker could not be reached for a day; "
                           "the oldest minute messages were dropped."));
    }
    if (!m_connection->isRunning() && !m_setupFailed)
        restart();
    sendMinutes();
}

void PublishSession::addOwed(const QVector<MinuteOutbox::Message>& aMinutes)
{
    // Neither connects nor sends: the minutes go out with the next sendMinutes(), and until then
    // needsStart() can report the work.
    m_outbox.addOwed(aMinutes);
}

QVector<MinuteOutbox::Message> PublishSession::takeMinutesOf(const QString& aSensor)
{
    return m_outbox.take(aSensor);
}

void PublishSession::sendMinutes()
{
    if (!m_connected)
        return;
    for (int index : m_outbox.unsent()) {
        const MinuteOutbox::Message& minute = m_outbox.at(index);
        // A refusal ends the round; the minutes not marked as sent are offered again at the next
        // call.
        const int id = m_connection->publish(minute.topic, minute.payload, 1, false);
        if (id < 0)
            return;
        m_outbox.sent(index, id);
    }
    if (m_outbox.size() == 0)
        m_overflowSaid = false;
}

// Every minute of the sensor older than its oldest one still waiting has arrived.
void PublishSession::noteConfirmed(const QString& aSensor)
{
    if (aSensor.isEmpty())
        return;
    // Confirmations may arrive out of order, so the oldest waiting minute sets the limit. With
    // 100, 160 and 220 waiting, confirming 160 records 99; confirming 100 then records 219. With
    // none waiting, everything stored has arrived.
    const qint64 oldest = m_outbox.oldestOf(aSensor);
    m_record.confirmedUpTo(aSensor, oldest < 0 ? m_record.lastStored(aSensor) : oldest - 1);
    emit recordChanged();
}

// At exit the clean disconnect cancels the last will: "offline" must be said first.
void PublishSession::beginFinish()
{
    if (!m_connected)
        return;
    if (m_sensorPresent)
        sensorStopped();
    else
        sendMinutes();
}

bool PublishSession::finishDone() const
{
    // A lost connection counts as done, since nothing more can be delivered on it. Only the
    // goodbye has a time limit here, not the minutes or the clears.
    return !m_connected || (m_goodbyeId < 0 && m_outbox.size() == 0 && m_clearIds.isEmpty());
}

void PublishSession::setStatus(const QString& aStatus)
{
    if (aStatus == m_status)
        return;
    m_status = aStatus;
    emit statusChanged();
}

void PublishSession::say(const QString& aText)
{
    emit message(m_logName.isEmpty() ? aText : m_logName + QStringLiteral(": ") + aText);
}
