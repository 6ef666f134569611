/*
 * Settles whether this start is the first under its key and passes a later start's request on to
 * the first. claim() tries the session bus and turns to the local socket when the bus cannot
 * settle it; askFirst() asks in the same order but claims nothing. On both ways a request to show
 * the window ends in showRequested() in the first copy.
 */
#include "desktop/singleinstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

const char kPath[] = "/";
const char kInterface[] = "com.marrowfen.ThermowispDesktop";
constexpr int kAnswerMs = 3000;

} // namespace

SingleInstance::SingleInstance(const QString& aKey, QObject* aParent)
    : QObject(aParent), m_key(aKey)
{}

SingleInstance::~SingleInstance()
{
    // Only a name this object won is given back.
    if (m_onBus)
        QDBusConnection::sessionBus().unregisterService(m_key);
}

bool SingleInstance::claim(bool aHidden)
{
    bool first = false;
    // The return value says whether the bus settled the matter, and first holds the outcome.
    if (claimOnBus(aHidden, first))
        return first;
    return claimSocket(aHidden);
}

bool SingleInstance::askFirst(bool aHidden)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(m_key)) {
        callFirstOnBus(aHidden);
        return true;
    }
    return askFirstOnSocket(aHidden);
}

void SingleInstance::Show()
{
    emit showRequested();
}

// False when there is no bus to ask; aFirst then says nothing.
bool SingleInstance::claimOnBus(bool aHidden, bool& aFirst)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Before the name is taken: a later start may call as soon as it sees the name, and must find
    // the object there.
    bus.registerObject(QLatin1String(kPath), this, QDBusConnection::ExportScriptableSlots);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(m_key, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_onBus = true;
        aFirst = true;
        return true;
    }
    bus.unregisterObject(QLatin1String(kPath));
    // A failed request says nothing about another copy, so claim() goes on to the socket.
    if (!reply.isValid())
        return false;
    callFirstOnBus(aHidden);
    aFirst = false;
    return true;
}

void SingleInstance::callFirstOnBus(bool aHidden)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_key, QLatin1String(kPath), QLatin1String(kInterface),
                                       aHidden ? QStringLiteral("Ping") : QStringLiteral("Show"));
    // The reply is not looked at; the wait is limited to 3 seconds, so a first copy that hangs
    // does not hold this one.
    QDBusConnection::sessionBus().call(call, QDBus::Block, kAnswerMs);
}

bool SingleInstance::askFirstOnSocket(bool aHidden)
{
    QLocalSocket other;
    other.connectToServer(socketPath());
    if (!other.waitForConnected(kAnswerMs))
        return false;
    other.write(aHidden ? "ping\n" : "show\n");
    // Without the wait the bytes could still sit in the buffer when this start ends.
    other.waitForBytesWritten(kAnswerMs);
    other.disconnectFromServer();
    return true;
}

QString SingleInstance::socketPath() const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Both starts must arrive at the same path, or they would not find each other.
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QLatin1Char('/') + m_key;
}

bool SingleInstance::claimSocket(bool aHidden)
{
    const QString path = socketPath();
    if (askFirstOnSocket(aHidden))
        return false;
    // Nobody answers: whatever is left there belongs to a copy that is gone.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    // Takes effect only when set before listening.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A hidden start sends "ping", which matches nothing here and leaves the window
                // alone.
                if (socket->readAll().contains("show"))
                    emit showRequested();
            });
        }
    });
    // Should even this fail, the program runs all the same, as it did before.
    m_server->listen(path);
    return true;
}
