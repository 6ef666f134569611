// Eight other sensors recorded beside the main one, seen from the window's thread.
// First, the thread's processor time per poll tick: the main sensor polled and fed to its store
// as the home page does, alone and with the eight others polled at the same ticks (each on its
// worker thread; their readings stored, and read back by stand-ins for the window's bindings,
// here). Then, with one of the eight gone silent, how long after each :00/:05 the others'
// readings reach the window's thread, with the workers' own timers.
// Usage: bench_sensors [TICKS [LATE_TICKS]]
//   TICKS: poll ticks measured per case (whole minutes of 12 ticks, at least two); LATE_TICKS:
//   wall-clock ticks watched with the silent sensor.
#include "benchclock.h"
#include "common/appdirectory.h"
#include "recording/csensors.h"
#include "sensor/cusbsensor.h"
#include "simulatedsensor.h"
#include "statistic/cstatistic.h"
#include "units/cunits.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kOthers = 8;
constexpr int kTicksPerMinute = 12;
// The wall time given to each measured tick: the readings, their minutes' commits on the
// workers' threads and the tooltip's lines (50 ms after the first reading) fit in it.
constexpr int kTickWindowMs = 20;
// A minute's start far from now: the per-tick case feeds its own timestamps.
constexpr qint64 kM0 = 1700000040;

using BenchClock::median;

double threadCpuUs()
{
    return BenchClock::threadCpuMillis() * 1e3;
}

double mean(const std::vector<double>& aValues)
{
    double sum = 0;
    for (double value : aValues)
        sum += value;
    return aValues.empty() ? -1 : sum / static_cast<double>(aValues.size());
}

// The main sensor as the home page has it: a connection on the window's thread and the store
// beside the executable.
struct Main
{
    SimulatedSensor sim{SimulatedSensor::Model::SarvoJson};
    CUsbSensor sensor;
    CStatistic store;

    bool start()
    {
        sim.setDrift(false);
        return sim.start() && sensor.open(QString::fromStdString(sim.portPath())) && store.init();
    }
    // One tick of PageHome's poll: the reading, then the store (pressure in hPa).
    void poll(qint64 aTimestamp)
    {
        if (sensor.update())
            store.feedData(aTimestamp, sensor.temperature(), sensor.humidity(),
                           sensor.pressure() / 100);
    }
};

// Eight simulated sensors on links in aFolder, loaded into a CSensors and started; what the
// window reads of them is read by the stand-ins.
struct Others
{
    std::vector<std::unique_ptr<SimulatedSensor>> sims;
    CUnits units;
    std::unique_ptr<CSensors> sensors;
    QStringList keys;
    // What the stand-ins read, kept so that nothing is left out as unused.
    QStringList tooltip;
    QString tile;
    bool standIns = true;

    bool start(const QString& aFolder, const QString& aPrefix, bool aAutoPoll)
    {
        QVariantList entries;
        for (int i = 0; i < kOthers; ++i) {
            auto sim = std::make_unique<SimulatedSensor>(SimulatedSensor::Model::SarvoJson);
            sim->setReading({15.0 + i, 40.0 + i, 100000.0 + 100 * i});
            const QString link = aFolder + QStringLiteral("/ttyACM-%1%2").arg(aPrefix).arg(i);
            if (!sim->start(link.toStdString())) {
                std::fprintf(stderr, "%s\n", sim->errorString().c_str());
                return false;
            }
            sims.push_back(std::move(sim));
            keys.append(aPrefix + QString::number(i));
            entries.append(
                QVariantMap{{QStringLiteral("key"), keys.back()}, {QStringLiteral("port"), link}});
        }
        sensors = std::make_unique<CSensors>();
        sensors->setUnits(&units);
        sensors->setAutoPoll(aAutoPoll);
        sensors->setReconnect(true);
        CSensors* model = sensors.get();
        // The status icon's tooltip binds the lines; the strip's tile of the changed row reads
        // its roles and formats its reading.
        QObject::connect(model, &CSensors::statusLinesChanged, model, [this, model] {
            if (standIns)
                tooltip = model->statusLines();
        });
        QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                         [this, model](const QModelIndex& aIndex) {
                             if (!standIns)
                                 return;
                             const double t =
                                 model->data(aIndex, CSensors::TemperatureRole).toDouble();
                             const double h =
                                 model->data(aIndex, CSensors::HumidityRole).toDouble();
                             tile = model->data(aIndex, CSensors::NameRole).toString() +
                                    model->data(aIndex, CSensors::ColourRole).toString() +
                                    model->data(aIndex, CSensors::StateRole).toString() +
                                    model->data(aIndex, CSensors::StateTextRole).toString() +
                                    units.reading(QStringLiteral("temperature"), t) +
                                    units.reading(QStringLiteral("humidity"), h) +
                                    units.reading(QStringLiteral("dewPoint"), units.dewPoint(t, h));
                         });
        sensors->load(QVariantMap{{QStringLiteral("others"), entries}});
        sensors->startAll();
        QElapsedTimer waited;
        waited.start();
        while (recording() < kOthers && waited.elapsed() < 15000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(5);
        }
        if (recording() < kOthers) {
            std::fprintf(stderr, "only %d of %d other sensors recording\n", recording(), kOthers);
            return false;
        }
        return true;
    }
    int recording() const
    {
        int n = 0;
        for (int row = 0; row < sensors->rowCount(); ++row)
            n += sensors->data(sensors->index(row), CSensors::StateRole).toString() ==
                 QLatin1String("recording");
        return n;
    }
};

// The window's thread per tick, alone and with the others (and, to tell their share, with the
// others but no stand-ins reading them), in rotating minutes so that every case sees the same
// load and as many minute closes.
bool perTick(const QString& aFolder, int aTicks)
{
    const int minutes = std::max(2, (aTicks + kTicksPerMinute - 1) / kTicksPerMinute);
    Main main;
    Others others;
    if (!main.start() || !others.start(aFolder, QStringLiteral("tick"), false)) {
        std::fprintf(stderr, "the sensors did not start\n");
        return false;
    }
    enum Case
    {
        Alone,
        With,
        WithoutStandIns,
        Cases
    };
    std::vector<double> all[Cases];
    // The main's poll alone, and the rest of the tick: the main's reply wait spins, and how long
    // depends on when the simulator's thread is scheduled, not on the others.
    std::vector<double> mainPoll[Cases];
    std::vector<double> rest[Cases];
    std::vector<double> posting;
    qint64 timestamp = kM0;
    QEventLoop loop;
    QTimer tickEnd;
    tickEnd.setSingleShot(true);
    QObject::connect(&tickEnd, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A round of each first: statements prepared, files made.
    for (int minute = -Cases; minute < Cases * minutes; ++minute) {
        const int which = (minute + Cases) % Cases;
        others.standIns = which != WithoutStandIns;
        for (int tick = 0; tick < kTicksPerMinute; ++tick, timestamp += 5) {
            // Each tick is given the same wall time, in which the others' readings, their
            // minutes' news and the tooltip's delayed lines reach this thread; waiting for
            // them costs this thread nothing.
            tickEnd.start(kTickWindowMs);
            const double before = threadCpuUs();
            main.poll(timestamp);
            const double polled = threadCpuUs() - before;
            // In the program each worker's own timer asks for the poll; here this thread posts
            // the requests, which is left out of its time and shown apart.
            double posted = 0;
            if (which != Alone) {
                const double start = threadCpuUs();
                others.sensors->requestPolls(timestamp);
                posted = threadCpuUs() - start;
            }
            loop.exec();
            const double spent = threadCpuUs() - before - posted;
            if (minute < 0)
                continue;
            all[which].push_back(spent);
            mainPoll[which].push_back(polled);
            rest[which].push_back(spent - polled);
            if (which != Alone)
                posting.push_back(posted);
        }
    }
    if (others.recording() < kOthers) {
        std::fprintf(stderr, "other sensors stopped recording\n");
        return false;
    }
    // The median is a tick without a minute close; the mean spreads the closes (one a minute in
    // every store fed) over the minute's 12 ticks.
    std::printf("window thread per poll tick (its processor time; %zu ticks per case in rotating "
                "minutes, every store fed closing one minute in each):\n",
                all[Alone].size());
    const char* const names[Cases] = {"main alone", "main and 8 others", "the same, no stand-ins"};
    for (int c = 0; c < Cases; ++c)
        std::printf("  %-24s mean %8.1f us (the main's poll %8.1f, the rest %7.1f), median %8.1f "
                    "us, longest %8.1f us\n",
                    names[c], mean(all[c]), mean(mainPoll[c]), mean(rest[c]), median(all[c]),
                    *std::max_element(all[c].begin(), all[c].end()));
    std::printf("  (posting the 8 poll requests, left out above: mean %.1f us)\n", mean(posting));
    std::printf("  as measured, the whole tick: %.2fx\n", mean(all[With]) / mean(all[Alone]));
    // The main alone's tick against it plus what the others add outside the main's poll.
    const double added = mean(rest[With]) - mean(rest[Alone]);
    std::printf("several sensors: window thread per tick, %d others vs main alone: %.2fx "
                "(goal <= 1.2x; the others add %.1f us a tick to the main's %.1f us)\n",
                kOthers, (mean(all[Alone]) + added) / mean(all[Alone]), added, mean(all[Alone]));
    return true;
}

// With one of the others silent from now on, the healthy ones' readings on the window's thread,
// in milliseconds after their tick, for aTicks ticks of the wall clock. The main sensor is
// polled here as the home page polls it: a 500 ms timer, once in each second that is a
// multiple of 5.
bool lateness(const QString& aFolder, int aTicks)
{
    Main main;
    Others others;
    if (!main.start() || !others.start(aFolder, QStringLiteral("late"), true)) {
        std::fprintf(stderr, "the sensors did not start\n");
        return false;
    }
    const QString silentKey = others.keys.back();
    others.sims.back()->setFault(SimulatedSensor::Fault::Silent);
    const qint64 firstTickMs = (QDateTime::currentMSecsSinceEpoch() / 5000 + 1) * 5000;
    const qint64 lastTickMs = firstTickMs + 5000LL * (aTicks - 1);
    std::vector<double> late;
    std::vector<double> worstPerTick(static_cast<size_t>(aTicks), -1);
    QObject::connect(others.sensors.get(), &CSensors::readingTaken, others.sensors.get(),
                     [&](const QString& aKey, qint64 aTimestamp) {
                         const qint64 tickMs = aTimestamp * 1000;
                         if (aKey == silentKey || tickMs < firstTickMs || tickMs > lastTickMs)
                             return;
                         const double ms =
                             static_cast<double>(QDateTime::currentMSecsSinceEpoch() - tickMs);
                         late.push_back(ms);
                         double& worst =
                             worstPerTick[static_cast<size_t>((tickMs - firstTickMs) / 5000)];
                         worst = std::max(worst, ms);
                     });
    QTimer homePage;
    qint64 lastPolled = 0;
    QObject::connect(&homePage, &QTimer::timeout, [&] {
        const qint64 s = QDateTime::currentMSecsSinceEpoch() / 1000;
        if (s % 5 == 0 && s != lastPolled) {
            lastPolled = s;
            main.poll(s);
        }
    });
    homePage.start(500);
    QTimer done;
    done.setSingleShot(true);
    QObject::connect(&done, &QTimer::timeout, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    done.start(static_cast<int>(lastTickMs + 1500 - QDateTime::currentMSecsSinceEpoch()));
    QCoreApplication::exec();
    homePage.stop();

    const size_t expected = static_cast<size_t>(aTicks) * (kOthers - 1);
    const QString silentState =
        others.sensors->data(others.sensors->index(kOthers - 1), CSensors::StateRole).toString();
    std::printf("readings of the %d healthy others with one of %d silent, on the window's thread "
                "after their tick (the workers poll at +20 ms), %d ticks:\n",
                kOthers - 1, kOthers, aTicks);
    std::printf("  %zu of %zu readings arrived; the silent sensor is %s\n", late.size(), expected,
                qPrintable(silentState));
    // The first reading after a minute's end closes that minute in every store, here.
    auto closes = [firstTickMs](size_t aTick) {
        return (firstTickMs / 1000 + 5 * static_cast<qint64>(aTick)) % 60 == 5;
    };
    double worstBetween = -1;
    std::printf("  worst per tick (ms; * where the stores close a minute):");
    for (size_t tick = 0; tick < worstPerTick.size(); ++tick) {
        std::printf(" %.0f%s", worstPerTick[tick], closes(tick) ? "*" : "");
        if (!closes(tick))
            worstBetween = std::max(worstBetween, worstPerTick[tick]);
    }
    std::printf("; worst without a close %.0f ms\n", worstBetween);
    if (late.empty()) {
        std::fprintf(stderr, "no reading of a healthy sensor arrived\n");
        return false;
    }
    std::printf("several sensors: lateness of the healthy readings with one of %d silent: worst "
                "%.0f ms, median %.0f ms after the tick (goal <= 50 ms)\n",
                kOthers, *std::max_element(late.begin(), late.end()), median(late));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 300;
    const int lateTicks = argc > 2 ? std::atoi(argv[2]) : 12;
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    // The stores, the main's and the others' under sensors/, go to the scratch folder.
    AppDirectory::setOverride(folder.path());
    if (!perTick(folder.path(), ticks))
        return 1;
    if (lateTicks > 0 && !lateness(folder.path(), lateTicks))
        return 1;
    return 0;
}
