// The port list: the filter and description rules directly, then the real enumeration of this
// machine for the order of events, the bounds of the list and the lifetime of its items.
#include "sensor/cportlist.h"
#include "sensor/portrules.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>
#include <QSerialPortInfo>
#include <QtTest>

#include <memory>

namespace {

// Compares the port list with an enumeration of its own, built from the same rules, so the results
// follow whatever machine the tests run on. The rule tests feed fixed rows to the filter,
// description and USB location functions and need no hardware. The list tests then call refresh,
// take the item count from the changed signal and read the items by index. Where no port is
// listed, tests that need an item skip. Under X11 the last test runs the program again on another
// platform, where the filter lets every name through.
struct Entry
{
    QString name;
    QString desc;
};

// What the list should offer now: the serial library's ports, filtered and described by the
// rules for the platform this process runs on.
QList<Entry> expectedEntries()
{
    QList<Entry> entries;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : ports) {
        // The filter sees the same platform name as the running process, so under X11 a ttyS0 is
        // missing from the expected entries as well.
        if (PortRules::isListed(port.portName(), QGuiApplication::platformName()))
            entries.append(
                {port.portName(), PortRules::describe(port.description(), port.manufacturer())});
    }
    return entries;
}

} // namespace

class TestPortList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void isListed_data();
    void isListed();
    void describe_data();
    void describe();
    void usbLocation_data();
    void usbLocation();
    void metaTypeRegisteredByFirstList();
    void newListIsEmpty();
    void refreshListsEnumeration();
    void xcbListsOnlyAcmPorts();
    void changedFollowsLastItem();
    void secondRefreshReplacesItems();
    void itemsHaveNoParent();
    void itemSurvivesListDestruction();
    void qmlDoesNotCollectItems();
    void unfilteredPlatformRun();

private:
    // Type id found by name before any test function has run. It stays UnknownType unless
    // something registered CPortInfo* before the first list was made.
    int m_typeBeforeFirstList = QMetaType::UnknownType;
};

void TestPortList::initTestCase()
{
    // A lookup by name does not register the type. Calling qMetaTypeId here would register it and
    // spoil the later check.
    m_typeBeforeFirstList = QMetaType::type("CPortInfo*");
}

void TestPortList::isListed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("listed");

    QTest::newRow("xcb ttyACM0") << "ttyACM0"
                                 << "xcb" << true;
    QTest::newRow("xcb ttyACM12") << "ttyACM12"
                                  << "xcb" << true;
    // The prefix alone is enough; no digit has to follow it.
    QTest::newRow("xcb bare prefix") << "ttyACM"
                                     << "xcb" << true;
    QTest::newRow("xcb ttyUSB0") << "ttyUSB0"
                                 << "xcb" << false;
    QTest::newRow("xcb ttyS0") << "ttyS0"
                               << "xcb" << false;
    QTest::newRow("xcb COM3") << "COM3"
                              << "xcb" << false;
    QTest::newRow("xcb lower case") << "ttyacm0"
                                    << "xcb" << false;
    QTest::newRow("xcb prefix not at start") << "xttyACM0"
                                             << "xcb" << false;
    QTest::newRow("xcb empty name") << ""
                                    << "xcb" << false;
    QTest::newRow("wayland ttyUSB0") << "ttyUSB0"
                                     << "wayland" << true;
    QTest::newRow("offscreen ttyS0") << "ttyS0"
                                     << "offscreen" << true;
    QTest::newRow("windows COM3") << "COM3"
                                  << "windows" << true;
    QTest::newRow("cocoa device") << "cu.usbmodem1411"
                                  << "cocoa" << true;
    // "XCB" is not "xcb", so the filter stays off and ttyS0 is listed.
    QTest::newRow("platform name is case-sensitive") << "ttyS0"
                                                     << "XCB" << true;
    QTest::newRow("no platform") << "ttyS0"
                                 << "" << true;
}

void TestPortList::isListed()
{
    QFETCH(QString, name);
    QFETCH(QString, platform);
    QFETCH(bool, listed);
    QCOMPARE(PortRules::isListed(name, platform), listed);
}

void TestPortList::describe_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("desc");

    QTest::newRow("both") << "USB Serial Device"
                          << "Microsoft"
                          << "USB Serial Device (Microsoft)";
    // A manufacturer that already starts with a parenthesis is appended as it is, with neither a
    // space nor a second pair.
    QTest::newRow("parenthesised manufacturer") << "Communications Port"
                                                << "(Standard port types)"
                                                << "Communications Port(Standard port types)";
    // Only an opening parenthesis at the very start counts. This text merely ends with one, so it
    // is wrapped and the result ends in two.
    QTest::newRow("parenthesis inside manufacturer") << "Sensor"
                                                     << "Marrowfen (EU)"
                                                     << "Sensor (Marrowfen (EU))";
    QTest::newRow("closing parenthesis first") << "Sensor"
                                               << ")x"
                                               << "Sensor ()x)";
    QTest::newRow("only description") << "USB Serial Device"
                                      << ""
                                      << "USB Serial Device";
    // The separating space stays even with nothing before it, so the expected text begins with a
    // space.
    QTest::newRow("only manufacturer") << ""
                                       << "Marrowfen"
                                       << " (Marrowfen)";
    QTest::newRow("only parenthesised manufacturer") << ""
                                                     << "(Marrowfen)"
                                                     << "(Marrowfen)";
    // The manufacturer is not trimmed: a single space counts as text and is wrapped.
    QTest::newRow("blank manufacturer is not empty") << "Sensor"
                                                     << " "
                                                     << "Sensor ( )";
    QTest::newRow("neither") << ""
                             << ""
                             << "";
}

void TestPortList::describe()
{
    QFETCH(QString, description);
    QFETCH(QString, manufacturer);
    QFETCH(QString, desc);
    QCOMPARE(PortRules::describe(description, manufacturer), desc);
}

void TestPortList::usbLocation_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("location");

    const QString hub = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    QTest::newRow("CDC/ACM port") << hub + "/1-2:1.0"
                                  << "1-2:1.0";
    // Each hub adds a directory level. The location is the interface directory, 1-2.3.4:1.2, not
    // one of the devices above it.
    QTest::newRow("behind hubs") << hub + "/1-2.3/1-2.3.4/1-2.3.4:1.2"
                                 << "1-2.3.4:1.2";
    // An adapter has a tty directory below its interface. That last part is dropped, which gives
    // the same location as the CDC/ACM row.
    QTest::newRow("USB serial adapter") << hub + "/1-2:1.0/ttyUSB0"
                                        << "1-2:1.0";
    QTest::newRow("second bus") << "/sys/devices/pci0000:00/0000:00:14.0/usb3/3-11/3-11:1.0"
                                << "3-11:1.0";
    // The path ends at the device 1-2. The colons in the PCI parts, such as 0000:00:14.0, must not
    // be taken for an interface.
    QTest::newRow("USB device without interface") << hub << "";
    QTest::newRow("built-in serial port") << "/sys/devices/platform/serial8250"
                                          << "";
    // 00:01 has a colon but is no USB interface, so the location is empty.
    QTest::newRow("PNP serial port") << "/sys/devices/pnp0/00:01"
                                     << "";
    QTest::newRow("nothing resolved") << ""
                                      << "";
}

void TestPortList::usbLocation()
{
    QFETCH(QString, path);
    QFETCH(QString, location);
    QCOMPARE(PortRules::usbLocation(path), location);
}

void TestPortList::metaTypeRegisteredByFirstList()
{
    // This holds only while no earlier test function creates a CPortList or otherwise registers
    // the type. Qt Test runs the slots in the order of their declaration, so a new list test
    // belongs below this one.
    QCOMPARE(m_typeBeforeFirstList, int(QMetaType::UnknownType));
    CPortList list;
    const int type = QMetaType::type("CPortInfo*");
    QVERIFY(type != QMetaType::UnknownType);
    // qMetaTypeId registers the type itself if need be, so it may come only after the lookup by
    // name has succeeded.
    QCOMPARE(type, qMetaTypeId<CPortInfo*>());
    CPortList second;
    // A second list must leave the id unchanged.
    QCOMPARE(QMetaType::type("CPortInfo*"), type);
}

void TestPortList::newListIsEmpty()
{
    CPortList list;
    QCOMPARE(list.getItemAt(0), nullptr);
    QCOMPARE(list.getItemAt(-1), nullptr);
}

void TestPortList::refreshListsEnumeration()
{
    CPortList list;
    QSignalSpy changed(&list, &CPortList::changed);
    list.refresh();
    // This is a second enumeration, a moment after the one in refresh. The two agree only if no
    // port is plugged in or removed in between.
    const QList<Entry> expected = expectedEntries();

    QCOMPARE(changed.count(), 1);
    // The first index picks the emission, the second its argument: the number of items.
    QCOMPARE(changed.at(0).at(0).toInt(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const CPortInfo* item = list.getItemAt(i);
        QVERIFY(item);
        QCOMPARE(item->name(), expected.at(i).name);
        QCOMPARE(item->desc(), expected.at(i).desc);
        // Reads through the meta-object, by property name, as QML does, besides the direct getters
        // above.
        QCOMPARE(item->property("name").toString(), expected.at(i).name);
        QCOMPARE(item->property("desc").toString(), expected.at(i).desc);
    }
    QCOMPARE(list.getItemAt(-1), nullptr);
    // With three items the valid indexes are 0 to 2, so index 3 must give null. With none this
    // asks for index 0.
    QCOMPARE(list.getItemAt(expected.size()), nullptr);
}

void TestPortList::xcbListsOnlyAcmPorts()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("the filter applies under X11 only");
    CPortList list;
    QSignalSpy changed(&list, &CPortList::changed);
    list.refresh();
    QCOMPARE(changed.count(), 1);
    const int count = changed.at(0).at(0).toInt();
    for (int i = 0; i < count; ++i) {
        const CPortInfo* item = list.getItemAt(i);
        QVERIFY(item);
        QVERIFY2(item->name().startsWith("ttyACM"), qPrintable(item->name()));
    }
}

// The settings page reads the items from its handler of changed, before refresh returns.
void TestPortList::changedFollowsLastItem()
{
    CPortList list;
    QStringList namesSeen;
    bool endIsNull = false;
    int calls = 0;
    // Both objects live in this thread, so the handler runs inside the emission. That makes the
    // captured locals valid and complete once refresh returns.
    connect(&list, &CPortList::changed, this, [&](int aTotalCount) {
        ++calls;
        for (int i = 0; i < aTotalCount; ++i) {
            const CPortInfo* item = list.getItemAt(i);
            // If changed came before the last item was in place, "<null>" would land here and the
            // comparison of names would fail.
            namesSeen << (item ? item->name() : QStringLiteral("<null>"));
        }
        endIsNull = list.getItemAt(aTotalCount) == nullptr;
    });
    list.refresh();

    QStringList expected;
    for (const Entry& entry : expectedEntries())
        expected << entry.name;
    QCOMPARE(calls, 1);
    QCOMPARE(namesSeen, expected);
    QVERIFY(endIsNull);
    // The skip comes last, so the single call and the null after the end are checked even without
    // ports.
    if (expected.isEmpty())
        QSKIP("no port is listed on this machine and platform: the item order is unchecked");
}

void TestPortList::secondRefreshReplacesItems()
{
    CPortList list;
    QSignalSpy changed(&list, &CPortList::changed);
    list.refresh();
    // QPointer turns null when its object is destroyed, which is how the deletion is observed.
    QPointer<CPortInfo> first = list.getItemAt(0);
    list.refresh();

    QCOMPARE(changed.count(), 2);
    // The new items replace the old ones: three ports give 3 and 3 again, not 6.
    QCOMPARE(changed.at(1).at(0).toInt(), changed.at(0).at(0).toInt());
    // Without this skip, first would be null from the start and the check below would pass without
    // having tested a deletion.
    if (changed.at(0).at(0).toInt() == 0)
        QSKIP("no port is listed on this machine and platform: item deletion is unchecked");
    // No events are processed between the second refresh and this line, so a deletion merely
    // posted with deleteLater would not have happened yet.
    QVERIFY(first.isNull());
    QVERIFY(list.getItemAt(0));
}

void TestPortList::itemsHaveNoParent()
{
    CPortList list;
    list.refresh();
    const CPortInfo* item = list.getItemAt(0);
    if (!item)
        QSKIP("no port is listed on this machine and platform");
    // QML may take ownership of an object without a parent that an invokable method returns, so
    // having none makes the garbage collection test below matter.
    QCOMPARE(item->parent(), nullptr);
}

void TestPortList::itemSurvivesListDestruction()
{
    auto list = std::make_unique<CPortList>();
    list->refresh();
    QPointer<CPortInfo> item = list->getItemAt(0);
    if (!item)
        QSKIP("no port is listed on this machine and platform");
    const QString name = item->name();
    list.reset();
    // Delivers pending deleteLater calls now. Otherwise an item the list had only scheduled for
    // deletion would still look alive below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(!item.isNull());
    QCOMPARE(item->name(), name);
    // The list is gone and did not take the item with it, so the test has to free it.
    delete item.data();
}

// Items reach QML through getItemAt; the engine must leave them alone when it collects garbage.
void TestPortList::qmlDoesNotCollectItems()
{
    CPortList list;
    // The list is on the stack and has no parent. Without explicit C++ ownership, newQObject would
    // hand it to the engine, whose collector could then delete it.
    QQmlEngine::setObjectOwnership(&list, QQmlEngine::CppOwnership);
    // Declared after the list, so the engine is destroyed first, while the list still exists.
    QJSEngine engine;
    engine.globalObject().setProperty("list", engine.newQObject(&list));
    // The item is held in a function's local variable, so no script variable keeps it reachable
    // once the call returns. An empty list yields null rather than an error.
    const QJSValue name = engine.evaluate("list.refresh(); (function() {"
                                          "    var item = list.getItemAt(0);"
                                          "    return item ? item.name : null;"
                                          "})()");
    QVERIFY2(!name.isError(), qPrintable(name.toString()));
    QPointer<CPortInfo> item = list.getItemAt(0);
    if (!item)
        QSKIP("no port is listed on this machine and platform");
    QCOMPARE(name.toString(), item->name());

    // Drops the script's last named reference to the list, so nothing there protects its items
    // from the collection that follows.
    engine.evaluate("list = null");
    engine.collectGarbage();
    // A collected object may be deleted through deleteLater, so the posted deletions must be
    // carried out before the item is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!item.isNull());
}

// Under X11 most machines list no port at all, which leaves the item checks above without an
// item. Run the whole suite once more on a platform that lists every port.
void TestPortList::unfilteredPlatformRun()
{
    // Also ends the recursion: the child runs on offscreen, skips here and starts no further
    // process.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("this run is already unfiltered");
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    // The application object consumes the -platform option before Qt Test reads the arguments. No
    // test function is named, so the child runs them all.
    run.start(QCoreApplication::applicationFilePath(), {"-platform", "offscreen"});
    QVERIFY2(run.waitForFinished(-1), qPrintable(run.errorString()));
    const QByteArray output = run.readAll();
    // Qt Test exits with the number of failed tests, and skips do not count. The exit code means
    // nothing after a crash, hence the check of the exit status too. On failure the child's merged
    // output becomes the message.
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
}

QTEST_MAIN(TestPortList)
#include "tst_portlist.moc"
