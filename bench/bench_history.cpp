// The history page on a database holding one year of minutes: the store's query against the
// sqlite3 shell's plain GROUP BY of the same buckets on the same file, opening the
// statistics page, and choosing a range on the history page until the first frame shows it,
// against the query time of that range and one frame, all measured in the same run; the
// ranges once more on a fragmented table, where every tenth bucket of each range is empty.
// Then "All" on the page against the plain aggregate of the same buckets in the sqlite3
// shell, zoom and pan by mouse and wheel against the query of the new span, and the longest
// gap between the window's frames while ranges are chosen, zoomed, panned and refreshed,
// with what the window's thread itself computed, against the idle page and minute closes
// without it. Last, the dew point's "All" (a join of two tables, a formula per minute) against
// temperature's, read on the window's thread without a summary and chosen on the page.
// Usage: bench_history [--short] [main QML url]
#include "app/qmltypes.h"
#include "benchclock.h"
#include "benchstore.h"
#include "common/appdirectory.h"
#include "history/chistorychart.h"
#include "history/historyquery.h"
#include "sqlite/database.h"
#include "statistic/cstatistic.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QMutex>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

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

struct Range
{
    const char* name;
    int hours; // 0: everything
};
const Range kRanges[] = {
    {"last 24 hours", 24}, {"last 7 days", 168}, {"last 30 days", 720}, {"all", 0}};

// aTable becomes a copy of aSource without two in every ten buckets of aBucketSeconds, so
// that at least one whole bucket stays empty there when the page's plot is a few pixels
// narrower than when the size was chosen.
bool fragmentTable(const QString& aPath, const char* aTable, const char* aSource,
                   qint64 aBucketSeconds)
{
    Sqlite::Database db;
    if (db.connect(aPath.toUtf8(), SQLITE_OPEN_READWRITE) != SQLITE_OK)
        return false;
    db.exec((QByteArray("BEGIN; DELETE FROM ") + aTable + "; INSERT INTO " + aTable +
             " SELECT * FROM " + aSource + " WHERE ((timestamp - 1) / " +
             QByteArray::number(aBucketSeconds) + ") % 10 >= 2; COMMIT;")
                .constData());
    return true;
}

// Humidity as a room has it (20 to 90 %RH, NULL where the temperature is), for every
// temperature minute: the dew point then has a value wherever the temperature has.
bool plausibleHumidity(const QString& aPath)
{
    Sqlite::Database db;
    if (db.connect(aPath.toUtf8(), SQLITE_OPEN_READWRITE) != SQLITE_OK)
        return false;
    db.exec("BEGIN; DELETE FROM humidity_1min; INSERT INTO humidity_1min (timestamp,avg,min,max) "
            "SELECT timestamp, CASE WHEN avg IS NULL THEN NULL ELSE 20 + (timestamp / 60 % 7001) "
            "/ 100.0 END, NULL, NULL FROM temperature_1min; COMMIT;");
    return true;
}

// The plain aggregate of the same buckets, as anyone would write it for the shell.
QString plainShellSql(qint64 aFrom, qint64 aTo, qint64 aBucket)
{
    return QStringLiteral("SELECT (timestamp - %1 - 1) / %3 AS b, avg(avg), min(min), max(max), "
                          "count(avg) FROM temperature_1min WHERE timestamp > %1 AND "
                          "timestamp <= %2 GROUP BY b;")
        .arg(aFrom)
        .arg(aTo)
        .arg(aBucket);
}

double shellMillis(const QString& aDatabase, const QString& aSql)
{
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {aDatabase, aSql});
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 shell failed: %s\n",
                     shell.readAllStandardError().constData());
        return -1;
    }
    return millisSince(timer);
}

class Bench
{
public:
    Bench(QQuickWindow* aWindow, int aRuns) : m_window(aWindow), m_runs(aRuns) {}

    void reportQueries(const QString& aDatabase);
    void reportStatisticPage();
    void reportRanges(const QString& aDatabase, qint64 aMinutes);
    void reportAll(const QString& aDatabase);
    void reportZoomPan();
    void reportFrameGaps();
    void reportDewPointAll(const QString& aDatabase);

private:
    // Choosing "All" for the quantity at aIndex, to the first frame showing it, in ms.
    double pageAllMillis(int aIndex);
    // One zoom or pan: aPrepare brings the page to where it starts (not measured), aAct is the
    // input whose answer is waited for.
    struct Gesture
    {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> act;
    };

    QObject* historyPage() const { return currentPage(); }
    QObject* plot() const { return historyPage()->property("history").value<QObject*>(); }
    QQuickItem* plotArea() const
    {
        return qobject_cast<QQuickItem*>(find(historyPage(), "areaPlot"));
    }
    // A point of the plot area at fractions of its width and height, in window coordinates.
    QPointF inPlot(double aX, double aY = 0.5) const
    {
        QQuickItem* area = plotArea();
        return area->mapToScene(QPointF(area->width() * aX, area->height() * aY));
    }
    void mouse(QEvent::Type aType, QPointF aAt, Qt::MouseButton aButton, Qt::MouseButtons aButtons,
               Qt::KeyboardModifiers aModifiers = Qt::NoModifier)
    {
        QMouseEvent event(aType, aAt, aAt, m_window->mapToGlobal(aAt.toPoint()), aButton, aButtons,
                          aModifiers);
        QCoreApplication::sendEvent(m_window, &event);
    }
    void wheel(QPointF aAt, int aDelta)
    {
        QWheelEvent event(aAt, m_window->mapToGlobal(aAt.toPoint()), QPoint(), QPoint(0, aDelta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_window, &event);
    }
    // Pressed and moved across the plot; the release is the measured step.
    void dragTo(double aFrom, double aTo, Qt::MouseButton aButton,
                Qt::KeyboardModifiers aModifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseMove, inPlot(aFrom), Qt::NoButton, Qt::NoButton);
        mouse(QEvent::MouseButtonPress, inPlot(aFrom), aButton, aButton, aModifiers);
        for (int step = 1; step <= 4; ++step)
            mouse(QEvent::MouseMove, inPlot(aFrom + (aTo - aFrom) * step / 4), Qt::NoButton,
                  aButton, aModifiers);
    }
    void release(double aAt, Qt::MouseButton aButton,
                 Qt::KeyboardModifiers aModifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonRelease, inPlot(aAt), aButton, Qt::NoButton, aModifiers);
    }
    // Until the page has its answer and the window has drawn a frame after it.
    void waitAnswered()
    {
        QElapsedTimer timer;
        timer.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        while (historyPage()->property("loading").toBool() && timer.elapsed() < 30000);
        settle();
        settle();
    }
    // The chosen range, unzoomed, its answer shown; through another range, so that it is asked
    // again.
    void chooseRange(int aIndex)
    {
        QObject* combo = find(historyPage(), "comboBoxRange");
        combo->setProperty("currentIndex", (aIndex + 1) % int(std::size(kRanges)));
        waitAnswered();
        combo->setProperty("currentIndex", aIndex);
        waitAnswered();
    }
    void showSpan(double aFrom, double aTo)
    {
        QMetaObject::invokeMethod(historyPage(), "showSpan", Q_ARG(QVariant, aFrom),
                                  Q_ARG(QVariant, aTo));
        waitAnswered();
    }
    std::vector<Gesture> gestures();
    void openHistory();

    QObject* find(QObject* aRoot, const char* aName) const
    {
        QObject* found = aRoot->findChild<QObject*>(QLatin1String(aName));
        if (!found)
            qFatal("no object named %s", aName);
        return found;
    }
    CStatistic* store() const { return qobject_cast<CStatistic*>(find(m_window, "itemStatistic")); }
    QObject* stack() const { return find(m_window, "navStack"); }
    QObject* currentPage() const { return stack()->property("currentItem").value<QObject*>(); }

    // Milliseconds from aTimer's start to the next frame the window presents.
    double untilFrame(const QElapsedTimer& aTimer)
    {
        QEventLoop loop;
        double at = -1;
        const auto connection = QObject::connect(m_window, &QQuickWindow::frameSwapped, &loop, [&] {
            at = millisSince(aTimer);
            loop.quit();
        });
        m_window->update();
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(connection);
        return at;
    }

    void settle()
    {
        QElapsedTimer timer;
        timer.start();
        while (stack()->property("busy").toBool() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QElapsedTimer frame;
        frame.start();
        untilFrame(frame);
    }

    // Milliseconds from aTimer's start, just before aChange, to the first frame that shows the
    // chart drawn after it: the page has its answer and the scene graph took the chart's new
    // vertices in the synchronisation before that frame.
    double untilChartFrame(const QElapsedTimer& aTimer, const std::function<void()>& aChange)
    {
        QObject* page = currentPage();
        auto* chart = qobject_cast<CHistoryChart*>(find(page, "chartPlot"));
        if (!chart)
            qFatal("the page has no history chart");
        const int before = chart->revision();
        QEventLoop loop;
        std::atomic<bool> synced{false};
        std::atomic<double> at{-1};
        // The window's thread waits while the render thread synchronises.
        const auto sync = QObject::connect(
            m_window, &QQuickWindow::beforeSynchronizing, m_window,
            [&] {
                synced =
                    synced || (!page->property("loading").toBool() && chart->revision() != before);
            },
            Qt::DirectConnection);
        const auto swap = QObject::connect(
            m_window, &QQuickWindow::frameSwapped, m_window,
            [&] {
                if (synced && at < 0) {
                    at = millisSince(aTimer);
                    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
                }
            },
            Qt::DirectConnection);
        aChange();
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        for (const auto& connection : {sync, swap})
            QObject::disconnect(connection);
        return at;
    }

    // aPrepare, when given, readies the table for each range before it is measured.
    void reportRangeTable(QObject* aPage, int aPoints, double aFrame, const char* aTable,
                          const std::function<void(const Range&)>& aPrepare = {});

    double frameMillis()
    {
        std::vector<double> frames;
        for (int i = 0; i < m_runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            frames.push_back(untilFrame(timer));
        }
        return median(frames);
    }

    QVariantMap query(const Range& aRange, int aPoints, const char* aTable = kTables[0])
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        return store()->history(aTable, aRange.hours > 0 ? now - aRange.hours * 3600 : 0, now,
                                aPoints);
    }

    QQuickWindow* m_window;
    int m_runs;
};

void Bench::reportQueries(const QString& aDatabase)
{
    std::printf("history query on the window's thread (no summary), temperature, 540 points, "
                "against the sqlite3 shell's plain GROUP BY of the same buckets, best of %d runs\n",
                m_runs);
    for (const Range& range : {kRanges[3], kRanges[1]}) {
        double best = 1e30;
        double bestShell = 1e30;
        QVariantMap result;
        for (int run = 0; run < m_runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            result = query(range, 540);
            best = std::min(best, millisSince(timer));
            bestShell = std::min(
                bestShell,
                shellMillis(aDatabase, plainShellSql(result.value("from").toLongLong(),
                                                     result.value("to").toLongLong(),
                                                     result.value("bucketSeconds").toLongLong())));
        }
        std::printf("  %-13s CStatistic::history %8.2f ms  sqlite3 shell %8.2f ms  ratio %5.2f "
                    "(goal <= 1.50)  %lld points of %lld s\n",
                    range.name, best, bestShell, best / bestShell,
                    static_cast<long long>(result.value("points").toList().size()),
                    static_cast<long long>(result.value("bucketSeconds").toLongLong()));
    }
}

void Bench::reportStatisticPage()
{
    std::vector<double> opened;
    for (int run = 0; run < m_runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(find(m_window, "buttonStatistic"), "clicked");
        opened.push_back(untilFrame(timer));
        settle();
        QMetaObject::invokeMethod(find(currentPage(), "buttonLeft"), "clicked");
        settle();
    }
    std::printf("opening the statistics page, to its first frame: %.2f ms (median of %d)\n",
                median(opened), m_runs);
}

void Bench::openHistory()
{
    QMetaObject::invokeMethod(find(m_window, "buttonStatistic"), "clicked");
    settle();
    QMetaObject::invokeMethod(find(currentPage(), "buttonRight"), "clicked");
    settle();
}

void Bench::reportRanges(const QString& aDatabase, qint64 aMinutes)
{
    openHistory();
    QObject* page = currentPage();
    QVariant pointCount;
    QMetaObject::invokeMethod(page, "pointCount", Q_RETURN_ARG(QVariant, pointCount));
    const int points = pointCount.toInt();
    const double frame = frameMillis();
    std::printf("choosing a range on the history page, to the first frame showing it (median of "
                "%d; one frame %.2f ms; %d points)\n",
                m_runs, frame, points);
    reportRangeTable(page, points, frame, kTables[0]);
    find(page, "comboBoxQuantity")->setProperty("currentIndex", 1);
    settle();
    std::printf("the same with gaps (humidity: for each range, the temperature minutes without "
                "two in every ten of its buckets)\n");
    reportRangeTable(page, points, frame, kTables[1], [&](const Range& aRange) {
        const qint64 minutes = aRange.hours > 0 ? aRange.hours * 60 : aMinutes;
        if (!fragmentTable(aDatabase, kTables[1], kTables[0],
                           HistoryQuery::bucketSeconds(minutes, points)))
            qFatal("cannot fragment %s", kTables[1]);
    });
}

void Bench::reportRangeTable(QObject* aPage, int aPoints, double aFrame, const char* aTable,
                             const std::function<void(const Range&)>& aPrepare)
{
    QObject* combo = find(aPage, "comboBoxRange");
    std::printf("  %-13s %9s %9s %6s  %s\n", "range", "page ms", "query ms", "runs",
                "ratio to 2 x query + frame (goal <= 1.00)");
    for (int i = 0; i < int(std::size(kRanges)); ++i) {
        std::vector<double> shown;
        std::vector<double> queried;
        int runs = 0;
        if (aPrepare)
            aPrepare(kRanges[i]);
        for (int run = 0; run < m_runs; ++run) {
            // Away and back, so that every choice is a change.
            QElapsedTimer away;
            away.start();
            untilChartFrame(away, [&] {
                combo->setProperty("currentIndex", (i + 1) % int(std::size(kRanges)));
            });
            QElapsedTimer timer;
            timer.start();
            shown.push_back(untilChartFrame(timer, [&] { combo->setProperty("currentIndex", i); }));
            timer.restart();
            query(kRanges[i], aPoints, aTable);
            queried.push_back(millisSince(timer));
            runs = aPage->property("history").value<QObject*>()->property("runCount").toInt();
        }
        const double page = median(shown);
        const double queryMs = median(queried);
        std::printf("  %-13s %9.2f %9.2f %6d  %5.2f\n", kRanges[i].name, page, queryMs, runs,
                    page / (2 * queryMs + aFrame));
    }
}

// Temperature, as chosen by the user: from the choice of "All" to the first frame showing it,
// against the sqlite3 shell's plain aggregate of the same buckets over the same bounds.
void Bench::reportAll(const QString& aDatabase)
{
    find(historyPage(), "comboBoxQuantity")->setProperty("currentIndex", 0);
    waitAnswered();
    QObject* combo = find(historyPage(), "comboBoxRange");
    std::vector<double> shown;
    std::vector<double> shell;
    qint64 bucket = 0;
    for (int run = 0; run < m_runs; ++run) {
        combo->setProperty("currentIndex", 1);
        waitAnswered();
        QElapsedTimer timer;
        timer.start();
        shown.push_back(untilChartFrame(timer, [&] { combo->setProperty("currentIndex", 3); }));
        waitAnswered();
        bucket = plot()->property("bucketSeconds").toLongLong();
        shell.push_back(
            shellMillis(aDatabase, plainShellSql(plot()->property("from").toLongLong(),
                                                 plot()->property("to").toLongLong(), bucket)));
    }
    const double page = median(shown);
    const double reference = median(shell);
    std::printf("\"All\" chosen on the history page, to the first frame showing it, against the "
                "sqlite3 shell's plain GROUP BY of the same %lld s buckets (median of %d)\n"
                "  page %8.2f ms  sqlite3 shell %8.2f ms  ratio %5.2f (goal <= 0.50)\n",
                static_cast<long long>(bucket), m_runs, page, reference, page / reference);
}

double Bench::pageAllMillis(int aIndex)
{
    QObject* combo = find(historyPage(), "comboBoxRange");
    find(historyPage(), "comboBoxQuantity")->setProperty("currentIndex", aIndex);
    waitAnswered();
    combo->setProperty("currentIndex", 1);
    waitAnswered();
    QElapsedTimer timer;
    timer.start();
    const double ms = untilChartFrame(timer, [&] { combo->setProperty("currentIndex", 3); });
    waitAnswered();
    return ms;
}

// The dew point's "All" against temperature's in the same run, each read alternately: on the
// window's thread without a summary (every row of the year read, for the dew point through the
// join of two tables), then chosen on the page, whose reader keeps both by the hour.
void Bench::reportDewPointAll(const QString& aDatabase)
{
    if (!plausibleHumidity(aDatabase))
        qFatal("cannot write the humidity");
    const Range all = kRanges[3];
    double temperature = 1e30;
    double dewPoint = 1e30;
    QVariantMap temperatureResult;
    QVariantMap dewPointResult;
    for (int run = 0; run < m_runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        temperatureResult = query(all, 540, kTables[0]);
        temperature = std::min(temperature, millisSince(timer));
        timer.restart();
        dewPointResult = query(all, 540, "dewpoint");
        dewPoint = std::min(dewPoint, millisSince(timer));
    }
    std::printf("dew point \"All\" against temperature \"All\" over the same minutes, 540 points, "
                "best of %d runs (goal: dew point All <= 3x temperature All)\n"
                "  window's thread, no summary: temperature %8.2f ms (%lld minutes)  dew point "
                "%8.2f ms (%lld minutes)  ratio %5.2f\n",
                m_runs, temperature,
                static_cast<long long>(temperatureResult.value("storedMinutes").toLongLong()),
                dewPoint,
                static_cast<long long>(dewPointResult.value("storedMinutes").toLongLong()),
                dewPoint / temperature);
    // The frame gaps ended on the statistics page.
    QMetaObject::invokeMethod(find(currentPage(), "buttonRight"), "clicked");
    settle();
    // Once each first: the reader learns the new humidity rows, as it would between requests.
    pageAllMillis(3);
    pageAllMillis(0);
    std::vector<double> temperaturePage;
    std::vector<double> dewPointPage;
    for (int run = 0; run < m_runs; ++run) {
        temperaturePage.push_back(pageAllMillis(0));
        dewPointPage.push_back(pageAllMillis(3));
    }
    std::printf("  page, to the first frame (median of %d): temperature %8.2f ms  dew point "
                "%8.2f ms  ratio %5.2f\n",
                m_runs, median(temperaturePage), median(dewPointPage),
                median(dewPointPage) / median(temperaturePage));
}

std::vector<Bench::Gesture> Bench::gestures()
{
    auto rangeSpan = [this](int aRange, double aFrom, double aTo) {
        chooseRange(aRange);
        const double from = plot()->property("from").toDouble();
        const double span = plot()->property("to").toDouble() - from;
        if (aTo > aFrom)
            showSpan(from + span * aFrom, from + span * aTo);
    };
    return {
        {"all, wheel in", [=] { rangeSpan(3, 0, 0); }, [this] { wheel(inPlot(0.5), 120); }},
        {"all, drag a tenth", [=] { rangeSpan(3, 0, 0); },
         [this] {
             dragTo(0.45, 0.55, Qt::LeftButton);
             release(0.55, Qt::LeftButton);
         }},
        {"7 days, drag a day", [=] { rangeSpan(1, 0, 0); },
         [this] {
             dragTo(0.4, 0.4 + 1.0 / 7, Qt::LeftButton);
             release(0.4 + 1.0 / 7, Qt::LeftButton);
         }},
        {"24 hours, drag an hour", [=] { rangeSpan(0, 0, 0); },
         [this] {
             dragTo(0.5, 0.5 + 1.0 / 24, Qt::LeftButton);
             release(0.5 + 1.0 / 24, Qt::LeftButton);
         }},
        {"a day, shift-drag pan", [=] { rangeSpan(1, 3.0 / 7, 4.0 / 7); },
         [this] {
             dragTo(0.6, 0.3, Qt::LeftButton, Qt::ShiftModifier);
             release(0.3, Qt::LeftButton, Qt::ShiftModifier);
         }},
        {"half of all, middle pan", [=] { rangeSpan(3, 0.25, 0.75); },
         [this] {
             dragTo(0.3, 0.5, Qt::MiddleButton);
             release(0.5, Qt::MiddleButton);
         }},
    };
}

// Each gesture from the same start; the new span's query on the store's connection is the
// reference, as in the choice of a range.
void Bench::reportZoomPan()
{
    const double frame = frameMillis();
    std::printf("zoom and pan on the history page by mouse and wheel, to the first frame of the "
                "new span (median of %d; one frame %.2f ms)\n",
                m_runs, frame);
    std::printf("  %-24s %9s %9s %8s %7s  %s\n", "gesture", "page ms", "query ms", "span h",
                "bucket", "ratio to 2 x query + frame (goal <= 1.00)");
    for (const Gesture& gesture : gestures()) {
        std::vector<double> shown;
        std::vector<double> queried;
        double spanHours = 0;
        qint64 bucket = 0;
        for (int run = 0; run < m_runs; ++run) {
            gesture.prepare();
            QElapsedTimer timer;
            timer.start();
            shown.push_back(untilChartFrame(timer, gesture.act));
            waitAnswered();
            QObject* page = historyPage();
            const qint64 from = page->property("viewFrom").toLongLong();
            const qint64 to = page->property("viewTo").toLongLong();
            const int points = page->property("askedPoints").toInt();
            spanHours = (to - from) / 3600.0;
            bucket = plot()->property("bucketSeconds").toLongLong();
            timer.restart();
            store()->history(QString::fromLatin1(kTables[0]), from, to, points);
            queried.push_back(millisSince(timer));
            if (!page->property("zoomed").toBool())
                std::printf("  (%s left the page unzoomed)\n", gesture.name);
        }
        const double page = median(shown);
        const double queryMs = median(queried);
        std::printf("  %-24s %9.2f %9.2f %8.1f %6llds  %5.2f\n", gesture.name, page, queryMs,
                    spanHours, static_cast<long long>(bucket), page / (2 * queryMs + frame));
    }
}

// The window draws continuously (each frame asks for the next); the gaps between presented
// frames and between the ticks of a 1 ms timer on the window's thread show how long it was
// held, while every range is chosen, zoomed, panned and refreshed by real minute closes.
void Bench::reportFrameGaps()
{
    QMutex mutex;
    std::vector<double> frames;
    QElapsedTimer clock;
    clock.start();
    const auto swap = QObject::connect(
        m_window, &QQuickWindow::frameSwapped, m_window,
        [&] {
            {
                QMutexLocker lock(&mutex);
                frames.push_back(millisSince(clock));
            }
            QMetaObject::invokeMethod(m_window, "update", Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    double lastTick = 0;
    double longestTick = 0;
    double lastCpu = 0;
    double longestCpu = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = millisSince(clock);
        longestTick = std::max(longestTick, now - lastTick);
        lastTick = now;
        const double cpu = threadCpuMillis();
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        lastCpu = cpu;
    });
    auto longestFrameGap = [&] {
        QMutexLocker lock(&mutex);
        double longest = 0;
        for (size_t i = 1; i < frames.size(); ++i)
            longest = std::max(longest, frames[i] - frames[i - 1]);
        frames.clear();
        return longest;
    };
    auto measure = [&](const char* aName, const std::function<void()>& aActions) {
        longestFrameGap();
        lastTick = millisSince(clock);
        longestTick = 0;
        lastCpu = threadCpuMillis();
        longestCpu = 0;
        ticker.start();
        m_window->update();
        aActions();
        ticker.stop();
        std::printf("  %-36s %9.2f %9.2f %9.2f\n", aName, longestFrameGap(), longestTick,
                    longestCpu);
    };
    // The window's thread waits for the render thread at each frame and for the disk at a
    // minute close; "busy ms" counts only what it computed between two of its timer ticks.
    std::printf("longest gap between frames of the window while drawing continuously, longest "
                "gap between its thread's 1 ms timer ticks, and the longest processor time its "
                "thread used between two ticks (goal <= 20 ms)\n  %-36s %9s %9s %9s\n",
                "actions", "frame ms", "thread ms", "busy ms");
    measure("nothing for a second (ref.)", [&] {
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
    measure("choosing each range", [&] {
        for (int i = 0; i < int(std::size(kRanges)); ++i)
            chooseRange(i);
    });
    measure("zooming and panning (every gesture)", [&] {
        for (const Gesture& gesture : gestures()) {
            gesture.prepare();
            gesture.act();
            waitAnswered();
        }
    });
    measure("refreshing \"All\" at 3 minute closes", [&] {
        chooseRange(3);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (int close = 0; close <= 3; ++close) {
            store()->feedData(now + 60 * close, 21.5, 45.0, 101300);
            waitAnswered();
        }
    });
    measure("refreshing a zoomed span at 3 closes", [&] {
        chooseRange(3);
        const double from = plot()->property("from").toDouble();
        const double to = plot()->property("to").toDouble();
        showSpan(from + (to - from) * 0.2, from + (to - from) * 0.8);
        const qint64 now = QDateTime::currentSecsSinceEpoch() + 240;
        for (int close = 0; close <= 3; ++close) {
            store()->feedData(now + 60 * close, 21.5, 45.0, 101300);
            waitAnswered();
        }
    });
    // The same closes on the statistics page: what a minute close costs the window's thread
    // without the History page.
    QMetaObject::invokeMethod(find(currentPage(), "buttonLeft"), "clicked");
    settle();
    if (currentPage()->objectName() != QLatin1String("pageStatistic"))
        qFatal("the History page did not close");
    measure("3 closes, History page closed (ref.)", [&] {
        const qint64 now = QDateTime::currentSecsSinceEpoch() + 3600;
        for (int close = 0; close <= 3; ++close) {
            store()->feedData(now + 60 * close, 21.5, 45.0, 101300);
            settle();
            settle();
        }
    });
    QObject::disconnect(swap);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    const bool shortRun = argc > 1 && QByteArray(argv[1]) == "--short";
    const int urlArg = shortRun ? 2 : 1;
    const QString url =
        argc > urlArg ? QString::fromLocal8Bit(argv[urlArg]) : QStringLiteral("qrc:/qml/Main.qml");
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    AppDirectory::setOverride(dir.path());
    const QString database = dir.filePath(QStringLiteral("statistic.sqlite3"));
    const qint64 minutes = shortRun ? 20160 : 525600;
    QElapsedTimer timer;
    timer.start();
    if (!BenchStore::fill(database, minutes, QDateTime::currentSecsSinceEpoch() / 60 * 60))
        return 1;
    std::printf("database: %lld minutes per table, filled in %.1f s\n",
                static_cast<long long>(minutes), timer.nsecsElapsed() / 1e9);

    registerQmlTypes();
    QQmlApplicationEngine engine;
    engine.load(QUrl(url));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;
    Bench bench(window, shortRun ? 1 : 5);
    QTimer::singleShot(0, &app, [&] {
        bench.reportQueries(database);
        bench.reportStatisticPage();
        bench.reportRanges(database, minutes);
        bench.reportAll(database);
        bench.reportZoomPan();
        bench.reportFrameGaps();
        bench.reportDewPointAll(database);
        app.quit();
    });
    return app.exec();
}
