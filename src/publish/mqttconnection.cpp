#include "publish/mqttconnection.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

void libraryInit()
{
    static const int done = mosquitto_lib_init();
    Q_UNUSED(done)
}

QString connackText(int aCode)
{
    switch (aCode) {
    case 1:
        return QStringLiteral("the broker does not speak this protocol version");
    case 2:
        return QStringLiteral("the broker rejected the client id");
    case 3:
        return QStringLiteral("the broker is unavailable");
    case 4:
    case 5:
        return QStringLiteral("the broker refused the user name or password");
    default:
        return QString::fromUtf8(mosquitto_connack_string(aCode));
    }
}

QString errorText(int aCode, const MqttSettings& aSettings)
{
    switch (aCode) {
    case MOSQ_ERR_EAI:
        return QStringLiteral("the broker's name %1 was not found").arg(aSettings.host);
    case MOSQ_ERR_TLS:
        return QStringLiteral("the secure connection failed: the broker's certificate was not "
                              "accepted");
    case MOSQ_ERR_ERRNO:
        return QStringLiteral("%1:%2 cannot be reached (%3)")
            .arg(aSettings.host)
            .arg(aSettings.port)
            .arg(QString::fromLocal8Bit(strerror(errno)));
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("the connection to the broker was lost");
    default:
        return QString::fromUtf8(mosquitto_strerror(aCode));
    }
}

} // namespace

struct MqttConnection::Context
{
    MqttSettings settings;
    std::mutex mutex; // guards client, stopping and owner
    std::condition_variable wake;
    mosquitto* client = nullptr;
    bool stopping = false;
    QPointer<MqttConnection> owner;
    // How the last connect went (loop thread only): refused by the broker, or accepted.
    bool refused = false;
    bool accepted = false;

    // Runs aCall on the owner's thread, if the owner is still there then.
    template <typename Call>
    void post(Call aCall)
    {
        QPointer<MqttConnection> target;
        {
            std::lock_guard<std::mutex> lock(mutex);
            target = owner;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, aCall] {
                if (target)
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

    QString setUp();
    QString setUpTls(mosquitto* aClient);
    int serve();
    void run();
};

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
            context->report(connackText(aCode));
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
    std::lock_guard<std::mutex> lock(mutex);
    client = guard.release();
    return QString();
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

// Serves a connection until it breaks or Stop; the loop wakes at least twice a second to see
// Stop. Returns the library's code of the break.
int MqttConnection::Context::serve()
{
    int result = MOSQ_ERR_SUCCESS;
    while (result == MOSQ_ERR_SUCCESS && !shouldStop())
        result = mosquitto_loop(client, 500, 1);
    if (shouldStop()) {
        // A clean goodbye: the broker keeps the last will to itself.
        mosquitto_disconnect(client);
        mosquitto_loop(client, 100, 1);
    }
    return result;
}

// Connecting, and connecting again after a break, with back-off from 1 s up to a minute. Each
// reason is reported as it happens; the owner decides what is worth saying again.
void MqttConnection::Context::run()
{
    const QString failure = setUp();
    if (!failure.isEmpty()) {
        post([failure](MqttConnection* aOwner) { emit aOwner->failed(failure); });
        return;
    }
    int delay = 1;
    while (!shouldStop()) {
        refused = false;
        accepted = false;
        int result =
            mosquitto_connect(client, settings.host.toUtf8().constData(), settings.port, 30);
        if (result == MOSQ_ERR_SUCCESS) {
            result = serve();
            if (shouldStop())
                break;
            // A refusal was said when the broker answered; a failed handshake says why.
            if (!refused)
                report(errorText(accepted || result != MOSQ_ERR_TLS ? MOSQ_ERR_CONN_LOST : result,
                                 settings));
            if (accepted)
                delay = 1;
        } else {
            report(errorText(result, settings));
        }
        pause(delay);
        delay = std::min(delay * 2, 60);
    }
    std::lock_guard<std::mutex> lock(mutex);
    mosquitto_destroy(client);
    client = nullptr;
}

MqttConnection::MqttConnection(QObject* aParent) : QObject(aParent)
{
    libraryInit();
}

MqttConnection::~MqttConnection()
{
    stop();
}

void MqttConnection::start(const MqttSettings& aSettings)
{
    stop();
    m_context = std::make_shared<Context>();
    m_context->owner = this;
    m_context->settings = aSettings;
    // The thread owns its copy; the next start gets a fresh one.
    std::shared_ptr<Context> context = m_context;
    // Detached: a thread stuck in a slow name look-up must not hold up Stop or the exit.
    std::thread([context] { context->run(); }).detach();
}

void MqttConnection::stop()
{
    if (!m_context)
        return;
    {
        std::lock_guard<std::mutex> lock(m_context->mutex);
        m_context->stopping = true;
        m_context->owner = nullptr;
    }
    m_context->wake.notify_all();
    m_context.reset();
}

bool MqttConnection::isRunning() const
{
    return m_context != nullptr;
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
