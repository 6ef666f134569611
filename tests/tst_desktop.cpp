// The program on the desktop: the instance key of a folder, the status icon's state and
// tooltip, where the window comes back, one running copy per key over a local socket (a copy
// killed without a goodbye blocks nothing), and the end signals reaching the event loop.
#include "desktop/cdesktop.h"
#include "desktop/folderlock.h"
#include "desktop/instancekey.h"
#include "desktop/singleinstance.h"
#include "desktop/statusiconrules.h"
#include "desktop/unixsignals.h"
#include "desktop/windowplacement.h"

#include <QDBusConnection>
#include <QLocalServer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using StatusIconRules::State;

// Qt Test keeps each table cell by its metatype, so State needs this declaration before
// addColumn<State>() and QFETCH(State, ...) compile.
Q_DECLARE_METATYPE(StatusIconRules::State)

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() before all the tests and calls a slot named with _data first, to
    // fill the table of its namesake; the test then runs once per row.
    void initTestCase();
    void instanceKey_data();
    void instanceKey();
    void iconState_data();
    void iconState();
    void overallState_data();
    void overallState();
    void othersAlert_data();
    void othersAlert();
    void toolTip_data();
    void toolTip();
    void toolTipWithOthers_data();
    void toolTipWithOthers();
    void desktopToolTip_data();
    void desktopToolTip();
    void placement_data();
    void placement();
    void placementKept();
    void placementScreen_data();
    void placementScreen();
    void oneCopyPerKey_data();
    void oneCopyPerKey();
    void killedCopyBlocksNothing();
    void endSignals_data();
    void endSignals();
    void ignoredSignalsStayIgnored_data();
    void ignoredSignalsStayIgnored();
    void folderLock();

private:
    // Set once in initTestCase() and shared by the tests of the single copy, so each of them has
    // to leave the key free for the next.
    QString m_key;
};

// A failure here makes Qt Test skip every test, so nothing runs against a real session bus.
void TestDesktop::initTestCase()
{
    // The local socket is the way without a session bus, which this test must not have.
    QVERIFY2(!QDBusConnection::sessionBus().isConnected(), "run without a session bus");
    // The process id makes the folder, and with it the key, differ between two test runs at the
    // same time; otherwise one run would find the other's socket and its claims would fail.
    m_key = InstanceKey::forFolder(QStringLiteral("/tmp/tst_desktop-%1").arg(getpid()));
}

void TestDesktop::instanceKey_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("key");

    // The digits as sha256sum gives them for the folder's path.
    QTest::newRow("installed") << "/opt/thermowisp"
                               << "com.marrowfen.ThermowispDesktop.ic761254a463c1cc3";
    // The last element is the letter i and 16 hex digits. The letter is what keeps the name valid:
    // the digits here begin with 8, and an element must not.
    QTest::newRow("demo") << "/tmp/demo"
                          << "com.marrowfen.ThermowispDesktop.i84a8cd7d7a26dbdf";
    // The path enters the key only through its digest, so the space, which a bus name cannot hold,
    // does no harm.
    QTest::newRow("space and capitals") << "/home/ana/Thermowisp Desktop"
                                        << "com.marrowfen.ThermowispDesktop.i45c944ee656edc3b";
}

void TestDesktop::instanceKey()
{
    QFETCH(QString, folder);
    QFETCH(QString, key);
    // This returns on a mismatch, so the pattern below, though it looks at the expected key, also
    // judges what forFolder() gave.
    QCOMPARE(InstanceKey::forFolder(folder), key);
    // A valid bus name: elements of [A-Za-z0-9_-], none starting with a digit.
    QVERIFY(QRegularExpression("^([A-Za-z_-][A-Za-z0-9_-]*\\.)+[A-Za-z_-][A-Za-z0-9_-]*$")
                .match(key)
                .hasMatch());
}

void TestDesktop::iconState_data()
{
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<bool>("alert");
    QTest::addColumn<State>("state");

    QTest::newRow("stopped") << false << false << false << State::Stopped;
    QTest::newRow("recording") << true << false << false << State::Recording;
    QTest::newRow("waiting") << false << true << false << State::Waiting;
    // No row sets recording and waiting together. An alert replaces Recording as a whole, while
    // waiting with an alert has a state of its own, so that neither hides the other.
    QTest::newRow("alert while recording") << true << false << true << State::Alert;
    QTest::newRow("alert while waiting") << false << true << true << State::WaitingAlert;
    // Stop ends alerts; a stale flag must not show red on a stopped program.
    QTest::newRow("alert flag while stopped") << false << false << true << State::Stopped;
}

void TestDesktop::iconState()
{
    QFETCH(bool, recording);
    QFETCH(bool, waiting);
    QFETCH(bool, alert);
    QFETCH(State, state);
    QCOMPARE(StatusIconRules::state(recording, waiting, alert), state);
}

void TestDesktop::overallState_data()
{
    QTest::addColumn<State>("main");
    QTest::addColumn<bool>("othersRecording");
    QTest::addColumn<bool>("othersWaiting");
    QTest::addColumn<State>("state");

    QTest::newRow("no others") << State::Recording << false << false << State::Recording;
    QTest::newRow("all stopped") << State::Stopped << false << false << State::Stopped;
    QTest::newRow("main stopped, another records")
        << State::Stopped << true << false << State::Recording;
    // Both flags of the others are set and the main sensor records as well, yet one waiting sensor
    // is enough for Waiting.
    QTest::newRow("main records, another waits")
        << State::Recording << true << true << State::Waiting;
    QTest::newRow("main stopped, another waits")
        << State::Stopped << false << true << State::Waiting;
    QTest::newRow("main waits, others record") << State::Waiting << true << false << State::Waiting;
    QTest::newRow("main's alert, others record") << State::Alert << true << false << State::Alert;
    // Two sources join here: the alert comes from the main sensor and the waiting from another,
    // and the result has to carry both.
    QTest::newRow("main's alert, another waits")
        << State::Alert << true << true << State::WaitingAlert;
    // The main state already holds both parts; others that merely record must not take either
    // away.
    QTest::newRow("main waits with an alert")
        << State::WaitingAlert << true << false << State::WaitingAlert;
}

// Waiting anywhere outweighs recording anywhere; an alert is the main sensor's.
void TestDesktop::overallState()
{
    QFETCH(State, main);
    QFETCH(bool, othersRecording);
    QFETCH(bool, othersWaiting);
    QFETCH(State, state);
    // The call leaves out the fourth argument, which othersAlert() passes as true, so an alert in
    // these rows can come only from the main state.
    QCOMPARE(StatusIconRules::overall(main, othersRecording, othersWaiting), state);
}

// Each row expects Alert or WaitingAlert, since the test passes an alert of the others throughout.
// The test picks its expected heading by that pair, so a row with a third state would need a
// change there too.
void TestDesktop::othersAlert_data()
{
    QTest::addColumn<State>("main");
    QTest::addColumn<bool>("othersRecording");
    QTest::addColumn<bool>("othersWaiting");
    QTest::addColumn<State>("state");

    QTest::newRow("main records") << State::Recording << true << false << State::Alert;
    // A stopped main sensor does not silence the others: in iconState() an alert flag on a stopped
    // program is dropped, but here another sensor is recording.
    QTest::newRow("main stopped") << State::Stopped << true << false << State::Alert;
    QTest::newRow("the sensor with the alert waits")
        << State::Recording << false << true << State::WaitingAlert;
    QTest::newRow("main's alert too") << State::Alert << true << false << State::Alert;
    // The waiting comes from the main sensor and the alert from another, the reverse of "main's
    // alert, another waits" in overallState_data().
    QTest::newRow("main waits") << State::Waiting << true << false << State::WaitingAlert;
}

// Another sensor's alert is the icon's alert as the main's is.
void TestDesktop::othersAlert()
{
    QFETCH(State, main);
    QFETCH(bool, othersRecording);
    QFETCH(bool, othersWaiting);
    QFETCH(State, state);
    QCOMPARE(StatusIconRules::overall(main, othersRecording, othersWaiting, true), state);
    // The main sensor's line says its own state, without the others' alert.
    const QString tip = StatusIconRules::toolTip(state, main, "Hall", {}, "", {"Cellar: 30 °C"});
    QVERIFY2(tip.startsWith("Thermowisp Desktop: " + QString(state == State::Alert
                                                                 ? "Recording, alert active"
                                                                 : "Waiting for a sensor, alert "
                                                                   "active")),
             qPrintable(tip));
    // The line break in front ties the name to the start of a line, so the heading cannot satisfy
    // the check.
    QVERIFY2(tip.contains("\nHall: " + StatusIconRules::stateText(main)), qPrintable(tip));
}

void TestDesktop::toolTip_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<QStringList>("reading");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("text");

    // The parts are joined with a comma and a space, and the time follows after "at"; the rows
    // below spell out the whole text, so a change of wording has to be made in each.
    const QStringList reading{"Temperature: 22.77 °C", "Humidity: 42.54 %RH"};
    QTest::newRow("recording") << State::Recording << reading << "20:49"
                               << "Thermowisp Desktop: Recording\nLast reading Temperature: "
                                  "22.77 °C, Humidity: 42.54 %RH at 20:49";
    QTest::newRow("waiting keeps the last reading")
        << State::Waiting << reading << "20:49"
        << "Thermowisp Desktop: Waiting for the sensor\nLast reading Temperature: 22.77 °C, "
           "Humidity: 42.54 %RH at 20:49";
    // The alert is added to the heading only; the line of the last reading stays as it is without
    // one.
    QTest::newRow("waiting with an alert active")
        << State::WaitingAlert << reading << "20:49"
        << "Thermowisp Desktop: Waiting for the sensor, alert active\nLast reading "
           "Temperature: 22.77 °C, Humidity: 42.54 %RH at 20:49";
    // An empty list means that there is no reading. The time is empty too, and no "at" may be left
    // dangling.
    QTest::newRow("no reading yet") << State::Recording << QStringList() << ""
                                    << "Thermowisp Desktop: Recording\nNo reading yet";
    QTest::newRow("waiting, no reading yet") << State::Waiting << QStringList() << ""
                                             << "Thermowisp Desktop: Waiting for the sensor\n"
                                                "No reading yet";
    // The reading and the time are handed over, yet the text is one line: a stopped program shows
    // no last reading.
    QTest::newRow("stopped") << State::Stopped << reading << "20:49"
                             << "Thermowisp Desktop: Stopped";
}

void TestDesktop::toolTip()
{
    QFETCH(State, state);
    QFETCH(QStringList, reading);
    QFETCH(QString, time);
    QFETCH(QString, text);
    // The short form takes one state, for a program with a single sensor. The longer form below
    // gets the same state twice and an empty list, and has to give the same text.
    QCOMPARE(StatusIconRules::toolTip(state, reading, time), text);
    // Without other sensors nothing of them shows, whatever the main sensor is called.
    QCOMPARE(StatusIconRules::toolTip(state, state, QStringLiteral("Hall"), reading, time, {}),
             text);
}

void TestDesktop::toolTipWithOthers_data()
{
    QTest::addColumn<State>("overall");
    QTest::addColumn<State>("main");
    QTest::addColumn<QStringList>("reading");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("text");

    const QStringList reading{"Temperature: 22.77 °C", "Humidity: 42.54 %RH"};
    // The same words stand in toolTipWithOthers(), which passes them as the only other line;
    // change both together.
    const QString cellar = "Cellar: recording, 12.50 °C, 81.00 %RH";
    // With other sensors the reading moves from a line of its own into the main sensor's line,
    // after its state and in lower case.
    QTest::newRow("all recording")
        << State::Recording << State::Recording << reading << "20:49"
        << "Thermowisp Desktop: Recording\nHall: Recording, last reading Temperature: 22.77 °C, "
           "Humidity: 42.54 %RH at 20:49\n" +
               cellar;
    // The overall state is Recording because of the cellar, while the hall is stopped and so shows
    // no reading although one is passed.
    QTest::newRow("main stopped") << State::Recording << State::Stopped << reading << "20:49"
                                  << "Thermowisp Desktop: Recording\nHall: Stopped\n" + cellar;
    // The heading says "a sensor", since it may be any of them, and the main sensor's own line
    // says "the sensor".
    QTest::newRow("main waiting, no reading yet")
        << State::Waiting << State::Waiting << QStringList() << ""
        << "Thermowisp Desktop: Waiting for a sensor\nHall: Waiting for the sensor, no reading "
           "yet\n" +
               cellar;
    // The two states differ on purpose: the hall still records, so "waiting" belongs in the
    // heading and must not appear in its line.
    QTest::newRow("main's alert while another waits")
        << State::WaitingAlert << State::Alert << reading << "20:49"
        << "Thermowisp Desktop: Waiting for a sensor, alert active\nHall: Recording, alert "
           "active, last reading Temperature: 22.77 °C, Humidity: 42.54 %RH at 20:49\n" +
               cellar;
}

// The overall state first, then the main sensor's line under its name, then one line per other
// sensor as the sensors list gives them.
void TestDesktop::toolTipWithOthers()
{
    QFETCH(State, overall);
    QFETCH(State, main);
    QFETCH(QStringList, reading);
    QFETCH(QString, time);
    QFETCH(QString, text);
    QCOMPARE(StatusIconRules::toolTip(overall, main, QStringLiteral("Hall"), reading, time,
                                      {QStringLiteral("Cellar: recording, 12.50 °C, 81.00 %RH")}),
             text);
}

void TestDesktop::desktopToolTip_data()
{
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("othersRecording");
    QTest::addColumn<bool>("othersWaiting");
    QTest::addColumn<QStringList>("otherLines");
    QTest::addColumn<QString>("text");

    // The object passes these lines on as they are and does not read a state from them; that comes
    // from the two flags. In "only others record" the cellar's line says waiting, but
    // othersWaiting is false, so the heading stays Recording.
    const QStringList lines{"Cellar: waiting", "Attic: recording"};
    QTest::newRow("no others") << true << false << false << QStringList()
                               << "Thermowisp Desktop: Recording\nNo reading yet";
    // Setting the name "Hall" changes nothing visible here: without other lines the short text is
    // used, which names no sensor.
    QTest::newRow("no others, main stopped")
        << false << false << false << QStringList() << "Thermowisp Desktop: Stopped";
    QTest::newRow("another waits") << true << true << true << lines
                                   << "Thermowisp Desktop: Waiting for a sensor\nHall: "
                                      "Recording, no reading yet\nCellar: waiting\nAttic: "
                                      "recording";
    QTest::newRow("only others record") << false << true << false << lines
                                        << "Thermowisp Desktop: Recording\nHall: Stopped\n"
                                           "Cellar: waiting\nAttic: recording";
}

// The window's bindings reach the icon's text through the desktop object's properties.
void TestDesktop::desktopToolTip()
{
    QFETCH(bool, recording);
    QFETCH(bool, othersRecording);
    QFETCH(bool, othersWaiting);
    QFETCH(QStringList, otherLines);
    QFETCH(QString, text);
    // A new object for each row starts with the flags false and no lines, which the count of
    // signals below depends on.
    CDesktop desktop;
    // Connected before the first setter, so that the name's signal is counted too.
    QSignalSpy changed(&desktop, &CDesktop::stateChanged);
    desktop.setMainName(QStringLiteral("Hall"));
    desktop.setRecording(recording);
    desktop.setOthersRecording(othersRecording);
    desktop.setOthersWaiting(othersWaiting);
    desktop.setOtherLines(otherLines);
    QCOMPARE(desktop.toolTip(), text);
    // A setter signals only a real change. The name always counts as one; a flag counts when it is
    // true and the lines when there are any. "only others record" gives 1 + 0 + 1 + 0 + 1 = 3, and
    // "no others, main stopped" just 1.
    QCOMPARE(changed.count(), 1 + int(recording) + int(othersRecording) + int(othersWaiting) +
                                  int(!otherLines.isEmpty()));
}

void TestDesktop::placement_data()
{
    QTest::addColumn<QVariantMap>("kept");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QRect>("geometry");

    const QRect screen(0, 0, 1280, 1024);
    // The parameters are QVariant so that rows can hold whole numbers, fractions or text, as a
    // settings file might.
    const auto kept = [](QVariant aX, QVariant aY, QVariant aW, QVariant aH) {
        return QVariantMap{{"x", aX}, {"y", aY}, {"width", aW}, {"height", aH}};
    };
    QTest::newRow("inside") << kept(100, 50, 800, 700) << screen << true
                            << QRect(100, 50, 800, 700);
    // The right edge would be at 1000 + 800 = 1800, beyond 1280, so x moves back to 1280 - 800 =
    // 480. The size is kept, as it fits.
    QTest::newRow("off the right edge")
        << kept(1000, 50, 800, 700) << screen << true << QRect(480, 50, 800, 700);
    QTest::newRow("above and left of the screen")
        << kept(-300, -40, 600, 600) << screen << true << QRect(0, 0, 600, 600);
    // Moving cannot help a window of 3000 x 2000, so its size is cut to the available area.
    QTest::newRow("larger than the screen")
        << kept(0, 0, 3000, 2000) << screen << true << QRect(0, 0, 1280, 1024);
    // 600 x 600 is the smallest size given back; 200 x 100 grows to it, and the position stays,
    // since 10 + 600 still fits.
    QTest::newRow("smaller than the minimum")
        << kept(10, 10, 200, 100) << screen << true << QRect(10, 10, 600, 600);
    // The available area begins at x 48, beside the panel, so the left limit is the area's own
    // edge and not 0.
    QTest::newRow("a panel on the left")
        << kept(0, 0, 600, 600) << QRect(48, 0, 1232, 1024) << true << QRect(48, 0, 600, 600);
    // Positions count across the whole desktop. The second screen begins at 1280, so x 1500 is
    // inside it and stays.
    QTest::newRow("second screen") << kept(1500, 100, 700, 600) << QRect(1280, 0, 1920, 1080)
                                   << true << QRect(1500, 100, 700, 600);
    // Each number is rounded to the nearest, a half upwards: 100.6 gives 101, 50.2 gives 50, 800.4
    // gives 800 and 700.5 gives 701. Plain truncation would fail for x and the height.
    QTest::newRow("fractions") << kept(100.6, 50.2, 800.4, 700.5) << screen << true
                               << QRect(101, 50, 800, 701);
    QTest::newRow("nothing kept") << QVariantMap() << screen << false << QRect();
    // The height is absent. Three numbers out of four are not filled up with a default; the whole
    // record is refused.
    QTest::newRow("a size missing")
        << QVariantMap{{"x", 0}, {"y", 0}, {"width", 800}} << screen << false << QRect();
    // A QVariant would turn "100" into a number when asked, so restore() has to look at the type
    // and not only at whether the conversion works.
    QTest::newRow("text instead of numbers")
        << kept("100", "50", "800", "700") << screen << false << QRect();
    // 1e300 is a valid double but far outside int, and converting it is undefined in C++, so the
    // range has to be checked before any rounding to int.
    QTest::newRow("absurd numbers") << kept(1e300, 0, 800, 700) << screen << false << QRect();
}

void TestDesktop::placement()
{
    QFETCH(QVariantMap, kept);
    QFETCH(QRect, available);
    QFETCH(bool, usable);
    QFETCH(QRect, geometry);
    WindowPlacement::Placement placement;
    QCOMPARE(WindowPlacement::restore(kept, available, placement), usable);
    // For the refused rows this expects the empty rectangle of a new Placement, so a failed
    // restore() must leave no half-read geometry behind.
    QCOMPARE(placement.geometry, geometry);
}

void TestDesktop::placementScreen_data()
{
    QTest::addColumn<QVariantMap>("kept");
    QTest::addColumn<QRect>("screen");

    // These two rectangles have to equal the ones in placementScreen(), which is what the function
    // chooses from.
    const QRect left(0, 0, 1280, 1024);
    const QRect right(1280, 0, 1920, 1080);
    const auto kept = [](int aX, int aY, int aW, int aH) {
        return QVariantMap{{"x", aX}, {"y", aY}, {"width", aW}, {"height", aH}};
    };
    QTest::newRow("on the first monitor") << kept(100, 100, 800, 600) << left;
    QTest::newRow("on the second monitor") << kept(1500, 100, 700, 600) << right;
    // Mostly on the second: the centre decides.
    QTest::newRow("across the edge") << kept(1000, 100, 800, 600) << right;
    // The centre is at x 3500 + 350 = 3850, past the second monitor's end at 1280 + 1920 = 3200.
    // No monitor holds it, so the primary one is used.
    QTest::newRow("on a monitor that was unplugged") << kept(3500, 100, 700, 600) << left;
    QTest::newRow("nothing kept") << QVariantMap() << left;
}

// The window comes back on the monitor that holds its centre, else on the primary one.
void TestDesktop::placementScreen()
{
    QFETCH(QVariantMap, kept);
    QFETCH(QRect, screen);
    const QVector<QRect> screens{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)};
    // The first monitor stands in as the primary. For "across the edge" the centre is 1000 + 400 =
    // 1400, past 1280, although the window's left corner is on the first.
    QCOMPARE(WindowPlacement::screenFor(kept, screens, screens.first()), screen);
}

// What is kept is what comes back, maximised included.
void TestDesktop::placementKept()
{
    WindowPlacement::Placement before{QRect(120, 80, 900, 640), true};
    const QVariantMap kept = WindowPlacement::toSaved(before);
    // A QMap keeps its keys sorted, so the expected names are in alphabetical order whatever the
    // order they were put in.
    QCOMPARE(kept.keys(), (QStringList{"height", "maximised", "width", "x", "y"}));
    WindowPlacement::Placement after;
    // The rectangle is chosen to need no correction: 120 + 900 = 1020 and 80 + 640 = 720 fit the
    // screen, and both sides exceed the minimum of 600. Otherwise the comparison below would fail
    // for a right result.
    QVERIFY(WindowPlacement::restore(kept, QRect(0, 0, 1280, 1024), after));
    QVERIFY(after == before);
}

void TestDesktop::oneCopyPerKey_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("shows");

    QTest::newRow("a start from the menu shows the window") << false << 1;
    QTest::newRow("a hidden start only ends") << true << 0;
}

void TestDesktop::oneCopyPerKey()
{
    QFETCH(bool, hidden);
    QFETCH(int, shows);
    SingleInstance first(m_key);
    QVERIFY(first.claim(false));
    // Watched only after the first claim, so whatever is counted comes from the second copy.
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    {
        // The block ends the second copy before the count, as a real second start would end after
        // being refused. The request has to outlive its sender.
        SingleInstance second(m_key);
        QVERIFY(!second.claim(hidden));
    }
    // The request travels over a socket and needs the event loop to arrive. The wait is a fixed
    // one because the hidden row expects no signal, and there is nothing to wait for then.
    QTest::qWait(300);
    QCOMPARE(shown.count(), shows);
    // Another folder is another program.
    SingleInstance elsewhere(m_key + QStringLiteral("x"));
    // The first copy still holds its key here, so success shows that the keys are independent.
    QVERIFY(elsewhere.claim(false));
}

// A copy killed with kill -9 leaves its socket file; nobody answers there, so the next start
// takes the key over.
void TestDesktop::killedCopyBlocksNothing()
{
    // The leftover has to lie exactly where a claim of m_key looks; elsewhere the claim would
    // succeed without ever meeting it.
    const QString path =
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + '/' + m_key;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. qstrncpy() cuts a longer path and ends it with a zero; the
    // file would then have another name, and the check that it exists would fail.
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
    // bind() creates the file and fails if one is there already, so the copies in oneCopyPerKey()
    // must have removed theirs.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    QCOMPARE(::listen(fd, 1), 0);
    ::close(fd); // as the kernel does for a killed process: the file stays
    // Shows that the leftover is really there before the claim; without it the success below would
    // prove nothing.
    QVERIFY(QFile::exists(path));

    SingleInstance next(m_key);
    QVERIFY(next.claim(false));
    // A further copy is refused, so the takeover left a socket that answers and not merely a claim
    // that returned true.
    SingleInstance later(m_key);
    QVERIFY(!later.claim(true));
}

// ignoredSignalsStayIgnored_data() uses this table as well, so a signal added here is tested both
// ways.
void TestDesktop::endSignals_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// Each ends up in the event loop; without the handler the test process would end here.
void TestDesktop::endSignals()
{
    QFETCH(int, signal);
    // The object has to exist before the signal is raised, since the default action of all three
    // is to end the process.
    UnixSignals endings;
    QSignalSpy received(&endings, &UnixSignals::received);
    ::raise(signal);
    // wait() counts only signals that come after it began, so this passes only if received() is
    // emitted from the event loop and not inside raise(), where a handler may do very little.
    QVERIFY(received.wait(2000));
    QCOMPARE(received.at(0).at(0).toInt(), signal);
}

void TestDesktop::ignoredSignalsStayIgnored_data()
{
    endSignals_data();
}

// Ignored before (nohup, a background job of a script): still ignored while the object lives,
// and after it went. Without the rule the test process would end at the second raise.
void TestDesktop::ignoredSignalsStayIgnored()
{
    QFETCH(int, signal);
    // Holds the action found at the start, which the last line puts back so that the next row
    // begins as this one did. The word struct is needed because sigaction is also a function's
    // name.
    struct sigaction before = {};
    QCOMPARE(::sigaction(signal, nullptr, &before), 0);
    // Set before the object is made, since it has to find the signal ignored. The std:: is needed
    // too: the fetched int named signal hides the function.
    std::signal(signal, SIG_IGN);
    {
        UnixSignals endings;
        QSignalSpy received(&endings, &UnixSignals::received);
        struct sigaction now = {};
        QCOMPARE(::sigaction(signal, nullptr, &now), 0);
        // Checked before raise(): if the object had put the default action in place, the raise
        // would end the process instead of failing the test.
        QVERIFY(now.sa_handler == SIG_IGN);
        ::raise(signal);
        // A signal that must not come cannot be waited for, so the event loop gets 200 ms in which
        // a wrong one would show up.
        QTest::qWait(200);
        QCOMPARE(received.count(), 0);
    }
    // The object is gone by now; its end must put back the ignoring it found and not the default
    // action.
    struct sigaction after = {};
    QCOMPARE(::sigaction(signal, nullptr, &after), 0);
    QVERIFY(after.sa_handler == SIG_IGN);
    ::sigaction(signal, &before, nullptr);
}

// One holder at a time, whoever asks; gone with its holder; a path that cannot be a lock file
// says so instead of passing for a lock.
void TestDesktop::folderLock()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Thermowisp_Desktop.lock"));
    {
        FolderLock first(path);
        QCOMPARE(first.acquire(), FolderLock::Result::Acquired);
        // Asking again is harmless for the one that holds the lock: it hears Acquired and not
        // HeldByAnother.
        QCOMPARE(first.acquire(), FolderLock::Result::Acquired);
        // Both objects are in one process, so the lock belongs to the object and not to the
        // process as a whole.
        FolderLock second(path);
        QCOMPARE(second.acquire(), FolderLock::Result::HeldByAnother);
    }
    // The block above destroyed the holder without an explicit release, and that alone has to free
    // the path.
    FolderLock next(path);
    QCOMPARE(next.acquire(), FolderLock::Result::Acquired);
    // A folder at the lock's path cannot be opened as a file to write. The answer must differ from
    // HeldByAnother, as no other copy is to blame.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    FolderLock folder(dir.filePath(QStringLiteral("folder")));
    QCOMPARE(folder.acquire(), FolderLock::Result::Unavailable);
    QVERIFY(!folder.errorString().isEmpty());
}

// Gives the tests a QCoreApplication, whose event loop the sockets and signals need, but no GUI,
// so no display is required.
QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
