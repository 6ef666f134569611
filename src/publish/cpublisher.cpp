/*
 * Spreads sensor readings over one MQTT session per sensor: m_main for the sensor that
 * sensorConnected() names, m_others for the rows that the feed reports. The sessions share the
 * options, the password and the ledger's record; new options or a new password go to every session
 * and restart it. A stored minute is first assigned to a sensor, then noted in the ledger, then
 * queued in a session. Status signals of the sessions come back to updateStatus(), which folds
 * them into one line and one connected flag.
 */
#include "publish/cpublisher.h"

#include "publish/minuteledger.h"
#include "publish/passwordstore.h"
#include "publish/publishsession.h"
#include "publish/publishstatus.h"
#include "publish/sensorfeed.h"
#include "sensor/portenumeration.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>

namespace {

// At exit: what the broker has not confirmed by then stays unsent; joining the connections'
// threads takes the rest of the 2 s.
constexpr int kExitWaitMs = 1500;

// Another sensor's store, relative to the program's folder, as the sensors list makes it.
QString storeOf(const QString& aKey)
{
    // Key "a" gives "sensors/a"; minutes of the main sensor carry an empty store instead.
    return QStringLiteral("sensors/") + aKey;
}

} // namespace

CPublisher::CPublisher(QObject* aParent)
    : QObject(aParent), m_passwords(new PasswordStore(this)), m_ledger(new MinuteLedger(this)),
      m_main(nullptr), m_feed(new SensorFeed(this))
{
    // Made in the body because makeSession() needs the ledger; until this line sessions() would
    // hold a null pointer.
    m_main = makeSession(QString());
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
                // Cleared even if the answer is dropped below, so a second answer for the same key
                // is ignored.
                m_pendingRead.clear();
                // configure() leaves a pending read as it is when publishing goes off or the user
                // name is emptied, so the answer may be for a user or host no longer set.
                if (aKey != passwordKey() || aPassword.isEmpty() || aPassword == m_password)
                    return;
                m_password = aPassword;
                emit keyringChanged();
                restartAll();
            });
    connect(m_feed, &SensorFeed::changed, this, &CPublisher::readFeed);
    connect(m_feed, &SensorFeed::reading, this, &CPublisher::otherReading);
    connect(m_feed, &SensorFeed::minuteStored, this, &CPublisher::otherMinuteStored);
    connect(m_feed, &SensorFeed::removed, this, &CPublisher::otherRemoved);
    connect(m_ledger, &MinuteLedger::message, this, &CPublisher::message);
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &CPublisher::finish);
    updateStatus();
}

CPublisher::~CPublisher()
{
    // finish() returns before its own save when no session is running, so the ledger is saved here
    // too.
    m_ledger->save();
    // Every connection is asked to end before any is joined (each session's, as it goes).
    for (PublishSession* session : sessions())
        session->stopConnection();
}

PublishSession* CPublisher::makeSession(const QString& aName)
{
    auto* session = new PublishSession(m_ledger->record(), this);
    session->setLogName(aName);
    // Done before statusChanged is connected: the new session is in no list yet, and in the
    // constructor m_main is still null, so updateStatus() must not run from here.
    session->setBroker(m_options, m_password);
    connect(session, &PublishSession::message, this, &CPublisher::message);
    connect(session, &PublishSession::statusChanged, this, &CPublisher::updateStatus);
    connect(session, &PublishSession::recordChanged, m_ledger, &MinuteLedger::saveSoon);
    // A removal told: nothing of it is left for a later run.
    connect(session, &PublishSession::finished, this, [this, session] {
        // The ledger's mark is taken off while the session can still name its device.
        m_ledger->setRemoving(session->device().id, false);
        m_others.removeOne(session);
        // The session is still emitting this signal, so its deletion waits for the event loop; it
        // has left m_others already, so updateStatus() no longer sees it.
        session->deleteLater();
        updateStatus();
    });
    return session;
}

QVector<PublishSession*> CPublisher::sessions() const
{
    return QVector<PublishSession*>{m_main} + m_others;
}

// A key can have two sessions for a while: one still telling its removal, and a new one because
// the sensor was added back. Only the second is found here.
PublishSession* CPublisher::other(const QString& aKey) const
{
    for (PublishSession* session : m_others) {
        if (session->device().id == aKey && !session->isRemoving())
            return session;
    }
    return nullptr;
}

QString CPublisher::sensorId() const
{
    return m_main->device().id;
}

QObject* CPublisher::sensors() const
{
    return m_feed->source();
}

void CPublisher::setSensors(QObject* aSensors)
{
    if (aSensors == m_feed->source())
        return;
    m_feed->setSource(aSensors);
    emit sensorsChanged();
}

bool CPublisher::isConnected(const QString& aKey) const
{
    const PublishSession* session = other(aKey);
    return session && session->isConnected();
}

QStringList CPublisher::otherKeys() const
{
    QStringList keys;
    for (const PublishSession* session : m_others) {
        if (!session->isRemoving())
            keys.append(session->device().id);
    }
    return keys;
}

int CPublisher::waitingMinutes() const
{
    int minutes = 0;
    for (const PublishSession* session : sessions())
        minutes += session->waitingMinutes();
    return minutes;
}

PublishSession& CPublisher::sessionOf(const QString& aId) const
{
    PublishSession* session = other(aId);
    // An id without a session, or with only one being removed, falls to the main's, so the
    // reference is valid for any id.
    return session ? *session : *m_main;
}

void CPublisher::takeOwedMinutes()
{
    QVector<MinuteOutbox::Message> owed;
    // While publishing is off the ledger is not even asked, so the minutes stay owed for a later
    // call.
    if (!publishing() || !m_ledger->takeOwed(m_options.topicPrefix, owed))
        return;
    // Grouped first, so that each session gets its minutes in one call and in the order the ledger
    // gave them: minutes of A, B, A become two for A and one for B.
    QMap<PublishSession*, QVector<MinuteOutbox::Message>> bySession;
    for (const MinuteOutbox::Message& minute : qAsConst(owed))
        bySession[&sessionOf(minute.sensor)].append(minute);
    for (auto it = bySession.begin(); it != bySession.end(); ++it)
        it.key()->addOwed(*it);
}

QString CPublisher::machineId()
{
    return QString::fromLatin1(QSysInfo::machineUniqueId());
}

QString CPublisher::passwordKey() const
{
    // User ann on host broker gives "mqtt:ann@broker". Port and TLS are not part of it, so
    // changing those keeps the password. Both places are filled by one arg() call, so a "%2"
    // inside a user name is not replaced.
    return QStringLiteral("mqtt:%1@%2").arg(m_options.username, m_options.host);
}

void CPublisher::restartAll()
{
    for (PublishSession* session : sessions()) {
        session->setBroker(m_options, m_password);
        session->restart();
    }
}

void CPublisher::configure(const QVariant& aSettings)
{
    const PublishOptions options = PublishOptions::read(aSettings);
    // The same settings again leave running connections alone; only sessions that need a start are
    // restarted.
    if (options == m_options) {
        const QVector<PublishSession*> all = sessions();
        if (std::none_of(all.begin(), all.end(),
                         [](const PublishSession* aSession) { return aSession->needsStart(); }))
            return;
        takeOwedMinutes();
        for (PublishSession* session : all) {
            if (session->needsStart())
                session->restart();
        }
        return;
    }
    // "offline" on the topics of the options that were in force.
    for (PublishSession* session : sessions()) {
        session->clearFailed();
        session->closeForOptions();
    }
    m_options = options;
    // A password typed before the user name belongs to that user: it is kept under the key
    // that will be read for it.
    if (m_typedWithoutUser && !m_options.username.isEmpty() && !m_password.isEmpty()) {
        // Setting m_readKey here makes the next condition false; otherwise the password just
        // written would be cleared and read back from the keyring.
        m_typedWithoutUser = false;
        m_readKey = passwordKey();
        m_passwords->write(m_readKey, m_password);
    }
    // The keyring is asked only with publishing on, and once per user and host.
    if (m_options.enabled && !m_options.username.isEmpty() && m_readKey != passwordKey()) {
        m_readKey = passwordKey();
        const bool had = !m_password.isEmpty();
        // The old password belongs to another user or host. The sessions restart without one
        // below, and once more when the keyring delivers a password.
        m_password.clear();
        // The page must not say a password is kept while none is used.
        if (had)
            emit keyringChanged();
        // Set before the read, because the loaded handler accepts only an answer for this key.
        m_pendingRead = m_readKey;
        m_passwords->read(m_readKey);
    }
    // Needs the new options for the topic prefix, and comes before the restart so that the owed
    // minutes are queued when the connections open.
    takeOwedMinutes();
    restartAll();
    // Once the sensors list is read too: the options are read first.
    if (publishing())
        QTimer::singleShot(0, this, &CPublisher::resumeRemovals);
}

void CPublisher::setPassword(const QString& aPassword)
{
    if (aPassword == m_password)
        return;
    m_password = aPassword;
    // Counts the key as read, so that configure() with the same user and host does not clear what
    // was typed and ask the keyring.
    m_readKey = passwordKey();
    m_pendingRead.clear();
    m_typedWithoutUser = m_options.username.isEmpty();
    emit keyringChanged();
    // Without a user name this writes under a key such as "mqtt:@broker"; configure() writes the
    // password again once the name is known.
    m_passwords->write(passwordKey(), aPassword);
    for (PublishSession* session : sessions())
        session->clearFailed();
    restartAll();
}

void CPublisher::sensorConnected(const QString& aPortName, const QString& aModel,
                                 const QString& aVersion, bool aHasTemperature, bool aHasHumidity,
                                 bool aHasPressure)
{
    // Stays empty when the port is not listed or reports no serial number; sensorId() gets the
    // machine id and the port name in either case.
    QString serial;
    for (const PortDetails& port : PortEnumeration::available()) {
        if (port.name == aPortName)
            serial = port.serialNumber;
    }
    // The row keys are handed over because the main's id must differ from all of them: sessionOf()
    // would otherwise give the main's owed minutes to another sensor's session.
    MqttPayloads::Device device{
        MqttPayloads::uniqueId(MqttPayloads::sensorId(serial, machineId(), aPortName), rowKeys()),
        aModel.trimmed(), aVersion.trimmed()};
    const bool measures[3] = {aHasTemperature, aHasHumidity, aHasPressure};
    // Another sensor without a Stop between: what was recorded until now is the one before's.
    const QString before = m_main->device().id;
    // The same sensor answering again is no boundary, so nothing is noted for it.
    if (m_main->isPresent() && device.id != before && !before.isEmpty())
        m_minuteSensors.stopped(before, QDateTime::currentSecsSinceEpoch());
    m_main->sensorConnected(device, measures);
}

void CPublisher::publishState(qint64 aTimestamp, double aTemperature, double aHumidity,
                              double aPressure)
{
    m_main->publishState(aTimestamp, aTemperature, aHumidity, aPressure);
}

void CPublisher::sensorLost()
{
    if (!m_main->isOnline())
        return;
    // Minutes that reach the database later belong to this sensor, whichever answers next.
    m_minuteSensors.stopped(m_main->device().id, QDateTime::currentSecsSinceEpoch());
    m_main->sensorLost();
}

void CPublisher::sensorStopped()
{
    if (!m_main->isPresent())
        return;
    m_minuteSensors.stopped(m_main->device().id, QDateTime::currentSecsSinceEpoch());
    m_main->sensorStopped();
}

void CPublisher::queueMinute(PublishSession& aSession, const QVariantMap& aMinute,
                             const QString& aSensor, const QString& aStore)
{
    // A minute that no sensor can be named for is neither sent nor noted in the ledger.
    if (!publishing() || aSensor.isEmpty())
        return;
    // Older minutes must stand ahead of this one in the outbox.
    takeOwedMinutes();
    const MinuteOutbox::Message minute =
        MinuteLedger::minuteMessage(m_options.topicPrefix, aMinute, aSensor);
    // The ledger knows the minute before the session can send it, so a confirmation cannot come
    // for one that was never noted.
    m_ledger->stored(aSensor, minute.timestamp, aStore);
    aSession.addMinute(minute);
}

void CPublisher::minuteStored(const QVariantMap& aMinute)
{
    const qint64 timestamp = aMinute.value(QStringLiteral("timestamp")).toLongLong();
    // The timestamp decides, since a minute may be written after its sensor stopped or was
    // replaced. The sensor present now is only passed along; with none the id is empty.
    const QString sensor =
        m_minuteSensors.sensorOf(timestamp, m_main->isPresent() ? m_main->device().id : QString());
    // The main session carries the minute even when it belongs to an earlier sensor; the id in the
    // message says whose it is.
    queueMinute(*m_main, aMinute, sensor, QString());
}

void CPublisher::setStoreWaiting(int aMinutes)
{
    m_main->setStoreWaiting(aMinutes);
}

// At exit the clean disconnect cancels the last will: "offline" must be said first, by every
// session at once.
void CPublisher::finish()
{
    const QVector<PublishSession*> all = sessions();
    if (std::none_of(all.begin(), all.end(),
                     [](const PublishSession* aSession) { return aSession->isRunning(); }))
        return;
    if (m_main->isConnected())
        sensorStopped();
    for (PublishSession* session : all)
        session->beginFinish();
    auto done = [&all] {
        return std::all_of(all.begin(), all.end(),
                           [](const PublishSession* aSession) { return aSession->finishDone(); });
    };
    if (!done()) {
        QElapsedTimer waited;
        waited.start();
        QEventLoop loop;
        QTimer tick;
        connect(&tick, &QTimer::timeout, &loop, [&] {
            if (done() || waited.elapsed() >= kExitWaitMs)
                loop.quit();
        });
        // The nested loop lets signals from other threads arrive during the wait. With a check
        // every 20 ms it ends about one tick after the last session is done, or soon after 1500
        // ms.
        tick.start(20);
        loop.exec();
    }
    // Saved after the wait, so that what was confirmed during it is included.
    m_ledger->save();
    for (PublishSession* session : sessions())
        session->close();
}

void CPublisher::readFeed()
{
    setOtherSensors(m_feed->rows(), m_feed->mainName());
}

PublishSession* CPublisher::otherSession(const FedSensor& aRow)
{
    if (PublishSession* session = other(aRow.key))
        return session;
    PublishSession* session = makeSession(aRow.name);
    // other() finds a session by its device id, so the id must be set before the session joins the
    // list.
    session->setDevice(MqttPayloads::Device{aRow.key, aRow.model, aRow.version});
    session->setDeviceName(aRow.name);
    m_others.append(session);
    // Its minutes owed from before waited with the main's until its row was known.
    const QVector<MinuteOutbox::Message> owed = m_main->takeMinutesOf(aRow.key);
    session->addOwed(owed);
    // Owed minutes open a connection even if the sensor itself is not connected; without any,
    // nothing is started here.
    if (!owed.isEmpty() && session->needsStart())
        session->restart();
    return session;
}

void CPublisher::setOtherSensors(const QVector<FedSensor>& aRows, const QString& aMainName)
{
    // The old rows are kept because applyRow() needs each sensor's state before and after.
    const QVector<FedSensor> before = m_rows;
    m_rows = aRows;
    m_mainName = aMainName;
    // Sessions follow the rows, then come those without a row: sessions A, B and rows C, A give C,
    // A, B.
    QVector<PublishSession*> ordered;
    for (const FedSensor& row : aRows) {
        // Stays empty for a key that was not listed before.
        QString was;
        for (const FedSensor& old : before) {
            if (old.key == row.key)
                was = old.state;
        }
        PublishSession* session = otherSession(row);
        ordered.append(session);
        applyRow(*session, row, was);
    }
    // A key no longer listed stops; its session stays for what it still has to tell.
    for (PublishSession* session : qAsConst(m_others)) {
        if (!ordered.contains(session)) {
            // Reached at every read of the feed, so a session without a row is told to stop each
            // time.
            session->sensorStopped();
            ordered.append(session);
        }
    }
    m_others = ordered;
    // Names and order can change without a signal from any session.
    updateStatus();
}

QStringList CPublisher::rowKeys() const
{
    QStringList keys;
    for (const FedSensor& row : m_rows)
        keys.append(row.key);
    return keys;
}

void CPublisher::resumeRemovals()
{
    // configure() starts this through a timer, and publishing may have been switched off since.
    if (!publishing())
        return;
    for (const QString& key : m_ledger->removalsBeside(rowKeys())) {
        // other() passes over sessions being removed, so without this check otherRemoved() would
        // make a second one for the same key.
        if (std::none_of(m_others.begin(), m_others.end(), [&key](const PublishSession* aOther) {
                return aOther->isRemoving() && aOther->device().id == key;
            }))
            otherRemoved(key);
    }
}

void CPublisher::applyRow(PublishSession& aSession, const FedSensor& aRow, const QString& aBefore)
{
    aSession.setLogName(aRow.name);
    aSession.setDeviceName(aRow.name);
    // Told before the step below, so that a session that is to stop already knows whether the
    // store still holds minutes back.
    if (aRow.waitingMinutes != aSession.storeWaiting())
        aSession.setStoreWaiting(aRow.waitingMinutes);
    // A session is told of changes, not of states: the state before and the one now give at most
    // one call.
    switch (FedSensor::step(aBefore, aRow.state)) {
    case FedSensor::Step::Connected: {
        const MqttPayloads::Device device{aRow.key, aRow.model, aRow.version};
        aSession.sensorConnected(device, aRow.measures);
        break;
    }
    case FedSensor::Step::Lost:
        aSession.sensorLost();
        break;
    case FedSensor::Step::Stopped:
        aSession.sensorStopped();
        break;
    case FedSensor::Step::None:
        break;
    }
}

void CPublisher::otherReading(const QString& aKey, qint64 aTimestamp, double aTemperature,
                              double aHumidity, double aPressure)
{
    if (PublishSession* session = other(aKey))
        session->publishState(aTimestamp, aTemperature, aHumidity, aPressure);
}

void CPublisher::otherMinuteStored(const QString& aKey, const QVariantMap& aMinute)
{
    // Minutes of a sensor that is unknown or being removed are dropped.
    if (PublishSession* session = other(aKey))
        queueMinute(*session, aMinute, aKey, storeOf(aKey));
}

void CPublisher::otherRemoved(const QString& aKey)
{
    PublishSession* session = other(aKey);
    if (!session) {
        // Never recorded in this run: its retained topics from before are cleared all the same.
        FedSensor row;
        row.key = aKey;
        row.name = aKey;
        session = otherSession(row);
    }
    // Without publishing there is nothing to clear: no record, no file.
    if (publishing())
        m_ledger->setRemoving(aKey, true);
    // Comes after the mark in the ledger: the finished handler takes that mark off, and in the
    // other order a removal that ends at once would leave it set.
    session->remove();
    // Without its row the sensor starts from an empty state if it is listed again, and rowKeys()
    // no longer names it.
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(),
                                [&aKey](const FedSensor& aRow) { return aRow.key == aKey; }),
                 m_rows.end());
    updateStatus();
}

void CPublisher::updateStatus()
{
    QVector<PublishStatus::Session> lines;
    bool connected = false;
    bool allConnected = true;
    for (const PublishSession* session : sessions()) {
        PublishStatus::Session line;
        line.name = session == m_main ? m_mainName : session->logName();
        line.status = session->status();
        // A session that has failed no longer needs to be running to count as active in the status
        // line.
        line.active = session->isRunning() || session->hasFailed();
        line.connected = session->isConnected();
        line.problem = session->hasProblem();
        // Only running sessions count: with two running and one connected the flag is false, and
        // with none running it is false too, because connected is never set.
        if (session->isRunning()) {
            connected = connected || line.connected;
            allConnected = allConnected && line.connected;
        }
        lines.append(line);
    }
    const QString status = PublishStatus::line(lines, m_options.address());
    connected = connected && allConnected;
    // Many session signals change neither value, and those are not passed on.
    if (status == m_status && connected == m_connected)
        return;
    m_status = status;
    m_connected = connected;
    emit statusChanged();
}
