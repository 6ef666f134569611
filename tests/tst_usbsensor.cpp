// The sensor connection against simulated sensors on real pseudo-terminals.
#include "sensor/cusbsensor.h"
#include "simulatedsensor.h"

#include "spytexts.h"

#include <QtTest>

#include <ctime>

#include <cmath>
#include <memory>

using Model = SimulatedSensor::Model;
using Fault = SimulatedSensor::Fault;
// Both enums are used as table columns, which Qt's meta-type system has to know. The declarations
// have to stand outside any namespace.
Q_DECLARE_METATYPE(SimulatedSensor::Model)
Q_DECLARE_METATYPE(SimulatedSensor::Fault)

namespace {

// A started simulated sensor, a connection and spies on both of its signals.
struct Bench
{
    // Keeps the result of start() in a field and goes on, so that the test can check it and report
    // the failure. The spies are members set up before this body runs, so they miss no signal.
    explicit Bench(Model aModel) : sim(aModel)
    {
        // The order is temperature, humidity, pressure. Tests that need other values set them
        // again before they open or poll.
        sim.setReading({21.5, 45.25, 101325.0});
        started = sim.start();
        port = QString::fromStdString(sim.portPath());
        // The port is never opened here; it only turns the path into the name Qt uses,
        // "/dev/pts/3" into "pts/3". The connection's messages carry the full path and its errors
        // mostly this short name, so tests need both.
        QSerialPort probe;
        probe.setPortName(port);
        shortName = probe.portName();
    }

    QStringList messages() const { return texts(messageSpy); }
    QStringList errors() const { return texts(errorSpy); }
    // Called after a successful open, so that the messages of the open do not mix with those of
    // the poll under test.
    void clearSpies()
    {
        messageSpy.clear();
        errorSpy.clear();
    }

    // The order of the members matters. They are destroyed from the last to the first, so the
    // spies go before the sensor they watch, and the sensor goes before the simulated device at
    // the other end of its port.
    SimulatedSensor sim;
    bool started = false;
    QString port;
    QString shortName; // the name the serial port reports for itself
    CUsbSensor sensor;
    QSignalSpy messageSpy{&sensor, &CUsbSensor::message};
    QSignalSpy errorSpy{&sensor, &CUsbSensor::errorMessage};
};

// Processor time this process has used, in milliseconds.
qint64 processorMs()
{
    timespec now = {};
    // This clock counts processor time, not time passed, so a process that sleeps adds next to
    // nothing. 2 s and 345678901 ns give 2345 ms.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// QCOMPARE prints the differing entry of two QStringLists, which makes a wrong command easy to
// see.
QStringList toList(const std::vector<std::string>& aCommands)
{
    QStringList list;
    for (const std::string& c : aCommands)
        list << QString::fromStdString(c);
    return list;
}

// An open and one poll of a sensor that misbehaves from aCommand on (every command when empty),
// told as texts: results, identity, readings, and errors with the port's name as "%1".
QStringList exchange(Model aModel, Fault aFault, const std::string& aCommand, bool aBlockingWait)
{
    Bench b(aModel);
    if (!b.started)
        return {QStringLiteral("not started")};
    // Set before open, so that the identification is read in the same way as the poll.
    b.sensor.setBlockingWait(aBlockingWait);
    // The fault is in place before open. With an empty aCommand it therefore already hits the
    // identification, and the list may end without an "update" line.
    b.sim.setFault(aFault, aCommand);
    QStringList told;
    const bool opened = b.sensor.open(b.port);
    told << QStringLiteral("open %1 '%2' '%3'")
                .arg(QLatin1String(opened ? "true" : "false"))
                .arg(b.sensor.deviceId(), b.sensor.deviceVersion());
    if (opened) {
        const bool read = b.sensor.update();
        // Missing readings are told as "nan". As texts two of them compare equal, which two NaN
        // doubles would not.
        told << QStringLiteral("update %1 %2 %3 %4")
                    .arg(QLatin1String(read ? "true" : "false"))
                    .arg(b.sensor.temperature())
                    .arg(b.sensor.humidity())
                    .arg(b.sensor.pressure());
    }
    // Each call has its own pseudo-terminal, whose name may differ from the last one. Without the
    // replacement two equal exchanges would not compare equal.
    for (const QString& error : b.errors())
        told << QString(error).replace(b.shortName, QLatin1String("%1"));
    return told;
}

} // namespace

// Tests that talk to a device build their own Bench, so faults, recorded commands and unplugged
// ports do not carry over from one row to the next. They check both ends: what the connection
// reports through its getters and signals, and which commands the simulated sensor received.
class TestUsbSensor : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void open_data();
    void open();
    void update_data();
    void update();
    void testPortLeavesPortClosed();
    void testPortFailures_data();
    void testPortFailures();
    void openUnknownPort();
    void unplugCostsNothingUntilThePoll_data();
    void unplugCostsNothingUntilThePoll();
    void updateFailures_data();
    void updateFailures();
    void updateBeforeOpen();
    void updateAfterUnplug_data();
    void updateAfterUnplug();
    void bytesAfterReplyStayQueued();
    void timeoutWaitsForWholeBudget();
    void closeIsQuiet();
    void reopenRunsWholeSequence();
    void legacyNeverAsksForMissingPressure();
    void blockingWaitReadsAlike_data();
    void blockingWaitReadsAlike();
};

// Before the first open a reading is NaN and not 0, since 0 °C would be a possible measurement.
void TestUsbSensor::construction()
{
    CUsbSensor sensor;
    QVERIFY(sensor.portName().isEmpty());
    QVERIFY(sensor.deviceId().isEmpty());
    QVERIFY(sensor.deviceVersion().isEmpty());
    QVERIFY(std::isnan(sensor.temperature()));
    QVERIFY(std::isnan(sensor.humidity()));
    QVERIFY(std::isnan(sensor.pressure()));
    QVERIFY(!sensor.hasTemperature());
    QVERIFY(!sensor.hasHumudity());
    QVERIFY(!sensor.hasPressure());
    QVERIFY(!sensor.isOpened());
}

// The two Sarvo rows share one identification and differ only in the version. The version alone
// can therefore decide how such a sensor is polled, as the commands in update_data show.
void TestUsbSensor::open_data()
{
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("hasPressure");

    QTest::newRow("pellion") << Model::PellionLegacy << "Pellion TH-2"
                             << "V1,04" << false;
    QTest::newRow("pellion sht30") << Model::PellionJson << "Pellion SHT30"
                                   << "V1,10" << false;
    QTest::newRow("sarvo v2,00") << Model::SarvoJson << "Sarvo PTH-1"
                                 << "V2,00" << true;
    QTest::newRow("sarvo v2,09") << Model::SarvoLegacy << "Sarvo PTH-1"
                                 << "V2,09" << true;
}

void TestUsbSensor::open()
{
    QFETCH(Model, model);
    QFETCH(QString, id);
    QFETCH(QString, version);
    QFETCH(bool, hasPressure);

    Bench b(model);
    QVERIFY2(b.started, b.sim.errorString().c_str());
    QVERIFY(b.sensor.open(b.port));
    // One open goes through the port twice: first as a test that identifies the sensor, then to
    // keep it open. The order of the three messages shows that sequence.
    QCOMPARE(b.messages(),
             QStringList({b.port + " opened for test", "Port test success.", b.port + " opened."}));
    QVERIFY(b.errors().isEmpty());
    QVERIFY(b.sensor.isOpened());
    QCOMPARE(b.sensor.portName(), b.port);
    QCOMPARE(b.sensor.deviceId(), id);
    QCOMPARE(b.sensor.deviceVersion(), version);
    QVERIFY(b.sensor.hasTemperature());
    QVERIFY(b.sensor.hasHumudity());
    QCOMPARE(b.sensor.hasPressure(), hasPressure);
    // The identity is asked for once, during the test; the second opening of the port does not
    // repeat the commands.
    QCOMPARE(toList(b.sim.commands()), QStringList({"GI", "GV"}));
}

// The expected temperature has its own column because the per-quantity rows below zero read a
// hundredth lower than what was set: -12.34 gives -12.35 and -0.05 gives -0.06. The JSON rows
// below zero give the value unchanged.
void TestUsbSensor::update_data()
{
    QTest::addColumn<Model>("model");
    QTest::addColumn<double>("temperature");
    QTest::addColumn<double>("expectedTemperature");
    QTest::addColumn<bool>("hasPressure");
    QTest::addColumn<QStringList>("commands");

    // One "GJSON" brings all quantities in a single reply, while the other models need a command
    // for each.
    const QStringList json{"GJSON"};
    QTest::newRow("pellion") << Model::PellionLegacy << 21.5 << 21.5 << false
                             << QStringList{"GT", "GH"};
    QTest::newRow("pellion below zero")
        << Model::PellionLegacy << -12.34 << -12.35 << false << QStringList{"GT", "GH"};
    QTest::newRow("pellion sht30") << Model::PellionJson << 21.5 << 21.5 << false << json;
    QTest::newRow("pellion sht30 below zero")
        << Model::PellionJson << -0.07 << -0.07 << false << json;
    QTest::newRow("sarvo json") << Model::SarvoJson << 19.25 << 19.25 << true << json;
    QTest::newRow("sarvo per-quantity")
        << Model::SarvoLegacy << 19.25 << 19.25 << true << QStringList{"GT", "GH", "GP"};
    QTest::newRow("sarvo per-quantity just below zero")
        << Model::SarvoLegacy << -0.05 << -0.06 << true << QStringList{"GT", "GH", "GP"};
}

void TestUsbSensor::update()
{
    QFETCH(Model, model);
    QFETCH(double, temperature);
    QFETCH(double, expectedTemperature);
    QFETCH(bool, hasPressure);
    QFETCH(QStringList, commands);

    Bench b(model);
    QVERIFY(b.started);
    b.sim.setReading({temperature, 45.25, 101325.5});
    QVERIFY(b.sensor.open(b.port));
    // Drops the "GI" and "GV" of the open, so that the list below holds the commands of one poll
    // only.
    b.sim.clearCommands();
    b.clearSpies();

    QVERIFY(b.sensor.update());
    QCOMPARE(b.sensor.temperature(), expectedTemperature);
    QCOMPARE(b.sensor.humidity(), 45.25);
    if (hasPressure)
        QCOMPARE(b.sensor.pressure(), 101325.5);
    else
        QVERIFY(std::isnan(b.sensor.pressure()));
    QCOMPARE(toList(b.sim.commands()), commands);
    QVERIFY(b.errors().isEmpty());
    // A successful poll emits no text at all; its results are found only in the getters.
    QVERIFY(b.messages().isEmpty());
    QVERIFY(b.sensor.isOpened());

    // A second poll reads again.
    b.sim.setReading({temperature + 1, 46.5, 100000.0});
    // The changed humidity proves that the values come from a new exchange and are not kept from
    // the first poll.
    QVERIFY(b.sensor.update());
    QCOMPARE(b.sensor.humidity(), 46.5);
}

// A port test leaves the identity behind but neither an open port nor a port name. open() builds
// on that: it emits the same two messages before its own.
void TestUsbSensor::testPortLeavesPortClosed()
{
    Bench b(Model::SarvoJson);
    QVERIFY(b.sensor.testPort(b.port));
    QVERIFY(!b.sensor.isOpened());
    QVERIFY(b.sensor.portName().isEmpty());
    QCOMPARE(b.sensor.deviceId(), QStringLiteral("Sarvo PTH-1"));
    QCOMPARE(b.sensor.deviceVersion(), QStringLiteral("V2,00"));
    QVERIFY(b.sensor.hasPressure());
    QCOMPARE(b.messages(), QStringList({b.port + " opened for test", "Port test success."}));
}

// The id and version columns tell how far the sequence came. What was learned before the failure
// is kept: without an answer to "GV" the identification is still there.
void TestUsbSensor::testPortFailures_data()
{
    QTest::addColumn<Model>("model");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("command");
    // Milliseconds between the pieces of a chunked reply; 0 leaves the simulated sensor's own
    // pause.
    QTest::addColumn<int>("chunkPause");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("lastError"); // "%1" is the port's short name
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("version");

    const QString timeout = QStringLiteral("%1 no response timeout.");
    QTest::newRow("silent") << Model::SarvoJson << Fault::Silent << "" << 0 << false << timeout
                            << ""
                            << "";
    // The reply arrives in full but names no known device. It is quoted in the error and not kept
    // as the identification.
    QTest::newRow("unknown identification") << Model::SarvoJson << Fault::UnknownId << "GI" << 0
                                            << false << "Unknown device 'Quibble Q-9'"
                                            << ""
                                            << "";
    QTest::newRow("no version") << Model::PellionLegacy << Fault::NoVersion << "GV" << 0 << false
                                << timeout << "Pellion TH-2"
                                << "";
    // A reply in pieces is put together as long as it is complete within the time budget. With
    // pauses of 100 ms it is, with 320 ms in the next row it is not.
    QTest::newRow("chunks within budget")
        << Model::SarvoJson << Fault::Chunked << "GI" << 100 << true << ""
        << "Sarvo PTH-1"
        << "V2,00";
    QTest::newRow("chunks beyond budget")
        << Model::SarvoJson << Fault::Chunked << "GI" << 320 << false << timeout << ""
        << "";
    // Bytes that arrive together with the line feed stay part of the reply. The identification
    // gets the tail "XYZ" and is still recognised.
    QTest::newRow("text after line feed")
        << Model::SarvoJson << Fault::TrailingText << "GI" << 0 << true << ""
        << "Sarvo PTH-1XYZ"
        << "V2,00";
    QTest::newRow("nul byte") << Model::SarvoJson << Fault::NulByte << "GI" << 0 << false << timeout
                              << ""
                              << "";
    // A line is cut at 63 characters: the 11 of "Sarvo PTH-1" and 52 of the filling. The start is
    // enough to recognise the sensor.
    QTest::newRow("long identification cut")
        << Model::SarvoJson << Fault::LongLine << "GI" << 0 << true << ""
        << "Sarvo PTH-1" + QString(52, QLatin1Char('#')) << "V2,00";
    // The last error is left empty because it depends on timing; the test then checks only that
    // the error begins with the port's name.
    QTest::newRow("unplugged while answering")
        << Model::SarvoJson << Fault::UnplugMidReply << "GV" << 0 << false << ""
        << "Sarvo PTH-1"
        << "";
}

void TestUsbSensor::testPortFailures()
{
    QFETCH(Model, model);
    QFETCH(Fault, fault);
    QFETCH(QString, command);
    QFETCH(int, chunkPause);
    QFETCH(bool, result);
    QFETCH(QString, lastError);
    QFETCH(QString, id);
    QFETCH(QString, version);

    Bench b(model);
    QVERIFY(b.started);
    b.sim.setFault(fault, command.toStdString());
    if (chunkPause > 0)
        b.sim.setChunkPauseMs(chunkPause);

    QCOMPARE(b.sensor.testPort(b.port), result);
    QVERIFY(!b.sensor.isOpened());
    QCOMPARE(b.sensor.deviceId(), id);
    QCOMPARE(b.sensor.deviceVersion(), version);
    // The quantities a sensor offers follow from its identification, so they are known even when
    // the version never came.
    QCOMPARE(b.sensor.hasTemperature(), !id.isEmpty());
    QCOMPARE(b.messages().value(0), b.port + " opened for test");
    if (result) {
        QVERIFY(b.errors().isEmpty());
        QCOMPARE(b.messages().last(), QStringLiteral("Port test success."));
    } else {
        // Checked before last() is used below, which must not be called on an empty list.
        QVERIFY(!b.errors().isEmpty());
        QVERIFY(!b.messages().contains("Port test success."));
        if (lastError.isEmpty()) // unplugged: either a port error or a timeout
            QVERIFY2(b.errors().last().startsWith(b.shortName + " "),
                     qPrintable(b.errors().last()));
        else
            QCOMPARE(b.errors().last(), QString(lastError).replace("%1", b.shortName));
    }
}

void TestUsbSensor::unplugCostsNothingUntilThePoll_data()
{
    // The same two models as in the test that polls right after the unplug, one for each way of
    // polling.
    updateAfterUnplug_data();
}

// Unplugged between two polls, as the window sees it: the port reports a hang-up and reads
// nothing, and the program must not spin on it until the next poll, which fails with the reason
// the port or the system gave (not a cleared error's "Unknown error", not "Port not opened.").
void TestUsbSensor::unplugCostsNothingUntilThePoll()
{
    QFETCH(Model, model);
    Bench b(model);
    QVERIFY(b.sensor.open(b.port));
    QVERIFY(b.sensor.update());
    b.clearSpies();
    b.sim.unplug();
    const qint64 before = processorMs();
    // qWait keeps the event loop running, which is where a hung-up port would wake the program
    // over and over. A plain sleep would hide that.
    QTest::qWait(2000);
    const qint64 spent = processorMs() - before;
    qInfo("processor time in the 2 s after the unplug: %lld ms", spent);
    // A loop that never rests would use close to the whole 2000 ms. The bound of 500 leaves room
    // for a slow machine.
    QVERIFY2(spent < 500, qPrintable(QStringLiteral("%1 ms of processor time").arg(spent)));

    // The hang-up alone does not close the connection. It stays open until the caller closes it,
    // and only the poll reports the failure.
    QVERIFY(b.sensor.isOpened());
    QVERIFY(!b.sensor.update());
    const QStringList errors = b.errors();
    // Exactly one error for the poll, so the window does not show the same unplug twice.
    QCOMPARE(errors.size(), 1);
    const QString prefix = b.shortName + QStringLiteral(" ERROR: ");
    QVERIFY2(errors.first().startsWith(prefix), qPrintable(errors.first()));
    const QString reason = errors.first().mid(prefix.size());
    QVERIFY2(!reason.isEmpty() && reason != QLatin1String("Unknown error"),
             qPrintable(errors.first()));
    // Every later poll says the same until the window closes the port; a new open starts afresh.
    QVERIFY(!b.sensor.update());
    QCOMPARE(b.errors().last(), errors.first());
    b.sensor.close();
    QVERIFY(!b.sensor.isOpened());
}

// A failed open reports twice: the port's own error first, then the "open fail" line. This path
// does not lie under /dev/, so here the short name and the full name are the same.
void TestUsbSensor::openUnknownPort()
{
    CUsbSensor sensor;
    QSignalSpy errors(&sensor, &CUsbSensor::errorMessage);
    QSignalSpy messages(&sensor, &CUsbSensor::message);
    const QString name = QStringLiteral("/nonexistent/ttyACM9");
    QVERIFY(!sensor.open(name));
    QCOMPARE(errors.count(), 2);
    QVERIFY(errors.at(0).at(0).toString().startsWith(name + " ERROR: "));
    QVERIFY(errors.at(1).at(0).toString().startsWith(name + " open fail: "));
    // "opened for test" may appear only once the port is really open.
    QCOMPARE(messages.count(), 0);
    QVERIFY(!sensor.isOpened());

    // An empty name (first run, no port chosen) fails the same way.
    errors.clear();
    // With no name in front, the text begins with the space that otherwise follows the name.
    QVERIFY(!sensor.open(QString()));
    QCOMPARE(errors.count(), 2);
    QVERIFY(errors.at(1).at(0).toString().startsWith(" open fail: "));
}

// The result column and the readings are separate on purpose: a poll can succeed without a value.
// NaN in a column means that the reading has to be missing.
void TestUsbSensor::updateFailures_data()
{
    QTest::addColumn<Model>("model");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("error");
    QTest::addColumn<double>("temperature"); // NaN: none
    QTest::addColumn<double>("humidity");

    const double nan = std::nan("");
    QTest::newRow("invalid json") << Model::SarvoJson << Fault::InvalidJson << false
                                  << "Invalid JSON response." << nan << nan;
    // The reply loses everything after 63 bytes, which leaves the JSON text without its end.
    QTest::newRow("json cut at 63 bytes")
        << Model::SarvoJson << Fault::LongLine << false << "Invalid JSON response." << nan << nan;
    // An array is valid JSON, so the poll succeeds, but it has no named values and every reading
    // stays NaN.
    QTest::newRow("json array") << Model::SarvoJson << Fault::JsonArray << true << "" << nan << nan;
    // A text in place of the temperature reads as 0, while the humidity in the same reply is taken
    // as usual.
    QTest::newRow("string value") << Model::PellionJson << Fault::StringValue << true << "" << 0.0
                                  << 45.25;
    QTest::newRow("json silent") << Model::SarvoJson << Fault::Silent << false
                                 << "%1 no response timeout." << nan << nan;
    QTest::newRow("legacy silent")
        << Model::SarvoLegacy << Fault::Silent << false << "%1 no response timeout." << nan << nan;
    QTest::newRow("legacy chunked")
        << Model::SarvoLegacy << Fault::Chunked << true << "" << 21.5 << 45.25;
    QTest::newRow("legacy nul byte") << Model::PellionLegacy << Fault::NulByte << false
                                     << "%1 no response timeout." << nan << nan;
}

void TestUsbSensor::updateFailures()
{
    QFETCH(Model, model);
    QFETCH(Fault, fault);
    QFETCH(bool, result);
    QFETCH(QString, error);
    QFETCH(double, temperature);
    QFETCH(double, humidity);

    Bench b(model);
    QVERIFY(b.sensor.open(b.port));
    b.clearSpies();
    // Set after the open, so the identification succeeds, and without a command, so the fault
    // meets whatever the poll sends.
    b.sim.setFault(fault);

    QCOMPARE(b.sensor.update(), result);
    QVERIFY(b.sensor.isOpened()); // the caller decides whether to close
    if (std::isnan(temperature))
        QVERIFY(std::isnan(b.sensor.temperature()));
    else
        QCOMPARE(b.sensor.temperature(), temperature);
    if (std::isnan(humidity))
        QVERIFY(std::isnan(b.sensor.humidity()));
    else
        QCOMPARE(b.sensor.humidity(), humidity);
    // None of the JSON rows yields a pressure, and the Pellion has none. The per-quantity Sarvo is
    // left out because its chunked row does read one.
    QVERIFY(std::isnan(b.sensor.pressure()) || model == Model::SarvoLegacy);
    if (error.isEmpty())
        QVERIFY(b.errors().isEmpty());
    else
        QCOMPARE(b.errors().last(), QString(error).replace("%1", b.shortName));
    QVERIFY(b.messages().isEmpty());
}

// Without an open port the poll fails at once with a single error, and no port name is put in
// front of it.
void TestUsbSensor::updateBeforeOpen()
{
    CUsbSensor sensor;
    QSignalSpy errors(&sensor, &CUsbSensor::errorMessage);
    QVERIFY(!sensor.update());
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Port not opened."));
}

// One model for each way of polling, since a single "GJSON" and a series of commands can fail at
// different points.
void TestUsbSensor::updateAfterUnplug_data()
{
    QTest::addColumn<Model>("model");
    QTest::newRow("json") << Model::SarvoJson;
    QTest::newRow("per-quantity") << Model::PellionLegacy;
}

// Polls right after the unplug without returning to the event loop, unlike
// unplugCostsNothingUntilThePoll. The connection may meet a port error or just get no reply, so
// both texts are accepted.
void TestUsbSensor::updateAfterUnplug()
{
    QFETCH(Model, model);
    Bench b(model);
    QVERIFY(b.sensor.open(b.port));
    QVERIFY(b.sensor.update());
    b.clearSpies();
    b.sim.unplug();

    QVERIFY(!b.sensor.update());
    QVERIFY(!b.errors().isEmpty());
    const QString last = b.errors().last();
    QVERIFY2(last.startsWith(b.shortName + " ERROR: ") ||
                 last == b.shortName + " no response timeout.",
             qPrintable(last));
    // The values of the earlier successful poll must not remain, or an unplugged sensor would seem
    // to go on measuring.
    QVERIFY(std::isnan(b.sensor.temperature()));
    QVERIFY(std::isnan(b.sensor.humidity()));
    QVERIFY(std::isnan(b.sensor.pressure()));
    b.sensor.close();
    QVERIFY(!b.sensor.isOpened());
}

void TestUsbSensor::bytesAfterReplyStayQueued()
{
    // Each reply sent twice: the rest of the 15-byte pass that held the line feed belongs to
    // the identification, and what is left of the copy becomes the version.
    Bench b(Model::SarvoJson);
    b.sim.setFault(Fault::AnswerTwice);
    QVERIFY(b.sensor.testPort(b.port));
    // The 11 characters and the line feed make 12 bytes, so the first pass of 15 also takes "Sar"
    // from the copy. "vo PTH-1" and its line feed are left in the port and answer the next
    // command, "GV".
    QCOMPARE(b.sensor.deviceId(), QStringLiteral("Sarvo PTH-1Sar"));
    QCOMPARE(b.sensor.deviceVersion(), QStringLiteral("vo PTH-1"));
}

void TestUsbSensor::timeoutWaitsForWholeBudget()
{
    Bench b(Model::SarvoJson);
    b.sim.setFault(Fault::Silent);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!b.sensor.testPort(b.port));
    // Only the lower bound is checked, because a busy machine may take longer. It catches a wait
    // that gives up before its time is over.
    QVERIFY(timer.elapsed() >= 500);
    QCOMPARE(b.sim.commands().size(), size_t(1)); // "GV" is never sent after a failed "GI"
}

void TestUsbSensor::closeIsQuiet()
{
    Bench b(Model::SarvoJson);
    // Closing a connection that was never opened, even twice, does nothing and emits nothing, so
    // callers need no check before it.
    b.sensor.close();
    b.sensor.close();
    QVERIFY(b.messageSpy.isEmpty());
    QVERIFY(b.errorSpy.isEmpty());

    QVERIFY(b.sensor.open(b.port));
    QVERIFY(b.sensor.update());
    b.clearSpies();
    b.sensor.close();
    b.sensor.close();
    QVERIFY(b.messageSpy.isEmpty());
    QVERIFY(b.errorSpy.isEmpty());
    QVERIFY(!b.sensor.isOpened());
    QVERIFY(b.sensor.portName().isEmpty());
    // close() drops the readings and the port name, while the identity below is kept.
    QVERIFY(std::isnan(b.sensor.temperature()));
    // Identity survives close.
    QCOMPARE(b.sensor.deviceId(), QStringLiteral("Sarvo PTH-1"));
    QVERIFY(b.sensor.hasPressure());
}

void TestUsbSensor::reopenRunsWholeSequence()
{
    Bench b(Model::SarvoJson);
    QVERIFY(b.sensor.open(b.port));
    b.clearSpies();
    b.sim.clearCommands();
    // The port is still open from the first call, and no close() comes between. The second open
    // has to release it itself and then test, identify and open again.
    QVERIFY(b.sensor.open(b.port));
    QCOMPARE(b.messages(),
             QStringList({b.port + " opened for test", "Port test success.", b.port + " opened."}));
    QCOMPARE(toList(b.sim.commands()), QStringList({"GI", "GV"}));
    QVERIFY(b.sensor.isOpened());
}

// Several polls, because the command must not turn up later either. Asking a sensor that cannot
// answer "GP" would make each poll wait for a reply.
void TestUsbSensor::legacyNeverAsksForMissingPressure()
{
    Bench b(Model::PellionLegacy);
    QVERIFY(b.sensor.open(b.port));
    b.sim.clearCommands();
    for (int i = 0; i < 3; ++i)
        QVERIFY(b.sensor.update());
    QVERIFY(!toList(b.sim.commands()).contains("GP"));
    QVERIFY(std::isnan(b.sensor.pressure()));
}

// The read column holds the expected result of the poll. Without it, two ways of waiting that both
// fail for the wrong reason would still pass as alike.
void TestUsbSensor::blockingWaitReadsAlike_data()
{
    QTest::addColumn<Model>("model");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("read"); // the poll succeeds

    QTest::newRow("json") << Model::SarvoJson << Fault::None << "" << true;
    QTest::newRow("per-quantity") << Model::SarvoLegacy << Fault::None << "" << true;
    QTest::newRow("chunked") << Model::SarvoLegacy << Fault::Chunked << "" << true;
    QTest::newRow("bytes after the reply") << Model::SarvoJson << Fault::AnswerTwice << "" << false;
    // The text that follows the line feed joins the JSON reply, as it joins the identification in
    // testPortFailures, and the poll fails.
    QTest::newRow("text after line feed")
        << Model::PellionJson << Fault::TrailingText << "GJSON" << false;
    QTest::newRow("silent at the poll") << Model::SarvoJson << Fault::Silent << "GJSON" << false;
    // "GT" is still answered and only "GH" is not. One missing quantity fails the whole poll.
    QTest::newRow("silent per quantity") << Model::PellionLegacy << Fault::Silent << "GH" << false;
    // Fails during open already, so there is no "update" line at all, which counts as not read.
    QTest::newRow("no version") << Model::PellionLegacy << Fault::NoVersion << "GV" << false;
}

// Sleeping in the port's wait instead of looking again and again changes nothing the connection
// reads or reports, also where bytes of an earlier pass are still held by the port.
void TestUsbSensor::blockingWaitReadsAlike()
{
    QFETCH(Model, model);
    QFETCH(Fault, fault);
    QFETCH(QString, command);
    QFETCH(bool, read);

    const QStringList looking = exchange(model, fault, command.toStdString(), false);
    const QStringList sleeping = exchange(model, fault, command.toStdString(), true);
    // Compares the whole account: the result of the open, the identity, the readings, and the
    // errors in their order.
    QCOMPARE(sleeping, looking);
    // The second entry is the "update" line if the port opened and an error text if not. value()
    // gives an empty text when there is no second entry, so each failure compares as false.
    QCOMPARE(sleeping.value(1).startsWith(QLatin1String("update true")), read);
}

// The sensor and its signals need no window, so a QCoreApplication is enough and the tests run
// without a display.
QTEST_GUILESS_MAIN(TestUsbSensor)
#include "tst_usbsensor.moc"
