// Sensors that misbehave on real pseudo-terminals: pulled out in the middle of a reply, flooding
// the port, answering every command twice, or sending a line that never ends. Every call either
// reports its error or reads the sensor's values, and none blocks longer than its time budget:
// 500 ms per reply line, checked with a wide margin because the point is "never hangs", not speed.
#include "../processmemory.h"
#include "sensor/cusbsensor.h"
#include "simulatedsensor.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using Model = SimulatedSensor::Model;
using Fault = SimulatedSensor::Fault;
Q_DECLARE_METATYPE(SimulatedSensor::Model)

namespace {

constexpr qint64 kReplyBudgetMs = 500;
constexpr qint64 kMargin = 3;

const SimulatedSensor::Reading kReading{21.5, 45.25, 101325.0};

// Reply lines one call waits for at most: identification and version, one JSON reading, or one
// reply per quantity the model has.
int replyLines(Model aModel, bool aTestPort)
{
    if (aTestPort)
        return 2;
    switch (aModel) {
    case Model::PellionJson:
    case Model::SarvoJson:
        return 1;
    case Model::PellionLegacy:
        return 2;
    case Model::SarvoLegacy:
        return 3;
    }
    return 3;
}

qint64 bound(Model aModel, bool aTestPort)
{
    return replyLines(aModel, aTestPort) * kReplyBudgetMs * kMargin;
}

// One call on the connection: its result, how long it blocked, and the errors it emitted.
struct Call
{
    bool result = false;
    qint64 elapsedMs = 0;
    QStringList errors;
};

template <typename F>
Call timed(CUsbSensor& aSensor, F aCall)
{
    Call call;
    const QMetaObject::Connection connection = QObject::connect(
        &aSensor, &CUsbSensor::errorMessage, [&call](QString aText) { call.errors << aText; });
    QElapsedTimer timer;
    timer.start();
    call.result = aCall();
    call.elapsedMs = timer.elapsed();
    QObject::disconnect(connection);
    return call;
}

QString describe(const Call& aCall)
{
    return QStringLiteral("%1 after %2 ms, errors: %3")
        .arg(aCall.result ? "true" : "false")
        .arg(aCall.elapsedMs)
        .arg(aCall.errors.join(" | "));
}

// A failure that a pulled-out sensor can cause: the port's own error or the reply time-out.
bool isPortFailure(const QString& aText, const QString& aShortName)
{
    return aText.startsWith(aShortName + " ERROR: ") ||
           aText == aShortName + " no response timeout.";
}

bool sameReading(const CUsbSensor& aSensor, const SimulatedSensor::Reading& aReading, Model aModel)
{
    const bool hasPressure = aModel == Model::SarvoJson || aModel == Model::SarvoLegacy;
    return aSensor.temperature() == aReading.temperature &&
           aSensor.humidity() == aReading.humidity &&
           (hasPressure ? aSensor.pressure() == aReading.pressure : std::isnan(aSensor.pressure()));
}

bool noReading(const CUsbSensor& aSensor)
{
    return std::isnan(aSensor.temperature()) && std::isnan(aSensor.humidity()) &&
           std::isnan(aSensor.pressure());
}

// Each quantity the model has holds a number, the others none.
bool numbersRead(const CUsbSensor& aSensor, Model aModel)
{
    const bool hasPressure = aModel == Model::SarvoJson || aModel == Model::SarvoLegacy;
    return std::isfinite(aSensor.temperature()) && std::isfinite(aSensor.humidity()) &&
           (hasPressure ? std::isfinite(aSensor.pressure()) : std::isnan(aSensor.pressure()));
}

QString readingsOf(const CUsbSensor& aSensor)
{
    return QStringLiteral("%1 %2 %3")
        .arg(aSensor.temperature())
        .arg(aSensor.humidity())
        .arg(aSensor.pressure());
}

QString shortNameOf(const QString& aPort)
{
    QSerialPort probe;
    probe.setPortName(aPort);
    return probe.portName();
}

// A sensor on a pseudo-terminal that identifies itself, then answers one command with a line
// that never ends: bytes without a line feed, as fast as the terminal takes them (broken firmware,
// or noise on a USB link). The stream is bounded in bytes and time so the test ends even against
// a connection that would wait for the line feed forever.
class EndlessLineSensor
{
public:
    explicit EndlessLineSensor(const char* aEndlessCommand) : m_endlessCommand(aEndlessCommand) {}
    ~EndlessLineSensor()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    EndlessLineSensor(const EndlessLineSensor&) = delete;
    EndlessLineSensor& operator=(const EndlessLineSensor&) = delete;

    bool start()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return false;
        m_port = QString::fromLocal8Bit(::ptsname(m_master));
        m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
        if (m_slave < 0)
            return false;
        termios tio{};
        ::tcgetattr(m_slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
        m_thread = std::thread(&EndlessLineSensor::run, this);
        return true;
    }

    QString port() const { return m_port; }

private:
    static constexpr qint64 kStreamBytes = 2 * 1024 * 1024;
    static constexpr int kStreamMs = 4000;

    void run()
    {
        std::string pending;
        while (!m_stop) {
            pollfd pfd{m_master, POLLIN, 0};
            if (::poll(&pfd, 1, 10) <= 0 || !(pfd.revents & POLLIN))
                continue;
            char buffer[64];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            pending.append(buffer, size_t(n));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                const std::string command = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (command == m_endlessCommand) {
                    stream();
                    return;
                }
                const char* reply = command == "GI" ? "Sarvo PTH-1\n" : "V2,00\n";
                [[maybe_unused]] const ssize_t written =
                    ::write(m_master, reply, std::strlen(reply));
            }
        }
    }

    void stream()
    {
        char block[4096];
        std::memset(block, 'x', sizeof block);
        QElapsedTimer timer;
        timer.start();
        qint64 sent = 0;
        while (!m_stop && sent < kStreamBytes && timer.elapsed() < kStreamMs) {
            pollfd pfd{m_master, POLLOUT, 0};
            if (::poll(&pfd, 1, 10) <= 0)
                continue;
            const ssize_t n = ::write(m_master, block, sizeof block);
            if (n > 0)
                sent += n;
        }
    }

    std::string m_endlessCommand;
    int m_master = -1;
    int m_slave = -1;
    QString m_port;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

class TestSensorFaults : public QObject
{
    Q_OBJECT

private slots:
    void unplugMidReply_data();
    void unplugMidReply();
    void floodWhileIdentifying();
    void floodWhilePolling_data();
    void floodWhilePolling();
    void floodKeepsMemoryBounded();
    void answerTwice_data();
    void answerTwice();
    void lineNeverEnds_data();
    void lineNeverEnds();
};

void TestSensorFaults::unplugMidReply_data()
{
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("command"); // the reply that is cut off
    QTest::addColumn<bool>("testPort");   // else: open, then one update
    QTest::addColumn<int>("goodReplies"); // per-quantity replies read before the cut

    QTest::newRow("identification") << Model::SarvoJson << "GI" << true << 0;
    QTest::newRow("version") << Model::PellionLegacy << "GV" << true << 0;
    QTest::newRow("json reading") << Model::SarvoJson << "GJSON" << false << 0;
    QTest::newRow("first quantity") << Model::SarvoLegacy << "GT" << false << 0;
    QTest::newRow("last quantity") << Model::SarvoLegacy << "GP" << false << 2;
}

void TestSensorFaults::unplugMidReply()
{
    QFETCH(Model, model);
    QFETCH(QString, command);
    QFETCH(bool, testPort);
    QFETCH(int, goodReplies);

    SimulatedSensor sim(model);
    sim.setReading(kReading);
    QVERIFY(sim.start());
    const QString port = QString::fromStdString(sim.portPath());
    const QString shortName = shortNameOf(port);
    CUsbSensor sensor;
    if (!testPort)
        QVERIFY(sensor.open(port));
    sim.setFault(Fault::UnplugMidReply, command.toStdString());

    const Call call =
        timed(sensor, [&] { return testPort ? sensor.testPort(port) : sensor.update(); });
    QVERIFY2(!call.result, qPrintable(describe(call)));
    QVERIFY2(!call.errors.isEmpty() && isPortFailure(call.errors.last(), shortName),
             qPrintable(describe(call)));
    QVERIFY2(call.elapsedMs < bound(model, testPort), qPrintable(describe(call)));
    QTRY_VERIFY_WITH_TIMEOUT(!sim.isRunning(), 2000);

    if (testPort) {
        QVERIFY(!sensor.isOpened());
        return;
    }
    // Quantities read before the cut keep their values; the rest are NaN.
    const double read[] = {sensor.temperature(), sensor.humidity(), sensor.pressure()};
    const double expected[] = {kReading.temperature, kReading.humidity, kReading.pressure};
    for (int i = 0; i < 3; ++i) {
        if (i < goodReplies)
            QCOMPARE(read[i], expected[i]);
        else
            QVERIFY(std::isnan(read[i]));
    }
    // The connection leaves closing to its caller; until then every poll fails within budget.
    QVERIFY(sensor.isOpened());
    for (int i = 0; i < 3; ++i) {
        const Call again = timed(sensor, [&] { return sensor.update(); });
        QVERIFY2(!again.result && !again.errors.isEmpty(), qPrintable(describe(again)));
        QVERIFY2(again.elapsedMs < bound(model, false), qPrintable(describe(again)));
    }
    sensor.close();
    QVERIFY(!sensor.isOpened());
}

// Lines of readings pour in around the first command. Whether the identification reply or a line
// of the flood comes first is a race; either the right model is identified or the flood's line is
// reported as an unknown device.
void TestSensorFaults::floodWhileIdentifying()
{
    SimulatedSensor sim(Model::SarvoJson);
    sim.setReading(kReading);
    QVERIFY(sim.start());
    sim.setFault(Fault::Flood);
    const QString port = QString::fromStdString(sim.portPath());
    CUsbSensor sensor;

    QStringList outcomes;
    for (int attempt = 0; attempt < 5; ++attempt) {
        QTest::qWait(20);
        const Call call = timed(sensor, [&] { return sensor.open(port); });
        outcomes << describe(call);
        QVERIFY2(call.elapsedMs < bound(Model::SarvoJson, true), qPrintable(describe(call)));
        QCOMPARE(call.errors.isEmpty(), call.result);
        if (call.result) {
            QVERIFY2(sensor.deviceId().startsWith("Sarvo PTH-1"), qPrintable(sensor.deviceId()));
            QVERIFY(sensor.hasPressure());
        } else {
            QVERIFY2(call.errors.last().startsWith("Unknown device '"), qPrintable(describe(call)));
            QVERIFY(sensor.deviceId().isEmpty());
            QVERIFY(!sensor.isOpened());
        }
        sensor.close();
    }
    qInfo().noquote() << "connecting under flood:" << outcomes.join("; ");
}

// An open connection under a flood that goes on while the event loop runs, as between the
// page's polls: what the port keeps is bounded, so memory stays flat, and polls still read.
void TestSensorFaults::floodKeepsMemoryBounded()
{
    const int seconds = qEnvironmentVariableIsSet("THERMOWISP_FLOOD_SECONDS")
                            ? qEnvironmentVariableIntValue("THERMOWISP_FLOOD_SECONDS")
                            : 10;
    SimulatedSensor sim(Model::SarvoJson);
    sim.setReading(kReading);
    QVERIFY(sim.start());
    CUsbSensor sensor;
    QVERIFY(sensor.open(QString::fromStdString(sim.portPath())));
    sim.setFloodBurst(64);
    sim.setFault(Fault::Flood);
    QTest::qWait(500);
    // Heap in use rather than resident memory: under AddressSanitizer the quarantine of freed
    // blocks alone grows resident memory by tens of MiB here, and a kept buffer is heap anyway.
    const double before = processHeapInUseKiB();
    if (before < 0)
        QSKIP("the allocator reports no heap in use here");

    double peak = before;
    for (int i = 0; i < seconds * 10; ++i) {
        QTest::qWait(100);
        peak = qMax(peak, processHeapInUseKiB());
    }
    qInfo("heap in use over %d s of flood: %.0f KiB at the start, %.0f KiB at the most", seconds,
          before, peak);
    // An unbounded buffer takes in megabytes per second of this flood.
    QVERIFY2(peak - before < 4096, qPrintable(QStringLiteral("grew by %1 KiB").arg(peak - before)));
    // Polls go on within their budget; what they read is whatever the flood left queued.
    const Call call = timed(sensor, [&] { return sensor.update(); });
    QVERIFY2(call.elapsedMs < bound(Model::SarvoJson, false), qPrintable(describe(call)));
    QVERIFY(sensor.isOpened());
}

void TestSensorFaults::floodWhilePolling_data()
{
    QTest::addColumn<Model>("model");
    // The one error a poll under the flood may end with. A JSON reply that is not exactly one line
    // (a piece of a line, lines run together by a dropped write, or the start of the next line in
    // the pass that held the line feed) is no JSON document. Per-quantity replies carry no framing
    // to fail on: a number read from the middle of a flooded line is still a number (a line
    // without one reads as 0), so every such poll reads. Empty: no poll may fail.
    QTest::addColumn<QString>("failure");
    // Whether a successful poll must carry the values of one whole line; else it is held to
    // reading a number for each quantity the model has.
    QTest::addColumn<bool>("checkValues");

    QTest::newRow("json") << Model::SarvoJson << "Invalid JSON response." << true;
    QTest::newRow("per-quantity") << Model::PellionLegacy << "" << false;
}

void TestSensorFaults::floodWhilePolling()
{
    QFETCH(Model, model);
    QFETCH(QString, failure);
    QFETCH(bool, checkValues);

    SimulatedSensor sim(model);
    sim.setReading(kReading);
    QVERIFY(sim.start());
    const QString port = QString::fromStdString(sim.portPath());
    CUsbSensor sensor;
    const Call opened = timed(sensor, [&] { return sensor.open(port); });
    QVERIFY2(opened.result, qPrintable(describe(opened)));
    sim.setFault(Fault::Flood);

    // What the flood sends, and what the sensor answers in between.
    const SimulatedSensor::Reading floodLine{21.5, 45.0, 101325.0};
    QStringList outcomes;
    for (int poll = 0; poll < 8; ++poll) {
        // The event loop runs between polls, as the page's timer does, so the port keeps
        // taking in the flood meanwhile.
        QTest::qWait(20);
        const Call call = timed(sensor, [&] { return sensor.update(); });
        outcomes << describe(call);
        QVERIFY2(call.elapsedMs < bound(model, false), qPrintable(describe(call)));
        if (call.result) {
            QVERIFY2(call.errors.isEmpty(), qPrintable(describe(call)));
            if (checkValues)
                QVERIFY2(sameReading(sensor, kReading, model) ||
                             sameReading(sensor, floodLine, model),
                         qPrintable(readingsOf(sensor)));
            else
                QVERIFY2(numbersRead(sensor, model), qPrintable(readingsOf(sensor)));
        } else {
            QVERIFY2(!failure.isEmpty(), qPrintable(describe(call)));
            QCOMPARE(call.errors, QStringList{failure});
            // A failed poll shows no values rather than those of a line it could not read.
            QVERIFY2(noReading(sensor), qPrintable(readingsOf(sensor)));
        }
        QVERIFY(sensor.isOpened());
    }
    qInfo().noquote() << "polls under flood:" << outcomes.join("; ");

    // Connecting again once the flood has stopped (Stop, then Start) reads the sensor at once,
    // although the terminal still holds the rest of the flood and the replies to the last polls:
    // the simulated sensor keeps its side open, so closing the port drops none of it. Waiting
    // until the sensor has fallen quiet makes sure that no byte of either arrives after the open.
    sensor.close();
    sim.setFault(Fault::None);
    QTRY_VERIFY(sim.isQuiet());
    const Call reconnect = timed(sensor, [&] { return sensor.open(port); });
    QVERIFY2(reconnect.result, qPrintable(describe(reconnect)));
    QVERIFY2(reconnect.elapsedMs < bound(model, true), qPrintable(describe(reconnect)));
    QCOMPARE(sensor.deviceVersion(), QString::fromStdString(SimulatedSensor::version(model)));
    const Call poll = timed(sensor, [&] { return sensor.update(); });
    QVERIFY2(poll.result, qPrintable(describe(poll)));
    QVERIFY2(sameReading(sensor, kReading, model), qPrintable(readingsOf(sensor)));
}

void TestSensorFaults::answerTwice_data()
{
    QTest::addColumn<Model>("model");
    // Whether a successful poll must carry the sensor's values. The copy of a reply stays queued
    // and becomes the start of the next reply; where replies differ in length (the pressure
    // sensor's per-quantity replies) the numbers shift from one quantity to the next, and a
    // per-quantity reply has no framing that could tell. Those polls are held to the budget.
    QTest::addColumn<bool>("checkValues");

    QTest::newRow("json, temperature and humidity") << Model::PellionJson << true;
    QTest::newRow("json, pressure") << Model::SarvoJson << true;
    QTest::newRow("per-quantity, temperature and humidity") << Model::PellionLegacy << true;
    QTest::newRow("per-quantity, pressure") << Model::SarvoLegacy << false;
}

void TestSensorFaults::answerTwice()
{
    QFETCH(Model, model);
    QFETCH(bool, checkValues);

    SimulatedSensor sim(model);
    sim.setReading(kReading);
    QVERIFY(sim.start());
    CUsbSensor sensor;
    QVERIFY(sensor.open(QString::fromStdString(sim.portPath())));
    sim.setFault(Fault::AnswerTwice);

    QStringList outcomes;
    for (int poll = 0; poll < 8; ++poll) {
        const Call call = timed(sensor, [&] { return sensor.update(); });
        outcomes << describe(call);
        QVERIFY2(call.elapsedMs < bound(model, false), qPrintable(describe(call)));
        QCOMPARE(call.errors.isEmpty(), call.result);
        if (call.result && checkValues)
            QVERIFY2(sameReading(sensor, kReading, model), qPrintable(QStringLiteral("%1 %2 %3")
                                                                          .arg(sensor.temperature())
                                                                          .arg(sensor.humidity())
                                                                          .arg(sensor.pressure())));
        QVERIFY(sensor.isOpened());
    }
    qInfo().noquote() << "polls of a sensor answering twice:" << outcomes.join("; ");
}

void TestSensorFaults::lineNeverEnds_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("identification") << "GI";
    QTest::newRow("reading") << "GJSON";
}

// Bytes keep arriving but the line feed never does: the wait ends at the reply's budget like a
// silent sensor's, however fast the bytes come.
void TestSensorFaults::lineNeverEnds()
{
    QFETCH(QString, command);

    EndlessLineSensor endless(command.toLatin1().constData());
    QVERIFY(endless.start());
    const QString shortName = shortNameOf(endless.port());
    CUsbSensor sensor;
    const bool identifying = command == "GI";
    if (!identifying)
        QVERIFY(sensor.open(endless.port()));

    const Call call = timed(
        sensor, [&] { return identifying ? sensor.testPort(endless.port()) : sensor.update(); });
    QVERIFY(!call.result);
    QCOMPARE(call.errors.value(call.errors.size() - 1), shortName + " no response timeout.");
    QVERIFY2(call.elapsedMs >= kReplyBudgetMs, qPrintable(describe(call)));
    QVERIFY2(call.elapsedMs < bound(Model::SarvoJson, identifying), qPrintable(describe(call)));
}

QTEST_GUILESS_MAIN(TestSensorFaults)
#include "tst_sensorfaults.moc"
