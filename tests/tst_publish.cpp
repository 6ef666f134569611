// Publishing to an MQTT broker: the payloads and ids as pure functions, the outbox of minute
// messages, and the publisher against a real mosquitto broker with a real subscriber: discovery,
// availability, state, minutes equal to the stored rows across a broker outage, the last will
// of a killed program, connections that cannot be made, and reconnects after a broker restart,
// plain and TLS.
#include "common/appdirectory.h"
#include "publish/cpublisher.h"
#include "publish/minuteoutbox.h"
#include "publish/minutesensors.h"
#include "publish/mqttpayloads.h"
#include "publish/tlsproblem.h"
#include "statistic/cstatistic.h"

#include "publish/brokerfixture.h"
#include "publish/databaselock.h"
#include "publish/replyholdingproxy.h"
#include "spytexts.h"
#include "sqliterows.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const QString kPort = QStringLiteral("/dev/pts/77");

QJsonObject json(const QString& aText)
{
    return QJsonDocument::fromJson(aText.toUtf8()).object();
}

QVariantMap settings(int aPort, const QVariantMap& aMore = QVariantMap())
{
    QVariantMap map{{"enabled", true},
                    {"host", "127.0.0.1"},
                    {"port", aPort},
                    {"topicPrefix", "tw"},
                    {"discoveryPrefix", "ha"}};
    for (auto it = aMore.begin(); it != aMore.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Runs openssl; false with its output on failure.
bool openssl(const QStringList& aArgs, const QString& aDir)
{
    QProcess process;
    process.setWorkingDirectory(aDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), aArgs);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

// As the window wires them: the publisher hears what the store wrote and what it holds back.
void follow(CPublisher& aPublisher, CStatistic& aStore)
{
    QObject::connect(&aStore, &CStatistic::minuteStored, &aPublisher, &CPublisher::minuteStored);
    QObject::connect(
        &aStore, &CStatistic::waitingMinutesChanged, &aPublisher,
        [&aPublisher, &aStore] { aPublisher.setStoreWaiting(aStore.waitingMinutes()); });
}

// A broker that admits only the user "sensor" with the password "right".
bool startWithPassword(BrokerFixture& aBroker)
{
    const QString file = aBroker.dir() + "/passwords";
    QProcess passwd;
    passwd.start("mosquitto_passwd", {"-b", "-c", file, "sensor", "right"});
    if (!passwd.waitForFinished(5000) || passwd.exitCode() != 0)
        return false;
    if (aBroker.start(QByteArray(),
                      "allow_anonymous false\npassword_file " + QFile::encodeName(file) + "\n"))
        return true;
    qWarning("%s", qPrintable(aBroker.error()));
    return false;
}

bool writeText(const QString& aPath, const QByteArray& aText)
{
    QFile file(aPath);
    return file.open(QIODevice::WriteOnly) && file.write(aText) == aText.size();
}

// A server certificate for aAddress signed by aAuthority ("ca", "other"), on the one server key.
bool signServerCertificate(const QString& aDir, const QString& aName, const QString& aAuthority,
                           const QString& aAddress)
{
    const QString extensions = aName + ".ext";
    return openssl({"req", "-new", "-key", "server.key", "-subj", "/CN=" + aAddress, "-out",
                    aName + ".csr"},
                   aDir) &&
           writeText(aDir + "/" + extensions, "subjectAltName=IP:" + aAddress.toUtf8() + "\n") &&
           openssl({"x509", "-req", "-in", aName + ".csr", "-CA", aAuthority + ".crt", "-CAkey",
                    aAuthority + ".key", "-CAcreateserial", "-days", "2", "-extfile", extensions,
                    "-out", aName + ".crt"},
                   aDir);
}

// A certificate authority and a second one, and server certificates: "server" for 127.0.0.1
// signed by the first, "stranger" for 127.0.0.1 signed by the second, "elsewhere" for another
// address signed by the first.
bool makeCertificates(const QString& aDir)
{
    return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=Test CA", "-keyout", "ca.key", "-out", "ca.crt"},
                   aDir) &&
           openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=Other CA", "-keyout", "other.key", "-out", "other.crt"},
                   aDir) &&
           openssl({"genrsa", "-out", "server.key", "2048"}, aDir) &&
           signServerCertificate(aDir, "server", "ca", "127.0.0.1") &&
           signServerCertificate(aDir, "stranger", "other", "127.0.0.1") &&
           signServerCertificate(aDir, "elsewhere", "ca", "192.0.2.1");
}

// The broker's listener lines for TLS with aCertificate of makeCertificates.
QByteArray tlsListener(const QString& aDir, const QString& aCertificate)
{
    const QByteArray dir = QFile::encodeName(aDir);
    return "cafile " + dir + "/ca.crt\ncertfile " + dir + "/" + aCertificate.toUtf8() +
           ".crt\nkeyfile " + dir + "/server.key\n";
}

// The system's authorities take in the test's own: OpenSSL's default file of them is aCaFile.
void trustAsTheSystem(const QString& aCaFile)
{
    qputenv("SSL_CERT_FILE", QFile::encodeName(aCaFile));
}

// What the broker holds retained on aTopic, as a new subscriber sees it; empty for nothing.
QString retained(int aPort, const QString& aTopic)
{
    QProcess sub;
    sub.start("mosquitto_sub", {"-h", "127.0.0.1", "-p", QString::number(aPort), "-t", aTopic, "-C",
                                "1", "-W", "2", "--retained-only"});
    sub.waitForFinished(5000);
    return QString::fromUtf8(sub.readAllStandardOutput()).trimmed();
}

// Threads of this process that carry a broker connection.
int connectionThreads()
{
    int count = 0;
    QDirIterator it("/proc/self/task");
    while (it.hasNext()) {
        QFile comm(it.next() + "/comm");
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "mqtt-connection")
            ++count;
    }
    return count;
}

// A loopback port whose listener never accepts and whose queue is full: a connect to it hangs
// as to a host that drops every packet. -1 when it cannot be made.
struct FullListener
{
    int fd = -1;
    int port = -1;
    int fillers[4] = {-1, -1, -1, -1};

    FullListener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd, 0) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        for (int& filler : fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
        }
    }
    ~FullListener()
    {
        for (int filler : fillers)
            ::close(filler);
        ::close(fd);
    }
};

} // namespace

class TestPublish : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void statePayload_data();
    void statePayload();
    void minutePayload();
    void discoveryPayload();
    void sensorIds();
    void prefixProblems_data();
    void prefixProblems();
    void outbox();
    void owedMinutesGoFirst();
    void minuteSensors_data();
    void minuteSensors();
    void tlsProblemFromLogLine_data();
    void tlsProblemFromLogLine();
    void publishesToTheBroker();
    void sensorWithoutPressure();
    void staleDiscoveryCleared_data();
    void staleDiscoveryCleared();
    void minutesAcrossBrokerOutage();
    void minutesOwedAcrossAKill();
    void lastWillWhenKilled();
    void connectionProblems_data();
    void connectionProblems();
    void tlsWithTheRightAuthority();
    void tlsProblemsSayWhatToCheck_data();
    void tlsProblemsSayWhatToCheck();
    void publishingResumesAfterBrokerRestart_data();
    void publishingResumesAfterBrokerRestart();
    void setUpFailuresNeverConnect_data();
    void setUpFailuresNeverConnect();
    void setUpFailureNotRetriedPerMinute();
    void passwordFile_data();
    void passwordFile();
    void passwordClearedForAnotherUser();
    void passwordTypedBeforeTheUserName();
    void minutesWrittenAfterStop();
    void minutesKeepTheirTopic();
    void minutesOfALostSensorKeepItsTopic_data();
    void minutesOfALostSensorKeepItsTopic();
    void oneCopyPerReconnect();
    void lostSensorStaysOfflineAcrossBrokerRestart();
    void offlineBeforeTheOptionsChange_data();
    void offlineBeforeTheOptionsChange();
    void offlineAtExit();
    void eventsOfAReplacedConnectionIgnored();
    void connectionThreadJoinedWhileConnecting();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPublish::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    AppDirectory::setOverride(m_dir->path());
}

void TestPublish::cleanup()
{
    // Set by the tests that stand their own authority in for the system's.
    qunsetenv("SSL_CERT_FILE");
    AppDirectory::setOverride(QString());
    m_dir.reset();
}

void TestPublish::statePayload_data()
{
    QTest::addColumn<double>("temperature");
    QTest::addColumn<double>("humidity");
    QTest::addColumn<double>("pressure");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("pressure sensor")
        << 21.43 << 45.1 << 1013.25
        << QByteArray(R"({"dew_point":9.03,"humidity":45.1,"pressure":1013.25,)"
                      R"("temperature":21.43,"time":"2026-12-16T06:05:00Z"})");
    QTest::newRow("hPa from pascals")
        << 19.43 << 51.35 << 101354.63 / 100
        << QByteArray(R"({"dew_point":9.13,"humidity":51.35,"pressure":1013.5463,)"
                      R"("temperature":19.43,"time":"2026-12-16T06:05:00Z"})");
    QTest::newRow("no pressure") << -3.5 << 80.0 << kNaN
                                 << QByteArray(
                                        R"({"dew_point":-6.45,"humidity":80,"temperature":-3.5,)"
                                        R"("time":"2026-12-16T06:05:00Z"})");
    // Without a dew point to give (dry air, no humidity, out of the formula's range) it is left
    // out, never a wrong number.
    QTest::newRow("0 %RH") << 21.43 << 0.0 << 1013.25
                           << QByteArray(R"({"humidity":0,"pressure":1013.25,)"
                                         R"("temperature":21.43,"time":"2026-12-16T06:05:00Z"})");
    QTest::newRow("no humidity") << 21.43 << kNaN << kNaN
                                 << QByteArray(R"({"temperature":21.43,)"
                                               R"("time":"2026-12-16T06:05:00Z"})");
    QTest::newRow("too hot for the formula")
        << 61.0 << 20.0 << kNaN
        << QByteArray(R"({"humidity":20,"temperature":61,"time":"2026-12-16T06:05:00Z"})");
}

void TestPublish::statePayload()
{
    QFETCH(double, temperature);
    QFETCH(double, humidity);
    QFETCH(double, pressure);
    QFETCH(QByteArray, payload);
    QCOMPARE(MqttPayloads::state(1797401100, temperature, humidity, pressure), payload);
}

// The stored numbers, unrounded; a quantity whose row holds NULL is left out.
void TestPublish::minutePayload()
{
    const MqttPayloads::StoredValues temperature{true, 21.43, 21.38, 21.5};
    const MqttPayloads::StoredValues humidity{true, 45.123456789, 45.0, 45.3};
    const MqttPayloads::StoredValues none;
    const QJsonObject minute =
        json(QString::fromUtf8(MqttPayloads::minute(1797401100, temperature, humidity, none)));
    QCOMPARE(minute.value("timestamp").toDouble(), 1797401100.0);
    QCOMPARE(minute.value("time").toString(), QStringLiteral("2026-12-16T06:05:00Z"));
    QCOMPARE(minute.value("temperature").toObject().value("max").toDouble(), 21.5);
    QCOMPARE(minute.value("humidity").toObject().value("avg").toDouble(), 45.123456789);
    QVERIFY(!minute.contains("pressure"));
}

void TestPublish::discoveryPayload()
{
    const MqttPayloads::Device device{"thermowisp_abc", "Sarvo PTH-1", "V2,00"};
    const MqttPayloads::Quantity humidity = MqttPayloads::quantities().at(1);
    const QJsonObject config =
        json(QString::fromUtf8(MqttPayloads::discovery("tw", device, humidity)));
    QCOMPARE(config.value("device_class").toString(), QStringLiteral("humidity"));
    QCOMPARE(config.value("unit_of_measurement").toString(), QStringLiteral("%"));
    QCOMPARE(config.value("state_class").toString(), QStringLiteral("measurement"));
    QCOMPARE(config.value("unique_id").toString(), QStringLiteral("thermowisp_abc_humidity"));
    QCOMPARE(config.value("state_topic").toString(), QStringLiteral("tw/thermowisp_abc/state"));
    QCOMPARE(config.value("value_template").toString(),
             QStringLiteral("{{ value_json.humidity }}"));
    QCOMPARE(config.value("availability_topic").toString(),
             QStringLiteral("tw/thermowisp_abc/availability"));
    const QJsonObject grouped = config.value("device").toObject();
    QCOMPARE(grouped.value("model").toString(), QStringLiteral("Sarvo PTH-1"));
    QCOMPARE(grouped.value("sw_version").toString(), QStringLiteral("V2,00"));
    QCOMPARE(grouped.value("identifiers").toArray().first().toString(),
             QStringLiteral("thermowisp_abc"));
    QCOMPARE(MqttPayloads::discoveryTopic("ha", device.id, "humidity"),
             QStringLiteral("ha/sensor/thermowisp_abc/humidity/config"));
    QCOMPARE(MqttPayloads::quantities().at(0).unit, QStringLiteral("°C"));
    QCOMPARE(MqttPayloads::quantities().at(2).unit, QStringLiteral("hPa"));
    // The dew point: a temperature of its own, in °C, read from the state message.
    const QJsonObject dewPoint = json(QString::fromUtf8(MqttPayloads::discovery(
        "tw", device, MqttPayloads::quantities().at(MqttPayloads::kDewPoint))));
    QCOMPARE(dewPoint.value("name").toString(), QStringLiteral("Dew point"));
    QCOMPARE(dewPoint.value("device_class").toString(), QStringLiteral("temperature"));
    QCOMPARE(dewPoint.value("unit_of_measurement").toString(), QStringLiteral("°C"));
    QCOMPARE(dewPoint.value("value_template").toString(),
             QStringLiteral("{{ value_json.dew_point }}"));
    QCOMPARE(dewPoint.value("unique_id").toString(), QStringLiteral("thermowisp_abc_dew_point"));
}

// Stable for the same sensor and machine, different for two ports or two serial numbers, and
// safe in a topic.
void TestPublish::sensorIds()
{
    const QString a = MqttPayloads::sensorId(QString(), "machine-1", "/dev/ttyACM0");
    QCOMPARE(MqttPayloads::sensorId(QString(), "machine-1", "/dev/ttyACM0"), a);
    QVERIFY(a != MqttPayloads::sensorId(QString(), "machine-1", "/dev/ttyACM1"));
    QVERIFY(a != MqttPayloads::sensorId(QString(), "machine-2", "/dev/ttyACM0"));
    QCOMPARE(MqttPayloads::sensorId("TW 00/42#+", "machine-1", "/dev/ttyACM0"),
             QStringLiteral("thermowisp_tw_00_42__"));
    // A serial number goes with the sensor, whatever port or machine it is on.
    QCOMPARE(MqttPayloads::sensorId("A1", "m1", "ttyACM0"),
             MqttPayloads::sensorId("A1", "m2", "ttyACM3"));
    QVERIFY(QRegularExpression("^thermowisp_[0-9a-f]{12}$").match(a).hasMatch());
    // A placeholder is no serial number: two such sensors on two machines stay apart.
    for (const char* placeholder : {"", "   ", "0", "0000000000", "00-00-00", "0000:0000.00"}) {
        QCOMPARE(MqttPayloads::sensorId(placeholder, "machine-1", "/dev/ttyACM0"), a);
        QVERIFY(!MqttPayloads::usableSerialNumber(placeholder));
    }
    QCOMPARE(MqttPayloads::sensorId("000A", "m1", "ttyACM0"), QStringLiteral("thermowisp_000a"));
}

void TestPublish::prefixProblems_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("problem");

    QTest::newRow("empty: the default") << ""
                                        << "";
    QTest::newRow("levels") << "home/sensors/tw"
                            << "";
    QTest::newRow("trailing slash") << "tw/"
                                    << "";
    QTest::newRow("plus") << "a+b"
                          << "must not contain \"+\" or \"#\"";
    QTest::newRow("hash") << "tw/#"
                          << "must not contain \"+\" or \"#\"";
    QTest::newRow("dollar first") << "$tw"
                                  << "must not start with \"$\"";
    QTest::newRow("dollar inside") << "tw$1"
                                   << "";
    QTest::newRow("space") << "my sensors"
                           << "must not contain spaces";
    QTest::newRow("tab") << "my\tsensors"
                         << "must not contain spaces";
    QTest::newRow("NUL") << QString::fromLatin1("tw\0x", 4) << "must not contain a NUL character";
}

void TestPublish::prefixProblems()
{
    QFETCH(QString, prefix);
    QFETCH(QString, problem);
    QCOMPARE(MqttPayloads::prefixProblem(prefix), problem);
}

void TestPublish::minuteSensors_data()
{
    QTest::addColumn<QStringList>("stops"); // "id@stoppedAt", oldest first
    QTest::addColumn<qint64>("timestamp");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("sensor");

    QTest::newRow("recording, nothing stopped") << QStringList() << qint64(900) << "a"
                                                << "a";
    QTest::newRow("nothing at all") << QStringList() << qint64(900) << ""
                                    << "";
    QTest::newRow("written after Stop and a new Start")
        << QStringList{"a@1000"} << qint64(900) << "b"
        << "a";
    QTest::newRow("the minute at the Stop") << QStringList{"a@1000"} << qint64(1000) << "b"
                                            << "a";
    QTest::newRow("recorded after the Start") << QStringList{"a@1000"} << qint64(1060) << "b"
                                              << "b";
    QTest::newRow("after Stop, nothing recording") << QStringList{"a@1000"} << qint64(1060) << ""
                                                   << "a";
    QTest::newRow("between two Stops") << QStringList{"a@1000", "b@2000"} << qint64(1500) << ""
                                       << "b";
    QTest::newRow("before both Stops") << QStringList{"a@1000", "b@2000"} << qint64(500) << "c"
                                       << "a";
    QStringList nine;
    for (int i = 1; i <= 9; ++i)
        nine << QStringLiteral("s%1@%2").arg(i).arg(i * 1000);
    QTest::newRow("the oldest Stop forgotten") << nine << qint64(500) << ""
                                               << "s2";
}

void TestPublish::minuteSensors()
{
    QFETCH(QStringList, stops);
    QFETCH(qint64, timestamp);
    QFETCH(QString, current);
    QFETCH(QString, sensor);
    MinuteSensors sensors;
    for (const QString& stop : stops)
        sensors.stopped(stop.section('@', 0, 0), stop.section('@', 1).toLongLong());
    QCOMPARE(sensors.sensorOf(timestamp, current), sensor);
}

void TestPublish::outbox()
{
    MinuteOutbox box(3);
    QVERIFY(!box.add(60, "a", "tw/a/minute", "a"));
    QVERIFY(!box.add(120, "b", "tw/b/minute", "b"));
    QCOMPARE(box.unsent(), (QVector<int>{0, 1}));
    box.sent(0, 7);
    QCOMPARE(box.unsent(), QVector<int>{1});
    box.clientReplaced();
    QCOMPARE(box.unsent(), (QVector<int>{0, 1}));
    QCOMPARE(box.at(1).topic, QStringLiteral("tw/b/minute"));
    box.sent(0, 8);
    box.sent(1, 9);
    QCOMPARE(box.confirmed(8), QStringLiteral("a"));
    QCOMPARE(box.confirmed(8), QString());
    QCOMPARE(box.size(), 1);
    QCOMPARE(box.at(0).timestamp, qint64(120));
    QCOMPARE(box.oldestOf("a"), qint64(-1));
    QVERIFY(!box.add(180, "a", "tw/a/minute", "c"));
    QVERIFY(!box.add(240, "a", "tw/a/minute", "d"));
    QCOMPARE(box.oldestOf("a"), qint64(180));
    QVERIFY(box.add(300, "a", "tw/a/minute", "e")); // the oldest went
    QCOMPARE(box.at(0).timestamp, qint64(180));
}

// Minutes owed from an earlier run go ahead of the new ones, the newest of them as far as the
// bound leaves room, and unsent.
void TestPublish::owedMinutesGoFirst()
{
    MinuteOutbox box(4);
    QVERIFY(!box.add(600, "a", "tw/a/minute", "new"));
    box.sent(0, 5);
    const auto owed = [](qint64 aTimestamp) {
        MinuteOutbox::Message message;
        message.timestamp = aTimestamp;
        message.sensor = "a";
        message.topic = "tw/a/minute";
        message.payload = QByteArray::number(aTimestamp);
        message.messageId = 3; // whatever an earlier run had: not sent in this one
        return message;
    };
    box.addOwed({owed(60), owed(120), owed(180), owed(240)});
    QCOMPARE(box.size(), 4);
    QCOMPARE(box.at(0).timestamp, qint64(120));
    QCOMPARE(box.at(2).timestamp, qint64(240));
    QCOMPARE(box.at(3).timestamp, qint64(600));
    QCOMPARE(box.unsent(), (QVector<int>{0, 1, 2}));
    QCOMPARE(box.oldestOf("a"), qint64(120));
}

void TestPublish::tlsProblemFromLogLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reason");

    const QString notAccepted =
        "The broker's certificate was not accepted (check the CA file and the host name)";
    const QString noTls = "The broker does not speak TLS on port 8883";
    QTest::newRow("unknown authority, expired, another host")
        << "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
        << notAccepted;
    QTest::newRow("the library's host name check")
        << "Error: host name verification failed." << notAccepted;
    QTest::newRow("a plain listener that answers")
        << "OpenSSL Error[0]: error:0A00010B:SSL routines::wrong version number" << noTls;
    QTest::newRow("a plain listener that hangs up")
        << "OpenSSL Error[0]: error:0A000126:SSL routines::unexpected eof while reading" << noTls;
    QTest::newRow("another failure") << "OpenSSL Error[0]: error:0A000410:SSL routines::sslv3 "
                                        "alert handshake failure"
                                     << "";
    QTest::newRow("not about TLS") << "Client thermowisp_1-42 sending CONNECT"
                                   << "";
}

// The library's log lines, as the user's reasons; the port is the one tried.
void TestPublish::tlsProblemFromLogLine()
{
    QFETCH(QString, line);
    QFETCH(QString, reason);
    QCOMPARE(TlsProblem::fromLogLine(line, 8883), reason);
}

void TestPublish::publishesToTheBroker()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    Subscriber sub;
    QVERIFY(sub.start(broker.port()));
    CPublisher publisher;
    QSignalSpy messages(&publisher, &CPublisher::message);
    publisher.configure(settings(broker.port()));
    QCOMPARE(publisher.status(), QStringLiteral("Waiting for a connected sensor."));
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY(waitConnected(publisher));
    const QString id = publisher.sensorId();
    QCOMPARE(publisher.status(), QStringLiteral("Connected to 127.0.0.1:%1.").arg(broker.port()));
    QCOMPARE(texts(messages),
             QStringList{
                 QStringLiteral("Publishing to 127.0.0.1:%1 as %2.").arg(broker.port()).arg(id)});

    const QString availability = "tw/" + id + "/availability";
    QVERIFY(sub.waitFor(availability, 1));
    QCOMPARE(sub.payloads(availability), QStringList{"online"});
    for (const char* quantity : {"temperature", "humidity", "pressure", "dew_point"}) {
        const QString topic = QStringLiteral("ha/sensor/%1/%2/config").arg(id, quantity);
        QVERIFY2(sub.waitFor(topic, 1), qPrintable(topic));
        const QJsonObject config = json(sub.payloads(topic).first());
        QCOMPARE(config.value("unique_id").toString(), id + "_" + quantity);
        QCOMPARE(config.value("device").toObject().value("model").toString(),
                 QStringLiteral("Sarvo PTH-1"));
    }

    // A state after each poll.
    publisher.publishState(1797401100, 21.5, 45.25, 1013.25);
    publisher.publishState(1797401105, 21.6, 45.0, 1013.2);
    const QString state = "tw/" + id + "/state";
    QVERIFY(sub.waitFor(state, 2));
    QCOMPARE(json(sub.payloads(state).at(1)).value("temperature").toDouble(), 21.6);
    QCOMPARE(json(sub.payloads(state).at(1)).value("time").toString(),
             QStringLiteral("2026-12-16T06:05:05Z"));

    // Home automation restarting asks for the configs again.
    const int configs = sub.payloads(QStringLiteral("ha/sensor/%1/humidity/config").arg(id)).size();
    QProcess pub;
    pub.start("mosquitto_pub", {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t",
                                "ha/status", "-m", "online"});
    QVERIFY(pub.waitForFinished(5000));
    QVERIFY(sub.waitFor(QStringLiteral("ha/sensor/%1/humidity/config").arg(id), configs + 1));

    // Stop: "offline", then the connection closes.
    publisher.sensorStopped();
    QVERIFY(sub.waitFor(availability, 2));
    QCOMPARE(sub.payloads(availability).last(), QStringLiteral("offline"));
    QTRY_VERIFY(!publisher.isConnected());
}

void TestPublish::sensorWithoutPressure()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    Subscriber sub;
    QVERIFY(sub.start(broker.port()));
    CPublisher publisher;
    publisher.configure(settings(broker.port()));
    publisher.sensorConnected(kPort, "Pellion TH-2", "V1,04", true, true, false);
    QVERIFY(waitConnected(publisher));
    const QString id = publisher.sensorId();
    QVERIFY(sub.waitFor(QStringLiteral("ha/sensor/%1/humidity/config").arg(id), 1));
    publisher.publishState(1797401100, 20.0, 50.0, 1013.0);
    QVERIFY(sub.waitFor("tw/" + id + "/state", 1));
    QVERIFY(sub.payloads(QStringLiteral("ha/sensor/%1/pressure/config").arg(id)).isEmpty());
    QVERIFY(!json(sub.payloads("tw/" + id + "/state").first()).contains("pressure"));
    // Temperature and humidity are there, so is the dew point.
    QVERIFY(sub.waitFor(QStringLiteral("ha/sensor/%1/dew_point/config").arg(id), 1));
    QCOMPARE(json(sub.payloads("tw/" + id + "/state").first()).value("dew_point").toDouble(), 9.26);
}

void TestPublish::staleDiscoveryCleared_data()
{
    QTest::addColumn<bool>("restarted"); // the program started anew between the two sensors
    QTest::newRow("in one run") << false;
    QTest::newRow("across a restart") << true;
}

// A temperature-and-humidity sensor after a pressure sensor, on a port without a serial number
// (the same id): the retained pressure config is cleared, so that home automation drops it.
void TestPublish::staleDiscoveryCleared()
{
    QFETCH(bool, restarted);
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    auto publisher = std::make_unique<CPublisher>();
    publisher->configure(settings(broker.port()));
    publisher->sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY(waitConnected(*publisher));
    const QString id = publisher->sensorId();
    const QString pressure = QStringLiteral("ha/sensor/%1/pressure/config").arg(id);
    QTRY_VERIFY_WITH_TIMEOUT(!retained(broker.port(), pressure).isEmpty(), 5000);

    if (restarted) {
        publisher.reset();
        publisher = std::make_unique<CPublisher>();
        publisher->configure(settings(broker.port()));
    } else {
        publisher->sensorStopped();
    }
    publisher->sensorConnected(kPort, "Pellion TH-2", "V1,04", true, true, false);
    QVERIFY(waitConnected(*publisher));
    QCOMPARE(publisher->sensorId(), id);
    QTRY_COMPARE_WITH_TIMEOUT(retained(broker.port(), pressure), QString(), 5000);
    QVERIFY(
        !retained(broker.port(), QStringLiteral("ha/sensor/%1/humidity/config").arg(id)).isEmpty());
}

// Every minute that reached the database arrives with its stored values, also those closed
// while the broker was down (duplicates allowed, none missing).
void TestPublish::minutesAcrossBrokerOutage()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    Subscriber sub;
    QVERIFY(sub.start(broker.port()));
    CStatistic store;
    QVERIFY(store.init());
    CPublisher publisher;
    follow(publisher, store);
    publisher.configure(settings(broker.port()));
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY(waitConnected(publisher));
    const QString topic = "tw/" + publisher.sensorId() + "/minute";

    const qint64 m = 1797401100;
    store.feedData(m - 30, 21.0, 40.0, 1010.0);
    store.feedData(m - 25, 22.0, 41.0, kNaN);
    store.feedData(m + 5, 23.0, 42.0, kNaN); // closes m
    QVERIFY(sub.waitFor(topic, 1));

    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.isConnected(), 5000);
    store.feedData(m + 65, 24.0, 43.0, kNaN);  // closes m + 60
    store.feedData(m + 125, 25.0, 44.0, kNaN); // closes m + 120
    QCOMPARE(publisher.waitingMinutes(), 2);
    QVERIFY2(broker.restart(), qPrintable(broker.error()));
    QVERIFY(waitConnected(publisher, 15000));
    sub.stop();
    QVERIFY(sub.start(broker.port()));
    QVERIFY(sub.waitFor(topic, 3, 15000));

    // Each minute as stored: the database's own numbers, NULL left out.
    QMap<qint64, QJsonObject> received;
    for (const QString& payload : sub.payloads(topic)) {
        const QJsonObject minute = json(payload);
        received.insert(qint64(minute.value("timestamp").toDouble()), minute);
    }
    QCOMPARE(received.keys(), (QList<qint64>{m, m + 60, m + 120}));
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open_v2(m_dir->filePath("statistic.sqlite3").toUtf8().constData(), &db,
                             SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    const QStringList rows =
        sqliteRows(db, "SELECT timestamp,avg,min,max FROM temperature_1min ORDER BY timestamp;");
    const QStringList pressure =
        sqliteRows(db, "SELECT timestamp,quote(avg) FROM pressure_1min ORDER BY timestamp;");
    sqlite3_close_v2(db);
    QCOMPARE(rows.size(), 3);
    for (const QString& row : rows) {
        const QStringList f = row.split('|');
        const QJsonObject t = received.value(f[0].toLongLong()).value("temperature").toObject();
        QCOMPARE(t.value("avg").toDouble(), f[1].toDouble());
        QCOMPARE(t.value("min").toDouble(), f[2].toDouble());
        QCOMPARE(t.value("max").toDouble(), f[3].toDouble());
    }
    QCOMPARE(pressure.at(1), QStringLiteral("%1|NULL").arg(m + 60));
    QVERIFY(!received.value(m + 60).contains("pressure"));
    QVERIFY(received.value(m).contains("pressure"));
}

namespace {

// The probe recording into aFolder; its id once it is connected, when aConnects.
bool startRecordingProbe(QProcess& aProbe, int aPort, const QString& aFolder)
{
    aProbe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    aProbe.start(QStringLiteral(PUBLISHER_PROBE), {QString::number(aPort), "store", aFolder});
    return aProbe.waitForStarted(5000);
}

// The next line of the probe that starts with aStart, within 15 s.
QString probeLine(QProcess& aProbe, const QString& aStart)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 15000) {
        while (aProbe.canReadLine()) {
            const QString line = QString::fromUtf8(aProbe.readLine()).trimmed();
            if (line.startsWith(aStart))
                return line;
        }
        aProbe.waitForReadyRead(200);
    }
    return QString();
}

QJsonObject recordOf(const QString& aFolder)
{
    QFile file(QDir(aFolder).filePath("Thermowisp_Desktop.mqtt.json"));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

} // namespace

// A program killed while the broker is down loses no stored minute: at the next start the
// minutes the broker never confirmed go out from the database, oldest first and before any new
// one, to a subscriber that was away meanwhile. Without the record nothing older is sent.
void TestPublish::minutesOwedAcrossAKill()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    Subscriber sub;
    QVERIFY(sub.start(broker.port()));
    const QString folder = m_dir->path();
    const qint64 m = 1797401100;

    QProcess first;
    QVERIFY(startRecordingProbe(first, broker.port(), folder));
    const QString id = probeLine(first, "thermowisp_");
    QVERIFY(!id.isEmpty());
    const QString topic = "tw/" + id + "/minute";
    first.write(QStringLiteral("feed %1 21 40 1010\nfeed %2 22 41 1011\n")
                    .arg(m - 30)
                    .arg(m + 5)
                    .toLatin1());
    QCOMPARE(probeLine(first, "stored"), QStringLiteral("stored %1").arg(m));
    QVERIFY(sub.waitFor(topic, 1));
    QTRY_COMPARE_WITH_TIMEOUT(recordOf(folder).value(id).toObject().value("confirmed").toDouble(),
                              double(m), 5000);

    broker.stop();
    sub.stop();
    first.write(QStringLiteral("feed %1 23 42 1012\nfeed %2 24 43 1013\n")
                    .arg(m + 65)
                    .arg(m + 125)
                    .toLatin1());
    QCOMPARE(probeLine(first, "stored"), QStringLiteral("stored %1").arg(m + 60));
    QCOMPARE(probeLine(first, "stored"), QStringLiteral("stored %1").arg(m + 120));
    first.kill();
    QVERIFY(first.waitForFinished(5000));
    const QJsonObject owed = recordOf(folder).value(id).toObject();
    QCOMPARE(owed.value("confirmed").toDouble(), double(m));
    QCOMPARE(owed.value("stored").toDouble(), double(m + 120));

    QVERIFY2(broker.restart(), qPrintable(broker.error()));
    QVERIFY(sub.start(broker.port()));
    QProcess second;
    QVERIFY(startRecordingProbe(second, broker.port(), folder));
    QCOMPARE(probeLine(second, "thermowisp_"), id);
    QVERIFY(sub.waitFor(topic, 3, 15000));
    // A new minute after the owed ones.
    second.write(QStringLiteral("feed %1 25 44 1014\nfeed %2 26 45 1015\n")
                     .arg(m + 185)
                     .arg(m + 245)
                     .toLatin1());
    // (The minute the kill cut short, m + 180, was never stored.)
    QCOMPARE(probeLine(second, "stored"), QStringLiteral("stored %1").arg(m + 240));
    QVERIFY(sub.waitFor(topic, 4, 15000));
    QList<qint64> received;
    for (const QString& payload : sub.payloads(topic))
        received << qint64(json(payload).value("timestamp").toDouble());
    QCOMPARE(received, (QList<qint64>{m, m + 60, m + 120, m + 240}));
    const QJsonObject owedMinute = json(sub.payloads(topic).at(2));
    QCOMPARE(owedMinute.value("temperature").toObject().value("avg").toDouble(), 23.0);
    QCOMPARE(owedMinute.value("pressure").toObject().value("max").toDouble(), 1012.0);
    QTRY_COMPARE_WITH_TIMEOUT(recordOf(folder).value(id).toObject().value("confirmed").toDouble(),
                              double(m + 240), 5000);
    second.kill();
    QVERIFY(second.waitForFinished(5000));

    // Without the record, a start sends nothing older than itself.
    QVERIFY(QFile::remove(QDir(folder).filePath("Thermowisp_Desktop.mqtt.json")));
    QProcess third;
    QVERIFY(startRecordingProbe(third, broker.port(), folder));
    QCOMPARE(probeLine(third, "thermowisp_"), id);
    QTest::qWait(1500);
    QCOMPARE(sub.payloads(topic).size(), 4);
    third.kill();
    QVERIFY(third.waitForFinished(5000));
}

// A program killed without a goodbye shows as unavailable through its last will.
void TestPublish::lastWillWhenKilled()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    Subscriber sub;
    QVERIFY(sub.start(broker.port()));
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(PUBLISHER_PROBE), {QString::number(broker.port())});
    QVERIFY(probe.waitForReadyRead(10000));
    const QString id = QString::fromUtf8(probe.readLine()).trimmed();
    const QString availability = "tw/" + id + "/availability";
    QVERIFY(sub.waitFor(availability, 1));
    QCOMPARE(sub.payloads(availability), QStringList{"online"});
    probe.kill();
    QVERIFY(probe.waitForFinished(5000));
    // The broker notices the dead connection at once (the socket closed) and sends the will.
    QVERIFY(sub.waitFor(availability, 2, 15000));
    QCOMPARE(sub.payloads(availability).last(), QStringLiteral("offline"));
}

void TestPublish::connectionProblems_data()
{
    QTest::addColumn<QString>("setup"); // "password", "refused", "refused over TLS", "host", "tls"
    QTest::addColumn<QString>("reason");

    QTest::newRow("wrong password") << "password"
                                    << "the broker refused the user name or password";
    QTest::newRow("nothing listens") << "refused"
                                     << "127.0.0.1:%1 cannot be reached (Connection refused)";
    // The secure layer must not take a refused connect for a handshake still under way.
    QTest::newRow("nothing listens, TLS") << "refused over TLS"
                                          << "127.0.0.1:%1 cannot be reached (Connection refused)";
    QTest::newRow("unknown host") << "host"
                                  << "the broker's name broker.invalid was not found";
    QTest::newRow("TLS with the wrong authority")
        << "tls"
        << "The broker's certificate was not accepted (check the CA file and the host name)";
}

// A clear status and one line in the log, not one per try; the calls never wait.
void TestPublish::connectionProblems()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    BrokerFixture broker;
    QVariantMap more;
    if (setup == "password") {
        QVERIFY(startWithPassword(broker));
        more.insert("username", "sensor");
    } else if (setup == "tls") {
        QVERIFY(makeCertificates(broker.dir()));
        QVERIFY2(broker.start(tlsListener(broker.dir(), "server")), qPrintable(broker.error()));
        more.insert("tls", true);
        more.insert("caFile", broker.dir() + "/other.crt");
    } else if (setup == "host") {
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        more.insert("host", "broker.invalid");
    } else if (setup == "refused over TLS") {
        more.insert("tls", true);
    }
    const int port = setup.startsWith("refused") ? freePort() : broker.port();
    reason = reason.contains("%1") ? reason.arg(port) : reason;
    CPublisher publisher;
    QSignalSpy messages(&publisher, &CPublisher::message);
    QElapsedTimer timer;
    timer.start();
    publisher.configure(settings(port, more));
    if (setup == "password")
        publisher.setPassword("wrong");
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    const qint64 calls = timer.elapsed();
    qInfo("configure and connect returned after %lld ms", calls);
    QVERIFY2(calls < 1000, "the window's thread waited for the broker");
    QTRY_COMPARE_WITH_TIMEOUT(publisher.status(), reason + "; trying again.", 10000);
    // Tries go on with back-off; the log says it once.
    QTest::qWait(3500);
    QVERIFY(!publisher.isConnected());
    QCOMPARE(texts(messages), QStringList{QStringLiteral("Publishing to %1:%2: %3.")
                                              .arg(setup == "host" ? "broker.invalid" : "127.0.0.1")
                                              .arg(port)
                                              .arg(reason)});
}

void TestPublish::tlsWithTheRightAuthority()
{
    BrokerFixture broker;
    QVERIFY(makeCertificates(broker.dir()));
    QVERIFY2(broker.start(tlsListener(broker.dir(), "server")), qPrintable(broker.error()));
    CPublisher publisher;
    publisher.configure(
        settings(broker.port(), {{"tls", true}, {"caFile", broker.dir() + "/ca.crt"}}));
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY2(waitConnected(publisher), qPrintable(publisher.status()));
}

void TestPublish::tlsProblemsSayWhatToCheck_data()
{
    QTest::addColumn<QString>("trust");       // "caFile" or "system"
    QTest::addColumn<QString>("certificate"); // what the broker presents first; empty: plain text
    QTest::addColumn<QString>("reason");      // %1: the port

    const QString notAccepted =
        "The broker's certificate was not accepted (check the CA file and the host name)";
    const QString noTls = "The broker does not speak TLS on port %1";
    QTest::newRow("system's authorities, another authority's certificate")
        << "system"
        << "stranger" << notAccepted;
    QTest::newRow("CA file, a certificate for another address") << "caFile"
                                                                << "elsewhere" << notAccepted;
    QTest::newRow("CA file, plain text") << "caFile"
                                         << "" << noTls;
    QTest::newRow("system's authorities, plain text") << "system"
                                                      << "" << noTls;
}

// A handshake that fails says what the user can check, in the program's words, once; when the
// broker is set right (restarted with the right certificate, or with TLS), the next try
// connects.
void TestPublish::tlsProblemsSayWhatToCheck()
{
    QFETCH(QString, trust);
    QFETCH(QString, certificate);
    QFETCH(QString, reason);
    BrokerFixture broker;
    QVERIFY(makeCertificates(broker.dir()));
    QVERIFY2(
        broker.start(certificate.isEmpty() ? QByteArray() : tlsListener(broker.dir(), certificate)),
        qPrintable(broker.error()));
    reason = reason.contains("%1") ? reason.arg(broker.port()) : reason;
    QVariantMap more{{"tls", true}};
    if (trust == "caFile")
        more.insert("caFile", broker.dir() + "/ca.crt");
    else
        trustAsTheSystem(broker.dir() + "/ca.crt");
    CPublisher publisher;
    QSignalSpy messages(&publisher, &CPublisher::message);
    publisher.configure(settings(broker.port(), more));
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.status(), reason + "; trying again.", 10000);
    QCOMPARE(texts(messages),
             QStringList{
                 QStringLiteral("Publishing to 127.0.0.1:%1: %2.").arg(broker.port()).arg(reason)});

    QVERIFY2(broker.restart(tlsListener(broker.dir(), "server")), qPrintable(broker.error()));
    QElapsedTimer back;
    back.start();
    // The tries so far came at 0, 1 and perhaps 3 s: the next is at most 4 s away.
    QVERIFY2(waitConnected(publisher, 10000), qPrintable(publisher.status()));
    qInfo("connected %lld ms after the broker was set right", back.elapsed());
}

// The broker restarts, down for longer than the first step of the back-off as a real restart
// is: publishing resumes at the next step, TLS or not, and the minute kept meanwhile goes out.
void TestPublish::publishingResumesAfterBrokerRestart_data()
{
    QTest::addColumn<QString>("trust"); // empty: plain text; "caFile" or "system": TLS
    QTest::newRow("plain text") << "";
    QTest::newRow("TLS, CA file") << "caFile";
    QTest::newRow("TLS, the system's authorities") << "system";
}

void TestPublish::publishingResumesAfterBrokerRestart()
{
    QFETCH(QString, trust);
    BrokerFixture broker;
    QVariantMap more;
    QStringList subscriberTls;
    QByteArray listener;
    if (!trust.isEmpty()) {
        QVERIFY(makeCertificates(broker.dir()));
        listener = tlsListener(broker.dir(), "server");
        more.insert("tls", true);
        subscriberTls = QStringList{"--cafile", broker.dir() + "/ca.crt"};
        if (trust == "caFile")
            more.insert("caFile", broker.dir() + "/ca.crt");
        else
            trustAsTheSystem(broker.dir() + "/ca.crt");
    }
    QVERIFY2(broker.start(listener), qPrintable(broker.error()));
    Subscriber sub;
    QVERIFY(sub.start(broker.port(), subscriberTls));
    CStatistic store;
    QVERIFY(store.init());
    CPublisher publisher;
    follow(publisher, store);
    publisher.configure(settings(broker.port(), more));
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY2(waitConnected(publisher), qPrintable(publisher.status()));
    const QString id = publisher.sensorId();
    const QString minute = "tw/" + id + "/minute";
    const qint64 m = 1797401100;
    store.feedData(m - 30, 21.0, 40.0, kNaN);
    store.feedData(m + 5, 22.0, 41.0, kNaN); // closes m
    QVERIFY(sub.waitFor(minute, 1));

    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.isConnected(), 5000);
    store.feedData(m + 65, 23.0, 42.0, kNaN); // closes m + 60 while the broker is away
    QCOMPARE(publisher.waitingMinutes(), 1);
    QTest::qWait(1500); // the try after 1 s finds the port closed
    QVERIFY2(broker.restart(), qPrintable(broker.error()));
    QElapsedTimer back;
    back.start();
    // That try was refused: the next comes 2 s after it, the one after that 4 s later.
    QVERIFY2(waitConnected(publisher, 10000), qPrintable(publisher.status()));
    qInfo("connected again %lld ms after the broker was back", back.elapsed());
    QCOMPARE(publisher.status(), QStringLiteral("Connected to 127.0.0.1:%1.").arg(broker.port()));

    sub.stop();
    QVERIFY(sub.start(broker.port(), subscriberTls));
    QVERIFY(sub.waitFor(minute, 2));
    QCOMPARE(qint64(json(sub.payloads(minute).last()).value("timestamp").toDouble()), m + 60);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.waitingMinutes(), 0, 5000);
    publisher.publishState(m + 70, 23.5, 42.5, kNaN);
    QVERIFY(sub.waitFor("tw/" + id + "/state", 1));
}

// A set-up the library refuses is said once and never tried: above all, with "Use TLS" on and
// a CA file that cannot be read, nothing goes out in plain text (the broker listens in plain
// text here and sees no client at all). A topic the library refuses is never "Connected".
void TestPublish::setUpFailuresNeverConnect_data()
{
    QTest::addColumn<QVariantMap>("more");
    QTest::addColumn<QString>("status"); // a %1 stands for the sensor's id
    QTest::addColumn<bool>("clientSeen");

    QTest::newRow("missing CA file")
        << QVariantMap{{"tls", true}, {"caFile", "/nonexistent/ca.pem"}, {"username", "u"}}
        << "the CA file /nonexistent/ca.pem cannot be read; not connecting." << false;
    QTest::newRow("CA file under ~/")
        << QVariantMap{{"tls", true}, {"caFile", "~/thermowisp-no-such-ca.pem"}}
        << "the CA file " + QDir::homePath() +
               "/thermowisp-no-such-ca.pem cannot be read; not connecting."
        << false;
    // Prefixes the library would refuse, or that would publish where nobody listens, are
    // refused before anything connects.
    QTest::newRow("topic prefix with a wildcard")
        << QVariantMap{{"topicPrefix", "tw/+"}}
        << "the topic prefix \"tw/+\" must not contain \"+\" or \"#\"; not connecting." << false;
    QTest::newRow("discovery prefix with a wildcard")
        << QVariantMap{{"discoveryPrefix", "ha/#"}}
        << "the discovery prefix \"ha/#\" must not contain \"+\" or \"#\"; not connecting."
        << false;
    QTest::newRow("topic prefix of the broker's own")
        << QVariantMap{{"topicPrefix", "$SYS/tw"}}
        << "the topic prefix \"$SYS/tw\" must not start with \"$\"; not connecting." << false;
    QTest::newRow("port out of range")
        << QVariantMap{{"port", 99999}}
        << "the broker port \"99999\" must be a whole number from 1 to 65535; not connecting."
        << false;
    QTest::newRow("discovery prefix with a space")
        << QVariantMap{{"discoveryPrefix", "home assistant"}}
        << "the discovery prefix \"home assistant\" must not contain spaces; not connecting."
        << false;
}

void TestPublish::setUpFailuresNeverConnect()
{
    QFETCH(QVariantMap, more);
    QFETCH(QString, status);
    QFETCH(bool, clientSeen);
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    CPublisher publisher;
    QSignalSpy messages(&publisher, &CPublisher::message);
    publisher.configure(settings(broker.port(), more));
    if (more.contains("username"))
        publisher.setPassword("secret");
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    const QString expected = status.contains("%1") ? status.arg(publisher.sensorId()) : status;
    QTRY_COMPARE_WITH_TIMEOUT(publisher.status(), expected, 10000);
    // No second try, and no "Connected" after it.
    QTest::qWait(2500);
    QCOMPARE(publisher.status(), expected);
    QVERIFY(!publisher.isConnected());
    QCOMPARE(texts(messages), QStringList{QStringLiteral("Publishing to 127.0.0.1:%1: %2")
                                              .arg(more.value("port", broker.port()).toInt())
                                              .arg(expected)});
    // One connection is the fixture's own probe of the port.
    QCOMPARE(broker.log().count("New connection from"), clientSeen ? 2 : 1);
}

// A set-up failure is said once: stored minutes do not try again, the same options do not
// either; changed options and the next Start do.
void TestPublish::setUpFailureNotRetriedPerMinute()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    CPublisher publisher;
    QSignalSpy messages(&publisher, &CPublisher::message);
    const QVariantMap broken{{"tls", true}, {"caFile", "/nonexistent/ca.pem"}};
    publisher.configure(settings(broker.port(), broken));
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    const QString failed =
        QStringLiteral("the CA file /nonexistent/ca.pem cannot be read; not connecting.");
    QTRY_COMPARE_WITH_TIMEOUT(publisher.status(), failed, 10000);
    for (int i = 0; i < 3; ++i) {
        publisher.minuteStored(
            QVariantMap{{"timestamp", 1797401100 + 60 * i},
                        {"temperature", QVariantMap{{"avg", 21.0}, {"min", 21.0}, {"max", 21.0}}}});
        publisher.setStoreWaiting(1);
        publisher.setStoreWaiting(0);
    }
    publisher.configure(settings(broker.port(), broken));
    QTest::qWait(500);
    const QString said =
        QStringLiteral("Publishing to 127.0.0.1:%1: %2").arg(broker.port()).arg(failed);
    QCOMPARE(texts(messages), QStringList{said});
    QCOMPARE(publisher.status(), failed);

    // The next Start tries once more, and says so once more.
    publisher.sensorStopped();
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QTRY_COMPARE_WITH_TIMEOUT(texts(messages).count(said), 2, 10000);
    // Changed options connect, and the minutes kept meanwhile go out.
    Subscriber subscriber;
    QVERIFY(subscriber.start(broker.port()));
    publisher.configure(settings(broker.port()));
    QVERIFY(waitConnected(publisher, 10000));
    QVERIFY(subscriber.waitFor("tw/" + publisher.sensorId() + "/minute", 3, 10000));
}

// Without a keyring the password comes from a file that only its owner may read; one that
// others may read, or that is not there, is refused with the reason and nothing is tried.
void TestPublish::passwordFile_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("status"); // "": connected

    const QString others = QStringLiteral("may be read or changed by others than its owner "
                                          "(chmod 600 it); not connecting.");
    QTest::newRow("its owner's alone") << QByteArray("right\n") << 0600 << "";
    QTest::newRow("without a line end, read-only") << QByteArray("right") << 0400 << "";
    QTest::newRow("readable by the group") << QByteArray("right\n") << 0640 << others;
    QTest::newRow("readable by everyone") << QByteArray("right\n") << 0604 << others;
    QTest::newRow("writable by the group") << QByteArray("right\n") << 0620 << others;
    QTest::newRow("not there") << QByteArray() << 0600 << "is not there; not connecting.";
}

void TestPublish::passwordFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QString, status);

    BrokerFixture broker;
    QVERIFY(startWithPassword(broker));
    const QString file = m_dir->filePath("mqtt-password");
    if (!content.isEmpty()) {
        QVERIFY(writeText(file, content));
        QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
    }
    CPublisher publisher;
    QVERIFY(!publisher.hasPassword());
    publisher.configure(settings(broker.port(), {{"username", "sensor"}, {"passwordFile", file}}));
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    if (status.isEmpty()) {
        QVERIFY2(waitConnected(publisher), qPrintable(publisher.status()));
        // The file's password is never the page's "password kept".
        QVERIFY(!publisher.hasPassword());
        return;
    }
    QVERIFY2(publisher.status().startsWith("the password file " + file + " "),
             qPrintable(publisher.status()));
    QVERIFY2(publisher.status().endsWith(status), qPrintable(publisher.status()));
    QTest::qWait(1500);
    QVERIFY(!publisher.isConnected());
    QVERIFY(!broker.log().contains("sensor"));
}

// The page's "password kept" follows what is used: another user name clears it and says so.
void TestPublish::passwordClearedForAnotherUser()
{
    CPublisher publisher;
    QSignalSpy changes(&publisher, &CPublisher::keyringChanged);
    publisher.configure(settings(1883, {{"username", "anna"}}));
    publisher.setPassword("secret");
    QVERIFY(publisher.hasPassword());
    const int before = changes.count();
    publisher.configure(settings(1883, {{"username", "bert"}}));
    QVERIFY(!publisher.hasPassword());
    QVERIFY(changes.count() > before);
}

// A password typed before the user name stays that user's.
void TestPublish::passwordTypedBeforeTheUserName()
{
    CPublisher publisher;
    publisher.configure(settings(1883));
    publisher.setPassword("secret");
    publisher.configure(settings(1883, {{"username", "anna"}}));
    QVERIFY(publisher.hasPassword());
}

// Minutes kept while another program held the database, written after Stop (at Stop, or by the
// retry after it), reach a durable subscriber on the stopped sensor's topic; the connection
// stays open until they are delivered, then closes with the sensor shown offline.
void TestPublish::minutesWrittenAfterStop()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    Subscriber sub;
    QVERIFY(sub.start(broker.port()));
    CStatistic store;
    QVERIFY(store.init());
    CPublisher publisher;
    follow(publisher, store);
    publisher.configure(settings(broker.port()));
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY(waitConnected(publisher));
    const QString id = publisher.sensorId();
    const QString topic = "tw/" + id + "/minute";

    const qint64 m = 1797401100;
    DatabaseLock lock;
    QVERIFY(lock.take(m_dir->filePath("statistic.sqlite3")));
    store.feedData(m - 30, 21.0, 40.0, 1010.0);
    store.feedData(m + 5, 22.0, 41.0, 1011.0);  // closes m, which waits for the lock
    store.feedData(m + 65, 23.0, 42.0, 1012.0); // closes m + 60
    QCOMPARE(store.waitingMinutes(), 2);

    // Stop as the page does it.
    publisher.sensorStopped();
    store.clearFeedBuffer();
    QVERIFY(!store.saveWaitingMinutes());
    QVERIFY(sub.waitFor("tw/" + id + "/availability", 2));
    QCOMPARE(sub.payloads("tw/" + id + "/availability").last(), QStringLiteral("offline"));
    QTest::qWait(2500); // beyond the wait for the goodbye's confirmation
    QVERIFY(publisher.isConnected());

    lock.release();
    store.retryNow();
    QCOMPARE(store.waitingMinutes(), 0);
    QVERIFY(sub.waitFor(topic, 2));
    QList<qint64> stamps;
    for (const QString& payload : sub.payloads(topic))
        stamps << qint64(json(payload).value("timestamp").toDouble());
    QCOMPARE(stamps, (QList<qint64>{m, m + 60}));
    QCOMPARE(
        json(sub.payloads(topic).at(1)).value("temperature").toObject().value("avg").toDouble(),
        22.0);
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.isConnected(), 5000);
    QCOMPARE(retained(broker.port(), "tw/" + id + "/availability"), QStringLiteral("offline"));
    QCOMPARE(publisher.status(), QStringLiteral("Not connected."));
}

// Minutes queued for one sensor while the broker was away go out on that sensor's topic under
// the prefix of their time, even after Stop, a Start with another sensor and a new prefix.
void TestPublish::minutesKeepTheirTopic()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    CStatistic store;
    QVERIFY(store.init());
    CPublisher publisher;
    follow(publisher, store);
    publisher.configure(settings(broker.port()));
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY(waitConnected(publisher));
    const QString first = publisher.sensorId();

    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.isConnected(), 5000);
    const qint64 m = 1797401100;
    store.feedData(m - 30, 21.0, 40.0, kNaN);
    store.feedData(m + 5, 22.0, 41.0, kNaN);  // closes m
    store.feedData(m + 65, 23.0, 42.0, kNaN); // closes m + 60
    QCOMPARE(publisher.waitingMinutes(), 2);
    publisher.sensorStopped();
    publisher.configure(settings(broker.port(), {{"topicPrefix", "tw2"}}));
    publisher.sensorConnected("/dev/pts/79", "Pellion TH-2", "V1,04", true, true, false);
    const QString second = publisher.sensorId();
    QVERIFY(second != first);

    QVERIFY2(broker.restart(), qPrintable(broker.error()));
    Subscriber sub;
    QVERIFY(sub.start(broker.port()));
    QVERIFY(waitConnected(publisher, 15000));
    QTRY_COMPARE_WITH_TIMEOUT(publisher.waitingMinutes(), 0, 10000);
    QVERIFY(sub.waitFor("tw/" + first + "/minute", 2));
    QVERIFY(sub.payloads("tw2/" + second + "/minute").isEmpty());
    QVERIFY(sub.payloads("tw/" + second + "/minute").isEmpty());
    QVERIFY(sub.payloads("tw2/" + first + "/minute").isEmpty());
}

void TestPublish::minutesOfALostSensorKeepItsTopic_data()
{
    QTest::addColumn<bool>("pollFailed"); // else: another sensor started without a Stop
    QTest::newRow("a poll failed, then Start on another sensor") << true;
    QTest::newRow("another sensor without a Stop between") << false;
}

// Minutes held back by another program's lock while the sensor was lost, written once another
// sensor records: they go out on the topic of the sensor that recorded them.
void TestPublish::minutesOfALostSensorKeepItsTopic()
{
    QFETCH(bool, pollFailed);
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    Subscriber sub;
    QVERIFY(sub.start(broker.port()));
    CStatistic store;
    QVERIFY(store.init());
    CPublisher publisher;
    follow(publisher, store);
    publisher.configure(settings(broker.port()));
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY(waitConnected(publisher));
    const QString first = publisher.sensorId();

    const qint64 m = 1797401100;
    DatabaseLock lock;
    QVERIFY(lock.take(m_dir->filePath("statistic.sqlite3")));
    store.feedData(m - 30, 21.0, 40.0, 1010.0);
    store.feedData(m + 5, 22.0, 41.0, 1011.0); // closes m, which waits for the lock
    QCOMPARE(store.waitingMinutes(), 1);
    if (pollFailed)
        publisher.sensorLost();
    store.clearFeedBuffer();
    publisher.sensorConnected("/dev/pts/79", "Pellion TH-2", "V1,04", true, true, false);
    const QString second = publisher.sensorId();
    QVERIFY(second != first);
    QVERIFY(waitConnected(publisher, 15000));

    lock.release();
    store.retryNow();
    QCOMPARE(store.waitingMinutes(), 0);
    QVERIFY(sub.waitFor("tw/" + first + "/minute", 1));
    QTest::qWait(500);
    QCOMPARE(sub.payloads("tw/" + first + "/minute").size(), 1);
    QVERIFY(sub.payloads("tw/" + second + "/minute").isEmpty());
}

// The broker's confirmations are lost and the connection breaks: after the reconnect each
// unconfirmed minute goes once more (the outbox's resend on the fresh client), not twice.
void TestPublish::oneCopyPerReconnect()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    Subscriber sub;
    QVERIFY(sub.start(broker.port()));
    ReplyHoldingProxy proxy(broker.port());
    QVERIFY(proxy.port() > 0);
    CStatistic store;
    QVERIFY(store.init());
    CPublisher publisher;
    follow(publisher, store);
    publisher.configure(settings(proxy.port()));
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY(waitConnected(publisher));
    const QString topic = "tw/" + publisher.sensorId() + "/minute";

    proxy.holdReplies(true);
    const qint64 m = 1797401100;
    store.feedData(m - 30, 21.0, 40.0, kNaN);
    store.feedData(m + 5, 22.0, 41.0, kNaN);  // closes m
    store.feedData(m + 65, 23.0, 42.0, kNaN); // closes m + 60
    QVERIFY(sub.waitFor(topic, 2));
    QCOMPARE(publisher.waitingMinutes(), 2); // sent, never confirmed
    proxy.cut();
    proxy.holdReplies(false);
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.isConnected(), 5000);
    QVERIFY(waitConnected(publisher, 15000));
    QTRY_COMPARE_WITH_TIMEOUT(publisher.waitingMinutes(), 0, 10000);
    QTest::qWait(1000); // room for any further copy to arrive
    QCOMPARE(sub.payloads(topic).size(), 4);
    QCOMPARE(sub.payloads(topic).mid(2), sub.payloads(topic).mid(0, 2));
}

// A sensor that stopped answering stays "offline" when the connection to the broker is made
// again, until it answers again.
void TestPublish::lostSensorStaysOfflineAcrossBrokerRestart()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    Subscriber sub;
    QVERIFY(sub.start(broker.port()));
    CPublisher publisher;
    publisher.configure(settings(broker.port()));
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY(waitConnected(publisher));
    const QString availability = "tw/" + publisher.sensorId() + "/availability";
    QVERIFY(sub.waitFor(availability, 1));

    publisher.sensorLost();
    QVERIFY(sub.waitFor(availability, 2));
    QVERIFY2(broker.restart(), qPrintable(broker.error()));
    QVERIFY(waitConnected(publisher, 15000));
    QTest::qWait(500); // what the new connection says first has arrived
    QCOMPARE(retained(broker.port(), availability), QStringLiteral("offline"));

    // Answering again: back online on the same connection.
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QTest::qWait(500);
    QCOMPARE(retained(broker.port(), availability), QStringLiteral("online"));
}

void TestPublish::offlineBeforeTheOptionsChange_data()
{
    QTest::addColumn<QVariantMap>("change");
    QTest::addColumn<QString>("newTopicPrefix"); // empty: no new connection

    QTest::newRow("publishing switched off") << QVariantMap{{"enabled", false}} << "";
    QTest::newRow("prefix changed") << QVariantMap{{"topicPrefix", "tw2"}} << "tw2";
    QTest::newRow("host changed") << QVariantMap{{"host", "localhost"}}
                                  << "tw"; // the same broker by name
}

// The clean disconnect cancels the last will: "offline" goes on the old topics first, so that
// no retained "online" outlives the connection.
void TestPublish::offlineBeforeTheOptionsChange()
{
    QFETCH(QVariantMap, change);
    QFETCH(QString, newTopicPrefix);
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    CPublisher publisher;
    publisher.configure(settings(broker.port()));
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY(waitConnected(publisher));
    const QString id = publisher.sensorId();
    QCOMPARE(retained(broker.port(), "tw/" + id + "/availability"), QStringLiteral("online"));

    publisher.configure(settings(broker.port(), change));
    if (!newTopicPrefix.isEmpty())
        QVERIFY(waitConnected(publisher));
    else
        QCOMPARE(publisher.status(), QStringLiteral("Off."));
    QTest::qWait(300);
    const QString expected = newTopicPrefix == "tw" ? "online" : "offline";
    QCOMPARE(retained(broker.port(), "tw/" + id + "/availability"), expected);
    if (!newTopicPrefix.isEmpty())
        QCOMPARE(retained(broker.port(), newTopicPrefix + "/" + id + "/availability"),
                 QStringLiteral("online"));
}

// The program ends with the window: "offline" is said, and the connection closes cleanly.
void TestPublish::offlineAtExit()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(PUBLISHER_PROBE), {QString::number(broker.port()), "quit"});
    QVERIFY(probe.waitForReadyRead(10000));
    const QString id = QString::fromUtf8(probe.readLine()).trimmed();
    QElapsedTimer ending;
    ending.start();
    QVERIFY(probe.waitForFinished(10000));
    qInfo("the probe ended %lld ms after it was connected", ending.elapsed());
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(retained(broker.port(), "tw/" + id + "/availability"), QStringLiteral("offline"));
    // A goodbye, not a broken connection: the will did not have to say it.
    QTRY_VERIFY(broker.log().contains(QStringLiteral("Client %1").arg(id)));
    QVERIFY2(broker.log().contains(QRegularExpression("Client " + QRegularExpression::escape(id) +
                                                      "-\\d+ disconnected\\.")),
             qPrintable(broker.log()));
}

// A "connected" that the old connection queued just before it was replaced does not mark the
// new one, which cannot connect at all, as connected.
void TestPublish::eventsOfAReplacedConnectionIgnored()
{
    BrokerFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    MqttConnection connection;
    QSignalSpy connected(&connection, &MqttConnection::connected);
    MqttSettings first;
    first.host = "127.0.0.1";
    first.port = broker.port();
    first.clientId = "replaced-connection";
    connection.start(first);
    // Without handling events here, the old connection's "connected" stays queued.
    QVERIFY(broker.waitForLog("as replaced-connection"));
    QThread::msleep(500);
    MqttSettings second = first;
    second.port = freePort(); // nothing listens there
    second.clientId = "new-connection";
    connection.start(second);
    QTest::qWait(1500);
    QCOMPARE(connected.count(), 0);
}

// A connection stopped while its connect hangs is joined when its owner goes, not left behind.
void TestPublish::connectionThreadJoinedWhileConnecting()
{
    FullListener hanging;
    QVERIFY(hanging.port > 0);
    // The connections of the tests before end on their own threads; on a busy machine one may
    // still be ending, and then counted here but gone below.
    QTRY_COMPARE_WITH_TIMEOUT(connectionThreads(), 0, 10000);
    const int before = 0;
    QElapsedTimer timer;
    {
        MqttConnection connection;
        MqttSettings stuck;
        stuck.host = "127.0.0.1";
        stuck.port = hanging.port;
        stuck.clientId = "stuck-connection";
        connection.start(stuck);
        QTest::qWait(1000);
        QCOMPARE(connectionThreads(), before + 1);
        timer.start();
    }
    qInfo("the connection's owner went %lld ms after it was asked to", timer.elapsed());
    QCOMPARE(connectionThreads(), before);
}

QTEST_GUILESS_MAIN(TestPublish)
#include "tst_publish.moc"
