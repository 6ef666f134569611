// The other sensors' worker on a thread of its own, against simulated sensors on real
// pseudo-terminals: what it reads and reports, that a silent sensor holds up neither another
// worker nor the thread that made them, and the clock of its polls.
#include "recording/sensorworker.h"
#include "sensor/cusbsensor.h"
#include "simulatedsensor.h"

#include <QDateTime>
#include <QSerialPort>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <pthread.h>
#include <time.h>

#include <cmath>
#include <memory>

using Model = SimulatedSensor::Model;
using Fault = SimulatedSensor::Fault;
Q_DECLARE_METATYPE(SimulatedSensor::Model)
Q_DECLARE_METATYPE(SimulatedSensor::Fault)

namespace {

constexpr qint64 kStamp = 1700000005; // a 5 s mark
const SimulatedSensor::Reading kReading{21.5, 45.25, 101325.5};

// A started simulated sensor with fixed values, and the names its port goes by.
struct Sim
{
    explicit Sim(Model aModel) : sensor(aModel)
    {
        sensor.setReading(kReading);
        started = sensor.start();
        port = QString::fromStdString(sensor.portPath());
        QSerialPort probe;
        probe.setPortName(port);
        shortName = probe.portName();
    }

    SimulatedSensor sensor;
    bool started = false;
    QString port;
    QString shortName; // the name the serial port reports for itself, in the connection's texts
};

// A worker as the sensors list runs it: moved to a thread of its own, made ready by the thread's
// start, finished and deleted on that thread.
class WorkerThread
{
public:
    WorkerThread() : m_worker(new SensorWorker)
    {
        m_worker->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::started, m_worker, &SensorWorker::begin);
        QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    }
    ~WorkerThread()
    {
        if (m_thread.isRunning())
            QMetaObject::invokeMethod(m_worker, &SensorWorker::finish,
                                      Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    SensorWorker* worker() const { return m_worker; }
    void start() { m_thread.start(); }

    // Queued, as the window calls its workers.
    template <typename F>
    void call(F aCall)
    {
        SensorWorker* worker = m_worker;
        QMetaObject::invokeMethod(
            worker, [worker, aCall] { aCall(*worker); }, Qt::QueuedConnection);
    }

    // The processor-time clock of the worker's thread.
    clockid_t cpuClock()
    {
        clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
        QMetaObject::invokeMethod(
            m_worker, [&clock] { pthread_getcpuclockid(pthread_self(), &clock); },
            Qt::BlockingQueuedConnection);
        return clock;
    }

private:
    QThread m_thread;
    SensorWorker* m_worker;
};

qint64 clockMs(clockid_t aClock)
{
    timespec now = {};
    clock_gettime(aClock, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What arrived on the test's thread, in order: the workers' signals and the ticks of a timer of
// the test's own.
struct Event
{
    QString source;
    QString kind;
    qint64 timestamp = 0;
    double temperature = qQNaN();
    double humidity = qQNaN();
    double pressure = qQNaN();
    QStringList texts;
    QList<bool> has; // opened: temperature, humidity, pressure
    bool ok = false;
    qint64 arrivedMs = 0; // wall clock
};

class EventLog : public QObject
{
public:
    void watch(SensorWorker* aWorker, const QString& aSource)
    {
        connect(aWorker, &SensorWorker::opened, this,
                [=](QString aPort, QString aModel, QString aVersion, bool aHasTemperature,
                    bool aHasHumidity, bool aHasPressure) {
                    Event e = event(aSource, "opened");
                    e.texts = QStringList{aPort, aModel, aVersion};
                    e.has = QList<bool>{aHasTemperature, aHasHumidity, aHasPressure};
                    m_events << e;
                });
        connect(aWorker, &SensorWorker::openFailed, this, [=](QString aPort, QString aReason) {
            Event e = event(aSource, "openFailed");
            e.texts = QStringList{aPort, aReason};
            m_events << e;
        });
        connect(aWorker, &SensorWorker::reading, this,
                [=](qint64 aTimestamp, double aTemperature, double aHumidity, double aPressure) {
                    Event e = event(aSource, "reading");
                    e.timestamp = aTimestamp;
                    e.temperature = aTemperature;
                    e.humidity = aHumidity;
                    e.pressure = aPressure;
                    m_events << e;
                });
        connect(aWorker, &SensorWorker::pollFailed, this, [=](qint64 aTimestamp, QString aReason) {
            Event e = event(aSource, "pollFailed");
            e.timestamp = aTimestamp;
            e.texts = QStringList{aReason};
            m_events << e;
        });
        connect(aWorker, &SensorWorker::probed, this,
                [=](QString aPort, bool aOk, QString aModel, QString aVersion, QString aProblem) {
                    Event e = event(aSource, "probed");
                    e.ok = aOk;
                    e.texts = QStringList{aPort, aModel, aVersion, aProblem};
                    m_events << e;
                });
        connect(aWorker, &SensorWorker::closed, this,
                [=] { m_events << event(aSource, "closed"); });
    }
    void note(const QString& aSource, const char* aKind) { m_events << event(aSource, aKind); }

    const QVector<Event>& events() const { return m_events; }
    // The index of the first event of aSource and aKind from aFrom on, -1 when none came.
    int find(const QString& aSource, const char* aKind, int aFrom = 0) const
    {
        for (int i = aFrom; i < m_events.size(); ++i) {
            if (m_events.at(i).source == aSource && m_events.at(i).kind == QLatin1String(aKind))
                return i;
        }
        return -1;
    }
    // Waits for the next such event after aFrom; its index, -1 after aTimeoutMs.
    int waitFor(const QString& aSource, const char* aKind, int aFrom = 0, int aTimeoutMs = 10000)
    {
        if (!QTest::qWaitFor([&] { return find(aSource, aKind, aFrom) >= 0; }, aTimeoutMs))
            return -1;
        return find(aSource, aKind, aFrom);
    }
    int count(const QString& aSource, const char* aKind) const
    {
        int n = 0;
        for (const Event& e : m_events)
            n += e.source == aSource && e.kind == QLatin1String(aKind);
        return n;
    }
    const Event& at(int aIndex) const { return m_events.at(aIndex); }

private:
    static Event event(const QString& aSource, const char* aKind)
    {
        Event e;
        e.source = aSource;
        e.kind = QLatin1String(aKind);
        e.arrivedMs = QDateTime::currentMSecsSinceEpoch();
        return e;
    }

    QVector<Event> m_events;
};

// The last error text a connection of the test's own gets when it opens aPort.
QString connectionsOpenError(const QString& aPort)
{
    CUsbSensor sensor;
    QString last;
    QObject::connect(&sensor, &CUsbSensor::errorMessage,
                     [&last](const QString& aText) { last = aText; });
    sensor.open(aPort);
    sensor.close();
    return last;
}

// A worker on its thread, polled by the test only, its port opened on aSim.
struct OpenWorker
{
    OpenWorker(EventLog& aLog, const QString& aSource, const Sim& aSim) : source(aSource)
    {
        aLog.watch(thread.worker(), aSource);
        thread.start();
        thread.call([](SensorWorker& aWorker) { aWorker.setAutoPoll(false); });
        const QString port = aSim.port;
        thread.call([port](SensorWorker& aWorker) { aWorker.openPort(port); });
        opened = aLog.waitFor(aSource, "opened") >= 0;
    }
    void pollNow(qint64 aTimestamp)
    {
        thread.call([aTimestamp](SensorWorker& aWorker) { aWorker.pollNow(aTimestamp); });
    }

    WorkerThread thread;
    QString source;
    bool opened = false;
};

} // namespace

class TestSensorWorker : public QObject
{
    Q_OBJECT

private slots:
    void pollReadsWhatTheSensorSent_data();
    void pollReadsWhatTheSensorSent();
    void silentSensorHoldsUpNoOther();
    void openFailures_data();
    void openFailures();
    void probe();
    void firstTickAtFiveSecondMark();
    void silentPollSleeps();
};

void TestSensorWorker::pollReadsWhatTheSensorSent_data()
{
    QTest::addColumn<Model>("model");
    QTest::addColumn<bool>("hasPressure");

    QTest::newRow("pellion per-quantity") << Model::PellionLegacy << false;
    QTest::newRow("pellion json") << Model::PellionJson << false;
    QTest::newRow("sarvo json") << Model::SarvoJson << true;
    QTest::newRow("sarvo per-quantity") << Model::SarvoLegacy << true;
}

void TestSensorWorker::pollReadsWhatTheSensorSent()
{
    QFETCH(Model, model);
    QFETCH(bool, hasPressure);

    Sim sim(model);
    QVERIFY2(sim.started, sim.sensor.errorString().c_str());
    EventLog log;
    OpenWorker w(log, "w", sim);
    QVERIFY(w.opened);
    const Event& opened = log.at(log.find("w", "opened"));
    QCOMPARE(opened.texts,
             (QStringList{sim.port, QString::fromStdString(SimulatedSensor::identification(model)),
                          QString::fromStdString(SimulatedSensor::version(model))}));
    QCOMPARE(opened.has, (QList<bool>{true, true, hasPressure}));

    w.pollNow(kStamp);
    const int first = log.waitFor("w", "reading");
    QVERIFY(first >= 0);
    QCOMPARE(log.at(first).timestamp, kStamp);
    QCOMPARE(log.at(first).temperature, kReading.temperature);
    QCOMPARE(log.at(first).humidity, kReading.humidity);
    if (hasPressure)
        QCOMPARE(log.at(first).pressure, kReading.pressure);
    else
        QVERIFY(std::isnan(log.at(first).pressure));

    // The next poll reads again.
    sim.sensor.setReading({23.75, 80.5, 99000.0});
    w.pollNow(kStamp + 5);
    const int second = log.waitFor("w", "reading", first + 1);
    QVERIFY(second >= 0);
    QCOMPARE(log.at(second).timestamp, kStamp + 5);
    QCOMPARE(log.at(second).temperature, 23.75);
    QCOMPARE(log.at(second).humidity, 80.5);
    QCOMPARE(std::isnan(log.at(second).pressure), !hasPressure);
    QCOMPARE(log.count("w", "pollFailed"), 0);
    QCOMPARE(log.count("w", "closed"), 0);
}

// Two sensors polled for the same stamp, one gone silent: the other's reading comes while the
// silent one still waits for its reply, and the test's own thread runs its timer all along.
void TestSensorWorker::silentSensorHoldsUpNoOther()
{
    Sim quiet(Model::SarvoJson);
    Sim talking(Model::PellionLegacy);
    QVERIFY(quiet.started && talking.started);
    EventLog log;
    OpenWorker silentWorker(log, "silent", quiet);
    OpenWorker otherWorker(log, "other", talking);
    QVERIFY(silentWorker.opened && otherWorker.opened);

    quiet.sensor.setFault(Fault::Silent);
    QTimer ticks;
    ticks.setInterval(20);
    QObject::connect(&ticks, &QTimer::timeout, &log, [&log] { log.note("test", "tick"); });
    ticks.start();
    const int start = log.events().size();
    silentWorker.pollNow(kStamp);
    otherWorker.pollNow(kStamp);

    const int failed = log.waitFor("silent", "pollFailed", start);
    QVERIFY(failed >= 0);
    ticks.stop();
    const int reading = log.find("other", "reading", start);
    QVERIFY2(reading >= 0 && reading < failed, "the other reading came after the silent failure");
    QCOMPARE(log.at(reading).timestamp, kStamp);
    QCOMPARE(log.at(reading).temperature, kReading.temperature);
    const int tickMeanwhile = log.find("test", "tick", reading);
    QVERIFY2(tickMeanwhile >= 0 && tickMeanwhile < failed,
             "the test's thread ran no timer while the silent sensor was awaited");

    QCOMPARE(log.at(failed).timestamp, kStamp);
    QCOMPARE(log.at(failed).texts,
             QStringList{QStringLiteral("%1 no response timeout.").arg(quiet.shortName)});
    // The failed poll closed that port, and only that one.
    QVERIFY(log.waitFor("silent", "closed", failed) > failed);
    QCOMPARE(log.count("other", "closed"), 0);
    otherWorker.pollNow(kStamp + 5);
    QVERIFY(log.waitFor("other", "reading", reading + 1) > reading);
}

void TestSensorWorker::openFailures_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("portExists");

    QTest::newRow("unknown device") << Fault::UnknownId << true;
    QTest::newRow("silent") << Fault::Silent << true;
    QTest::newRow("no such port") << Fault::None << false;
}

// The reason is the connection's own last text, as a connection of the test's gets it for the
// same port; nothing is left open, so a poll fails at once without a close.
void TestSensorWorker::openFailures()
{
    QFETCH(Fault, fault);
    QFETCH(bool, portExists);

    Sim sim(Model::SarvoJson);
    QVERIFY(sim.started);
    sim.sensor.setFault(fault, "GI");
    // A name of this process's own: the serial port's lock file is named after it.
    const QString port =
        portExists ? sim.port
                   : QStringLiteral("/nonexistent/ttyW%1").arg(QCoreApplication::applicationPid());
    const QString expected = connectionsOpenError(port);
    QVERIFY(!expected.isEmpty());

    EventLog log;
    WorkerThread thread;
    log.watch(thread.worker(), "w");
    thread.start();
    thread.call([port](SensorWorker& aWorker) { aWorker.openPort(port); });
    const int failed = log.waitFor("w", "openFailed");
    QVERIFY(failed >= 0);
    QCOMPARE(log.at(failed).texts, (QStringList{port, expected}));
    QCOMPARE(log.count("w", "opened"), 0);

    thread.call([](SensorWorker& aWorker) { aWorker.pollNow(kStamp); });
    const int poll = log.waitFor("w", "pollFailed", failed);
    QVERIFY(poll >= 0);
    QCOMPARE(log.at(poll).texts, QStringList{QStringLiteral("Port not opened.")});
    QCOMPARE(log.count("w", "closed"), 0);
}

// A probe uses the worker's own connection: refused while it has a port open for polling, which
// goes on being polled; once closed, a free sensor answers with its model and stays closed.
void TestSensorWorker::probe()
{
    Sim polled(Model::SarvoJson);
    Sim free(Model::PellionJson);
    QVERIFY(polled.started && free.started);
    EventLog log;
    OpenWorker w(log, "w", polled);
    QVERIFY(w.opened);

    w.thread.call([&free](SensorWorker& aWorker) { aWorker.probe(free.port); });
    const int refused = log.waitFor("w", "probed");
    QVERIFY(refused >= 0);
    QVERIFY(!log.at(refused).ok);
    QCOMPARE(log.at(refused).texts.mid(0, 3), (QStringList{free.port, QString(), QString()}));
    QVERIFY(!log.at(refused).texts.at(3).isEmpty());
    free.sensor.clearCommands();
    w.pollNow(kStamp);
    const int reading = log.waitFor("w", "reading", refused);
    QVERIFY(reading > refused);
    QCOMPARE(log.at(reading).pressure, kReading.pressure);
    QVERIFY(free.sensor.commands().empty()); // the refused probe never touched that port

    w.thread.call([](SensorWorker& aWorker) { aWorker.closePort(); });
    QVERIFY(log.waitFor("w", "closed", reading) > reading);
    w.thread.call([&free](SensorWorker& aWorker) { aWorker.probe(free.port); });
    const int answered = log.waitFor("w", "probed", refused + 1);
    QVERIFY(answered > refused);
    QVERIFY(log.at(answered).ok);
    QCOMPARE(
        log.at(answered).texts,
        (QStringList{
            free.port, QString::fromStdString(SimulatedSensor::identification(free.sensor.model())),
            QString::fromStdString(SimulatedSensor::version(free.sensor.model())), QString()}));
    w.pollNow(kStamp + 5);
    const int notOpen = log.waitFor("w", "pollFailed", answered);
    QVERIFY(notOpen > answered);
    QCOMPARE(log.at(notOpen).texts, QStringList{QStringLiteral("Port not opened.")});
}

// Polling on its own clock, the first reading is stamped with the first 5 s mark after the open,
// which has passed when it arrives.
void TestSensorWorker::firstTickAtFiveSecondMark()
{
    Sim sim(Model::SarvoJson);
    QVERIFY(sim.started);
    EventLog log;
    WorkerThread thread;
    log.watch(thread.worker(), "w");
    thread.start();
    const qint64 beforeOpen = QDateTime::currentMSecsSinceEpoch();
    const QString port = sim.port;
    thread.call([port](SensorWorker& aWorker) { aWorker.openPort(port); });
    QVERIFY(log.waitFor("w", "opened") >= 0);
    const int reading = log.waitFor("w", "reading", 0, 8000);
    QVERIFY(reading >= 0);
    const Event& tick = log.at(reading);
    qInfo("stamp %lld, opened at %lld ms, arrived at %lld ms", tick.timestamp, beforeOpen,
          tick.arrivedMs);
    QCOMPARE(tick.timestamp % 5, qint64(0));
    QVERIFY(tick.timestamp * 1000 > beforeOpen);
    QVERIFY(tick.timestamp * 1000 <= tick.arrivedMs);
    QCOMPARE(tick.temperature, kReading.temperature);
    QCOMPARE(tick.pressure, kReading.pressure);
    QCOMPARE(log.count("w", "pollFailed"), 0);
}

// Awaiting a silent sensor's reply, the worker's thread sleeps: its processor time over the
// polls stays far below the time they took (a thread that looked at the port again and again
// would spend about all of it).
void TestSensorWorker::silentPollSleeps()
{
    Sim sim(Model::SarvoJson);
    QVERIFY(sim.started);
    EventLog log;
    WorkerThread thread;
    log.watch(thread.worker(), "w");
    thread.start();
    thread.call([](SensorWorker& aWorker) { aWorker.setAutoPoll(false); });
    const clockid_t cpu = thread.cpuClock();

    qint64 wallMs = 0;
    qint64 cpuMs = 0;
    int from = 0;
    for (int round = 0; round < 3; ++round) {
        sim.sensor.setFault(Fault::None);
        const QString port = sim.port;
        thread.call([port](SensorWorker& aWorker) { aWorker.openPort(port); });
        from = log.waitFor("w", "opened", from);
        QVERIFY(from >= 0);
        sim.sensor.setFault(Fault::Silent);

        QElapsedTimer wall;
        wall.start();
        const qint64 cpuBefore = clockMs(cpu);
        thread.call([](SensorWorker& aWorker) { aWorker.pollNow(kStamp); });
        from = log.waitFor("w", "pollFailed", from);
        QVERIFY(from >= 0);
        cpuMs += clockMs(cpu) - cpuBefore;
        wallMs += wall.elapsed();
        QCOMPARE(log.at(from).texts,
                 QStringList{QStringLiteral("%1 no response timeout.").arg(sim.shortName)});
    }
    qInfo("the worker's thread: %lld ms of processor time in %lld ms of silent polls", cpuMs,
          wallMs);
    QVERIFY2(cpuMs < wallMs / 2,
             qPrintable(QStringLiteral("%1 ms of %2 ms").arg(cpuMs).arg(wallMs)));
}

QTEST_GUILESS_MAIN(TestSensorWorker)
#include "tst_sensorworker.moc"
