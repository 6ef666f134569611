// Which present port is which of several sensors: by serial number, USB location, port name or
// vendor and product id, each port to one sensor at most, never a held one; and the check of
// the device that answered after opening.
#include "recording/portassignment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace PortAssignment;

using Ports = QVector<PortDetails>;
// Test tables carry their values by meta type, so both types are declared ahead of the first
// addColumn or QFETCH that names them.
Q_DECLARE_METATYPE(PortDetails)
Q_DECLARE_METATYPE(Ports)

namespace {

// Shared by all ports that have ids, so rows differ in the product id alone; it reappears as 1234
// in the expected problem texts.
constexpr quint16 kVendor = 0x1234;

// Builds one port for the tables. A product id of 0 means "no ids": hasIds and both ids then keep
// their defaults, so port("ttyS0") has none, while port("ttyACM1", "", "", 1) has 1234:0001.
PortDetails port(const QString& aName, const QString& aSerial = QString(),
                 const QString& aLocation = QString(), quint16 aProduct = 0)
{
    PortDetails details;
    details.name = aName;
    details.serialNumber = aSerial;
    details.location = aLocation;
    if (aProduct != 0) {
        details.hasIds = true;
        details.vendorId = kVendor;
        details.productId = aProduct;
    }
    return details;
}

// A plain file stands for the device node that links point to; empty when it cannot be made.
QString makeDevice(const QTemporaryDir& aDir)
{
    // linksToOneDevice() repeats this name as a relative link target, so the two must stay the
    // same.
    const QString device = aDir.filePath("ttyFAKE0");
    QFile file(device);
    // Opening for writing is what creates the file. It stays on disk after the handle closes,
    // until the caller's temporary folder goes away.
    if (!aDir.isValid() || !file.open(QIODevice::WriteOnly))
        return QString();
    return device;
}

// Keeps the order of the results, so entry i still belongs to wanted port i; a sensor without a
// port leaves an empty string in its place.
QStringList portsOf(const QVector<Result>& aResults)
{
    QStringList ports;
    for (const Result& result : aResults)
        ports.append(result.port);
    return ports;
}

} // namespace

// Qt Test calls the slot ending in _data first and then runs its partner once per row. The two
// slots without a table work on real files and links instead.
class TestPortAssignment : public QObject
{
    Q_OBJECT

private slots:
    void usableSerials_data();
    void usableSerials();
    void assign_data();
    void assign();
    void canonicalPorts();
    void linksToOneDevice();
    void identityProblem_data();
    void identityProblem();
};

void TestPortAssignment::usableSerials_data()
{
    QTest::addColumn<Ports>("present");
    QTest::addColumn<QStringList>("serials");

    QTest::newRow("unique") << Ports{port("ttyACM0", "A1B2"), port("ttyACM1", "C3D4")}
                            << QStringList{"A1B2", "C3D4"};
    // A1B2 is on ttyACM0 and ttyACM2, so it identifies neither and drops out entirely; only C3D4
    // remains.
    QTest::newRow("on two ports") << Ports{port("ttyACM0", "A1B2"), port("ttyACM1", "C3D4"),
                                           port("ttyACM2", "A1B2")}
                                  << QStringList{"C3D4"};
    // Zeros, one repeated character, zeros with a separator, a blank, nothing and a single
    // character. No serial number here is written twice, so the rule about two ports is not what
    // empties the list.
    QTest::newRow("placeholders") << Ports{port("ttyACM0", "0"),    port("ttyACM1", "000000000000"),
                                           port("ttyACM2", "AAAA"), port("ttyACM3", "00-00"),
                                           port("ttyACM4", " "),    port("ttyACM5"),
                                           port("ttyACM6", "7")}
                                  << QStringList();
    QTest::newRow("blanks around") << Ports{port("ttyACM0", " A1B2 ")} << QStringList{"A1B2"};
}

void TestPortAssignment::usableSerials()
{
    QFETCH(Ports, present);
    QFETCH(QStringList, serials);
    // The namespace must be spelled out: inside the class the plain name finds the test slot. The
    // comparison includes the order, which is that of the present ports.
    QCOMPARE(PortAssignment::usableSerials(present), serials);
}

// Each row streams five values in column order. The rows fix the precedence: a usable serial
// number decides alone, then come location, name and, last, the ids among the free ports.
void TestPortAssignment::assign_data()
{
    QTest::addColumn<Ports>("wanted");
    QTest::addColumn<Ports>("present");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("ports");    // one per wanted, empty for none
    QTest::addColumn<QStringList>("problems"); // one per wanted: text it holds, empty for none

    QTest::newRow("serial numbers under swapped names")
        << Ports{port("ttyACM0", "A1B2"), port("ttyACM1", "C3D4")}
        << Ports{port("ttyACM0", "C3D4"), port("ttyACM1", "A1B2")} << QStringList()
        << QStringList{"ttyACM1", "ttyACM0"} << QStringList{"", ""};
    // Name, location and ids all match, yet no port is given: a usable serial number rules out the
    // weaker clues, or another device in the same socket would pass for this sensor. Absence is
    // not reported as a problem.
    QTest::newRow("serial number absent: not another port")
        << Ports{port("ttyACM0", "A1B2", "1-2:1.0", 1)}
        << Ports{port("ttyACM0", "C3D4", "1-2:1.0", 1)} << QStringList() << QStringList{""}
        << QStringList{""};
    QTest::newRow("one serial number, two ports, told by location")
        << Ports{port("ttyACM5", "SAME01", "1-1:1.0"), port("ttyACM6", "SAME01", "1-2:1.0")}
        << Ports{port("ttyACM0", "SAME01", "1-2:1.0"), port("ttyACM1", "SAME01", "1-1:1.0")}
        << QStringList() << QStringList{"ttyACM1", "ttyACM0"} << QStringList{"", ""};
    // The name ttyACM0 fits one of the two, but it does not settle a doubled serial number;
    // without a wanted location the result is a problem text, not a guess.
    QTest::newRow("one serial number, two ports, no location")
        << Ports{port("ttyACM0", "SAME01")}
        << Ports{port("ttyACM0", "SAME01", "1-2:1.0"), port("ttyACM1", "SAME01", "1-1:1.0")}
        << QStringList() << QStringList{""}
        << QStringList{"the serial number SAME01 is on two ports"};
    // ttyACM0 has the wanted name, but the serial number 0 counts for nothing and the location
    // 1-2:1.0 now belongs to ttyACM1.
    QTest::newRow("placeholder 0: by location")
        << Ports{port("ttyACM0", "0", "1-2:1.0", 1)}
        << Ports{port("ttyACM0", "0", "1-3:1.0", 1), port("ttyACM1", "0", "1-2:1.0", 1)}
        << QStringList() << QStringList{"ttyACM1"} << QStringList{""};
    QTest::newRow("placeholder 000000000000: by name")
        << Ports{port("ttyACM1", "000000000000")}
        << Ports{port("ttyACM0", "000000000000"), port("ttyACM1", "000000000000")} << QStringList()
        << QStringList{"ttyACM1"} << QStringList{""};
    QTest::newRow("one character over: by name")
        << Ports{port("ttyACM1", "AAAA")} << Ports{port("ttyACM0", "AAAA"), port("ttyACM1", "AAAA")}
        << QStringList() << QStringList{"ttyACM1"} << QStringList{""};
    // Product 2 sits where product 1 was. Differing ids veto the match by location and also the
    // one by name, though both fit.
    QTest::newRow("location with other ids")
        << Ports{port("ttyACM0", "", "1-2:1.0", 1)} << Ports{port("ttyACM0", "", "1-2:1.0", 2)}
        << QStringList() << QStringList{""} << QStringList{""};
    QTest::newRow("location, name taken by another device")
        << Ports{port("ttyACM0", "", "1-2:1.0", 1)}
        << Ports{port("ttyACM0", "", "1-3:1.0", 1), port("ttyACM1", "", "1-2:1.0", 1)}
        << QStringList() << QStringList{"ttyACM1"} << QStringList{""};
    QTest::newRow("name in its path form")
        << Ports{port("/dev/ttyACM1")} << Ports{port("ttyACM0"), port("ttyACM1")} << QStringList()
        << QStringList{"ttyACM1"} << QStringList{""};
    QTest::newRow("only free port with the ids")
        << Ports{port("ttyACM5", "", "", 1)}
        << Ports{port("ttyS0"), port("ttyACM0", "", "", 2), port("ttyACM1", "", "", 1)}
        << QStringList() << QStringList{"ttyACM1"} << QStringList{""};
    // The text gives both ids as four hexadecimal digits, so product 1 reads 0001.
    QTest::newRow("two free ports with the ids")
        << Ports{port("ttyACM5", "", "", 1)}
        << Ports{port("ttyACM0", "", "", 1), port("ttyACM1", "", "", 1)} << QStringList()
        << QStringList{""}
        << QStringList{"two free ports have the vendor and product id 1234:0001"};
    // The first sensor takes ttyACM0 by name. It is the only port with the ids the second one
    // looks for, but it is no longer free, so the second gets nothing and no problem.
    QTest::newRow("ids: a port given by name is not free")
        << Ports{port("ttyACM0", "", "", 1), port("ttyACM7", "", "", 1)}
        << Ports{port("ttyACM0", "", "", 1)} << QStringList() << QStringList{"ttyACM0", ""}
        << QStringList{"", ""};
    // The sensor with the serial number wins although it is listed second, so the order of the
    // wanted list does not decide.
    QTest::newRow("serial number beats name")
        << Ports{port("ttyACM0"), port("ttyACM1", "A1B2")} << Ports{port("ttyACM0", "A1B2")}
        << QStringList() << QStringList{"", "ttyACM0"} << QStringList{"", ""};
    // Neither gets the port, not even the first, whose name fits too; both are told why.
    QTest::newRow("one serial number wanted twice")
        << Ports{port("ttyACM0", "A1B2"), port("ttyACM1", "A1B2")} << Ports{port("ttyACM0", "A1B2")}
        << QStringList() << QStringList{"", ""}
        << QStringList{"the port ttyACM0 fits more than one sensor",
                       "the port ttyACM0 fits more than one sensor"};
    QTest::newRow("one port by ids for two")
        << Ports{port("ttyACM8", "", "", 1), port("ttyACM9", "", "", 1)}
        << Ports{port("ttyACM0", "", "", 1), port("ttyACM1", "", "", 2)} << QStringList()
        << QStringList{"", ""} << QStringList{"fits more than one sensor", "fits more than one"};
    // The third sensor matches ttyACM0 by ids, but a port two others compete for is neither given
    // to it nor reported to it.
    QTest::newRow("a contested port is no free port")
        << Ports{port("ttyACM0", "A1B2"), port("ttyACM1", "A1B2"), port("ttyACM9", "", "", 1)}
        << Ports{port("ttyACM0", "A1B2", "", 1)} << QStringList() << QStringList{"", "", ""}
        << QStringList{"fits more than one", "fits more than one", ""};
    // The device with A1B2 is in use on ttyACM0. The free ttyACM1 has the wanted name but not the
    // serial number, so it is no substitute.
    QTest::newRow("held: serial number")
        << Ports{port("ttyACM1", "A1B2")} << Ports{port("ttyACM0", "A1B2"), port("ttyACM1")}
        << QStringList{"ttyACM0"} << QStringList{""} << QStringList{""};
    QTest::newRow("held: location")
        << Ports{port("ttyACM1", "", "1-2:1.0")} << Ports{port("ttyACM0", "", "1-2:1.0")}
        << QStringList{"/dev/ttyACM0"} << QStringList{""} << QStringList{""};
    QTest::newRow("held in its path form: name")
        << Ports{port("ttyACM0")} << Ports{port("ttyACM0")} << QStringList{"/dev/ttyACM0"}
        << QStringList{""} << QStringList{""};
    // Both ports have the ids, but the held one is not counted, so ttyACM3 is a single match and
    // not an ambiguous one.
    QTest::newRow("held: ids, the other port is free")
        << Ports{port("ttyACM0", "", "", 1)}
        << Ports{port("ttyACM0", "", "", 1), port("ttyACM3", "", "", 1)} << QStringList{"ttyACM0"}
        << QStringList{"ttyACM3"} << QStringList{""};
    QTest::newRow("nothing present")
        << Ports{port("ttyACM0", "A1B2"), port("ttyACM1", "", "", 1)} << Ports() << QStringList()
        << QStringList{"", ""} << QStringList{"", ""};
}

void TestPortAssignment::assign()
{
    QFETCH(Ports, wanted);
    QFETCH(Ports, present);
    QFETCH(QStringList, held);
    QFETCH(QStringList, ports);
    QFETCH(QStringList, problems);

    const QVector<Result> results = PortAssignment::assign(wanted, present, held);
    // Must come before the loop, which indexes the results and the expected problems together; a
    // failed QCOMPARE leaves the function.
    QCOMPARE(results.size(), wanted.size());
    QCOMPARE(portsOf(results), ports);
    for (int i = 0; i < results.size(); ++i) {
        QVERIFY2(results.at(i).problem.contains(problems.at(i)), qPrintable(results.at(i).problem));
        // Needed beside the check above: every string contains the empty one, so an unexpected
        // problem would otherwise pass in rows that expect none.
        QCOMPARE(results.at(i).problem.isEmpty(), problems.at(i).isEmpty());
    }
}

void TestPortAssignment::canonicalPorts()
{
    QTemporaryDir dir;
    const QString device = makeDevice(dir);
    QVERIFY(!device.isEmpty());
    const QString link = dir.filePath("by-id-link");
    QVERIFY(QFile::link(device, link));
    // The temporary folder may itself be reached through a link, so the expected path is resolved
    // too instead of using the device path as built.
    const QString canonical = QFileInfo(device).canonicalFilePath();

    QCOMPARE(canonicalPort(link), canonical);
    QCOMPARE(canonicalPort(device), canonical);
    // A name that leads to no file comes back unchanged, where QFileInfo alone would give an empty
    // path; the same holds for the full path below.
    QCOMPARE(canonicalPort("ttyNOTHING_HERE"), QStringLiteral("ttyNOTHING_HERE"));
    QCOMPARE(canonicalPort(dir.filePath("gone")), dir.filePath("gone"));
#ifdef Q_OS_LINUX
    // A short name is looked for in the device folder.
    QCOMPARE(canonicalPort("null"), QStringLiteral("/dev/null"));
#endif
}

// Links (as /dev/serial/by-id makes them) and their target are one port: held under one name,
// none of them is given; listed under two, it is one device with one serial number.
void TestPortAssignment::linksToOneDevice()
{
    QTemporaryDir dir;
    const QString device = makeDevice(dir);
    QVERIFY(!device.isEmpty());
    const QString first = dir.filePath("by-id-first");
    const QString second = dir.filePath("by-path-second");
    QVERIFY(QFile::link(device, first));
    // A relative target is resolved from the folder of the link, not from the working directory.
    QVERIFY(QFile::link("ttyFAKE0", second)); // relative, as udev makes them

    const Ports present{port(device)};
    // The answer uses the spelling of the present list, not that of the wanted port.
    QCOMPARE(portsOf(PortAssignment::assign({port(first)}, present, {})), QStringList{device});
    // Wanted and held name different links, and neither is the listed name; they meet only once
    // each is resolved to the device.
    QCOMPARE(portsOf(PortAssignment::assign({port(first)}, present, {second})), QStringList{""});
    QCOMPARE(portsOf(PortAssignment::assign({port(device)}, present, {first})), QStringList{""});

    // Two entries with A1B2 would normally make it unusable, but both lead to the same file and so
    // count as one port.
    const Ports twice{port(first, "A1B2"), port(device, "A1B2")};
    QCOMPARE(PortAssignment::usableSerials(twice), QStringList{"A1B2"});
    const QVector<Result> results = PortAssignment::assign({port("ttyACM0", "A1B2")}, twice, {});
    // Of the two names for the device, the one listed first is returned.
    QCOMPARE(portsOf(results), QStringList{first});
    QCOMPARE(results.first().problem, QString());
    // The held link is in neither entry, yet it blocks both, since all three lead to the same
    // device.
    QCOMPARE(portsOf(PortAssignment::assign({port("ttyACM0", "A1B2")}, twice, {second})),
             QStringList{""});
}

// The serials column stands for the usable serial numbers at the time of opening, written by hand
// here. An empty problem means the opened device is accepted.
void TestPortAssignment::identityProblem_data()
{
    QTest::addColumn<PortDetails>("wanted");
    QTest::addColumn<QString>("wantedModel");
    QTest::addColumn<PortDetails>("opened");
    QTest::addColumn<QString>("openedModel");
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QString>("problem");

    const QString model = "Pellion SHT30";
    QTest::newRow("same serial number, moved")
        << port("ttyACM0", "A1B2", "1-1:1.0") << model << port("ttyACM3", "A1B2", "1-4:1.0")
        << model << QStringList{"A1B2"} << QString();
    QTest::newRow("other serial number")
        << port("ttyACM0", "A1B2") << model << port("ttyACM0", "B2C3") << model
        << QStringList{"B2C3"} << "the port shows the serial number B2C3 instead of A1B2";
    QTest::newRow("no serial number")
        << port("ttyACM0", "A1B2") << model << port("ttyACM0", "0") << model << QStringList()
        << "the port shows no usable serial number instead of A1B2";
    // SAME01 matches but is missing from the usable serials, so it proves nothing and the location
    // decides.
    QTest::newRow("serial number on two ports, other location")
        << port("ttyACM0", "SAME01", "1-1:1.0") << model << port("ttyACM1", "SAME01", "1-2:1.0")
        << model << QStringList() << "the port is at the USB location 1-2:1.0 instead of 1-1:1.0";
    QTest::newRow("serial number on two ports, its location")
        << port("ttyACM0", "SAME01", "1-1:1.0") << model << port("ttyACM1", "SAME01", "1-1:1.0")
        << model << QStringList() << QString();
    // 0000 and 0 differ as text, but both are placeholders and are not compared; the equal
    // location is enough.
    QTest::newRow("placeholder, same location")
        << port("ttyACM0", "0000", "1-2:1.0") << model << port("ttyACM4", "0", "1-2:1.0") << model
        << QStringList() << QString();
    QTest::newRow("placeholder, other location")
        << port("ttyACM0", "0000", "1-2:1.0") << model << port("ttyACM0", "0000", "1-3:1.0")
        << model << QStringList() << "the port is at the USB location 1-3:1.0 instead of 1-2:1.0";
    QTest::newRow("location lost")
        << port("ttyACM0", "", "1-2:1.0") << model << port("ttyACM0") << model << QStringList()
        << "the port is not at the USB location 1-2:1.0";
    // Nothing but a name was wanted, so the location the opened port shows is not held against it.
    QTest::newRow("name alone") << port("ttyACM0") << model << port("ttyACM0", "", "1-2:1.0")
                                << model << QStringList() << QString();
    // A matching serial number does not end the check; the model is compared as well.
    QTest::newRow("other model") << port("ttyACM0", "A1B2") << model << port("ttyACM0", "A1B2")
                                 << "Sarvo PTH-1" << QStringList{"A1B2"}
                                 << "the device answers as Sarvo PTH-1 instead of Pellion SHT30";
    // An empty wanted model skips the comparison, so any answer is accepted.
    QTest::newRow("model not known yet") << port("ttyACM0") << QString() << port("ttyACM0")
                                         << "Sarvo PTH-1" << QStringList() << QString();
}

void TestPortAssignment::identityProblem()
{
    QFETCH(PortDetails, wanted);
    QFETCH(QString, wantedModel);
    QFETCH(PortDetails, opened);
    QFETCH(QString, openedModel);
    QFETCH(QStringList, serials);
    QFETCH(QString, problem);
    // Compares the whole text, unlike assign(), which looks for a part of it; rewording a message
    // means changing its row here.
    QCOMPARE(PortAssignment::identityProblem(wanted, wantedModel, opened, openedModel, serials),
             problem);
}

// Runs the slots without creating an application object, so code tested here cannot count on one.
// The moc output is included because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestPortAssignment)
#include "tst_portassignment.moc"
