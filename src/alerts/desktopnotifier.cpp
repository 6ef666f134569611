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

DesktopNotifier::DesktopNotifier(QObject* aParent) : QObject(aParent) {}

void DesktopNotifier::notify(int aKey, const QString& aSummary, const QString& aBody)
{
    m_closeLater.remove(aKey);
    QDBusMessage message = call("Notify");
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("thermowisp-desktop")}};
    message << QStringLiteral("Thermowisp Desktop") << m_ids.value(aKey, 0u)
            << QStringLiteral("thermowisp-desktop") << aSummary << aBody << QStringList() << hints
            << -1;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    ++m_sent[aKey];
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, aKey](QDBusPendingCallWatcher* aWatcher) { notified(aKey, aWatcher); });
}

void DesktopNotifier::close(int aKey)
{
    if (m_sent.value(aKey) > 0)
        m_closeLater.insert(aKey);
    if (m_ids.contains(aKey))
        closeId(m_ids.take(aKey));
}

void DesktopNotifier::notified(int aKey, QDBusPendingCallWatcher* aWatcher)
{
    aWatcher->deleteLater();
    if (--m_sent[aKey] <= 0)
        m_sent.remove(aKey);
    const QDBusPendingReply<uint> reply = *aWatcher;
    setAvailable(!reply.isError());
    if (reply.isError())
        return;
    m_ids.insert(aKey, reply.value());
    if (m_closeLater.contains(aKey) && !m_sent.contains(aKey)) {
        m_closeLater.remove(aKey);
        closeId(m_ids.take(aKey));
    }
}

void DesktopNotifier::closeId(uint aId)
{
    QDBusMessage message = call("CloseNotification");
    message << aId;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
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
