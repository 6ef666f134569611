/*
 * Gives the QML tests their C++ helpers as types of the module Thermowisp.Test, and runs those
 * tests. runQuickTests() creates the application, installs the recorder of QML warnings and passes
 * Qt Quick Test a setup object, whose slot registers the types. The helpers wrap a simulated
 * sensor, a fake notification service, a locked database and a temporary application folder. The
 * port list, the application folder and the recorded warnings belong to the whole process, so two
 * objects of the same kind share them.
 */
#include "testsupport.h"

#include "app/qmltypes.h"
#include "common/appdirectory.h"
#include "sensor/cportinfo.h"
#include "sensor/portenumeration.h"
#include "statistic/cstatistic.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml>
#include <QtQuickTest>
#include <QtTest/qtestkeyboard.h>
#include <sqlite3.h>

SimSensor::~SimSensor() = default;

bool SimSensor::start(const QString& aModel, const QString& aLinkPath)
{
    SimulatedSensor::Model model;
    if (!SimulatedSensor::parseModel(aModel.toStdString(), model))
        return false;
    // Replaces the simulator of an earlier start, so a fault or course set on that one is gone.
    // m_portPath changes only once the new one has started.
    m_sensor = std::make_unique<SimulatedSensor>(model);
    m_sensor->setReading({21.5, 45.25, 101325.0});
    if (!m_sensor->start(aLinkPath.toStdString()))
        return false;
    m_portPath = QString::fromStdString(m_sensor->portPath());
    return true;
}

bool SimSensor::replug(const QString& aLinkPath)
{
    if (!m_sensor)
        return false;
    // Keeps the same simulator object, unlike start(). The port path is read again afterwards, as
    // the new port may have another name; if starting fails, the old path stays.
    m_sensor->unplug();
    if (!m_sensor->start(aLinkPath.toStdString()))
        return false;
    m_portPath = QString::fromStdString(m_sensor->portPath());
    return true;
}

FakePorts::~FakePorts()
{
    PortEnumeration::setOverride(nullptr);
}

void FakePorts::setPorts(const QVariantList& aPorts)
{
    QVector<PortDetails> ports;
    for (const QVariant& entry : aPorts) {
        const QVariantMap map = entry.toMap();
        PortDetails port;
        port.name = map.value(QStringLiteral("name")).toString();
        port.description = map.value(QStringLiteral("description")).toString();
        port.serialNumber = map.value(QStringLiteral("serialNumber")).toString();
        // vendorId alone decides whether the port has ids. A map with vendorId 4660 and no
        // productId gives hasIds true and productId 0.
        port.hasIds = map.contains(QStringLiteral("vendorId"));
        port.vendorId = quint16(map.value(QStringLiteral("vendorId")).toUInt());
        port.productId = quint16(map.value(QStringLiteral("productId")).toUInt());
        port.location = map.value(QStringLiteral("location")).toString();
        ports.append(port);
    }
    // The list is captured by value, so a change needs another setPorts(). The counter is reached
    // through m_reads, so counting goes on when the list is replaced.
    PortEnumeration::setOverride([ports, reads = m_reads] {
        ++*reads;
        return ports;
    });
}

void SimSensor::setReading(double aTemperature, double aHumidity, double aPressure)
{
    if (m_sensor)
        m_sensor->setReading({aTemperature, aHumidity, aPressure});
}

bool SimSensor::setFault(const QString& aFault, const QString& aCommand)
{
    SimulatedSensor::Fault fault;
    // An unknown name returns false and leaves the present fault as it was.
    if (!m_sensor || !SimulatedSensor::parseFault(aFault.toStdString(), fault))
        return false;
    m_sensor->setFault(fault, aCommand.toStdString());
    return true;
}

bool SimSensor::setCourse(const QString& aCourseText)
{
    std::vector<SimulatedSensor::CoursePoint> course;
    std::string error;
    if (!m_sensor)
        return false;
    // The course is parsed into a local first, so a faulty text leaves the running course alone
    // and its reason goes to the test's output.
    if (!SimulatedSensor::parseCourse(aCourseText.toStdString(), course, error)) {
        qWarning("SimSensor.setCourse: %s", error.c_str());
        return false;
    }
    m_sensor->setCourse(std::move(course));
    return true;
}

void SimSensor::unplug()
{
    if (m_sensor)
        m_sensor->unplug();
}

QStringList SimSensor::commands() const
{
    QStringList list;
    if (m_sensor) {
        for (const std::string& c : m_sensor->commands())
            list << QString::fromStdString(c);
    }
    return list;
}

namespace {

// Only the runners that build fake_notifyd along know where it is.
#ifdef FAKE_NOTIFYD
const char* const kFakeNotifyd = FAKE_NOTIFYD;
#else
const char* const kFakeNotifyd = nullptr;
#endif

} // namespace

NotificationService::~NotificationService()
{
    stop();
}

bool NotificationService::start()
{
    // A service already running keeps its record, so calls() still includes the earlier ones.
    if (m_process.state() != QProcess::NotRunning)
        return true;
    if (!kFakeNotifyd) {
        qWarning("NotificationService: this test runner is built without fake_notifyd");
        return false;
    }
    // Without this, calls() would return the notifications of the previous run as well.
    QFile::remove(recordPath());
    // Errors go straight to the test's own error output, while standard output stays readable here
    // for the "ready" line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QString::fromLocal8Bit(kFakeNotifyd), {recordPath()});
    if (waitForReady())
        return true;
    stop();
    return false;
}

bool NotificationService::waitForReady()
{
    // One deadline covers all the waits: if the first output takes 1200 ms and is not a whole
    // line, the next wait gets at most 3800 ms.
    const QDeadlineTimer deadline(5000);
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return m_process.readLine().trimmed() == "ready";
}

void NotificationService::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

// Reads the record from its beginning each time, so the result holds all calls since the service
// started. It can still be read after stop(), which leaves the file in place. A line that is not a
// JSON object gives an empty map.
QVariantList NotificationService::calls() const
{
    QVariantList calls;
    QFile record(recordPath());
    if (!record.open(QIODevice::ReadOnly))
        return calls;
    while (!record.atEnd()) {
        const QByteArray line = record.readLine();
        // A line still being written has no line feed yet; it is there on the next look.
        if (line.endsWith('\n'))
            calls << QJsonDocument::fromJson(line).object().toVariantMap();
    }
    return calls;
}

QString NotificationService::recordPath() const
{
    return m_dir.filePath(QStringLiteral("notifications.jsonl"));
}

TestFolder::TestFolder(QObject* aParent) : QObject(aParent)
{
    AppDirectory::setOverride(m_dir.path());
}

TestFolder::~TestFolder()
{
    AppDirectory::setOverride(QString());
}

bool TestFolder::exists(const QString& aName) const
{
    // QDir::filePath returns an absolute aName unchanged, so a path outside the folder is looked
    // up as it stands. The same holds for reading and writing below.
    return QFileInfo::exists(QDir(path()).filePath(aName));
}

QString TestFolder::readFile(const QString& aName) const
{
    QFile file(QDir(path()).filePath(aName));
    // An unreadable file gives the same empty text as an empty one; exists() tells them apart.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool TestFolder::writeFile(const QString& aName, const QString& aContent) const
{
    QFile file(QDir(path()).filePath(aName));
    // Replaces the content of an existing file. A missing subfolder is not created, so makeDir()
    // has to come first.
    return file.open(QIODevice::WriteOnly) && file.write(aContent.toUtf8()) >= 0;
}

bool TestFolder::makeDir(const QString& aName) const
{
    return QDir(path()).mkpath(aName);
}

// Each entry of aMinutes is a list of timestamp, temperature, humidity and pressure, in ascending
// order of time. True means that the store opened; the outcome of the feeding is not reported.
bool TestFolder::storeMinutes(const QString& aStoreFolder, const QVariantList& aMinutes) const
{
    CStatistic store;
    if (!aStoreFolder.isEmpty())
        store.setStoreFolder(aStoreFolder);
    if (!store.init())
        return false;
    qint64 last = 0;
    for (const QVariant& minute : aMinutes) {
        const QVariantList values = minute.toList();
        last = values.value(0).toLongLong();
        // One sample stands for the whole minute. For an entry of 120 it is fed at 90, and if that
        // is the last entry, the closing sample goes in at 150.
        store.feedData(last - 30, values.value(1).toDouble(), values.value(2).toDouble(),
                       values.value(3).toDouble());
    }
    // The next minute's first sample closes the last one.
    if (last > 0)
        store.feedData(last + 30, qQNaN(), qQNaN(), qQNaN());
    return true;
}

QStringList TestFolder::tableRows(const QString& aTable, const QString& aDatabase) const
{
    QStringList rows;
    sqlite3* db = nullptr;
    const QByteArray file = QDir(path()).filePath(aDatabase).toUtf8();
    // Read-only, so looking neither creates a missing database nor changes one. A missing file or
    // table gives no rows, just as an empty table does.
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        // A table name cannot be bound as a parameter, so it becomes part of the statement's text.
        const QByteArray sql =
            "SELECT timestamp, avg, min, max FROM " + aTable.toUtf8() + " ORDER BY timestamp";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                QStringList fields;
                for (int i = 0; i < 4; ++i) {
                    // SQLite returns a null pointer for a NULL column. A row reads like
                    // "120|21.5|21.5|NULL".
                    const auto* text = sqlite3_column_text(stmt, i);
                    fields << (text ? QString::fromUtf8(reinterpret_cast<const char*>(text))
                                    : QStringLiteral("NULL"));
                }
                rows << fields.join(QLatin1Char('|'));
            }
        }
        // Statements have to be finalized before the close, which otherwise fails as busy. Both
        // calls accept null, and the handle needs closing even when opening failed.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

namespace {

QtMessageHandler gPreviousHandler = nullptr;
// Qt calls the message handler on the thread that logs, which need not be the one that runs the
// tests.
QMutex gWarningsMutex;
QStringList gWarnings;

void recordQmlWarning(QtMsgType aType, const QMessageLogContext& aContext, const QString& aText)
{
    // Keeps just warnings and critical messages that name a file under qrc:/qml/. All messages,
    // kept or not, go on to the previous handler, after the lock is released.
    if ((aType == QtWarningMsg || aType == QtCriticalMsg) &&
        aText.contains(QLatin1String("qrc:/qml/"))) {
        const QMutexLocker lock(&gWarningsMutex);
        gWarnings << aText;
    }
    if (gPreviousHandler)
        gPreviousHandler(aType, aContext, aText);
}

} // namespace

QStringList QmlWarnings::take()
{
    const QMutexLocker lock(&gWarningsMutex);
    QStringList taken;
    // The swap empties the record, so a warning is handed out once and does not count against the
    // next test.
    taken.swap(gWarnings);
    return taken;
}

void QmlWarnings::install()
{
    // Call this once: a second call would store recordQmlWarning as its own previous handler, and
    // it would then call itself without end.
    gPreviousHandler = qInstallMessageHandler(recordQmlWarning);
}

QObject* TestPorts::make(const QString& aName, const QString& aDesc)
{
    auto* port = new CPortInfo(aName, aDesc, QCoreApplication::instance());
    // An object returned to QML can otherwise come under the JavaScript garbage collector. This
    // one lives until the application, its parent, is destroyed.
    QQmlEngine::setObjectOwnership(port, QQmlEngine::CppOwnership);
    return port;
}

void WindowKeys::click(QObject* aWindow, int aKey)
{
    if (auto* window = qobject_cast<QWindow*>(aWindow))
        QTest::keyClick(window, Qt::Key(aKey));
}

void WindowKeys::type(QObject* aWindow, const QString& aText)
{
    auto* window = qobject_cast<QWindow*>(aWindow);
    if (window == nullptr)
        return;
    // aText should keep to Latin-1, since each character becomes one char and one key click.
    const QByteArray keys = aText.toLatin1();
    for (const char key : keys)
        QTest::keyClick(window, key);
}

bool SessionBus::connected() const
{
    return QDBusConnection::sessionBus().isConnected();
}

bool StoreRetries::scheduled(QObject* aStore) const
{
    auto* store = qobject_cast<CStatistic*>(aStore);
    return store && store->retryScheduled();
}

int StoreRetries::interval(QObject* aStore) const
{
    auto* store = qobject_cast<CStatistic*>(aStore);
    // -1 means that aStore is not a CStatistic.
    return store ? store->retryInterval() : -1;
}

void StoreRetries::setInterval(QObject* aStore, int aMilliseconds)
{
    if (auto* store = qobject_cast<CStatistic*>(aStore))
        store->setRetryInterval(aMilliseconds);
}

DatabaseHold::~DatabaseHold() = default;

bool DatabaseHold::take(const QString& aPath)
{
    // Assigning destroys an earlier DatabaseLock, which releases its lock before the new one is
    // taken.
    m_lock = std::make_unique<DatabaseLock>();
    return m_lock->take(aPath);
}

void DatabaseHold::release()
{
    m_lock.reset();
}

bool Frames::wait(QObject* aTarget, int aTimeout)
{
    // aTarget may be a window or an item. An item that is in no window gives null, and the wait
    // fails at once.
    auto* window = qobject_cast<QQuickWindow*>(aTarget);
    if (auto* item = qobject_cast<QQuickItem*>(aTarget))
        window = item->window();
    if (window == nullptr)
        return false;
    QEventLoop loop;
    bool swapped = false;
    // frameSwapped can come from the render thread. Queued to loop, the lambda runs in this
    // thread, so swapped needs no lock, and the connection ends with loop.
    connect(
        window, &QQuickWindow::frameSwapped, &loop,
        [&] {
            swapped = true;
            loop.quit();
        },
        Qt::QueuedConnection);
    // If no frame comes in time, as with a hidden window, the loop ends with swapped still false.
    QTimer::singleShot(aTimeout, &loop, &QEventLoop::quit);
    // An idle scene draws nothing by itself, so a frame is asked for.
    window->update();
    loop.exec();
    // What the frame handed on through the queue (the first frame's work goes through it twice)
    // is done before the test looks.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
    return swapped;
}

void registerTestTypes()
{
    qmlRegisterType<Frames>("Thermowisp.Test", 1, 0, "Frames");
    qmlRegisterType<StoreRetries>("Thermowisp.Test", 1, 0, "StoreRetries");
    qmlRegisterType<DatabaseHold>("Thermowisp.Test", 1, 0, "DatabaseHold");
    qmlRegisterType<SimSensor>("Thermowisp.Test", 1, 0, "SimSensor");
    qmlRegisterType<TestFolder>("Thermowisp.Test", 1, 0, "TestFolder");
    qmlRegisterType<QmlWarnings>("Thermowisp.Test", 1, 0, "QmlWarnings");
    qmlRegisterType<TestPorts>("Thermowisp.Test", 1, 0, "TestPorts");
    qmlRegisterType<FakePorts>("Thermowisp.Test", 1, 0, "FakePorts");
    qmlRegisterType<WindowKeys>("Thermowisp.Test", 1, 0, "WindowKeys");
    qmlRegisterType<NotificationService>("Thermowisp.Test", 1, 0, "NotificationService");
    qmlRegisterType<SessionBus>("Thermowisp.Test", 1, 0, "SessionBus");
}

namespace {

// Registers the types once the test application exists, as Qt Quick Test expects.
class QuickTestSetup : public QObject
{
    Q_OBJECT

public:
    explicit QuickTestSetup(std::function<void()> aRegisterMore)
        : m_registerMore(std::move(aRegisterMore))
    {}

public slots:
    // Qt Quick Test finds this slot by its name, so renaming it would leave the types unregistered
    // without a compile error.
    void applicationAvailable()
    {
        registerQmlTypes();
        registerTestTypes();
        if (m_registerMore)
            m_registerMore();
    }

private:
    std::function<void()> m_registerMore;
};

} // namespace

int runQuickTests(int aArgc, char** aArgv, const char* aName, const char* aSourceDir,
                  std::function<void()> aRegisterMore)
{
    // Qt requires this attribute to be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(aArgc, aArgv);
    // Installed before the tests load their QML, so that warnings from loading are recorded too.
    QmlWarnings::install();
    QuickTestSetup setup(std::move(aRegisterMore));
    return quick_test_main_with_setup(aArgc, aArgv, aName, aSourceDir, &setup);
}

#include "testsupport.moc"
