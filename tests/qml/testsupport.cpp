#include "testsupport.h"

#include "app/appdirectory.h"
#include "app/qmltypes.h"
#include "sensor/cportinfo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QtQml>
#include <QtQuickTest>
#include <QtTest/qtestkeyboard.h>
#include <sqlite3.h>

SimSensor::~SimSensor() = default;

bool SimSensor::start(const QString& aModel)
{
    SimulatedSensor::Model model;
    if (!SimulatedSensor::parseModel(aModel.toStdString(), model))
        return false;
    m_sensor = std::make_unique<SimulatedSensor>(model);
    m_sensor->setReading({21.5, 45.25, 101325.0});
    if (!m_sensor->start())
        return false;
    m_portPath = QString::fromStdString(m_sensor->portPath());
    return true;
}

void SimSensor::setReading(double aTemperature, double aHumidity, double aPressure)
{
    if (m_sensor)
        m_sensor->setReading({aTemperature, aHumidity, aPressure});
}

bool SimSensor::setFault(const QString& aFault, const QString& aCommand)
{
    SimulatedSensor::Fault fault;
    if (!m_sensor || !SimulatedSensor::parseFault(aFault.toStdString(), fault))
        return false;
    m_sensor->setFault(fault, aCommand.toStdString());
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
    return QFileInfo::exists(QDir(path()).filePath(aName));
}

QString TestFolder::readFile(const QString& aName) const
{
    QFile file(QDir(path()).filePath(aName));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool TestFolder::writeFile(const QString& aName, const QString& aContent) const
{
    QFile file(QDir(path()).filePath(aName));
    return file.open(QIODevice::WriteOnly) && file.write(aContent.toUtf8()) >= 0;
}

bool TestFolder::makeDir(const QString& aName) const
{
    return QDir(path()).mkpath(aName);
}

QStringList TestFolder::tableRows(const QString& aTable) const
{
    QStringList rows;
    sqlite3* db = nullptr;
    const QByteArray file = QDir(path()).filePath(QStringLiteral("statistic.sqlite3")).toUtf8();
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray sql =
            "SELECT timestamp, avg, min, max FROM " + aTable.toUtf8() + " ORDER BY timestamp";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                QStringList fields;
                for (int i = 0; i < 4; ++i) {
                    const auto* text = sqlite3_column_text(stmt, i);
                    fields << (text ? QString::fromUtf8(reinterpret_cast<const char*>(text))
                                    : QStringLiteral("NULL"));
                }
                rows << fields.join(QLatin1Char('|'));
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

namespace {

QtMessageHandler gPreviousHandler = nullptr;
QMutex gWarningsMutex;
QStringList gWarnings;

void recordQmlWarning(QtMsgType aType, const QMessageLogContext& aContext, const QString& aText)
{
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
    taken.swap(gWarnings);
    return taken;
}

void QmlWarnings::install()
{
    gPreviousHandler = qInstallMessageHandler(recordQmlWarning);
}

QObject* TestPorts::make(const QString& aName, const QString& aDesc)
{
    auto* port = new CPortInfo(aName, aDesc, QCoreApplication::instance());
    QQmlEngine::setObjectOwnership(port, QQmlEngine::CppOwnership);
    return port;
}

void WindowKeys::click(QObject* aWindow, int aKey)
{
    if (auto* window = qobject_cast<QWindow*>(aWindow))
        QTest::keyClick(window, Qt::Key(aKey));
}

void registerTestTypes()
{
    qmlRegisterType<SimSensor>("Thermowisp.Test", 1, 0, "SimSensor");
    qmlRegisterType<TestFolder>("Thermowisp.Test", 1, 0, "TestFolder");
    qmlRegisterType<QmlWarnings>("Thermowisp.Test", 1, 0, "QmlWarnings");
    qmlRegisterType<TestPorts>("Thermowisp.Test", 1, 0, "TestPorts");
    qmlRegisterType<WindowKeys>("Thermowisp.Test", 1, 0, "WindowKeys");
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
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(aArgc, aArgv);
    QmlWarnings::install();
    QuickTestSetup setup(std::move(aRegisterMore));
    return quick_test_main_with_setup(aArgc, aArgv, aName, aSourceDir, &setup);
}

#include "testsupport.moc"
