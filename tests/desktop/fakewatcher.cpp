// A stand-in for the desktop panel's status icon watcher on a private test bus: it owns
// org.kde.StatusNotifierWatcher, says that a host (a panel) is there, takes the items that
// register and drops them when their owner leaves the bus. Every registration and departure is
// appended to a record file, one line each, so that a test can find the item and call it:
//
//     registered <bus name> <object path>
//     unregistered <bus name>
//
// The registered items can also be read from the RegisteredStatusNotifierItems property.
//
// Usage: fake_watcher RECORD_FILE. Prints "ready" once it owns the service name; ends on SIGTERM
// or SIGINT, giving the name back first.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const char* const kServiceName = "org.kde.StatusNotifierWatcher";
const char* const kObjectPath = "/StatusNotifierWatcher";
const char* const kDefaultItemPath = "/StatusNotifierItem";

} // namespace

// The watcher object; its slots, properties and signals are the D-Bus interface, so they keep
// its names.
class FakeWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    FakeWatcher(const QString& aRecordPath, const QDBusConnection& aBus)
        : m_record(aRecordPath), m_owners(QString(), aBus, QDBusServiceWatcher::WatchForUnregistration)
    {
        connect(&m_owners, &QDBusServiceWatcher::serviceUnregistered, this,
                &FakeWatcher::ownerGone);
    }

    bool openRecord() { return m_record.open(QIODevice::WriteOnly | QIODevice::Append); }
    QString recordError() const { return m_record.errorString(); }

    // "<bus name><path>", as panels list them.
    QStringList registeredItems() const { return m_items; }
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    // The argument is the item's bus name, or only its object path on the caller's connection.
    void RegisterStatusNotifierItem(const QString& aService, const QDBusMessage& aMessage)
    {
        QString busName = aService;
        QString path = QString::fromLatin1(kDefaultItemPath);
        if (aService.startsWith(QLatin1Char('/'))) {
            busName = aMessage.service();
            path = aService;
        }
        const QString item = busName + path;
        if (!m_items.contains(item)) {
            m_items.append(item);
            m_owners.addWatchedService(busName);
        }
        record(QStringLiteral("registered %1 %2").arg(busName, path));
        emit StatusNotifierItemRegistered(item);
    }

    void RegisterStatusNotifierHost(const QString& aService)
    {
        record(QStringLiteral("host %1").arg(aService));
        emit StatusNotifierHostRegistered();
    }

signals:
    void StatusNotifierItemRegistered(const QString& aItem);
    void StatusNotifierItemUnregistered(const QString& aItem);
    void StatusNotifierHostRegistered();

private:
    void ownerGone(const QString& aBusName)
    {
        m_owners.removeWatchedService(aBusName);
        for (int i = m_items.size() - 1; i >= 0; --i) {
            if (m_items.at(i).startsWith(aBusName + QLatin1Char('/'))) {
                emit StatusNotifierItemUnregistered(m_items.at(i));
                m_items.removeAt(i);
            }
        }
        record(QStringLiteral("unregistered %1").arg(aBusName));
    }

    // Flushed at once: the test reads the file while this process runs.
    void record(const QString& aLine)
    {
        m_record.write(aLine.toUtf8() + '\n');
        m_record.flush();
    }

    QFile m_record;
    QStringList m_items;
    QDBusServiceWatcher m_owners;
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
    std::fprintf(stderr, "fake_watcher: %s\n", qPrintable(aReason));
    return 1;
}

// Owning the name only after the object is there, so that "ready" means calls are answered.
bool publish(QDBusConnection& aBus, FakeWatcher& aWatcher)
{
    if (!aBus.registerObject(QString::fromLatin1(kObjectPath), &aWatcher,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                 QDBusConnection::ExportAllProperties))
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
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail(QStringLiteral("no session bus: ") + bus.lastError().message());
    FakeWatcher watcher(QString::fromLocal8Bit(argv[1]), bus);
    if (!watcher.openRecord())
        return fail(QStringLiteral("cannot open the record file: ") + watcher.recordError());
    if (!quitOnSignals(app))
        return fail(QStringLiteral("cannot watch for signals"));
    if (!publish(bus, watcher))
        return fail(QStringLiteral("cannot own %1 on the session bus").arg(kServiceName));
    std::printf("ready\n");
    std::fflush(stdout);

    const int result = app.exec();
    // Given back before exiting, so that the name is free once the process is gone.
    bus.interface()->unregisterService(QString::fromLatin1(kServiceName));
    return result;
}

#include "fakewatcher.moc"
