// Publishing every sensor, each on a broker connection of its own: the status line, the steps
// of another sensor's state and the unique ids as pure rules; against a real mosquitto broker
// the main sensor and another one (a simulated sensor on a pseudo-terminal, recorded by the
// real sensors list, or fed to the publisher directly) on their own topics, their minutes across
// a broker outage and a restart, both last wills after a kill, a rename and a removal.
#include "common/appdirectory.h"
#include "publish/cpublisher.h"
#include "publish/fedsensor.h"
#include "publish/publishstatus.h"
#include "recording/csensors.h"
#include "sensor/portenumeration.h"
#include "simulatedsensor.h"
#include "statistic/cstatistic.h"

#include "publish/brokerfixture.h"
#include "spytexts.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// QFETCH and addColumn need a metatype for QVector<Session>. Qt derives it from the one declared
// here for the element type.
Q_DECLARE_METATYPE(PublishStatus::Session)

namespace {

// A minute's start, far from now, so that the tests' samples never meet the real clock.
constexpr qint64 M0 = 1797401100;
// Just a name handed to sensorConnected(): no test opens this port, the main sensor's readings
// come from direct calls.
const QString kMainPort = QStringLiteral("/dev/pts/77");

// Text that is not a JSON object gives an empty object, so a lookup in it yields 0 or an empty
// string and the comparison fails instead of crashing.
QJsonObject json(const QString& aText)
{
    return QJsonDocument::fromJson(aText.toUtf8()).object();
}

// Both prefixes come back in the topics the tests spell out: "tw/cellar/state" for the program's
// own, "ha/sensor/cellar/humidity/config" for discovery.
QVariantMap settings(int aPort)
{
    return {{"enabled", true},
            {"host", "127.0.0.1"},
            {"port", aPort},
            {"topicPrefix", "tw"},
            {"discoveryPrefix", "ha"}};
}

// What the broker holds retained on aTopic, as a new subscriber sees it; empty for nothing.
QString retained(int aPort, const QString& aTopic)
{
    QProcess sub;
    // The client ends after one message or after two seconds without one, so asking for an empty
    // topic costs about two seconds. A client that cannot connect gives an empty text too, which
    // is why the tests that expect a cleared topic first see the same topic filled.
    sub.start("mosquitto_sub", {"-h", "127.0.0.1", "-p", QString::number(aPort), "-t", aTopic, "-C",
                                "1", "-W", "2", "--retained-only"});
    // Blocks without running the test's event loop. Where the publisher must get on meanwhile, the
    // call stands inside a QTRY macro, which processes events between two attempts.
    sub.waitForFinished(5000);
    return QString::fromUtf8(sub.readAllStandardOutput()).trimmed();
}

// A sensor as setOtherSensors() takes it. The key becomes the id in the topics, the name shows in
// device names and log lines, and the state decides about the connection: "recording" opens one,
// "stopped" alone does not keep one.
FedSensor row(const QString& aKey, const QString& aName, const QString& aState)
{
    FedSensor sensor;
    sensor.key = aKey;
    sensor.name = aName;
    sensor.model = QStringLiteral("Pellion TH-2");
    sensor.version = QStringLiteral("V1,04");
    sensor.state = aState;
    sensor.measures[2] = false;
    return sensor;
}

// The distinct minutes among the payloads, oldest first. Comparing this list finds a missing or a
// foreign minute, but deliberately says nothing about the order of arrival or about a minute
// delivered twice. A payload without a timestamp shows up as 0.
QList<qint64> timestamps(const QStringList& aPayloads)
{
    QList<qint64> list;
    for (const QString& payload : aPayloads)
        list << qint64(json(payload).value("timestamp").toDouble());
    // std::unique drops neighbouring duplicates alone, so the list has to be sorted first.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

} // namespace

// Qt Test runs the private slots in the order declared here, with init() and cleanup() around each
// of them and around each row of a _data() table. No test therefore finds files, ports or
// simulated sensors of the one before.
class TestPublishSensors : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void statusLine_data();
    void statusLine();
    void stateSteps_data();
    void stateSteps();
    void uniqueIds();
    void twoSensorsOnTheirOwnTopics();
    void minutesOfEachAcrossBrokerOutage();
    void minutesOfAnotherOwedAcrossARestart();
    void bothWillsWhenKilled();
    void offlineForEveryoneAtExit();
    void renameSendsDiscoveryAgain();
    void removeClearsRetainedTopics_data();
    void removeClearsRetainedTopics();
    void removalUntoldAcrossARestart_data();
    void removalUntoldAcrossARestart();

private:
    // The real sensors list recording one simulated Pellion as "cellar", polled by the test.
    // The cellar on a simulated sensor, recording; null when it does not start recording.
    std::unique_ptr<CSensors> recordingCellar();
    // The program's directory during one test: stores and the publishing record are written below
    // it, and the tests look for them there.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Kept here and not in the test, because recordingCellar() returns while the list goes on
    // polling the simulated sensor. A test's own list is destroyed at the end of its function,
    // before cleanup() ends the simulation.
    std::unique_ptr<SimulatedSensor> m_sim;
};

void TestPublishSensors::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // From here on a relative store folder such as "sensors/attic" and the file
    // Thermowisp_Desktop.mqtt.json lie in the temporary folder, not in the user's own data.
    AppDirectory::setOverride(m_dir->path());
    // An empty port list hides whatever is plugged into the machine running the tests; the cellar
    // is reached by the path in its settings instead.
    PortEnumeration::setOverride([] { return QVector<PortDetails>(); });
}

// Undoes init() in reverse. The simulated sensor goes before the folder that holds its link, and
// the overrides are lifted before the folder they refer to is deleted.
void TestPublishSensors::cleanup()
{
    m_sim.reset();
    PortEnumeration::setOverride({});
    AppDirectory::setOverride(QString());
    m_dir.reset();
}

std::unique_ptr<CSensors> TestPublishSensors::recordingCellar()
{
    m_sim = std::make_unique<SimulatedSensor>(SimulatedSensor::Model::PellionJson);
    // Constant readings make the expected values simple: 12.5 comes back as the state's
    // temperature and as a minute's average, 80.0 as the average humidity.
    m_sim->setReading({12.5, 80.0, 100000.0});
    // The same path goes to the simulated sensor and into the port setting below, which is how the
    // two find each other.
    const QString link = m_dir->filePath("cellar-sim");
    if (!m_sim->start(link.toStdString()))
        return nullptr;
    auto sensors = std::make_unique<CSensors>();
    // Without its own polling the list takes a sample just when a test calls pollAllNow(), under
    // the timestamp given there. Real time would otherwise mix minutes of its own into the
    // expected ones.
    sensors->setAutoPoll(false);
    sensors->setReconnect(true);
    // The key "cellar" is what the publisher uses as the sensor's id. The main sensor has no port
    // here; tests that need it feed it to the publisher directly.
    sensors->load(QVariantMap{
        {"main", QVariantMap{{"name", "Living room"}}},
        {"others",
         QVariantList{QVariantMap{{"key", "cellar"}, {"name", "Cellar"}, {"port", link}}}}});
    sensors->startAll();
    // The lambda takes a plain pointer, since a unique_ptr cannot be copied into it; the list
    // stays owned by the function until it is returned.
    CSensors* list = sensors.get();
    const bool recording = QTest::qWaitFor(
        [list] {
            return list->data(list->index(0), CSensors::StateRole).toString() ==
                   QLatin1String("recording");
        },
        10000);
    // QVERIFY cannot stand here, as it returns without a value. The caller gets null and has to
    // check it before using the list.
    if (!recording)
        return nullptr;
    return sensors;
}

void TestPublishSensors::statusLine_data()
{
    using Session = PublishStatus::Session;
    QTest::addColumn<QVector<Session>>("sessions");
    QTest::addColumn<QString>("line");
    // As the cases below use them, the three flags say that the sensor wants the broker, that it
    // is connected and that it is in trouble. The first decides who is counted, the second who
    // counts as connected.
    const Session connected{"Main", "Connected to h:1883.", true, true, false};
    const Session connecting{"Cellar", "Connecting to h:1883…", true, false, false};
    const Session trouble{"Attic", "the broker refused the user name or password; trying again.",
                          true, false, true};
    const Session idle{"Garage", "Waiting for a connected sensor.", false, false, false};
    const Session off{"Main", "Off.", false, false, false};
    // The idle sensor is not counted, so one remains, and its own line is shown without "(1 of 1
    // sensors)".
    QTest::newRow("one sensor: its own line")
        << QVector<Session>{connected, idle} << QStringLiteral("Connected to h:1883.");
    // Alone, the problem is shown without the sensor's name; compare the case with several sensors
    // below, where "Attic: " is put before it.
    QTest::newRow("another alone: its own line")
        << QVector<Session>{idle, trouble} << trouble.status;
    QTest::newRow("none on the broker: the main's")
        << QVector<Session>{off, idle} << QStringLiteral("Off.");
    // Three want the broker and two have it. An idle one would not raise the total: the next case
    // has three sessions too, but reads "2 of 2".
    QTest::newRow("two of three") << QVector<Session>{connected, connecting, connected}
                                  << QStringLiteral("Connected to h:1883 (2 of 3 sensors).");
    QTest::newRow("all of two") << QVector<Session>{connected, connected, idle}
                                << QStringLiteral("Connected to h:1883 (2 of 2 sensors).");
    // A problem outranks the count although Main is connected, and of two problems the earlier in
    // the list is shown.
    QTest::newRow("the first problem, named")
        << QVector<Session>{connected, trouble,
                            Session{"Cellar", "x; trying again.", true, false, true}}
        << QStringLiteral("Attic: the broker refused the user name or password; trying again.");
    // With nobody connected there is no "(0 of 2 sensors)", just the plain line.
    QTest::newRow("none connected yet")
        << QVector<Session>{connecting, connecting} << QStringLiteral("Connecting to h:1883…");
}

void TestPublishSensors::statusLine()
{
    QFETCH(QVector<PublishStatus::Session>, sessions);
    QFETCH(QString, line);
    // The address is passed in separately, as the line with the count is put together anew and not
    // taken from a session's text.
    QCOMPARE(PublishStatus::line(sessions, "h:1883"), line);
}

// An empty text stands for a sensor that is not in the list: as "before" it has just appeared, as
// "after" it has gone. The expected step travels as an int, which needs no metatype.
void TestPublishSensors::stateSteps_data()
{
    using Step = FedSensor::Step;
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("step");
    QTest::newRow("opened") << "waiting"
                            << "recording" << int(Step::Connected);
    QTest::newRow("first row, recording") << ""
                                          << "recording" << int(Step::Connected);
    QTest::newRow("lost, waits") << "recording"
                                 << "waiting" << int(Step::Lost);
    QTest::newRow("lost, failed") << "recording"
                                  << "failed" << int(Step::Lost);
    QTest::newRow("stopped while recording") << "recording"
                                             << "stopped" << int(Step::Stopped);
    // The loss has been noted already, yet stopping is a step of its own: from "waiting" it still
    // has to be told apart from a sensor that merely stays away.
    QTest::newRow("stopped after a loss") << "waiting"
                                          << "stopped" << int(Step::Stopped);
    QTest::newRow("gone from the list") << "recording"
                                        << "" << int(Step::Stopped);
    // It was not recording before, so there is nothing to lose: the same "failed" that means Lost
    // after "recording" means None here.
    QTest::newRow("never found") << "waiting"
                                 << "failed" << int(Step::None);
    QTest::newRow("unchanged") << "recording"
                               << "recording" << int(Step::None);
}

void TestPublishSensors::stateSteps()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, step);
    QCOMPARE(int(FedSensor::step(before, after)), step);
}

// The main sensor's id is what it would be alone, unless another sensor's key already is it.
void TestPublishSensors::uniqueIds()
{
    // The wanted id is kept while it is free. Otherwise numbers are tried from 2 upwards: with
    // "thermowisp_a" and "thermowisp_a-2" taken, the result is "thermowisp_a-3".
    QCOMPARE(MqttPayloads::uniqueId("thermowisp_a", {"thermowisp_b"}), QString("thermowisp_a"));
    QCOMPARE(MqttPayloads::uniqueId("thermowisp_a", {"thermowisp_a", "thermowisp_a-2"}),
             QString("thermowisp_a-3"));
    CPublisher publisher;
    publisher.sensorConnected(kMainPort, "Sarvo PTH-1", "V2,00", true, true, true);
    // The id is first learned from a publisher with no other sensor, then given to another sensor
    // as its key to force the clash. No broker is needed, as configure() is not called.
    const QString alone = publisher.sensorId();
    publisher.setOtherSensors({row(alone, "Cellar", "stopped")}, "Main");
    publisher.sensorConnected(kMainPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QCOMPARE(publisher.sensorId(), alone + "-2");
    // The main sensor is the one that gives way; the other keeps its key, to which its topics are
    // tied.
    QCOMPARE(publisher.otherKeys(), QStringList{alone});
}

// The main sensor fed directly, the other recorded by the real list from a simulated sensor:
// each has its availability, discovery, state and minutes under its own id.
void TestPublishSensors::twoSensorsOnTheirOwnTopics()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    // Subscribed before the publisher exists, so that messages that are not retained are seen as
    // well and the counts below start from the first.
    Subscriber sub;
    QVERIFY(sub.start(broker.port()));
    auto sensors = recordingCellar();
    QVERIFY2(sensors, "the cellar does not record");
    CStatistic mainStore;
    QVERIFY(mainStore.init());
    // Declared after the list and the store, the publisher is destroyed before them and does not
    // outlive the objects it listens to.
    CPublisher publisher;
    QSignalSpy messages(&publisher, &CPublisher::message);
    // The main sensor's minutes need this connection by hand; the cellar's reach the publisher
    // through the list given to setSensors().
    connect(&mainStore, &CStatistic::minuteStored, &publisher, &CPublisher::minuteStored);
    publisher.setSensors(sensors.get());
    publisher.configure(settings(broker.port()));
    publisher.sensorConnected(kMainPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY(waitConnected(publisher));
    QVERIFY(publisher.isConnected("cellar"));
    const QString main = publisher.sensorId();
    QCOMPARE(publisher.status(),
             QStringLiteral("Connected to 127.0.0.1:%1 (2 of 2 sensors).").arg(broker.port()));
    // Lines about another sensor begin with its name, lines about the main one have no prefix.
    QVERIFY(texts(messages).contains(
        QStringLiteral("Cellar: Publishing to 127.0.0.1:%1 as cellar.").arg(broker.port())));
    QVERIFY(texts(messages).contains(
        QStringLiteral("Publishing to 127.0.0.1:%1 as %2.").arg(broker.port()).arg(main)));

    for (const QString& id : {main, QStringLiteral("cellar")})
        QVERIFY(sub.waitFor("tw/" + id + "/availability", 1));
    QCOMPARE(sub.payloads("tw/cellar/availability"), QStringList{"online"});
    QCOMPARE(sub.payloads("tw/" + main + "/availability"), QStringList{"online"});
    QVERIFY(sub.waitFor("ha/sensor/cellar/temperature/config", 1));
    const QJsonObject cellar = json(sub.payloads("ha/sensor/cellar/temperature/config").first());
    QCOMPARE(cellar.value("device").toObject().value("name").toString(),
             QStringLiteral("Thermowisp Cellar"));
    QCOMPARE(cellar.value("state_topic").toString(), QStringLiteral("tw/cellar/state"));
    QCOMPARE(cellar.value("availability_topic").toString(),
             QStringLiteral("tw/cellar/availability"));
    // The expected version is what the list itself reports for the sensor. The check that it is
    // not empty keeps two empty texts from passing as equal.
    const QString version = sensors->data(sensors->index(0), CSensors::VersionRole).toString();
    QVERIFY(!version.isEmpty());
    QCOMPARE(cellar.value("device").toObject().value("sw_version").toString(), version);
    QVERIFY(sub.waitFor("ha/sensor/" + main + "/pressure/config", 1));
    // The main sensor's device is named after its model, the cellar's after the name from the
    // settings.
    QCOMPARE(json(sub.payloads("ha/sensor/" + main + "/pressure/config").first())
                 .value("device")
                 .toObject()
                 .value("name")
                 .toString(),
             QStringLiteral("Thermowisp Sarvo PTH-1"));
    // The Pellion measures no pressure: none announced for it.
    QVERIFY(sub.waitFor("ha/sensor/cellar/dew_point/config", 1));
    // The wait for the dew point config gives the cellar's discovery time to arrive; asked at
    // once, an empty list would prove little.
    QVERIFY(sub.payloads("ha/sensor/cellar/pressure/config").isEmpty());

    // A poll of each: the state on its own topic.
    for (qint64 s = M0 - 55; s <= M0 + 5; s += 5) {
        // One poll serves the cellar's state and its store alike. The main sensor needs two calls
        // for the same: publishState() for the state topic and feedData() for the minutes.
        sensors->pollAllNow(s);
        publisher.publishState(s, 21.5, 45.0, 1013.25);
        mainStore.feedData(s, 21.5, 45.0, 1013.25);
    }
    // From M0 - 55 to M0 + 5 in steps of five seconds makes 60 / 5 + 1 = 13 samples, so 13 states
    // on each topic. The last one, past M0, closes the minute stamped M0.
    QVERIFY(sub.waitFor("tw/cellar/state", 13));
    QCOMPARE(json(sub.payloads("tw/cellar/state").last()).value("temperature").toDouble(), 12.5);
    QVERIFY(!json(sub.payloads("tw/cellar/state").last()).contains("pressure"));
    QVERIFY(sub.waitFor("tw/" + main + "/state", 13));
    QCOMPARE(json(sub.payloads("tw/" + main + "/state").last()).value("temperature").toDouble(),
             21.5);
    // The minute each closed, from each store, on each topic.
    QVERIFY(sub.waitFor("tw/cellar/minute", 1));
    QVERIFY(sub.waitFor("tw/" + main + "/minute", 1));
    QCOMPARE(timestamps(sub.payloads("tw/cellar/minute")), QList<qint64>{M0});
    QCOMPARE(json(sub.payloads("tw/cellar/minute").first())
                 .value("humidity")
                 .toObject()
                 .value("avg")
                 .toDouble(),
             80.0);
    QCOMPARE(json(sub.payloads("tw/" + main + "/minute").first())
                 .value("temperature")
                 .toObject()
                 .value("avg")
                 .toDouble(),
             21.5);

    // Stop of the other alone: its "offline", the main stays online.
    sensors->setEnabled("cellar", false);
    // The count includes what came before: "online" is the first message, "offline" the second.
    QVERIFY(sub.waitFor("tw/cellar/availability", 2));
    QCOMPARE(sub.payloads("tw/cellar/availability").last(), QStringLiteral("offline"));
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.isConnected("cellar"), 5000);
    // The stopped sensor is no longer counted, so the count disappears from the line again.
    QCOMPARE(publisher.status(), QStringLiteral("Connected to 127.0.0.1:%1.").arg(broker.port()));
    // A single "online" since the start also shows that the main sensor's connection was not
    // opened anew when the other's closed.
    QCOMPARE(sub.payloads("tw/" + main + "/availability"), QStringList{"online"});
}

// A minute of each sensor closed while the broker is down arrives once it is back, on its own
// topic, with every minute before it.
void TestPublishSensors::minutesOfEachAcrossBrokerOutage()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    Subscriber sub;
    QVERIFY(sub.start(broker.port()));
    auto sensors = recordingCellar();
    QVERIFY2(sensors, "the cellar does not record");
    CStatistic mainStore;
    QVERIFY(mainStore.init());
    CPublisher publisher;
    connect(&mainStore, &CStatistic::minuteStored, &publisher, &CPublisher::minuteStored);
    publisher.setSensors(sensors.get());
    publisher.configure(settings(broker.port()));
    publisher.sensorConnected(kMainPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY(waitConnected(publisher));
    const QString main = publisher.sensorId();
    // Feeds both sensors the same timestamp, so that their minutes close together and the same
    // list of minutes can be expected on both topics.
    auto tick = [&](qint64 aTimestamp) {
        sensors->pollAllNow(aTimestamp);
        mainStore.feedData(aTimestamp, 20.0, 50.0, 1000.0);
    };
    tick(M0 - 5);
    tick(M0 + 5); // closes M0
    QVERIFY(sub.waitFor("tw/cellar/minute", 1));
    QVERIFY(sub.waitFor("tw/" + main + "/minute", 1));

    broker.stop();
    // The publisher has to notice the loss first; a minute closed before that would not test the
    // outage.
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.isConnected() && !publisher.isConnected("cellar"), 5000);
    tick(M0 + 65);  // closes M0 + 60
    tick(M0 + 125); // closes M0 + 120
    // Two minutes, M0 + 60 and M0 + 120, for each of two sensors. M0 is not among them, as it was
    // delivered before the broker stopped.
    QCOMPARE(publisher.waitingMinutes(), 4);
    QVERIFY2(broker.restart(), qPrintable(broker.error()));
    QVERIFY(waitConnected(publisher, 15000));
    sub.stop();
    QVERIFY(sub.start(broker.port()));
    QVERIFY(sub.waitFor("tw/cellar/minute", 3, 15000));
    QVERIFY(sub.waitFor("tw/" + main + "/minute", 3, 15000));
    const QList<qint64> all{M0, M0 + 60, M0 + 120};
    QCOMPARE(timestamps(sub.payloads("tw/cellar/minute")), all);
    QCOMPARE(timestamps(sub.payloads("tw/" + main + "/minute")), all);
    QCOMPARE(json(sub.payloads("tw/cellar/minute").last())
                 .value("temperature")
                 .toObject()
                 .value("avg")
                 .toDouble(),
             12.5);
    // The subscriber receiving a minute and the publisher learning that it was taken are separate
    // events, so the count may reach 0 a little later.
    QTRY_COMPARE_WITH_TIMEOUT(publisher.waitingMinutes(), 0, 5000);
}

// Another sensor's minutes stored while the broker was down and the program then went without
// a goodbye go out at the next start, from that sensor's own database.
void TestPublishSensors::minutesOfAnotherOwedAcrossARestart()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    const QString folder = m_dir->filePath("sensors/attic");
    // The folder has to exist before init() opens the store in it. It is the absolute form of the
    // relative store folder set below.
    QVERIFY(QDir().mkpath(folder));
    CStatistic store;
    store.setStoreFolder("sensors/attic");
    QVERIFY(store.init());
    auto publisher = std::make_unique<CPublisher>();
    // The lambda reaches the publisher through the test's own unique_ptr, so the connection is cut
    // before that pointer is reset.
    connect(&store, &CStatistic::minuteStored, publisher.get(),
            [&publisher](const QVariantMap& aMinute) {
                publisher->otherMinuteStored("attic", aMinute);
            });
    publisher->configure(settings(broker.port()));
    publisher->setOtherSensors({row("attic", "Attic", "recording")}, "Main");
    QVERIFY(waitConnected(*publisher));
    QVERIFY(publisher->isConnected("attic"));
    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!publisher->isConnected("attic"), 5000);
    // NaN stands for a quantity the sensor does not measure, here the pressure.
    store.feedData(M0 - 5, 18.0, 60.0, qQNaN());
    store.feedData(M0 + 5, 18.5, 61.0, qQNaN());  // closes M0
    store.feedData(M0 + 65, 19.0, 62.0, qQNaN()); // closes M0 + 60
    // M0 and M0 + 60 are closed. The sample at M0 + 65 belongs to a minute that stays open and is
    // not counted.
    QCOMPARE(publisher->waitingMinutes(), 2);
    // Gone without a goodbye: nothing of the exit's own is sent.
    disconnect(&store, nullptr, publisher.get(), nullptr);
    // finish() is not called, so the next publisher has to find both minutes from what is on disk:
    // the record says which are owed, the database holds their figures.
    publisher.reset();

    QVERIFY2(broker.restart(), qPrintable(broker.error()));
    Subscriber sub;
    QVERIFY(sub.start(broker.port()));
    CPublisher second;
    second.configure(settings(broker.port()));
    // "stopped" on purpose: what makes this publisher connect for the attic is the debt, not a
    // recording.
    second.setOtherSensors({row("attic", "Attic", "stopped")}, "Main");
    QVERIFY(sub.waitFor("tw/attic/minute", 2, 15000));
    QCOMPARE(timestamps(sub.payloads("tw/attic/minute")), (QList<qint64>{M0, M0 + 60}));
    // The minute M0 + 60 consists of the sample taken at M0 + 5, so its highest humidity is 61.0;
    // the 62.0 that closed it belongs to the next one.
    QCOMPARE(json(sub.payloads("tw/attic/minute").last())
                 .value("humidity")
                 .toObject()
                 .value("max")
                 .toDouble(),
             61.0);
    // Delivered, its connection closes: the sensor is not recording.
    QTRY_VERIFY_WITH_TIMEOUT(!second.isConnected("attic") && second.waitingMinutes() == 0, 5000);
    QCOMPARE(retained(broker.port(), "tw/attic/availability"), QStringLiteral("offline"));
}

// A killed program leaves every sensor "offline": each connection has its own last will.
void TestPublishSensors::bothWillsWhenKilled()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    Subscriber sub;
    QVERIFY(sub.start(broker.port()));
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A process of its own, because the broker sends a last will when a connection breaks without
    // a goodbye, and the test cannot kill itself to cause that.
    probe.start(QStringLiteral(PUBLISHER_PROBE),
                {QString::number(broker.port()), "other", "cellar", "Cellar"});
    QStringList ids;
    QElapsedTimer waited;
    waited.start();
    // The probe prints one id per line, the main sensor's first. Complete lines are taken before
    // waiting again, as two may arrive together; the time limit ends the loop if they never come.
    while (ids.size() < 2 && waited.elapsed() < 15000) {
        if (probe.canReadLine())
            ids << QString::fromUtf8(probe.readLine()).trimmed();
        else
            probe.waitForReadyRead(200);
    }
    QCOMPARE(ids.size(), 2);
    QCOMPARE(ids.at(1), QStringLiteral("cellar"));
    for (const QString& id : ids) {
        QVERIFY(sub.waitFor("tw/" + id + "/availability", 1));
        QCOMPARE(sub.payloads("tw/" + id + "/availability"), QStringList{"online"});
    }
    // kill() gives the process no chance to run any code of its own, so an "offline" after this
    // can come from the broker alone.
    probe.kill();
    QVERIFY(probe.waitForFinished(5000));
    for (const QString& id : ids) {
        QVERIFY2(sub.waitFor("tw/" + id + "/availability", 2, 15000), qPrintable(id));
        QCOMPARE(sub.payloads("tw/" + id + "/availability").last(), QStringLiteral("offline"));
        // The will has to be retained as well, or a subscriber coming later would still find the
        // old "online".
        QCOMPARE(retained(broker.port(), "tw/" + id + "/availability"), QStringLiteral("offline"));
    }
}

// At exit every sensor says "offline" before its connection closes.
void TestPublishSensors::offlineForEveryoneAtExit()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    CPublisher publisher;
    publisher.configure(settings(broker.port()));
    publisher.sensorConnected(kMainPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVector<FedSensor> rows;
    // Eight others and the main sensor give the nine connections checked below.
    for (const char* key : {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"})
        rows.append(row(key, QStringLiteral("Sensor %1").arg(key), "recording"));
    publisher.setOtherSensors(rows, "Main");
    QVERIFY(waitConnected(publisher, 15000));
    QCOMPARE(publisher.status(),
             QStringLiteral("Connected to 127.0.0.1:%1 (9 of 9 sensors).").arg(broker.port()));
    // Waits until an "online" has really reached the broker, so that the "offline" found at the
    // end must have replaced it.
    QTRY_COMPARE_WITH_TIMEOUT(retained(broker.port(), "tw/a8/availability"),
                              QStringLiteral("online"), 5000);
    // Nothing after this runs the event loop, so the farewells have to be out when finish()
    // returns.
    publisher.finish();
    QVERIFY(!publisher.isConnected());
    QStringList ids{publisher.sensorId()};
    ids << publisher.otherKeys();
    QCOMPARE(ids.size(), 9);
    for (const QString& id : ids)
        QCOMPARE(retained(broker.port(), "tw/" + id + "/availability"), QStringLiteral("offline"));
}

// A rename sends the discovery configs again under the new device name; ids and topics stay.
void TestPublishSensors::renameSendsDiscoveryAgain()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    Subscriber sub;
    QVERIFY(sub.start(broker.port()));
    auto sensors = recordingCellar();
    QVERIFY2(sensors, "the cellar does not record");
    CPublisher publisher;
    publisher.setSensors(sensors.get());
    publisher.configure(settings(broker.port()));
    QVERIFY(waitConnected(publisher));
    const QString topic = "ha/sensor/cellar/humidity/config";
    QVERIFY(sub.waitFor(topic, 1));
    // Renamed in the list, not in the publisher, which has to learn of it through setSensors().
    QVERIFY(sensors->rename("cellar", "Wine cellar"));
    QVERIFY(sub.waitFor(topic, 2));
    const QJsonObject renamed = json(sub.payloads(topic).last());
    QCOMPARE(renamed.value("device").toObject().value("name").toString(),
             QStringLiteral("Thermowisp Wine cellar"));
    // Built from the key, not from the name. A receiver of discovery configs recognises an entity
    // by this id, so a changed one would leave the old entity behind and add a second.
    QCOMPARE(renamed.value("unique_id").toString(), QStringLiteral("cellar_humidity"));
    QCOMPARE(renamed.value("state_topic").toString(), QStringLiteral("tw/cellar/state"));
    QTRY_VERIFY_WITH_TIMEOUT(retained(broker.port(), topic).contains("Thermowisp Wine cellar"),
                             5000);
    // Log lines of the sensor begin with its new name.
    QSignalSpy messages(&publisher, &CPublisher::message);
    // An outage is a simple way to make the publisher write a log line about the sensor.
    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(
        texts(messages).filter(QRegularExpression("^Wine cellar: ")).size() > 0, 5000);
}

void TestPublishSensors::removeClearsRetainedTopics_data()
{
    QTest::addColumn<bool>("recording"); // removed while recording, or stopped beforehand
    QTest::newRow("while recording") << true;
    QTest::newRow("stopped before") << false;
}

// Removing a sensor leaves no ghost device: its retained configs and availability are emptied;
// the main sensor's stay.
void TestPublishSensors::removeClearsRetainedTopics()
{
    QFETCH(bool, recording);
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    auto sensors = recordingCellar();
    QVERIFY2(sensors, "the cellar does not record");
    CPublisher publisher;
    publisher.setSensors(sensors.get());
    publisher.configure(settings(broker.port()));
    publisher.sensorConnected(kMainPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY(waitConnected(publisher));
    const QString main = publisher.sensorId();
    const QStringList topics{"tw/cellar/availability", "ha/sensor/cellar/temperature/config",
                             "ha/sensor/cellar/humidity/config",
                             "ha/sensor/cellar/dew_point/config"};
    // Each topic has to be filled first, otherwise finding it empty after the removal would prove
    // nothing.
    for (const QString& topic : topics)
        QTRY_VERIFY_WITH_TIMEOUT(!retained(broker.port(), topic).isEmpty(), 5000);
    // Here the sensor's connection is already closed when it is removed, so clearing the topics
    // takes a connection although nothing is recording.
    if (!recording) {
        sensors->setEnabled("cellar", false);
        QTRY_VERIFY_WITH_TIMEOUT(!publisher.isConnected("cellar"), 5000);
        QCOMPARE(retained(broker.port(), "tw/cellar/availability"), QStringLiteral("offline"));
    }
    sensors->remove("cellar");
    // Checked without waiting: the sensor is out of the publisher at once, while its topics are
    // cleared later over the connection.
    QVERIFY(!publisher.publishes("cellar"));
    // MQTT drops a retained message when an empty retained one is published to its topic, so a
    // cleared topic reads as an empty text.
    for (const QString& topic : topics)
        QTRY_COMPARE_WITH_TIMEOUT(retained(broker.port(), topic), QString(), 5000);
    // Once everything is told, its connection ends: the main sensor's line alone.
    QTRY_COMPARE_WITH_TIMEOUT(
        publisher.status(), QStringLiteral("Connected to 127.0.0.1:%1.").arg(broker.port()), 5000);
    QVERIFY(publisher.isConnected());
    QCOMPARE(retained(broker.port(), "tw/" + main + "/availability"), QStringLiteral("online"));
    QVERIFY(!retained(broker.port(), "ha/sensor/" + main + "/temperature/config").isEmpty());
}

void TestPublishSensors::removalUntoldAcrossARestart_data()
{
    QTest::addColumn<bool>("addedBack"); // listed again when the next run starts
    QTest::newRow("cleared at the next start") << false;
    QTest::newRow("added back before it") << true;
}

// A sensor removed while the broker cannot be reached, the program then ended: the next run
// clears its retained topics, unless the sensor was added back, whose topics stay its own.
void TestPublishSensors::removalUntoldAcrossARestart()
{
    QFETCH(bool, addedBack);
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    const QStringList topics{"tw/attic/availability", "ha/sensor/attic/temperature/config",
                             "ha/sensor/attic/humidity/config"};
    auto publisher = std::make_unique<CPublisher>();
    publisher->configure(settings(broker.port()));
    publisher->setOtherSensors({row("attic", "Attic", "recording")}, "Main");
    QVERIFY(waitConnected(*publisher));
    for (const QString& topic : topics)
        QTRY_VERIFY_WITH_TIMEOUT(!retained(broker.port(), topic).isEmpty(), 5000);
    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!publisher->isConnected("attic"), 5000);
    // As the sensors list tells it: the removal, then the list without it.
    publisher->otherRemoved("attic");
    publisher->setOtherSensors({}, "Main");
    publisher.reset();

    QVERIFY2(broker.restart(), qPrintable(broker.error()));
    // Shows that the retained messages survived the broker's restart and that the first run has
    // cleared none of them; what changes from here on is the second run's work.
    for (const QString& topic : topics)
        QVERIFY2(!retained(broker.port(), topic).isEmpty(), qPrintable(topic));
    CPublisher second;
    QSignalSpy messages(&second, &CPublisher::message);
    second.configure(settings(broker.port()));
    second.setOtherSensors(addedBack ? QVector<FedSensor>{row("attic", "Attic", "stopped")}
                                     : QVector<FedSensor>{},
                           "Main");
    if (addedBack) {
        // Its session may connect for a moment (it has nothing to send); nothing is cleared.
        QTest::qWait(1500);
        for (const QString& topic : topics)
            QVERIFY2(!retained(broker.port(), topic).isEmpty(), qPrintable(topic));
    } else {
        // The attic is in no list of this run, so its id can come from nowhere but the record left
        // by the first.
        for (const QString& topic : topics)
            QTRY_COMPARE_WITH_TIMEOUT(retained(broker.port(), topic), QString(), 10000);
        QVERIFY(!second.publishes("attic"));
        // Told, it is not told again by the run after.
        QTRY_COMPARE_WITH_TIMEOUT(second.status(),
                                  QStringLiteral("Waiting for a connected sensor."), 5000);
    }
    // In both cases the removal has to be gone from the record: carried out in the one, withdrawn
    // in the other. Left there, it would be acted upon again at a later start.
    QFile record(m_dir->filePath("Thermowisp_Desktop.mqtt.json"));
    QVERIFY(record.open(QIODevice::ReadOnly));
    QVERIFY2(!record.readAll().contains("removing"), "the removal is still on record");
    QVERIFY2(texts(messages).filter("cannot").isEmpty(), qPrintable(texts(messages).join('\n')));
}

QTEST_MAIN(TestPublishSensors)
#include "tst_publish_sensors.moc"
