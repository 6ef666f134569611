// Compare on the History page, with a year of minutes in each of 4 stores (the main sensor's and
// 3 others' on ports that do not exist): "All" in Compare to the first frame that shows every
// line, against one sensor's "All" to its first frame, in the same run; warm (the readers keep
// the tables' hourly figures) and cold (the first request of a table in each reader). Then the
// longest gap of the window's thread while the 4 answers arrive, against one sensor's answer.
// Meant for 2 cores (run_benchmarks.sh pins it). Usage: bench_compare [--short]
#include "app/qmltypes.h"
#include "benchclock.h"
#include "benchstore.h"
#include "common/appdirectory.h"
#include "history/chistorychart.h"
#include "sqlite/database.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using BenchClock::median;
using BenchClock::millisSince;
using BenchClock::threadCpuMillis;

using BenchStore::kTables;
const char* const kOthers[] = {"other1", "other2", "other3"};
constexpr int kAll = 3;
constexpr int kWeek = 1;

// The main store, and a copy of it for each other sensor with the options file naming them.
bool fillStores(const QDir& aDir, qint64 aMinutes)
{
    const QString main = aDir.filePath(QStringLiteral("statistic.sqlite3"));
    if (!BenchStore::fill(main, aMinutes, QDateTime::currentSecsSinceEpoch() / 60 * 60))
        return false;
    QByteArray others;
    for (const char* key : kOthers) {
        const QString folder = QStringLiteral("sensors/") + key;
        if (!aDir.mkpath(folder) ||
            !QFile::copy(main, aDir.filePath(folder + QStringLiteral("/statistic.sqlite3"))))
            return false;
        others += QByteArray(others.isEmpty() ? "" : ", ") + "{\"key\": \"" + key +
                  "\", \"port\": \"" + aDir.filePath(QStringLiteral("absent/")).toUtf8() + key +
                  "\"}";
    }
    QFile options(aDir.filePath(QStringLiteral("Thermowisp_Desktop.options.json")));
    return options.open(QIODevice::WriteOnly) &&
           options.write("{\"sensors\": {\"others\": [" + others + "]}}\n") > 0;
}

class Bench
{
public:
    Bench(QQuickWindow* aWindow, int aRuns) : m_window(aWindow), m_runs(aRuns) {}

    void openHistory()
    {
        invoke(find(m_window, "buttonStatistic"), "clicked");
        settle();
        invoke(find(page(), "buttonRight"), "clicked");
        settle();
        waitAnswered();
    }

    // The first "All" of a table in each reader: pressure for the main sensor alone, then
    // humidity in Compare.
    void reportCold()
    {
        setRange(kAll);
        const double single = untilChartsFrame([&] { setQuantity(2); });
        choose("compare");
        const double compare = untilChartsFrame([&] { setQuantity(1); });
        std::printf("\"All\" with no hourly figures kept yet (cold, one sample each): one sensor "
                    "%8.2f ms  Compare of 4 %8.2f ms  ratio %5.2f (reported)\n",
                    single, compare, compare / single);
    }

    // Alternately in Compare and for the main sensor alone, from the last 7 days to "All".
    void reportWarm()
    {
        setQuantity(0);
        choose("compare");
        allMillis();
        choose("main");
        allMillis();
        std::vector<double> singles;
        std::vector<double> compares;
        for (int run = 0; run < m_runs; ++run) {
            choose("compare");
            compares.push_back(allMillis());
            choose("main");
            singles.push_back(allMillis());
        }
        const double single = median(singles);
        const double compare = median(compares);
        std::printf("several sensors: \"All\" to its first frame with the hourly figures kept "
                    "(warm, median of %d): one sensor %8.2f ms  Compare of 4 %8.2f ms  ratio "
                    "%5.2f (goal <= 2.00)\n",
                    m_runs, single, compare, compare / single);
    }

    // The 1 ms timer of the window's thread from asking for "All" to the frame that shows
    // every answer, as often as m_runs.
    void reportThreadGaps()
    {
        choose("main");
        const Gap single = longestTickGap();
        choose("compare");
        const Gap compare = longestTickGap();
        std::printf("several sensors: longest gap of the window's thread's 1 ms timer while "
                    "\"All\" is answered, and the longest processor time it used between two "
                    "ticks (worst of %d; goal <= 20 ms)\n  one sensor: gap %7.2f ms, busy "
                    "%7.2f ms   Compare, 4 answers: gap %7.2f ms, busy %7.2f ms\n",
                    m_runs, single.wall, single.busy, compare.wall, compare.busy);
    }

private:
    QObject* find(QObject* aRoot, const char* aName) const
    {
        QObject* found = aRoot->findChild<QObject*>(QLatin1String(aName));
        if (!found)
            qFatal("no object named %s", aName);
        return found;
    }
    static void invoke(QObject* aObject, const char* aMethod)
    {
        QMetaObject::invokeMethod(aObject, aMethod);
    }
    QObject* stack() const { return find(m_window, "navStack"); }
    QObject* page() const { return stack()->property("currentItem").value<QObject*>(); }
    bool loading() const { return page()->property("loading").toBool(); }
    void setRange(int aIndex)
    {
        find(page(), "comboBoxRange")->setProperty("currentIndex", aIndex);
    }
    void setQuantity(int aIndex)
    {
        find(page(), "comboBoxQuantity")->setProperty("currentIndex", aIndex);
    }
    void choose(const char* aKey)
    {
        QMetaObject::invokeMethod(page(), "chooseSensor", Q_ARG(QVariant, QString(aKey)));
        waitAnswered();
    }

    // The page's grid chart alone, or in Compare each sensor's line.
    std::vector<CHistoryChart*> charts() const
    {
        std::vector<CHistoryChart*> list;
        for (auto* chart : page()->findChildren<CHistoryChart*>()) {
            const bool line = chart->objectName().startsWith(QLatin1String("chartSeries_"));
            if (line == page()->property("comparing").toBool() &&
                (line || chart->objectName() == QLatin1String("chartPlot")))
                list.push_back(chart);
        }
        return list;
    }

    void waitAnswered()
    {
        QElapsedTimer timer;
        timer.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        while ((loading() || stack()->property("busy").toBool()) && timer.elapsed() < 60000);
        frame();
        frame();
    }

    void settle()
    {
        QElapsedTimer timer;
        timer.start();
        while (stack()->property("busy").toBool() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        frame();
    }

    void frame()
    {
        QEventLoop loop;
        const auto connection =
            QObject::connect(m_window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        m_window->update();
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(connection);
    }

    // From aChange to the first frame after the synchronisation that took every chart's new
    // vertices with every answer in; aShown is called once that frame is out, before the
    // frames the benchmark asks for itself to settle.
    double untilChartsFrame(const std::function<void()>& aChange,
                            const std::function<void()>& aShown = {})
    {
        const std::vector<CHistoryChart*> list = charts();
        std::vector<int> before;
        for (CHistoryChart* chart : list)
            before.push_back(chart->revision());
        QObject* shown = page();
        QEventLoop loop;
        std::atomic<bool> synced{false};
        std::atomic<double> at{-1};
        QElapsedTimer timer;
        const auto sync = QObject::connect(
            m_window, &QQuickWindow::beforeSynchronizing, m_window,
            [&] {
                bool all = !shown->property("loading").toBool();
                for (size_t i = 0; all && i < list.size(); ++i)
                    all = list[i]->revision() != before[i];
                synced = synced || all;
            },
            Qt::DirectConnection);
        const auto swap = QObject::connect(
            m_window, &QQuickWindow::frameSwapped, m_window,
            [&] {
                if (synced && at < 0) {
                    at = millisSince(timer);
                    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
                }
            },
            Qt::DirectConnection);
        timer.start();
        aChange();
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        if (aShown)
            aShown();
        for (const auto& connection : {sync, swap})
            QObject::disconnect(connection);
        waitAnswered();
        return at;
    }

    double allMillis()
    {
        setRange(kWeek);
        waitAnswered();
        return untilChartsFrame([&] { setRange(kAll); });
    }

    struct Gap
    {
        double wall = 0;
        double busy = 0;
    };

    Gap longestTickGap()
    {
        Gap longest;
        for (int run = 0; run < m_runs; ++run) {
            setRange(kWeek);
            waitAnswered();
            QElapsedTimer clock;
            clock.start();
            double last = 0;
            double gap = 0;
            double lastCpu = threadCpuMillis();
            double busy = 0;
            QTimer ticker;
            ticker.setTimerType(Qt::PreciseTimer);
            ticker.setInterval(1);
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                const double now = millisSince(clock);
                gap = std::max(gap, now - last);
                last = now;
                const double cpu = threadCpuMillis();
                busy = std::max(busy, cpu - lastCpu);
                lastCpu = cpu;
            });
            ticker.start();
            last = millisSince(clock);
            lastCpu = threadCpuMillis();
            // Up to the frame that shows every answer: the frames waitAnswered() asks for
            // after it are the benchmark's, the program never draws them.
            untilChartsFrame([&] { setRange(kAll); },
                             [&] {
                                 ticker.stop();
                                 gap = std::max(gap, millisSince(clock) - last);
                             });
            longest.wall = std::max(longest.wall, gap);
            longest.busy = std::max(longest.busy, busy);
        }
        return longest;
    }

    QQuickWindow* m_window;
    int m_runs;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    const bool shortRun = argc > 1 && QByteArray(argv[1]) == "--short";
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    AppDirectory::setOverride(dir.path());
    const qint64 minutes = shortRun ? 20160 : 525600;
    QElapsedTimer timer;
    timer.start();
    if (!fillStores(QDir(dir.path()), minutes))
        return 1;
    std::printf("4 stores of %lld minutes per table, filled in %.1f s\n",
                static_cast<long long>(minutes), timer.nsecsElapsed() / 1e9);

    registerQmlTypes();
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;
    Bench bench(window, shortRun ? 1 : 7);
    QTimer::singleShot(0, &app, [&] {
        bench.openHistory();
        bench.reportCold();
        bench.reportWarm();
        bench.reportThreadGaps();
        app.quit();
    });
    return app.exec();
}
