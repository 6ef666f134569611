#include "publish/mqttconnection.h"

#include "publish/hostlookup.h"
#include "publish/mqttreasons.h"
#include "publish/tlsproblem.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <mosquitto.h>

#include <cerrno>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

void libraryInit()
{
    static const int done = mosquitto_lib_init();
    Q_UNUSED(done)
}

std::atomic<quint64> g_lastSerial{0};

} // namespace

struct MqttConnection::Context
{
    const quint64 serial = ++g_lastSerial;
    MqttSettings settings;
    std::mutex mutex; // guards client, stopping and owner
    std::condition_variable wake;
    mosquitto* client = nullptr;
    bool stopping = false;
    QPointer<MqttConnection> owner;
    bool finished = false; // run() has returned; guarded by mutex, announced by wake
    // How the last connect went (loop thread only): refused by the broker, or accepted.
    bool refused = false;
    bool accepted = false;
    int brokenErrno = 0;  // what the system said when the connection broke
    int connectErrno = 0; // why the connect failed, as the system said it while connecting
    // What the library's log said of a failed handshake, in the user's words. Its own lock: the
    // library also logs from the owner's thread, inside a publish that holds the mutex.
    std::mutex tlsMutex;
    QString tlsReason;

    // Runs aCall on the owner's thread, if the owner is still there then and still serves this
    // connection: an event of a replaced connection must not speak for the new one.
    template <typename Call>
    void post(Call aCall)
    {
        QPointer<MqttConnection> target;
        {
            std::lock_guard<std::mutex> lock(mutex);
            target = owner;
        }
        if (!target)
            return;
        const quint64 from = serial;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, aCall, from] {
                if (target && target->currentSerial() == from)
                    aCall(target.data());
            },
            Qt::QueuedConnection);
    }

    void report(const QString& aReason)
    {
        post([aReason](MqttConnection* aOwner) { emit aOwner->problem(aReason); });
    }

    bool shouldStop()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stopping;
    }

    // Waits aSeconds or until stopped.
    void pause(int aSeconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait_for(lock, std::chrono::seconds(aSeconds), [this] { return stopping; });
    }

    void noteLogLine(int aLevel, const char* aLine);
    QString describe(int aCode);
    QString setUp();
    QString setUpTls(mosquitto* aClient);
    void replaceClient(mosquitto* aClient);
    QByteArray lookUp(QString& aReason);
    int neverConnected(int aResult) const;
    void noteConnectErrno(int aErrno);
    bool connectFailedUnnoticed(int aResult, int aErrno) const;
    int serve();
    QString tryOnce();
    void connectLoop();
    void run();
};

void MqttConnection::Context::noteLogLine(int aLevel, const char* aLine)
{
    if (aLevel != MOSQ_LOG_ERR)
        return;
    const QString reason = TlsProblem::fromLogLine(QString::fromUtf8(aLine), settings.port);
    std::lock_guard<std::mutex> lock(tlsMutex);
    // The first line that tells is the cause; what follows repeats it.
    if (!reason.isEmpty() && tlsReason.isEmpty())
        tlsReason = reason;
}

// The reason for the library's code aCode in plain words, never the library's own.
QString MqttConnection::Context::describe(int aCode)
{
    switch (aCode) {
    case MOSQ_ERR_EAI:
        return QStringLiteral("the broker's name %1 was not found").arg(settings.host);
    case MOSQ_ERR_TLS: {
        std::lock_guard<std::mutex> lock(tlsMutex);
        return tlsReason.isEmpty() ? TlsProblem::unexplained() : tlsReason;
    }
    case MOSQ_ERR_ERRNO:
        return QStringLiteral("%1:%2 cannot be reached (%3)")
            .arg(settings.host)
            .arg(settings.port)
            .arg(QString::fromLocal8Bit(strerror(brokenErrno ? brokenErrno : errno)));
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("the connection to the broker was lost");
    default:
        return QStringLiteral("the connection to the broker failed (error %1)").arg(aCode);
    }
}

// Every set-up call is checked: with TLS asked for, a client whose secure set-up failed
// would connect in plain text, user name and password included. The reason, or empty.
QString MqttConnection::Context::setUp()
{
    const QByteArray id = settings.clientId.toUtf8();
    mosquitto* created = mosquitto_new(id.constData(), true, this);
    if (!created)
        return QStringLiteral("the MQTT client could not be created");
    std::unique_ptr<mosquitto, void (*)(mosquitto*)> guard(created, mosquitto_destroy);
    mosquitto_threaded_set(created, true);
    auto failed = [](int aResult, const QString& aWhat) {
        return aResult == MOSQ_ERR_SUCCESS
                   ? QString()
                   : QStringLiteral("%1 (%2)").arg(aWhat,
                                                   QString::fromUtf8(mosquitto_strerror(aResult)));
    };
    QString reason;
    if (!settings.username.isEmpty())
        reason = failed(mosquitto_username_pw_set(created, settings.username.toUtf8().constData(),
                                                  settings.password.isEmpty()
                                                      ? nullptr
                                                      : settings.password.toUtf8().constData()),
                        QStringLiteral("the user name cannot be used"));
    if (reason.isEmpty() && !settings.willTopic.isEmpty())
        reason =
            failed(mosquitto_will_set(created, settings.willTopic.toUtf8().constData(),
                                      settings.willPayload.size(), settings.willPayload.constData(),
                                      1, true),
                   QStringLiteral("the topic %1 cannot be published to").arg(settings.willTopic));
    if (reason.isEmpty() && settings.tls)
        reason = setUpTls(created);
    if (reason.isEmpty())
        reason = failed(mosquitto_reconnect_delay_set(created, 1, 60, true),
                        QStringLiteral("the reconnect delay cannot be set"));
    if (!reason.isEmpty())
        return reason;
    mosquitto_connect_callback_set(created, [](mosquitto*, void* aContext, int aCode) {
        auto* context = static_cast<Context*>(aContext);
        context->refused = aCode != 0;
        context->accepted = aCode == 0;
        if (aCode != 0) {
            context->report(MqttReasons::refusal(aCode));
            return;
        }
        context->post([](MqttConnection* aOwner) { emit aOwner->connected(); });
    });
    mosquitto_publish_callback_set(created, [](mosquitto*, void* aContext, int aMessageId) {
        static_cast<Context*>(aContext)->post(
            [aMessageId](MqttConnection* aOwner) { emit aOwner->published(aMessageId); });
    });
    mosquitto_message_callback_set(created, [](mosquitto*, void* aContext,
                                               const mosquitto_message* aMessage) {
        const QString topic = QString::fromUtf8(aMessage->topic);
        const QByteArray payload(static_cast<const char*>(aMessage->payload), aMessage->payloadlen);
        static_cast<Context*>(aContext)->post(
            [topic, payload](MqttConnection* aOwner) { emit aOwner->received(topic, payload); });
    });
    mosquitto_log_callback_set(created,
                               [](mosquitto*, void* aContext, int aLevel, const char* aLine) {
                                   static_cast<Context*>(aContext)->noteLogLine(aLevel, aLine);
                               });
    replaceClient(guard.release());
    return QString();
}

// The owner publishes under the mutex: the old client goes only once it cannot be used.
void MqttConnection::Context::replaceClient(mosquitto* aClient)
{
    mosquitto* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        old = client;
        client = aClient;
    }
    if (old)
        mosquitto_destroy(old);
}

// Certificates are always verified, the host name included.
QString MqttConnection::Context::setUpTls(mosquitto* aClient)
{
    if (settings.caFile.isEmpty()) {
        if (mosquitto_int_option(aClient, MOSQ_OPT_TLS_USE_OS_CERTS, 1) != MOSQ_ERR_SUCCESS)
            return QStringLiteral("the system's certificate authorities cannot be used");
    } else if (mosquitto_tls_set(aClient, QFile::encodeName(settings.caFile).constData(), nullptr,
                                 nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS) {
        return QStringLiteral("the CA file %1 cannot be read").arg(settings.caFile);
    }
    if (mosquitto_tls_opts_set(aClient, 1, nullptr, nullptr) != MOSQ_ERR_SUCCESS ||
        mosquitto_tls_insecure_set(aClient, false) != MOSQ_ERR_SUCCESS)
        return QStringLiteral("the secure connection cannot be set up");
    return QString();
}

// Without TLS the numeric address is what connects, so the library never looks the name up
// itself; with TLS the name is needed to check the certificate, and the library's own look-up
// then follows one that just succeeded. Empty with aReason when the name was not found, or
// when stopped.
QByteArray MqttConnection::Context::lookUp(QString& aReason)
{
    bool stopped = false;
    const QByteArray address = HostLookup::resolve(
        settings.host.toUtf8(), settings.tls, [this] { return shouldStop(); }, stopped);
    if (address.isEmpty() && !stopped)
        aReason = describe(MOSQ_ERR_EAI);
    return address;
}

// Why a connection the broker never answered broke, as the library's code: the connect
// itself (refused, unreachable, timed out), the secure handshake, or the line.
int MqttConnection::Context::neverConnected(int aResult) const
{
    if (aResult == MOSQ_ERR_TLS)
        return aResult;
    return MqttReasons::isConnectError(brokenErrno) ? MOSQ_ERR_ERRNO : MOSQ_ERR_CONN_LOST;
}

void MqttConnection::Context::noteConnectErrno(int aErrno)
{
    if (connectErrno == 0 && MqttReasons::isConnectError(aErrno))
        connectErrno = aErrno;
}

// With TLS the library takes a connect that failed for a handshake still waiting for the
// socket: its hello cannot be written (the system said why once, "broken pipe" ever after),
// and it tries again at every turn of the loop, until the 30 s deadline.
bool MqttConnection::Context::connectFailedUnnoticed(int aResult, int aErrno) const
{
    return aResult == MOSQ_ERR_SUCCESS && !accepted && !refused && aErrno == EPIPE;
}

// Serves a connection until it breaks or Stop; the loop wakes twice a second to see Stop, so
// that stopping waits at most about as long. Returns the library's code of the break.
int MqttConnection::Context::serve()
{
    using Clock = std::chrono::steady_clock;
    // A host that never answers the connect is given up like a refused one, and tried again.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    int result = MOSQ_ERR_SUCCESS;
    while (result == MOSQ_ERR_SUCCESS && !shouldStop()) {
        errno = 0;
        result = mosquitto_loop(client, 500, 1);
        brokenErrno = errno;
        if (!accepted && !refused)
            noteConnectErrno(brokenErrno);
        if (connectFailedUnnoticed(result, brokenErrno)) {
            brokenErrno = connectErrno;
            result = MOSQ_ERR_ERRNO;
        } else if (result == MOSQ_ERR_SUCCESS && !accepted && !refused && Clock::now() > deadline) {
            brokenErrno = ETIMEDOUT;
            result = MOSQ_ERR_ERRNO;
        }
    }
    if (shouldStop()) {
        // A clean goodbye: what was queued goes out first, and the broker keeps the last will
        // to itself.
        mosquitto_disconnect(client);
        for (int i = 0; i < 3 && mosquitto_loop(client, 100, 1) == MOSQ_ERR_SUCCESS; ++i) {
        }
    }
    return result;
}

// One connect, and serving it until it breaks or Stop. The reason it ended, empty when stopped
// or when the broker's refusal was said already.
QString MqttConnection::Context::tryOnce()
{
    refused = false;
    accepted = false;
    brokenErrno = 0;
    connectErrno = 0;
    {
        std::lock_guard<std::mutex> lock(tlsMutex);
        tlsReason.clear();
    }
    QString reason;
    const QByteArray address = lookUp(reason);
    if (address.isEmpty() || shouldStop())
        return reason;
    errno = 0;
    int result = mosquitto_connect_async(client, address.constData(), settings.port, 30);
    brokenErrno = errno;
    noteConnectErrno(brokenErrno);
    if (result != MOSQ_ERR_SUCCESS)
        return describe(result);
    result = serve();
    if (shouldStop() || refused)
        return QString();
    return describe(accepted ? MOSQ_ERR_CONN_LOST : neverConnected(result));
}

// Connecting, and connecting again after a break, with back-off from 1 s up to a minute, each
// time with a fresh client: the library refuses to connect again a client that used the
// system's authorities once, and a fresh one carries nothing over from the try before (the
// owner resends what the broker did not confirm). Each reason is reported as it happens; the
// owner decides what is worth saying again. Every step returns soon after Stop.
void MqttConnection::Context::connectLoop()
{
    int delay = 1;
    while (!shouldStop()) {
        const QString failure = setUp();
        if (!failure.isEmpty()) {
            post([failure](MqttConnection* aOwner) { emit aOwner->failed(failure); });
            return;
        }
        const QString reason = tryOnce();
        if (shouldStop())
            break;
        if (accepted)
            delay = 1;
        if (!reason.isEmpty())
            report(reason);
        pause(delay);
        delay = std::min(delay * 2, 60);
    }
}

void MqttConnection::Context::run()
{
    // Named, so that a stuck connection can be told apart from Qt's threads.
    pthread_setname_np(pthread_self(), "mqtt-connection");
    connectLoop();
    std::lock_guard<std::mutex> lock(mutex);
    if (client)
        mosquitto_destroy(client);
    client = nullptr;
    finished = true;
    wake.notify_all();
}

MqttConnection::MqttConnection(QObject* aParent) : QObject(aParent)
{
    libraryInit();
}

// Every connection thread is joined before the owner goes; each returns within about a second
// of Stop, and together they never hold the exit longer than that.
MqttConnection::~MqttConnection()
{
    stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (Worker& worker : m_stopped) {
        std::unique_lock<std::mutex> lock(worker.context->mutex);
        worker.context->wake.wait_until(lock, deadline,
                                        [&worker] { return worker.context->finished; });
        const bool finished = worker.context->finished;
        lock.unlock();
        if (finished)
            worker.thread.join();
        else
            worker.thread.detach(); // not seen so far: every call above returns soon after Stop
    }
}

void MqttConnection::start(const MqttSettings& aSettings)
{
    stop();
    m_context = std::make_shared<Context>();
    m_context->owner = this;
    m_context->settings = aSettings;
    m_serial = m_context->serial;
    // The thread owns its copy; the next start gets a fresh one.
    std::shared_ptr<Context> context = m_context;
    m_current = std::thread([context] { context->run(); });
}

void MqttConnection::stop()
{
    joinFinished();
    if (!m_context)
        return;
    {
        std::lock_guard<std::mutex> lock(m_context->mutex);
        m_context->stopping = true;
        m_context->owner = nullptr;
    }
    m_context->wake.notify_all();
    // Joined later: the window's thread does not wait for the goodbye.
    m_stopped.push_back(Worker{m_context, std::move(m_current)});
    m_context.reset();
    m_serial = 0;
}

void MqttConnection::joinFinished()
{
    for (auto it = m_stopped.begin(); it != m_stopped.end();) {
        bool finished = false;
        {
            std::lock_guard<std::mutex> lock(it->context->mutex);
            finished = it->context->finished;
        }
        if (!finished) {
            ++it;
            continue;
        }
        it->thread.join();
        it = m_stopped.erase(it);
    }
}

bool MqttConnection::isRunning() const
{
    return m_context != nullptr;
}

int MqttConnection::stoppedThreads() const
{
    return int(m_stopped.size());
}

int MqttConnection::publish(const QString& aTopic, const QByteArray& aPayload, int aQos,
                            bool aRetain)
{
    if (!m_context)
        return -1;
    std::lock_guard<std::mutex> lock(m_context->mutex);
    if (!m_context->client)
        return -1;
    int id = -1;
    const int result = mosquitto_publish(m_context->client, &id, aTopic.toUtf8().constData(),
                                         aPayload.size(), aPayload.constData(), aQos, aRetain);
    return result == MOSQ_ERR_SUCCESS ? id : -1;
}

bool MqttConnection::subscribe(const QString& aTopic)
{
    if (!m_context)
        return false;
    std::lock_guard<std::mutex> lock(m_context->mutex);
    return m_context->client &&
           mosquitto_subscribe(m_context->client, nullptr, aTopic.toUtf8().constData(), 1) ==
               MOSQ_ERR_SUCCESS;
}
