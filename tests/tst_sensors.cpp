// The other sensors recorded together: simulated sensors on real pseudo-terminals, each with its
// worker thread and its own store in a program folder of the test's own.
#include "common/appdirectory.h"
#include "recording/csensors.h"
#include "sensor/portenumeration.h"
#include "simulatedsensor.h"
#include "statistic/cstatistic.h"
#include "units/cunits.h"

#include "capture.h"
#include "recording/readingmailbox.h"
#include "spytexts.h"
#include "sqliterows.h"

#include <QtTest>

#include <memory>
#include <sqlite3.h>
#include <thread>

using Model = SimulatedSensor::Model;
using Fault = SimulatedSensor::Fault;

namespace {

// A minute's start, far from now, so that the tests' samples never meet the real clock.
constexpr qint64 M0 = 1700000040;

struct Sim
{
    Sim(Model aModel, const QString& aLink, SimulatedSensor::Reading aReading) : sim(aModel)
    {
        sim.setReading(aReading);
        started = sim.start(aLink.toStdString());
        link = aLink;
    }
    SimulatedSensor sim;
    QString link;
    bool started = false;
};

// A USB port of the fake system list, named by a simulator's link.
PortDetails usbPort(const QString& aName, const QString& aSerialNumber)
{
    PortDetails port;
    port.name = aName;
    port.serialNumber = aSerialNumber;
    port.hasIds = true;
    port.vendorId = 0x1234;
    port.productId = 1;
    return port;
}

// The threads this process runs.
int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Threads:\\s*(\\d+)"))
                                              .match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// A hand-written entry named after its key.
QVariantMap entry(const QString& aKey, const QString& aPort)
{
    return {{QStringLiteral("key"), aKey},
            {QStringLiteral("name"), aKey},
            {QStringLiteral("port"), aPort}};
}

QVariant setupOf(const QVariantList& aOthers)
{
    return QVariantMap{{QStringLiteral("others"), aOthers}};
}

// Another program's write lock on aKey's store, held while this lives.
class StoreLock
{
public:
    StoreLock(const QString& aFolder, const QString& aKey)
    {
        const QString path = aFolder + QStringLiteral("/sensors/") + aKey + "/statistic.sqlite3";
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_handle, SQLITE_OPEN_READWRITE,
                        nullptr);
        m_held = sqlite3_exec(m_handle, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~StoreLock() { sqlite3_close_v2(m_handle); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return m_held; }

private:
    sqlite3* m_handle = nullptr;
    bool m_held = false;
};

// The minutes of one table of aKey's store: "timestamp|avg".
QStringList minutes(const QString& aFolder, const QString& aKey, const char* aTable)
{
    const QString path = aFolder + QStringLiteral("/sensors/") + aKey + "/statistic.sqlite3";
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return {QStringLiteral("cannot open ") + path};
    }
    const QStringList rows = sqliteRows(handle, QByteArray("SELECT timestamp, avg FROM ") + aTable +
                                                    " ORDER BY timestamp");
    sqlite3_close(handle);
    return rows;
}

QString stateOf(const CSensors& aSensors, const QString& aKey)
{
    for (int row = 0; row < aSensors.rowCount(); ++row) {
        const QModelIndex index = aSensors.index(row);
        if (aSensors.data(index, CSensors::KeyRole).toString() == aKey)
            return aSensors.data(index, CSensors::StateRole).toString();
    }
    return QStringLiteral("(no sensor %1)").arg(aKey);
}

QVariant roleOf(const CSensors& aSensors, const QString& aKey, CSensors::Role aRole)
{
    for (int row = 0; row < aSensors.rowCount(); ++row) {
        const QModelIndex index = aSensors.index(row);
        if (aSensors.data(index, CSensors::KeyRole).toString() == aKey)
            return aSensors.data(index, aRole);
    }
    return {};
}

} // namespace

class TestSensors : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordIntoOwnStores_data();
    void recordIntoOwnStores();
    void silentAndUnpluggedDelayNoOther();
    void replugUnderAnotherNameComesBackAsItself();
    void swappedPortsKeepTheirSensors();
    void anotherDeviceOnThePortIsClosed();
    void unknownDeviceNeverRecorded();
    void refusedKeyNeverBecomesAPath();
    void withoutSensorsNothingHappens();
    void removeKeepsFolderAndAddTakesItBack();
    void switchingOneOffStopsOnlyIt();
    void mainNeverTakesAnotherSensorsPort();
    void exportIntoFolderPerSensor();
    void namesStayUnique();
    void exitGivesEveryStoreItsLastTry();
    void aStoreLockedAtACloseDelaysNoReading();
    void mailboxLosesNoReading();
    void measuresPressureByModel_data();
    void measuresPressureByModel();
    void offsetsCorrectOnlyTheirSensor_data();
    void offsetsCorrectOnlyTheirSensor();
    void offsetsKeptThroughLoadAndSave();
    void replacedSensorContinuesItsHistory();
    void failedSensorReplacedOnItsOwnPort();
    void replaceRefusesATakenPort_data();
    void replaceRefusesATakenPort();

private:
    QString link(const QString& aName) const { return m_dir->filePath(aName); }
    std::unique_ptr<CSensors> started(const QVariantList& aOthers);
    std::unique_ptr<QTemporaryDir> m_dir;
    QVector<PortDetails> m_ports;
};

void TestSensors::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    AppDirectory::setOverride(m_dir->path());
    m_ports.clear();
    PortEnumeration::setOverride([this] { return m_ports; });
}

void TestSensors::cleanup()
{
    PortEnumeration::setOverride({});
    AppDirectory::setOverride(QString());
    m_dir.reset();
}

// Sensors loaded from aOthers, started with "Reconnect" on, polled by the test only.
std::unique_ptr<CSensors> TestSensors::started(const QVariantList& aOthers)
{
    auto sensors = std::make_unique<CSensors>();
    sensors->setAutoPoll(false);
    sensors->setReconnect(true);
    sensors->load(setupOf(aOthers));
    sensors->startAll();
    return sensors;
}

void TestSensors::recordIntoOwnStores_data()
{
    QTest::addColumn<QVector<int>>("models");
    QTest::newRow("two: JSON and per-quantity")
        << QVector<int>{int(Model::PellionJson), int(Model::PellionLegacy)};
    QTest::newRow("three: two Pellions and a Sarvo")
        << QVector<int>{int(Model::PellionJson), int(Model::PellionLegacy), int(Model::SarvoJson)};
}

// Every store holds the minutes of its own simulator, and only its own.
void TestSensors::recordIntoOwnStores()
{
    QFETCH(QVector<int>, models);
    std::vector<std::unique_ptr<Sim>> sims;
    QVariantList others;
    for (int i = 0; i < models.size(); ++i) {
        const double base = 10.0 * (i + 1);
        sims.push_back(
            std::make_unique<Sim>(Model(models[i]), link(QStringLiteral("sim%1").arg(i)),
                                  SimulatedSensor::Reading{base, base + 1.5, 100000.0 + 100 * i}));
        QVERIFY(sims.back()->started);
        others.append(entry(QStringLiteral("s%1").arg(i), sims.back()->link));
    }
    auto sensors = started(others);
    for (int i = 0; i < models.size(); ++i)
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, QStringLiteral("s%1").arg(i)),
                                  QStringLiteral("recording"), 10000);
    QSignalSpy readings(sensors.get(), &CSensors::readingTaken);
    // Two whole minutes (a minute's last sample is the one at its end) and the first sample of
    // a third, which closes the second.
    for (qint64 s = M0 + 5; s <= M0 + 125; s += 5)
        sensors->pollAllNow(s);
    QCOMPARE(readings.count(), 25 * models.size());
    for (int i = 0; i < models.size(); ++i) {
        const QString key = QStringLiteral("s%1").arg(i);
        const double base = 10.0 * (i + 1);
        const QStringList expected{QStringLiteral("%1|%2").arg(M0 + 60).arg(base, 0, 'f', 1),
                                   QStringLiteral("%1|%2").arg(M0 + 120).arg(base, 0, 'f', 1)};
        QCOMPARE(minutes(m_dir->path(), key, "temperature_1min"), expected);
        const QStringList humidity{
            QStringLiteral("%1|%2").arg(M0 + 60).arg(base + 1.5, 0, 'f', 1),
            QStringLiteral("%1|%2").arg(M0 + 120).arg(base + 1.5, 0, 'f', 1)};
        QCOMPARE(minutes(m_dir->path(), key, "humidity_1min"), humidity);
        // A Pellion's minutes have no pressure, as the main store's have none from it.
        const bool sarvo = Model(models[i]) == Model::SarvoJson;
        const QString hPa = sarvo ? QString::number(1000.0 + i, 'f', 1) : QString();
        const QStringList pressure{QStringLiteral("%1|%2").arg(M0 + 60).arg(hPa),
                                   QStringLiteral("%1|%2").arg(M0 + 120).arg(hPa)};
        QCOMPARE(minutes(m_dir->path(), key, "pressure_1min"), pressure);
        // As its device said when it opened.
        QCOMPARE(sensors->measuresPressure(key), sarvo);
    }
    // The main store beside the executable is never made.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("statistic.sqlite3"))));
}

// A silent sensor and an unplugged one cost the others no poll: their readings come before the
// silent one's failure, for every tick.
void TestSensors::silentAndUnpluggedDelayNoOther()
{
    Sim good(Model::PellionJson, link("good"), {20.0, 40.0, 100000.0});
    Sim silent(Model::PellionJson, link("silent"), {21.0, 41.0, 100000.0});
    Sim gone(Model::SarvoJson, link("gone"), {22.0, 42.0, 100000.0});
    QVERIFY(good.started && silent.started && gone.started);
    auto sensors =
        started({entry("good", good.link), entry("silent", silent.link), entry("gone", gone.link)});
    for (const char* key : {"good", "silent", "gone"})
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, key), QStringLiteral("recording"), 10000);
    silent.sim.setFault(Fault::Silent);
    gone.sim.unplug();
    QStringList order;
    connect(sensors.get(), &CSensors::readingTaken, this,
            [&order](const QString& aKey, qint64 aTimestamp) {
                order.append(QStringLiteral("%1 %2").arg(aKey).arg(aTimestamp));
            });
    QSignalSpy messages(sensors.get(), &CSensors::message);
    connect(sensors.get(), &CSensors::message, this, [&order](const QString& aText) {
        if (aText.startsWith(QLatin1String("silent: ")))
            order.append(QStringLiteral("silent failed"));
    });
    sensors->pollAllNow(M0 + 5);
    QVERIFY2(order.indexOf(QStringLiteral("good %1").arg(M0 + 5)) == 0,
             qPrintable(order.join(", ")));
    QVERIFY2(order.contains(QStringLiteral("silent failed")), qPrintable(order.join(", ")));
    QCOMPARE(stateOf(*sensors, "silent"), QStringLiteral("waiting"));
    QCOMPARE(stateOf(*sensors, "gone"), QStringLiteral("waiting"));
    QCOMPARE(stateOf(*sensors, "good"), QStringLiteral("recording"));
    // Later ticks: the good one keeps every poll while the others wait.
    for (qint64 s = M0 + 10; s <= M0 + 65; s += 5)
        sensors->pollAllNow(s);
    QCOMPARE(order.filter(QRegularExpression(QStringLiteral("^good "))).size(), 13);
    QCOMPARE(minutes(m_dir->path(), "good", "temperature_1min"),
             QStringList{QStringLiteral("%1|20.0").arg(M0 + 60)});
    // Every line about another sensor begins with its name.
    for (const QString& text : texts(messages))
        QVERIFY2(text.startsWith(QLatin1String("silent: ")) ||
                     text.startsWith(QLatin1String("gone: ")) ||
                     text.startsWith(QLatin1String("good: ")),
                 qPrintable(text));
}

// Unplugged and plugged in again under another name, a sensor with a serial number is found
// by it and records as itself; the other sensor is not disturbed.
void TestSensors::replugUnderAnotherNameComesBackAsItself()
{
    auto a = std::make_unique<Sim>(Model::PellionJson, link("ttyACM0"),
                                   SimulatedSensor::Reading{11.0, 31.0, 100000.0});
    Sim b(Model::SarvoJson, link("ttyACM1"), {12.0, 32.0, 100000.0});
    QVERIFY(a->started && b.started);
    m_ports = {usbPort(link("ttyACM0"), "SIM-A"), usbPort(link("ttyACM1"), "SIM-B")};
    auto sensors = started({entry("a", link("ttyACM0")), entry("b", link("ttyACM1"))});
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, "a"), QStringLiteral("recording"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, "b"), QStringLiteral("recording"), 10000);
    QCOMPARE(roleOf(*sensors, "a", CSensors::SerialNumberRole).toString(), QStringLiteral("SIM-A"));
    a->sim.unplug();
    m_ports = {m_ports[1]};
    sensors->pollAllNow(M0);
    QCOMPARE(stateOf(*sensors, "a"), QStringLiteral("waiting"));
    a = std::make_unique<Sim>(Model::PellionJson, link("ttyACM7"),
                              SimulatedSensor::Reading{11.0, 31.0, 100000.0});
    QVERIFY(a->started);
    m_ports.append(usbPort(link("ttyACM7"), "SIM-A"));
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, "a"), QStringLiteral("recording"), 10000);
    QCOMPARE(roleOf(*sensors, "a", CSensors::PortRole).toString(), link("ttyACM7"));
    QCOMPARE(roleOf(*sensors, "b", CSensors::PortRole).toString(), link("ttyACM1"));
    QSignalSpy readings(sensors.get(), &CSensors::readingTaken);
    sensors->pollAllNow(M0 + 5);
    QCOMPARE(readings.count(), 2);
    for (const QList<QVariant>& reading : readings)
        QCOMPARE(reading.at(2).toDouble(), reading.at(0).toString() == "a" ? 11.0 : 12.0);
}

// After a hub reset the two ports' names are swapped: each sensor takes its own serial number.
void TestSensors::swappedPortsKeepTheirSensors()
{
    auto a = std::make_unique<Sim>(Model::PellionJson, link("ttyACM0"),
                                   SimulatedSensor::Reading{11.0, 31.0, 100000.0});
    auto b = std::make_unique<Sim>(Model::SarvoJson, link("ttyACM1"),
                                   SimulatedSensor::Reading{12.0, 32.0, 100000.0});
    QVERIFY(a->started && b->started);
    m_ports = {usbPort(link("ttyACM0"), "SIM-B"), usbPort(link("ttyACM1"), "SIM-A")};
    // Sim a's device now sits under ttyACM1's name and b's under ttyACM0's.
    a.reset();
    b.reset();
    a = std::make_unique<Sim>(Model::PellionJson, link("ttyACM1"),
                              SimulatedSensor::Reading{11.0, 31.0, 100000.0});
    b = std::make_unique<Sim>(Model::SarvoJson, link("ttyACM0"),
                              SimulatedSensor::Reading{12.0, 32.0, 100000.0});
    QVERIFY(a->started && b->started);
    QVariantMap first = entry("a", link("ttyACM0"));
    first.insert("serialNumber", "SIM-A");
    QVariantMap second = entry("b", link("ttyACM1"));
    second.insert("serialNumber", "SIM-B");
    auto sensors = started({first, second});
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, "a"), QStringLiteral("recording"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, "b"), QStringLiteral("recording"), 10000);
    QCOMPARE(roleOf(*sensors, "a", CSensors::PortRole).toString(), link("ttyACM1"));
    QCOMPARE(roleOf(*sensors, "b", CSensors::PortRole).toString(), link("ttyACM0"));
    QSignalSpy readings(sensors.get(), &CSensors::readingTaken);
    sensors->pollAllNow(M0);
    QCOMPARE(readings.count(), 2);
    for (const QList<QVariant>& reading : readings)
        QCOMPARE(reading.at(2).toDouble(), reading.at(0).toString() == "a" ? 11.0 : 12.0);
}

// A learned model that another device on the port does not have: closed, said, never stored.
void TestSensors::anotherDeviceOnThePortIsClosed()
{
    Sim sarvo(Model::SarvoJson, link("ttyACM0"), {12.0, 32.0, 100000.0});
    QVERIFY(sarvo.started);
    QVariantMap other = entry("cellar", link("ttyACM0"));
    other.insert("name", "Cellar");
    other.insert("model", "Pellion SHT30");
    auto sensors = std::make_unique<CSensors>();
    sensors->setAutoPoll(false);
    QSignalSpy messages(sensors.get(), &CSensors::message);
    sensors->load(setupOf({other}));
    sensors->startAll();
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, "cellar"), QStringLiteral("failed"), 10000);
    QVERIFY2(texts(messages).filter(QRegularExpression("^Cellar: .*closed")).size() == 1,
             qPrintable(texts(messages).join("\n")));
    sensors->pollAllNow(M0);
    sensors->pollAllNow(M0 + 60);
    QCOMPARE(minutes(m_dir->path(), "cellar", "temperature_1min"), QStringList());
}

void TestSensors::unknownDeviceNeverRecorded()
{
    Sim odd(Model::PellionJson, link("odd"), {12.0, 32.0, 100000.0});
    QVERIFY(odd.started);
    odd.sim.setFault(Fault::UnknownId);
    auto sensors = std::make_unique<CSensors>();
    sensors->setAutoPoll(false);
    QSignalSpy messages(sensors.get(), &CSensors::message);
    sensors->load(setupOf({entry("odd", odd.link)}));
    sensors->startAll();
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, "odd"), QStringLiteral("failed"), 10000);
    QVERIFY2(!texts(messages).filter("Unknown device").isEmpty(),
             qPrintable(texts(messages).join("\n")));
    QVERIFY(roleOf(*sensors, "odd", CSensors::StateTextRole).toString().contains("Unknown device"));
    QCOMPARE(minutes(m_dir->path(), "odd", "temperature_1min"), QStringList());
}

// A hand-edited key that would leave the sensors' folder is refused and kept as written.
void TestSensors::refusedKeyNeverBecomesAPath()
{
    CSensors sensors;
    QSignalSpy messages(&sensors, &CSensors::message);
    sensors.load(setupOf({entry("../x", "/dev/ttyACM1"), entry("good", "/dev/ttyACM2")}));
    QCOMPARE(sensors.count(), 1);
    QVERIFY(!QFileInfo::exists(m_dir->filePath("x")));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("sensors/../x")));
    QTRY_VERIFY(QFileInfo::exists(m_dir->filePath("sensors/good/statistic.sqlite3")));
    QVERIFY2(!texts(messages).filter("../x").isEmpty(), qPrintable(texts(messages).join("\n")));
    // The refused entry goes back into the file unchanged.
    QSignalSpy saved(&sensors, &CSensors::saveRequested);
    QVERIFY(sensors.rename("good", "Cellar"));
    QCOMPARE(saved.count(), 1);
    const QVariantList written = saved.at(0).at(0).toMap().value("others").toList();
    QCOMPARE(written.size(), 2);
    QVERIFY(std::any_of(written.begin(), written.end(), [](const QVariant& aEntry) {
        return aEntry.toMap() ==
               QVariantMap{{"key", "../x"}, {"name", "../x"}, {"port", "/dev/ttyACM1"}};
    }));
}

// Without a "sensors" value: no thread, no file, nothing to save.
void TestSensors::withoutSensorsNothingHappens()
{
    const int threadsBefore = threadCount();
    QVERIFY(threadsBefore > 0);
    CSensors sensors;
    QSignalSpy saved(&sensors, &CSensors::saveRequested);
    sensors.load(QVariant());
    sensors.startAll();
    QCOMPARE(sensors.count(), 0);
    QVERIFY(!sensors.active());
    QVERIFY(sensors.statusLines().isEmpty());
    QVERIFY(sensors.ownerOf("/dev/ttyACM0").isEmpty());
    QVERIFY(sensors.checkMain("/dev/ttyACM0").isEmpty());
    QCOMPARE(saved.count(), 0);
    sensors.stopAll();
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QCOMPARE(threadCount(), threadsBefore);
}

void TestSensors::removeKeepsFolderAndAddTakesItBack()
{
    Sim sim(Model::PellionJson, link("cellar"), {12.0, 32.0, 100000.0});
    QVERIFY(sim.started);
    CSensors sensors;
    sensors.setAutoPoll(false);
    sensors.load(setupOf({}));
    QSignalSpy saved(&sensors, &CSensors::saveRequested);
    QCOMPARE(sensors.add(sim.link, "Pellion SHT30", QString(), "Cellar"), QString());
    QCOMPARE(sensors.count(), 1);
    const QString key = sensors.data(sensors.index(0), CSensors::KeyRole).toString();
    QVERIFY(SensorRegistry::keyProblem(key).isEmpty());
    const QString folder = m_dir->filePath("sensors/" + key);
    // Made on the sensor's own thread.
    QTRY_VERIFY(QFileInfo::exists(folder + "/statistic.sqlite3"));
    QCOMPARE(sensors.add(sim.link, "Pellion SHT30", QString(), "Attic"),
             QStringLiteral("%1 is recorded as Cellar.").arg(sim.link));
    QCOMPARE(sensors.nameProblem("other", "cellar").isEmpty(), false);
    const QString text = sensors.remove(key);
    QVERIFY2(text.contains(QDir::toNativeSeparators(folder)), qPrintable(text));
    QCOMPARE(sensors.count(), 0);
    QVERIFY(QFileInfo::exists(folder + "/statistic.sqlite3"));
    QCOMPARE(sensors.add(sim.link, "Pellion SHT30", QString(), QString()), QString());
    QCOMPARE(sensors.data(sensors.index(0), CSensors::KeyRole).toString(), key);
    QVERIFY(!sensors.data(sensors.index(0), CSensors::NameRole).toString().isEmpty());
    QCOMPARE(saved.count(), 3);
}

void TestSensors::switchingOneOffStopsOnlyIt()
{
    Sim a(Model::PellionJson, link("a"), {11.0, 31.0, 100000.0});
    Sim b(Model::PellionLegacy, link("b"), {12.0, 32.0, 100000.0});
    QVERIFY(a.started && b.started);
    auto sensors = started({entry("a", a.link), entry("b", b.link)});
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, "a"), QStringLiteral("recording"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, "b"), QStringLiteral("recording"), 10000);
    sensors->setEnabled("a", false);
    QCOMPARE(stateOf(*sensors, "a"), QStringLiteral("stopped"));
    QCOMPARE(stateOf(*sensors, "b"), QStringLiteral("recording"));
    QSignalSpy readings(sensors.get(), &CSensors::readingTaken);
    sensors->pollAllNow(M0);
    QCOMPARE(readings.count(), 1);
    QCOMPARE(readings.at(0).at(0).toString(), QStringLiteral("b"));
    sensors->setEnabled("a", true);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, "a"), QStringLiteral("recording"), 10000);
    sensors->stopAll();
    QVERIFY(!sensors->active());
    QCOMPARE(stateOf(*sensors, "b"), QStringLiteral("stopped"));
}

// The main sensor's port is never given to another sensor, and the others' ports are named as
// theirs; the main's device is checked against what it showed before.
void TestSensors::mainNeverTakesAnotherSensorsPort()
{
    Sim a(Model::PellionJson, link("ttyACM0"), {11.0, 31.0, 100000.0});
    QVERIFY(a.started);
    m_ports = {usbPort(link("ttyACM0"), "SIM-A"), usbPort(link("main"), "SIM-M")};
    QVariantMap cellar = entry("cellar", link("ttyACM0"));
    cellar.insert("name", "Cellar");
    auto sensors = std::make_unique<CSensors>();
    sensors->setAutoPoll(false);
    sensors->setReconnect(true);
    sensors->setMainPort(link("ttyACM0"));
    sensors->load(setupOf({cellar}));
    sensors->startAll();
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, "cellar"), QStringLiteral("waiting"), 10000);
    sensors->stopAll();
    sensors->setMainPort(link("main"));
    QCOMPARE(sensors->ownerOf(link("ttyACM0")), QStringLiteral("Cellar"));
    QVERIFY(sensors->heldPorts().contains(QFileInfo(a.link).canonicalFilePath()));
    // The first open teaches the main's serial number; another device there is refused.
    QCOMPARE(sensors->checkMain(link("main")), QString());
    m_ports[1].serialNumber = "SIM-X";
    QVERIFY(sensors->checkMain(link("main")).contains("SIM-M"));
}

// With other sensors, each store's files go into a folder named after it.
void TestSensors::exportIntoFolderPerSensor()
{
    CSensors sensors;
    QVariantMap first = entry("k1", "/dev/ttyACM1");
    first.insert("name", "Cellar: north");
    QVariantMap second = entry("k2", "/dev/ttyACM2");
    second.insert("name", "Attic");
    sensors.load(setupOf({first, second}));
    QTemporaryDir target;
    QVERIFY(sensors.exportData(target.path()));
    for (const char* file : {"Cellar_ north/temperature_1min.csv", "Attic/humidity_1min.csv",
                             "Attic/pressure_1min.csv"})
        QVERIFY2(QFileInfo::exists(target.filePath(file)), file);
    // A file where the folder must go: that sensor's export fails and says so.
    QTemporaryDir blocked;
    QFile file(blocked.filePath("Attic"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QSignalSpy errors(&sensors, &CSensors::errorMessage);
    QVERIFY(!sensors.exportData(blocked.path()));
    QVERIFY2(!texts(errors).filter(QRegularExpression("^Attic: ")).isEmpty(),
             qPrintable(texts(errors).join("\n")));
}

// Names are unique without regard to case; the main sensor's may be cleared for its default.
void TestSensors::namesStayUnique()
{
    CSensors sensors;
    QVariantMap cellar = entry("k1", "/dev/ttyACM1");
    cellar.insert("name", "Cellar");
    sensors.load(QVariantMap{{"main", QVariantMap{{"name", "Living room"}}},
                             {"others", QVariantList{cellar}}});
    sensors.setMainModel("Sarvo PTH-1");
    sensors.setMainPort("/dev/ttyACM0");
    QCOMPARE(sensors.mainName(), QStringLiteral("Living room"));
    QSignalSpy saved(&sensors, &CSensors::saveRequested);
    QVERIFY(!sensors.rename("main", "cellar"));
    QVERIFY(!sensors.rename("k1", "LIVING ROOM"));
    QVERIFY(!sensors.rename("k1", ""));
    QCOMPARE(saved.count(), 0);
    QVERIFY(sensors.rename("k1", "  Attic "));
    QCOMPARE(sensors.data(sensors.index(0), CSensors::NameRole).toString(),
             QStringLiteral("Attic"));
    QVERIFY(sensors.rename("main", ""));
    QCOMPARE(sensors.mainName(), QStringLiteral("Sarvo PTH-1 (ttyACM0)"));
    QCOMPARE(saved.count(), 2);
    QVERIFY(!saved.last().at(0).toMap().value("main").toMap().contains("name"));
}

// At the end each store takes its last try on its own sensor's thread: the one whose lock went
// writes its waiting minute, the other keeps it and says so on stderr with its folder, and no
// timer of a store is touched from another thread.
void TestSensors::exitGivesEveryStoreItsLastTry()
{
    Sim freedSim(Model::PellionJson, link("freed"), {20.0, 40.0, 100000.0});
    Sim heldSim(Model::PellionJson, link("held"), {25.0, 45.0, 100000.0});
    QVERIFY(freedSim.started && heldSim.started);
    WarningCatcher catcher;
    auto sensors = started({entry("freed", freedSim.link), entry("held", heldSim.link)});
    for (const char* key : {"freed", "held"})
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, key), QStringLiteral("recording"), 10000);
    sensors->setRetryInterval("freed", 60000);
    sensors->setRetryInterval("held", 60000);
    sensors->pollAllNow(M0 + 30);
    auto freedLock = std::make_unique<StoreLock>(m_dir->path(), "freed");
    StoreLock heldLock(m_dir->path(), "held");
    QVERIFY(freedLock->held() && heldLock.held());
    // The close of the first minute meets the locks: one minute waits in each store.
    sensors->pollAllNow(M0 + 65);
    for (int row = 0; row < 2; ++row)
        QTRY_COMPARE(sensors->data(sensors->index(row), CSensors::WaitingMinutesRole).toInt(), 1);
    freedLock.reset();

    const QByteArray told = stderrOf([&sensors] { sensors.reset(); });

    QCOMPARE(minutes(m_dir->path(), "freed", "temperature_1min"),
             QStringList{QStringLiteral("%1|20.0").arg(M0 + 60)});
    const QByteArray heldFolder =
        QFile::encodeName(QDir::toNativeSeparators(m_dir->filePath("sensors/held")));
    QCOMPARE(told, "Thermowisp Desktop: 1 finished minutes were not saved, the statistics "
                   "database in " +
                       heldFolder + " stayed locked by another program.\n");
    QCOMPARE(catcher.warnings(), QStringList());
}

// A minute's close that waits for another program's lock waits on the sensor's own thread: the
// reading that closed it, and the other sensor's, have reached the window's thread already.
void TestSensors::aStoreLockedAtACloseDelaysNoReading()
{
    Sim lockedSim(Model::PellionJson, link("locked"), {20.0, 40.0, 100000.0});
    Sim freeSim(Model::SarvoJson, link("free"), {22.0, 42.0, 100000.0});
    QVERIFY(lockedSim.started && freeSim.started);
    auto sensors = started({entry("locked", lockedSim.link), entry("free", freeSim.link)});
    for (const char* key : {"locked", "free"})
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, key), QStringLiteral("recording"), 10000);
    sensors->pollAllNow(M0 + 30);
    StoreLock lock(m_dir->path(), "locked");
    QVERIFY(lock.held());
    QSignalSpy readings(sensors.get(), &CSensors::readingTaken);
    QSignalSpy written(sensors.get(), &CSensors::minuteStored);
    QCOMPARE(sensors->requestPolls(M0 + 65), 2);
    QTRY_COMPARE(readings.count(), 2);
    // The locked store is still waiting for the lock, while the free one wrote its minute.
    QTRY_COMPARE(written.count(), 1);
    QCOMPARE(written.first().first().toString(), QStringLiteral("free"));
    QCOMPARE(sensors->data(sensors->index(0), CSensors::WaitingMinutesRole).toInt(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        sensors->data(sensors->index(0), CSensors::WaitingMinutesRole).toInt(), 1, 10000);
}

// Readings posted from several threads while the receiver takes them: each arrives once, in
// the order of its thread, and a reading posted into an empty mailbox always asks for a wake-up.
void TestSensors::mailboxLosesNoReading()
{
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    ReadingMailbox mailbox;
    QSemaphore wakeUps;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&mailbox, &wakeUps, t] {
            for (int i = 0; i < kEach; ++i)
                if (mailbox.post({QString::number(t), i, 0, 0, 0}))
                    wakeUps.release();
        });
    QVector<qint64> last(kThreads, -1);
    int taken = 0;
    bool inOrder = true;
    while (taken < kThreads * kEach) {
        // A wake-up that never came would leave this waiting.
        QVERIFY2(wakeUps.tryAcquire(1, 10000), qPrintable(QString::number(taken)));
        for (const ReadingMailbox::Reading& reading : mailbox.takeAll()) {
            qint64& previous = last[reading.key.toInt()];
            inOrder = inOrder && reading.timestamp == previous + 1;
            previous = reading.timestamp;
            ++taken;
        }
    }
    for (std::thread& poster : posters)
        poster.join();
    QVERIFY(inOrder);
    QCOMPARE(taken, kThreads * kEach);
    QVERIFY(mailbox.takeAll().empty());
}

// Before a sensor ever opened in this run, what its kept model gives; a model not known yet
// (an entry written by hand, a main sensor not connected) counts as measuring.
void TestSensors::measuresPressureByModel_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("measures");
    QTest::newRow("Pellion") << "cellar"
                             << "Pellion SHT30" << false;
    QTest::newRow("Pellion, per-quantity commands") << "cellar"
                                                    << "Pellion" << false;
    QTest::newRow("Sarvo") << "cellar"
                           << "Sarvo" << true;
    QTest::newRow("no model kept") << "cellar"
                                   << "" << true;
    QTest::newRow("main, Pellion") << "main"
                                   << "Pellion SHT30" << false;
    QTest::newRow("main, Sarvo") << "main"
                                 << "Sarvo" << true;
    QTest::newRow("main, not connected") << "main"
                                         << "" << true;
    QTest::newRow("no such sensor") << "attic"
                                    << "Sarvo" << false;
}

void TestSensors::measuresPressureByModel()
{
    QFETCH(QString, key);
    QFETCH(QString, model);
    QFETCH(bool, measures);
    CSensors sensors;
    QVariantMap cellar = entry("cellar", "/dev/ttyACM1");
    if (!model.isEmpty())
        cellar.insert("model", model);
    sensors.load(setupOf({cellar}));
    QCOMPARE(sensors.count(), 1);
    if (key == "main")
        sensors.setMainModel(model);
    QCOMPARE(sensors.measuresPressure(key), measures);
}

// An offset of one sensor reaches its readings and its stored minutes, clamped as the main's
// are, and leaves the other sensor's alone; an offset of a quantity the device does not
// measure changes nothing.
void TestSensors::offsetsCorrectOnlyTheirSensor_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("reading"); // in °C, %RH, hPa as readingTaken gives it
    QTest::addColumn<QString>("stored");
    // A reading of 20 °C, 97 %RH, 1000 hPa.
    QTest::newRow("temperature") << int(Model::PellionJson) << "temperature" << 1.5 << 21.5
                                 << "21.5";
    QTest::newRow("humidity") << int(Model::PellionJson) << "humidity" << -7.0 << 90.0 << "90.0";
    QTest::newRow("humidity clamped at 100")
        << int(Model::PellionJson) << "humidity" << 5.0 << 100.0 << "100.0";
    QTest::newRow("pressure") << int(Model::SarvoJson) << "pressure" << 2.5 << 1002.5 << "1002.5";
    QTest::newRow("pressure of a Pellion, which has none")
        << int(Model::PellionJson) << "pressure" << 2.5 << qQNaN() << "";
}

void TestSensors::offsetsCorrectOnlyTheirSensor()
{
    QFETCH(int, model);
    QFETCH(QString, quantity);
    QFETCH(double, offset);
    QFETCH(double, reading);
    QFETCH(QString, stored);
    const SimulatedSensor::Reading raw{20.0, 97.0, 100000.0};
    Sim corrected(Model(model), link("corrected"), raw);
    Sim plain(Model(model), link("plain"), raw);
    QVERIFY(corrected.started && plain.started);
    auto sensors = started({entry("corrected", corrected.link), entry("plain", plain.link)});
    for (const char* key : {"corrected", "plain"})
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, key), QStringLiteral("recording"), 10000);
    QSignalSpy messages(sensors.get(), &CSensors::message);
    QSignalSpy saved(sensors.get(), &CSensors::saveRequested);
    sensors->setCalibration("corrected", QVariantMap{{quantity, offset}});
    QCOMPARE(saved.count(), 1);
    // The offset's line, named after its sensor.
    QCOMPARE(texts(messages).filter(QRegularExpression("^corrected: .*offset changed")).size(), 1);
    QSignalSpy readings(sensors.get(), &CSensors::readingTaken);
    for (qint64 s = M0 + 5; s <= M0 + 65; s += 5)
        sensors->pollAllNow(s);
    QCOMPARE(readings.count(), 26);
    const int column = quantity == "temperature" ? 2 : quantity == "humidity" ? 3 : 4;
    const double rawValue = quantity == "temperature" ? 20.0
                            : quantity == "humidity"  ? 97.0
                                                      : 1000.0;
    for (const QList<QVariant>& taken : readings) {
        const bool isCorrected = taken.at(0).toString() == "corrected";
        const double value = taken.at(column).toDouble();
        if (qIsNaN(reading))
            QVERIFY2(qIsNaN(value), qPrintable(QString::number(value)));
        else
            QCOMPARE(value, isCorrected ? reading : rawValue);
    }
    const QByteArray table = quantity.toLatin1() + "_1min";
    QCOMPARE(minutes(m_dir->path(), "corrected", table.constData()),
             QStringList{QStringLiteral("%1|%2").arg(M0 + 60).arg(stored)});
    const QString plainStored = qIsNaN(reading) ? QString() : QString::number(rawValue, 'f', 1);
    QCOMPARE(minutes(m_dir->path(), "plain", table.constData()),
             QStringList{QStringLiteral("%1|%2").arg(M0 + 60).arg(plainStored)});
}

// An entry's offsets come back from the options file as they were written, and a change is
// written in the entry.
void TestSensors::offsetsKeptThroughLoadAndSave()
{
    const QVariantMap offsets{{"temperature", -1.25}, {"humidity", 3.0}, {"pressure", 0.5}};
    QVariantMap cellar = entry("cellar", "/dev/ttyACM1");
    cellar.insert("calibration", offsets);
    CSensors sensors;
    sensors.load(setupOf({cellar, entry("attic", "/dev/ttyACM2")}));
    auto* kept = qobject_cast<CUnits*>(sensors.calibration("cellar"));
    QVERIFY(kept);
    QCOMPARE(kept->calibration().toMap(), offsets);
    QVERIFY(kept->adjusted("temperature"));
    QVERIFY(!qobject_cast<CUnits*>(sensors.calibration("attic"))->adjusted("temperature"));
    QVERIFY(!sensors.calibration("main"));
    QVERIFY(!sensors.calibration("nobody"));

    QSignalSpy saved(&sensors, &CSensors::saveRequested);
    const QVariantMap changed{{"temperature", 2.0}, {"humidity", 3.0}, {"pressure", 0.5}};
    sensors.setCalibration("attic", changed);
    QCOMPARE(saved.count(), 1);
    const QVariantList written = saved.at(0).at(0).toMap().value("others").toList();
    QCOMPARE(written.size(), 2);
    QCOMPARE(written.at(0).toMap().value("calibration").toMap(), offsets);
    QCOMPARE(written.at(1).toMap().value("calibration").toMap(), changed);

    CSensors again;
    again.load(saved.at(0).at(0));
    QCOMPARE(qobject_cast<CUnits*>(again.calibration("cellar"))->calibration().toMap(), offsets);
    QCOMPARE(qobject_cast<CUnits*>(again.calibration("attic"))->calibration().toMap(), changed);
}

// A sensor unplugged for good, bound to another device: the same key, folder and name, its
// offsets gone with the old device, the log line, and the new device's minutes after the old
// one's in the same store.
void TestSensors::replacedSensorContinuesItsHistory()
{
    auto old = std::make_unique<Sim>(Model::PellionJson, link("ttyACM0"),
                                     SimulatedSensor::Reading{12.0, 32.0, 100000.0});
    QVERIFY(old->started);
    m_ports = {usbPort(link("ttyACM0"), "SIM-OLD")};
    QVariantMap cellar = entry("cellar", link("ttyACM0"));
    cellar.insert("name", "Cellar");
    cellar.insert("colour", "#2e7d32");
    cellar.insert("calibration", QVariantMap{{"temperature", 2.0}});
    auto sensors = started({cellar});
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, "cellar"), QStringLiteral("recording"), 10000);
    QCOMPARE(roleOf(*sensors, "cellar", CSensors::SerialNumberRole).toString(), "SIM-OLD");
    const QString folder = roleOf(*sensors, "cellar", CSensors::FolderRole).toString();
    for (qint64 s = M0 + 5; s <= M0 + 60; s += 5)
        sensors->pollAllNow(s);
    old->sim.unplug();
    m_ports.clear();
    sensors->pollAllNow(M0 + 65);
    QCOMPARE(stateOf(*sensors, "cellar"), QStringLiteral("waiting"));

    Sim replacement(Model::PellionJson, link("ttyACM3"), {15.0, 35.0, 100000.0});
    QVERIFY(replacement.started);
    m_ports = {usbPort(link("ttyACM3"), "SIM-NEW")};
    QSignalSpy messages(sensors.get(), &CSensors::message);
    QSignalSpy saved(sensors.get(), &CSensors::saveRequested);
    QCOMPARE(sensors->replace("cellar", link("ttyACM3"), "Pellion SHT30", "SIM-NEW"), QString());
    QVERIFY2(texts(messages).contains(
                 "Cellar: now the sensor SIM-NEW (was SIM-OLD); its history continues."),
             qPrintable(texts(messages).join("\n")));
    QCOMPARE(sensors->count(), 1);
    QCOMPARE(roleOf(*sensors, "cellar", CSensors::NameRole).toString(), "Cellar");
    QCOMPARE(roleOf(*sensors, "cellar", CSensors::ColourRole).toString(), "#2e7d32");
    QCOMPARE(roleOf(*sensors, "cellar", CSensors::FolderRole).toString(), folder);
    QCOMPARE(roleOf(*sensors, "cellar", CSensors::PortRole).toString(), link("ttyACM3"));
    QCOMPARE(roleOf(*sensors, "cellar", CSensors::SerialNumberRole).toString(), "SIM-NEW");
    auto* offsets = qobject_cast<CUnits*>(sensors->calibration("cellar"));
    for (const char* quantity : {"temperature", "humidity", "pressure"})
        QVERIFY2(!offsets->adjusted(quantity), quantity);
    QCOMPARE(saved.count(), 1);
    const QVariantMap written = saved.at(0).at(0).toMap().value("others").toList().value(0).toMap();
    QCOMPARE(written.value("key").toString(), QStringLiteral("cellar"));
    QCOMPARE(written.value("serialNumber").toString(), QStringLiteral("SIM-NEW"));
    QCOMPARE(written.value("port").toString(), link("ttyACM3"));
    // The old device's offsets are gone from the file, as before any was set.
    QVERIFY2(!written.contains("calibration"), qPrintable(written.value("calibration").toString()));

    // Started again on the new device, uncorrected.
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, "cellar"), QStringLiteral("recording"), 10000);
    for (qint64 s = M0 + 125; s <= M0 + 185; s += 5)
        sensors->pollAllNow(s);
    QCOMPARE(minutes(m_dir->path(), "cellar", "temperature_1min"),
             (QStringList{QStringLiteral("%1|14.0").arg(M0 + 60),
                          QStringLiteral("%1|15.0").arg(M0 + 180)}));
    QCOMPARE(QDir(m_dir->filePath("sensors")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{"cellar"});
}

// Another device where a sensor was: the sensor fails, and only the test for its own
// replacement may take its port; replaced, it records the device there.
void TestSensors::failedSensorReplacedOnItsOwnPort()
{
    Sim sarvo(Model::SarvoJson, link("ttyACM0"), {12.0, 32.0, 100000.0});
    QVERIFY(sarvo.started);
    QVariantMap cellar = entry("cellar", link("ttyACM0"));
    cellar.insert("name", "Cellar");
    cellar.insert("model", "Pellion SHT30");
    auto sensors = std::make_unique<CSensors>();
    sensors->setAutoPoll(false);
    sensors->load(setupOf({cellar}));
    sensors->startAll();
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, "cellar"), QStringLiteral("failed"), 10000);
    QSignalSpy probed(sensors.get(), &CSensors::probed);
    sensors->probe(link("ttyACM0"));
    QCOMPARE(probed.count(), 1);
    QCOMPARE(probed.at(0).at(1).toBool(), false);
    QCOMPARE(probed.at(0).at(4).toString(), link("ttyACM0") + " is recorded as Cellar.");
    sensors->probe(link("ttyACM0"), "cellar");
    QTRY_COMPARE_WITH_TIMEOUT(probed.count(), 2, 10000);
    QVERIFY2(probed.at(1).at(1).toBool(), qPrintable(probed.at(1).at(4).toString()));
    QCOMPARE(sensors->replace("cellar", link("ttyACM0"), probed.at(1).at(2).toString(),
                              probed.at(1).at(3).toString()),
             QString());
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*sensors, "cellar"), QStringLiteral("recording"), 10000);
    QSignalSpy readings(sensors.get(), &CSensors::readingTaken);
    sensors->pollAllNow(M0);
    QCOMPARE(readings.count(), 1);
    QCOMPARE(readings.at(0).at(4).toDouble(), 1000.0);
}

// The main sensor's port and another sensor's are never given: the entry stays as it was.
void TestSensors::replaceRefusesATakenPort_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("problem");
    QTest::newRow("the main sensor's") << "/dev/ttyACM0"
                                       << "/dev/ttyACM0 is the main sensor's port.";
    QTest::newRow("another sensor's") << "/dev/ttyACM2"
                                      << "/dev/ttyACM2 is recorded as Attic.";
    QTest::newRow("none") << " "
                          << "Choose a port or type its path.";
}

void TestSensors::replaceRefusesATakenPort()
{
    QFETCH(QString, port);
    QFETCH(QString, problem);
    QVariantMap cellar = entry("cellar", "/dev/ttyACM1");
    cellar.insert("name", "Cellar");
    cellar.insert("calibration", QVariantMap{{"temperature", 2.0}});
    QVariantMap attic = entry("attic", "/dev/ttyACM2");
    attic.insert("name", "Attic");
    CSensors sensors;
    sensors.setMainPort("/dev/ttyACM0");
    sensors.load(setupOf({cellar, attic}));
    QSignalSpy messages(&sensors, &CSensors::message);
    QSignalSpy saved(&sensors, &CSensors::saveRequested);
    QCOMPARE(sensors.replace("cellar", port, "Pellion SHT30", "SIM-NEW"), problem);
    QCOMPARE(saved.count(), 0);
    QCOMPARE(texts(messages), QStringList());
    QCOMPARE(roleOf(sensors, "cellar", CSensors::PortRole).toString(),
             QStringLiteral("/dev/ttyACM1"));
    QVERIFY(qobject_cast<CUnits*>(sensors.calibration("cellar"))->adjusted("temperature"));
}

QTEST_GUILESS_MAIN(TestSensors)
#include "tst_sensors.moc"
