/*
 * Talks to the notification service over the session bus and keeps, for each key, the id the
 * service gave. A key has at most one Notify call in flight: notify() sends or queues, close()
 * closes or leaves a mark, and notified() acts on both when the answer comes. Answers to
 * notifications and probes also update the availability.
 */
#include "alerts/desktopnotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kInterface[] = "org.freedesktop.Notifications";

QDBusMessage call(const char* aMethod)
{
    return QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                          QLatin1String(kInterface), QLatin1String(aMethod));
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject* aParent)
    : QObject(aParent), m_available(QDBusConnection::sessionBus().isConnected())
{}

void DesktopNotifier::probe()
{
    const QDBusPendingCall pending =
        QDBusConnection::sessionBus().asyncCall(call("GetServerInformation"));
    if (pending.isFinished()) {
        setAvailable(!pending.isError());
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* aWatcher) {
                aWatcher->deleteLater();
                setAvailable(!aWatcher->isError());
            });
}

void DesktopNotifier::notify(int aKey, const QString& aSummary, const QString& aBody)
{
    m_closeLater.remove(aKey);
    // Sent now it would not know the id to replace, and show beside its predecessor.
    if (m_sent.value(aKey) > 0) {
        m_later.insert(aKey, qMakePair(aSummary, aBody));
        return;
    }
    QDBusMessage message = call("Notify");
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("thermowisp-desktop")}};
    // D-Bus arguments are strictly typed, hence 0u for the id. An id of 0 asks for a new
    // notification, a known one is replaced; -1 leaves the display time to the service.
    message << QStringLiteral("Thermowisp Desktop") << m_ids.value(aKey, 0u)
            << QStringLiteral("thermowisp-desktop") << aSummary << aBody << QStringList() << hints
            << -1;
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message);
    // Counted before the check below, since notified() takes one off again.
    ++m_sent[aKey];
    // Without a bus the call has failed already, and a watcher would never say so.
    if (pending.isFinished()) {
        notified(aKey, pending);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, aKey](QDBusPendingCallWatcher* aWatcher) {
                aWatcher->deleteLater();
                notified(aKey, *aWatcher);
            });
}

void DesktopNotifier::close(int aKey)
{
    m_later.remove(aKey);
    // The answer on its way may bring an id that is not known yet, so a mark is left to close it
    // on arrival. An id already known is closed at once.
    if (m_sent.value(aKey) > 0)
        m_closeLater.insert(aKey);
    if (m_ids.contains(aKey))
        closeId(m_ids.take(aKey));
}

// With key 5 sent and then closed, an answer of 42 is stored, taken out again and closed. Had a
// newer text come in the meantime, notify() would have dropped the close mark, and the queued text
// would go out here with 42 as the id to replace.
void DesktopNotifier::notified(int aKey, const QDBusPendingCall& aCall)
{
    if (--m_sent[aKey] <= 0)
        m_sent.remove(aKey);
    const QDBusPendingReply<uint> reply = aCall;
    setAvailable(!reply.isError());
    if (!reply.isError()) {
        m_ids.insert(aKey, reply.value());
        if (m_closeLater.contains(aKey) && !m_sent.contains(aKey)) {
            m_closeLater.remove(aKey);
            closeId(m_ids.take(aKey));
        }
    }
    if (!m_sent.contains(aKey) && m_later.contains(aKey)) {
        const QPair<QString, QString> later = m_later.take(aKey);
        notify(aKey, later.first, later.second);
    }
}

// The id has already left m_ids, and the answer is not looked at: a failed close does not touch
// the availability.
void DesktopNotifier::closeId(uint aId)
{
    QDBusMessage message = call("CloseNotification");
    message << aId;
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message);
    if (pending.isFinished())
        return;
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            &QDBusPendingCallWatcher::deleteLater);
}

void DesktopNotifier::setAvailable(bool aAvailable)
{
    if (m_available == aAvailable)
        return;
    m_available = aAvailable;
    emit availableChanged();
}
