#pragma once

#include <QHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

class QDBusPendingCall;

// Desktop notifications through the session bus's notification service. Every call is
// asynchronous, so the window never waits for the service. Notifications are addressed by a key
// of the caller's (one per alert rule): a new one for the same key replaces the old one on the
// screen, also when it comes before the service has answered with the old one's id (it waits
// for that answer; only the newest waits). Whether the service is there is learnt from the answers,
// to a notification or to a probe (the bus may start the service on demand); without a session bus
// at all no service can answer, which is known at once.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifier(QObject* aParent = nullptr);

    bool isAvailable() const { return m_available; }

    // Asks the service for its name (GetServerInformation), so that whether it answers is known
    // before the first alert.
    void probe();
    void notify(int aKey, const QString& aSummary, const QString& aBody);
    void close(int aKey);

signals:
    void availableChanged();

private:
    void notified(int aKey, const QDBusPendingCall& aCall);
    void closeId(uint aId);
    void setAvailable(bool aAvailable);

    bool m_available;
    QHash<int, uint> m_ids; // key -> the service's id of its notification on screen
    QHash<int, int> m_sent; // key -> calls still without an answer
    QSet<int> m_closeLater; // closed while its notification was still on its way
    QHash<int, QPair<QString, QString>> m_later; // key -> the summary and body to send next
};
