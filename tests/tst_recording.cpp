// Unattended recording: which present port is the sensor, when a port is tried again, and the
// port watch over a port list the test sets and over real paths: the ports' device nodes are
// files in a folder of the test's own.
#include "recording/cportwatch.h"
#include "recording/recordingrules.h"
#include "sensor/portenumeration.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

PortDetails port(const QString& aName, const QString& aSerial = QString(), quint16 aVendor = 0,
                 quint16 aProduct = 0)
{
    PortDetails details;
    details.name = aName;
    details.serialNumber = aSerial;
    details.hasIds = aVendor != 0 || aProduct != 0;
    details.vendorId = aVendor;
    details.productId = aProduct;
    return details;
}

using Ports = QVector<PortDetails>;

// One look of a watch: the ports present, an outcome to report for the port it names ("" none,
// "fail"), and the port it should name.
struct Look
{
    Ports present;
    QString expected;
    bool fails = false;
};
using Looks = QVector<Look>;

} // namespace

Q_DECLARE_METATYPE(PortDetails)
Q_DECLARE_METATYPE(Ports)
Q_DECLARE_METATYPE(Looks)

class TestRecording : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void matchPort_data();
    void matchPort();
    void watchLooks_data();
    void watchLooks();
    void portPath_data();
    void portPath();
    void portWatchFindsReplugged();
    void portWatchSeesPaths();
    void portWatchReadsTheListOnChange_data();
    void portWatchReadsTheListOnChange();
    void portWatchSkipsHeldPorts_data();
    void portWatchSkipsHeldPorts();
};

void TestRecording::cleanup()
{
    PortEnumeration::setOverride(nullptr);
}

void TestRecording::matchPort_data()
{
    QTest::addColumn<PortDetails>("sensor");
    QTest::addColumn<Ports>("present");
    QTest::addColumn<QString>("match");

    const PortDetails withSerial = port("ttyACM0", "A1B2", 0x1234, 0x0001);
    const PortDetails withoutSerial = port("ttyACM0", QString(), 0x1234, 0x0001);
    QTest::newRow("same name") << withSerial << Ports{port("ttyACM1"), port("ttyACM0")}
                               << "ttyACM0";
    QTest::newRow("same name wins over a serial number elsewhere")
        << withSerial << Ports{port("ttyACM1", "A1B2"), port("ttyACM0", "other")} << "ttyACM0";
    QTest::newRow("new name, same serial number")
        << withSerial << Ports{port("ttyACM3", "ZZ"), port("ttyACM1", "A1B2", 0x1234, 0x0001)}
        << "ttyACM1";
    QTest::newRow("new name, another serial number")
        << withSerial << Ports{port("ttyACM1", "C3D4", 0x1234, 0x0001)} << "";
    QTest::newRow("two ports with the serial number")
        << withSerial << Ports{port("ttyACM1", "A1B2"), port("ttyACM2", "A1B2")} << "";
    QTest::newRow("no serial number: the only port with the ids")
        << withoutSerial << Ports{port("ttyUSB0"), port("ttyACM4", QString(), 0x1234, 0x0001)}
        << "ttyACM4";
    QTest::newRow("no serial number: two candidates")
        << withoutSerial
        << Ports{port("ttyACM4", QString(), 0x1234, 0x0001),
                 port("ttyACM5", QString(), 0x1234, 0x0001)}
        << "";
    QTest::newRow("no serial number: other product")
        << withoutSerial << Ports{port("ttyACM4", QString(), 0x1234, 0x0002)} << "";
    QTest::newRow("a serial number is not matched by ids alone")
        << withSerial << Ports{port("ttyACM4", QString(), 0x1234, 0x0001)} << "";
    QTest::newRow("nothing known but the name")
        << port("/tmp/sensor") << Ports{port("ttyACM0")} << "";
    QTest::newRow("none present") << withSerial << Ports{} << "";
}

void TestRecording::matchPort()
{
    QFETCH(PortDetails, sensor);
    QFETCH(Ports, present);
    QFETCH(QString, match);
    QCOMPARE(RecordingRules::matchPort(sensor, present), match);
}

void TestRecording::watchLooks_data()
{
    QTest::addColumn<Looks>("looks");

    const Ports none;
    const Ports back{port("ttyACM0")};
    const Ports elsewhere{port("ttyACM1", "A1B2")};
    QTest::newRow("comes back, tried once") << Looks{{none, ""}, {none, ""}, {back, "ttyACM0"}};
    // A port that is there but does not answer is not tried at every look.
    QTest::newRow("present but silent: not again until it went")
        << Looks{{back, "ttyACM0", true}, {back, ""}, {back, ""}, {none, ""},
                 {back, "ttyACM0", true}, {back, ""}};
    QTest::newRow("failed under one name, found under another")
        << Looks{{back, "ttyACM0", true}, {elsewhere, "ttyACM1"}};
    QTest::newRow("failed port still there, sensor also elsewhere")
        << Looks{{back, "ttyACM0", true}, {Ports{port("ttyACM0"), port("ttyACM1", "A1B2")}, ""}};
}

void TestRecording::watchLooks()
{
    QFETCH(Looks, looks);
    ReconnectWatch watch;
    QCOMPARE(watch.look(Ports{port("ttyACM0")}), QString()); // not watching yet
    watch.start(port("ttyACM0", "A1B2"));
    QVERIFY(watch.isWatching());
    int i = 0;
    for (const Look& look : looks) {
        const QString tried = watch.look(look.present);
        QVERIFY2(tried == look.expected,
                 qPrintable(QStringLiteral("look %1 gave '%2'").arg(i).arg(tried)));
        if (look.fails)
            watch.tryFailed(tried);
        ++i;
    }
    watch.connected("ttyACM7");
    QVERIFY(!watch.isWatching());
    QCOMPARE(watch.sensor().name, QStringLiteral("ttyACM7"));
    QCOMPARE(watch.look(Ports{port("ttyACM7")}), QString());
}

void TestRecording::portPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("short name") << "ttyACM0"
                                << "/dev/ttyACM0";
    QTest::newRow("path") << "/tmp/run/sensor"
                          << "/tmp/run/sensor";
    QTest::newRow("relative path") << "run/sensor"
                                   << "run/sensor";
}

void TestRecording::portPath()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(RecordingRules::portPath(name), path);
}

// The sensor's identity comes from the system's view of the port at connect time; it is then
// found again under another name by its serial number.
void TestRecording::portWatchFindsReplugged()
{
    QTemporaryDir devices;
    const QString sensor = devices.filePath("ttyACM0");
    const QString other = devices.filePath("ttyACM3");
    const QString back = devices.filePath("ttyACM2");
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), sensor));
    Ports ports{port(sensor, "A1B2", 0x1234, 0x0001)};
    PortEnumeration::setOverride([&ports] { return ports; });
    CPortWatch watch;
    watch.setInterval(20);
    QSignalSpy appeared(&watch, &CPortWatch::portAppeared);
    QSignalSpy watching(&watch, &CPortWatch::watchingChanged);
    watch.rememberSensor(sensor);
    QVERIFY(QFile::remove(sensor));
    ports.clear();
    watch.start();
    QVERIFY(watch.watching());
    QCOMPARE(watching.count(), 1);
    QTest::qWait(100);
    QCOMPARE(appeared.count(), 0);

    QVERIFY(QFile::link(QStringLiteral("/dev/null"), other));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), back));
    ports = Ports{port(other, "other", 0x1234, 0x0001), port(back, "A1B2", 0x1234, 1)};
    QVERIFY(appeared.wait(1000));
    QCOMPARE(appeared.first().first().toString(), back);
    watch.tryFailed(back);
    appeared.clear();
    QTest::qWait(100);
    QCOMPARE(appeared.count(), 0);

    watch.connected(back);
    QVERIFY(!watch.watching());
    QCOMPARE(watching.count(), 2);
}

// A port named by a path is present while the path exists, though no enumeration lists it.
void TestRecording::portWatchSeesPaths()
{
    PortEnumeration::setOverride([] { return Ports{}; });
    QTemporaryDir dir;
    const QString path = dir.filePath("sensor");
    CPortWatch watch;
    watch.setInterval(20);
    QSignalSpy appeared(&watch, &CPortWatch::portAppeared);
    watch.rememberSensor(path);
    watch.start();
    QTest::qWait(100);
    QCOMPARE(appeared.count(), 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    QVERIFY(appeared.wait(1000));
    QCOMPARE(appeared.first().first().toString(), path);
    QCOMPARE(watch.presentPorts().size(), 1);

    watch.stop();
    QVERIFY(!watch.watching());
    appeared.clear();
    QTest::qWait(100);
    QCOMPARE(appeared.count(), 0);
}

// While waiting, most looks only check the paths of the sensor's port and of a port that failed:
// the whole port list, which costs a walk over every serial device of the system, is read at the
// first look and when the folder of the sensor's port changed (at that look and the next). The
// sensor is found all the same, under its path or, by its serial number, under another one.
void TestRecording::portWatchReadsTheListOnChange_data()
{
    QTest::addColumn<QString>("backAs");
    QTest::newRow("back under the same path") << "ttyACM0";
    QTest::newRow("back under another path") << "ttyACM1";
}

void TestRecording::portWatchReadsTheListOnChange()
{
    QFETCH(QString, backAs);
    QTemporaryDir devices;
    const QString sensor = devices.filePath("ttyACM0");
    const QString back = devices.filePath(backAs);
    const QString unrelated = devices.filePath("ttyUSB0");
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), sensor));
    Ports ports{port(sensor, "A1B2", 0x1234, 0x0001)};
    int reads = 0;
    PortEnumeration::setOverride([&ports, &reads] {
        ++reads;
        return ports;
    });
    CPortWatch watch;
    watch.setInterval(20);
    QSignalSpy appeared(&watch, &CPortWatch::portAppeared);
    watch.rememberSensor(sensor);
    QVERIFY(QFile::remove(sensor));
    ports.clear();
    reads = 0;
    watch.start();
    QTRY_VERIFY(reads >= 2);
    // About fifteen looks with nothing changed in the folder.
    QTest::qWait(300);
    QCOMPARE(reads, 2);
    QCOMPARE(appeared.count(), 0);

    QVERIFY(QFile::link(QStringLiteral("/dev/null"), back));
    ports = Ports{port(back, "A1B2", 0x1234, 0x0001)};
    QVERIFY(appeared.wait(1000));
    QCOMPARE(appeared.last().first().toString(), back);

    // It does not answer. Another device plugged in meanwhile has the list read again, where the
    // failed port is still there: not tried again.
    watch.tryFailed(back);
    const int before = reads;
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), unrelated));
    ports.append(port(unrelated));
    QTRY_VERIFY(reads >= before + 2);
    QTest::qWait(100);
    QCOMPARE(reads, before + 2);
    QCOMPARE(appeared.count(), 1);

    // Gone and back: tried again.
    QVERIFY(QFile::remove(back));
    ports = Ports{port(unrelated)};
    QTest::qWait(100);
    QCOMPARE(appeared.count(), 1);
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), back));
    ports.append(port(back, "A1B2", 0x1234, 0x0001));
    QVERIFY(appeared.wait(1000));
    QCOMPARE(appeared.last().first().toString(), back);
}


// Ports that other sensors hold are never offered for the main sensor, under whichever name they
// are held (a by-id link meets the device it names), until they are let go.
void TestRecording::portWatchSkipsHeldPorts_data()
{
    QTest::addColumn<QString>("backAs");
    QTest::addColumn<QString>("heldAs");
    QTest::newRow("its own port, held by its name") << "ttyACM0"
                                                    << "ttyACM0";
    QTest::newRow("its own port, held through a link") << "ttyACM0"
                                                       << "by-id/usb-sensor";
    QTest::newRow("its serial number under another name, held") << "ttyACM1"
                                                                << "ttyACM1";
}

void TestRecording::portWatchSkipsHeldPorts()
{
    QFETCH(QString, backAs);
    QFETCH(QString, heldAs);
    QTemporaryDir devices;
    QVERIFY(QDir(devices.path()).mkdir(QStringLiteral("by-id")));
    const QString sensor = devices.filePath("ttyACM0");
    const QString back = devices.filePath(backAs);
    // Device nodes of their own, so that a link resolves to the one it names.
    const auto makeNode = [](const QString& aPath) {
        QFile node(aPath);
        return node.open(QIODevice::WriteOnly);
    };
    QVERIFY(makeNode(sensor));
    QVERIFY(QFile::link(back, devices.filePath("by-id/usb-sensor")));
    Ports ports{port(sensor, "A1B2", 0x1234, 0x0001)};
    PortEnumeration::setOverride([&ports] { return ports; });
    CPortWatch watch;
    watch.setInterval(20);
    QSignalSpy appeared(&watch, &CPortWatch::portAppeared);
    QSignalSpy heldChanged(&watch, &CPortWatch::heldPortsChanged);
    watch.rememberSensor(sensor);
    if (back != sensor) {
        QVERIFY(QFile::remove(sensor));
        QVERIFY(makeNode(back));
    }
    ports = Ports{port(back, "A1B2", 0x1234, 0x0001)};
    watch.setHeldPorts({devices.filePath(heldAs)});
    QCOMPARE(heldChanged.count(), 1);
    watch.start();
    QTest::qWait(200);
    QCOMPARE(appeared.count(), 0);

    watch.setHeldPorts({});
    QVERIFY(appeared.wait(1000));
    QCOMPARE(appeared.first().first().toString(), back);
}

QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
