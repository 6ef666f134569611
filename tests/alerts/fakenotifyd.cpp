// A stand-in for the desktop's notification service on a private test bus: it answers the
// notification calls the way a desktop's service does and appends every call to a record file,
// one JSON object a line, so that the tests can see what the application asked for.
//
// Usage: fake_notifyd RECORD_FILE. Prints "ready" once it owns the service name; ends on SIGTERM
// or SIGINT, giving the name back first.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const char* const kServiceName = "org.freedesktop.Notifications";
const char* const kObjectPath = "/org/freedesktop/Notifications";
// The reason NotificationClosed gives for a notification closed by CloseNotification.
constexpr uint kClosedByCall = 3;

// Hints as JSON. Numbers of every width become numbers (the urgency comes as a byte, which JSON
// conversion would otherwise turn into a character); structures such as image data become null,
// since a test only asks whether they were there.
QJsonValue hintValue(const QVariant& aValue)
{
    if (aValue.userType() == qMetaTypeId<QDBusArgument>())
        return QJsonValue();
    switch (aValue.userType()) {
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return aValue.toDouble();
    default:
        return QJsonValue::fromVariant(aValue);
    }
}

QJsonObject hintsObject(const QVariantMap& aHints)
{
    QJsonObject hints;
    for (auto it = aHints.cbegin(); it != aHints.cend(); ++it)
        hints.insert(it.key(), hintValue(it.value()));
    return hints;
}

} // namespace

// The service object; its slots and signal are the D-Bus interface, so they keep its names.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit FakeNotifications(const QString& aRecordPath) : m_record(aRecordPath) {}

    bool openRecord() { return m_record.open(QIODevice::WriteOnly | QIODevice::Append); }
    QString recordError() const { return m_record.errorString(); }

public slots:
    QStringList GetCapabilities()
    {
        record({{"method", "GetCapabilities"}});
        return {QStringLiteral("body")};
    }

    uint Notify(const QString& aAppName, uint aReplacesId, const QString& aAppIcon,
                const QString& aSummary, const QString& aBody, const QStringList& aActions,
                const QVariantMap& aHints, int aExpireTimeout)
    {
        const uint id = aReplacesId != 0 ? aReplacesId : ++m_lastId;
        record({{"method", "Notify"},
                {"app_name", aAppName},
                {"replaces_id", qint64(aReplacesId)},
                {"id", qint64(id)},
                {"app_icon", aAppIcon},
                {"summary", aSummary},
                {"body", aBody},
                {"actions", QJsonArray::fromStringList(aActions)},
                {"hints", hintsObject(aHints)},
                {"expire_timeout", aExpireTimeout}});
        return id;
    }

    void CloseNotification(uint aId)
    {
        record({{"method", "CloseNotification"}, {"id", qint64(aId)}});
        emit NotificationClosed(aId, kClosedByCall);
    }

    QString GetServerInformation(QString& aVendor, QString& aVersion, QString& aProtocolVersion)
    {
        record({{"method", "GetServerInformation"}});
        aVendor = QStringLiteral("Thermowisp tests");
        aVersion = QStringLiteral("1.0");
        aProtocolVersion = QStringLiteral("1.2");
        return QStringLiteral("fake_notifyd");
    }

signals:
    void NotificationClosed(uint aId, uint aReason);

private:
    // One line per call, flushed at once: the test reads the file while this process runs.
    void record(const QJsonObject& aCall)
    {
        m_record.write(QJsonDocument(aCall).toJson(QJsonDocument::Compact) + '\n');
        m_record.flush();
    }

    QFile m_record;
    uint m_lastId = 0;
};

namespace {

int gSignalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
    static_cast<void>(written);
}

// SIGTERM and SIGINT end the event loop; through a pipe, since a signal handler must not call Qt.
bool quitOnSignals(QCoreApplication& aApp)
{
    if (::pipe(gSignalPipe) != 0)
        return false;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &aApp);
    QObject::connect(notifier, SIGNAL(activated(int)), &aApp, SLOT(quit()));
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    return true;
}

int fail(const QString& aReason)
{
    std::fprintf(stderr, "fake_notifyd: %s\n", qPrintable(aReason));
    return 1;
}

// Owning the name only after the object is there, so that "ready" means calls are answered.
bool publish(QDBusConnection& aBus, FakeNotifications& aService)
{
    if (!aBus.registerObject(QString::fromLatin1(kObjectPath), &aService,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
        return false;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        aBus.interface()->registerService(QString::fromLatin1(kServiceName),
                                          QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s RECORD_FILE\n", argv[0]);
        return 2;
    }
    FakeNotifications service(QString::fromLocal8Bit(argv[1]));
    if (!service.openRecord())
        return fail(QStringLiteral("cannot open the record file: ") + service.recordError());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail(QStringLiteral("no session bus: ") + bus.lastError().message());
    if (!quitOnSignals(app))
        return fail(QStringLiteral("cannot watch for signals"));
    if (!publish(bus, service))
        return fail(QStringLiteral("cannot own %1 on the session bus").arg(kServiceName));
    std::printf("ready\n");
    std::fflush(stdout);

    const int result = app.exec();
    // Given back before exiting, so that the name is free once the process is gone.
    bus.interface()->unregisterService(QString::fromLatin1(kServiceName));
    return result;
}

#include "fakenotifyd.moc"
