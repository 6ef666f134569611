// The history query of the statistics store against real SQLite files: buckets of known rows
// (values, NULL rows, missing minutes, negative values), ranges that cut a bucket or lie in the
// future, the bucket-size rule and its bound on the number of points, and the failures; the
// reader off the window's thread, how it waits for a lock, and minute closes written while it
// reads a large table.
#include "common/appdirectory.h"
#include "history/historyquery.h"
#include "history/historyreader.h"
#include "sqlite/commitlog.h"
#include "sqlite/database.h"
#include "statistic/cstatistic.h"
#include "statistic/rowwriter.h"
#include "statistic/statisticrules.h"
#include "units/dewpoint.h"

#include "spytexts.h"
#include "sqliterows.h"

#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A whole minute that is also a multiple of five minutes: 2023-11-14T22:15:00Z.
constexpr qint64 M0 = 1700000100;

qint64 minute(int aIndex)
{
    return M0 + 60 * aIndex;
}

// The rows of the fixture, as minute index and values; "NULL" marks a minute without values.
struct Row
{
    int index;
    const char* values; // "avg,min,max"
};

// Minutes 1..5: five-minute bucket 0 with a NULL row (3), a missing minute (4), a negative
// minimum and a tie for the maximum (2 and 5); 6..15: no values at all (10 missing minutes,
// then two NULL rows); 16..17: negative values with a tie for the minimum.
const Row kRows[] = {
    {1, "1.00,0.50,1.50"},     {2, "2.00,-3.25,4.00"},    {3, "NULL,NULL,NULL"},
    {5, "3.00,2.00,4.00"},     {11, "NULL,NULL,NULL"},    {12, "NULL,NULL,NULL"},
    {16, "-5.50,-6.00,-5.00"}, {17, "-4.50,-6.00,-4.00"},
};

// One bucket as text, so that a failing comparison shows the whole bucket.
QString bucketText(const QVariant& aPoint)
{
    const QVariantMap p = aPoint.toMap();
    return QStringLiteral("%1..%2 avg=%3 min=%4@%5 max=%6@%7 n=%8")
        .arg(p.value("start").toLongLong() - M0)
        .arg(p.value("end").toLongLong() - M0)
        .arg(p.value("avg").toDouble(), 0, 'f', 2)
        .arg(p.value("min").toDouble(), 0, 'f', 2)
        .arg(p.value("minAt").toLongLong() - M0)
        .arg(p.value("max").toDouble(), 0, 'f', 2)
        .arg(p.value("maxAt").toLongLong() - M0)
        .arg(p.value("minutes").toLongLong());
}

QStringList bucketTexts(const QVariantMap& aResult)
{
    QStringList list;
    for (const QVariant& point : aResult.value("points").toList())
        list << bucketText(point);
    return list;
}

// Temperature and humidity of the dew point fixture, by minute index; "-" means no row, "NULL"
// a row without values. Minutes 1, 2, 5 and 9 have both averages; 3 lacks the humidity row, 4
// the temperature's average, 6 the temperature row, 7 the humidity's average; 8 has 0 %RH,
// outside the formula.
struct DewRow
{
    int index;
    const char* temperature;
    const char* humidity;
};

const DewRow kDewRows[] = {
    {1, "20.0", "50.0"}, {2, "25.0", "60.0"}, {3, "22.0", "-"},
    {4, "NULL", "55.0"}, {5, "10.0", "80.0"}, {6, "-", "70.0"},
    {7, "18.0", "NULL"}, {8, "30.0", "0.0"},  {9, "-5.0", "90.0"},
};

// The dew point of a fixture minute from its own averages.
double dewPointOf(int aIndex)
{
    for (const DewRow& row : kDewRows) {
        if (row.index == aIndex)
            return DewPoint::of(QByteArray(row.temperature).toDouble(),
                                QByteArray(row.humidity).toDouble());
    }
    return std::numeric_limits<double>::quiet_NaN();
}

QByteArray insertSql(const char* aTable, int aIndex, const char* aAverage)
{
    if (QByteArray(aAverage) == "-")
        return {};
    return QByteArray("INSERT INTO ") + aTable + " (timestamp,avg,min,max) VALUES (" +
           QByteArray::number(minute(aIndex)) + ',' + aAverage + ',' + aAverage + ',' + aAverage +
           ");";
}

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bucketSize_data();
    void bucketSize();
    void knownRowsInBuckets();
    void bucketStraddlingRangeStart();
    void everythingStartsAtFirstMinute();
    void rangeInTheFuture();
    void emptyTable();
    void pointsStayBounded_data();
    void pointsStayBounded();
    void notReadyStore();
    void onlyKnownTables_data();
    void onlyKnownTables();
    void failingQuery();
    void keyRangesSplitNoBucket();
    void answeredOffTheWindowThread();
    void olderAnswerDropped();
    void foreignLockAnswersBusy();
    void commitUnderWay_data();
    void commitUnderWay();
    void minuteClosesWhileReadingAll();
    void dewPointBuckets_data();
    void dewPointBuckets();
    void dewPointFiguresOfTheRange();
    void dewPointIsMeanOfMinuteDewPoints();
    void dewPointReadFollowsChanges();

private:
    // Waits for the next historyAnswered; its plot is deleted with the spy's entry.
    std::unique_ptr<QObject> nextAnswer(QSignalSpy& aSpy, int& aRequest);
    QString databasePath() const { return m_dir->filePath(QStringLiteral("statistic.sqlite3")); }
    void plantRows();
    void plantDewRows();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CStatistic> m_store;
};

void TestHistory::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    AppDirectory::setOverride(m_dir->path());
    m_store = std::make_unique<CStatistic>();
}

void TestHistory::cleanup()
{
    m_store.reset();
    AppDirectory::setOverride(QString());
    m_dir.reset();
}

void TestHistory::plantRows()
{
    QVERIFY(m_store->init());
    QByteArray sql = "BEGIN;";
    for (const Row& row : kRows)
        sql += "INSERT INTO temperature_1min (timestamp,avg,min,max) VALUES (" +
               QByteArray::number(minute(row.index)) + ',' + row.values + ");";
    QVERIFY(sqliteExec(databasePath(), sql + "COMMIT;"));
}

void TestHistory::plantDewRows()
{
    QVERIFY(m_store->init());
    QByteArray sql = "BEGIN;";
    for (const DewRow& row : kDewRows)
        sql += insertSql("temperature_1min", row.index, row.temperature) +
               insertSql("humidity_1min", row.index, row.humidity);
    QVERIFY(sqliteExec(databasePath(), sql + "COMMIT;"));
}

void TestHistory::bucketSize_data()
{
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<int>("maxPoints");
    QTest::addColumn<qint64>("seconds");

    QTest::newRow("day on 540 px") << qint64(1440) << 540 << qint64(180);
    QTest::newRow("week on 540 px") << qint64(10080) << 540 << qint64(19 * 60);
    // 976 minutes would do; a bucket longer than an hour is made of whole hours, so that the
    // reader's hourly figures answer it without reading a row.
    QTest::newRow("year on 540 px") << qint64(525600) << 540 << qint64(17 * 3600);
    QTest::newRow("an hour per bucket stays an hour") << qint64(60 * 539) << 540 << qint64(3600);
    QTest::newRow("a minute over an hour is two hours")
        << qint64(60 * 539 + 1) << 540 << qint64(2 * 3600);
    QTest::newRow("whole hours stay as they are") << qint64(180 * 539) << 540 << qint64(3 * 3600);
    QTest::newRow("fewer minutes than points") << qint64(100) << 540 << qint64(60);
    QTest::newRow("empty range") << qint64(0) << 540 << qint64(60);
    QTest::newRow("one bucket too few") << qint64(60) << 60 << qint64(120);
    QTest::newRow("just enough") << qint64(59) << 60 << qint64(60);
    // 100 minutes in one bucket, made of whole hours.
    QTest::newRow("at least two points") << qint64(100) << 1 << qint64(2 * 3600);
    QTest::newRow("no more than the cap")
        << qint64(100000) << 1000000 << qint64(11 * 60); // 100000 / 9999 minutes, up
}

void TestHistory::bucketSize()
{
    QFETCH(qint64, minutes);
    QFETCH(int, maxPoints);
    QFETCH(qint64, seconds);
    QCOMPARE(HistoryQuery::bucketSeconds(minutes, maxPoints), seconds);
}

void TestHistory::knownRowsInBuckets()
{
    plantRows();
    QSignalSpy errors(m_store.get(), &CStatistic::errorMessage);
    // An hour in five-minute buckets: 60 minutes, 13 points at most.
    const QVariantMap result = m_store->history("temperature_1min", M0, M0 + 3600, 13);
    QCOMPARE(texts(errors), QStringList());
    QCOMPARE(result.value("bucketSeconds").toLongLong(), qint64(300));
    // Buckets 1 (nothing stored) and 2 (NULL rows only) are gaps.
    QCOMPARE(bucketTexts(result),
             QStringList({"0..300 avg=2.00 min=-3.25@120 max=4.00@120 n=3",
                          "900..1200 avg=-5.00 min=-6.00@960 max=-4.00@1020 n=2"}));
    QCOMPARE(result.value("from").toLongLong(), M0);
    QCOMPARE(result.value("to").toLongLong(), M0 + 3600);
    QCOMPARE(result.value("rangeMinutes").toLongLong(), qint64(60));
    QCOMPARE(result.value("storedMinutes").toLongLong(), qint64(5));
    QCOMPARE(result.value("mean").toDouble(), -0.8);
    QCOMPARE(result.value("lowest").toDouble(), -6.0);
    QCOMPARE(result.value("lowestAt").toLongLong(), minute(16));
    QCOMPARE(result.value("highest").toDouble(), 4.0);
    QCOMPARE(result.value("highestAt").toLongLong(), minute(2));

    // One-minute buckets show every minute with values on its own.
    const QVariantMap fine = m_store->history("temperature_1min", M0, M0 + 3600, 1000);
    QCOMPARE(fine.value("bucketSeconds").toLongLong(), qint64(60));
    QCOMPARE(bucketTexts(fine),
             QStringList({"0..60 avg=1.00 min=0.50@60 max=1.50@60 n=1",
                          "60..120 avg=2.00 min=-3.25@120 max=4.00@120 n=1",
                          "240..300 avg=3.00 min=2.00@300 max=4.00@300 n=1",
                          "900..960 avg=-5.50 min=-6.00@960 max=-5.00@960 n=1",
                          "960..1020 avg=-4.50 min=-6.00@1020 max=-4.00@1020 n=1"}));
}

void TestHistory::bucketStraddlingRangeStart()
{
    plantRows();
    // The range starts two minutes into the first five-minute bucket: minutes 1 and 2 (with
    // the lowest minimum) are outside, and the bucket is cut at the range start.
    const QVariantMap result = m_store->history("temperature_1min", M0 + 120, M0 + 420, 2);
    QCOMPARE(result.value("bucketSeconds").toLongLong(), qint64(300));
    QCOMPARE(bucketTexts(result), QStringList({"120..300 avg=3.00 min=2.00@300 max=4.00@300 n=1"}));
    QCOMPARE(result.value("rangeMinutes").toLongLong(), qint64(5));
    QCOMPARE(result.value("storedMinutes").toLongLong(), qint64(1));
    QCOMPARE(result.value("lowest").toDouble(), 2.0);

    // A range start in the middle of a minute leaves out the minute that ends at or before it.
    const QVariantMap inMinute = m_store->history("temperature_1min", M0 + 90, M0 + 300, 1000);
    QCOMPARE(bucketTexts(inMinute),
             QStringList({"90..120 avg=2.00 min=-3.25@120 max=4.00@120 n=1",
                          "240..300 avg=3.00 min=2.00@300 max=4.00@300 n=1"}));
    QCOMPARE(inMinute.value("rangeMinutes").toLongLong(), qint64(4));
}

void TestHistory::everythingStartsAtFirstMinute()
{
    plantRows();
    // Everything ends at the last stored minute, not at the asked end: no empty future.
    const QVariantMap all = m_store->history("temperature_1min", 0, M0 + 3600, 13);
    QCOMPARE(all.value("from").toLongLong(), M0);
    QCOMPARE(all.value("to").toLongLong(), minute(17));
    QCOMPARE(all.value("rangeMinutes").toLongLong(), qint64(17));
    QCOMPARE(all.value("bucketSeconds").toLongLong(), qint64(120));
    QCOMPARE(all.value("points").toList().size(), 4);
    QCOMPARE(all.value("storedMinutes").toLongLong(), qint64(5));
    // An end before the last minute is kept.
    QCOMPARE(m_store->history("temperature_1min", 0, minute(5), 13).value("to").toLongLong(),
             minute(5));

    // A fixed range that begins before the first stored minute keeps its start: the user sees
    // how much of it holds data.
    const QVariantMap day = m_store->history("temperature_1min", M0 - 3600, M0 + 3600, 13);
    QCOMPARE(day.value("from").toLongLong(), M0 - 3600);
    QCOMPARE(day.value("rangeMinutes").toLongLong(), qint64(120));
    QCOMPARE(day.value("storedMinutes").toLongLong(), qint64(5));
}

void TestHistory::rangeInTheFuture()
{
    plantRows();
    QSignalSpy errors(m_store.get(), &CStatistic::errorMessage);
    const qint64 from = M0 + 86400 * 365;
    const QVariantMap result = m_store->history("temperature_1min", from, from + 86400, 540);
    QCOMPARE(texts(errors), QStringList());
    QCOMPARE(result.value("from").toLongLong(), from);
    QCOMPARE(result.value("rangeMinutes").toLongLong(), qint64(1440));
    QCOMPARE(result.value("storedMinutes").toLongLong(), qint64(0));
    QVERIFY(result.value("points").toList().isEmpty());
    QVERIFY(std::isnan(result.value("mean").toDouble()));
    QVERIFY(std::isnan(result.value("lowest").toDouble()));

    // A range that ends before it begins holds nothing.
    const QVariantMap reversed = m_store->history("temperature_1min", M0 + 600, M0, 540);
    QCOMPARE(reversed.value("rangeMinutes").toLongLong(), qint64(0));
    QVERIFY(reversed.value("points").toList().isEmpty());
}

void TestHistory::emptyTable()
{
    QVERIFY(m_store->init());
    QSignalSpy errors(m_store.get(), &CStatistic::errorMessage);
    const QVariantMap result = m_store->history("humidity_1min", M0, M0 + 3600, 540);
    QCOMPARE(texts(errors), QStringList());
    QVERIFY(result.value("points").toList().isEmpty());
    QCOMPARE(result.value("storedMinutes").toLongLong(), qint64(0));
}

void TestHistory::pointsStayBounded_data()
{
    QTest::addColumn<int>("maxPoints");
    QTest::addColumn<qint64>("fromOffset");
    QTest::addColumn<qint64>("span");

    for (int points : {2, 3, 7, 100, 540}) {
        for (qint64 offset : {qint64(0), qint64(17), qint64(59 * 60 + 30)}) {
            const QByteArray tag =
                QByteArray::number(points) + " points, offset " + QByteArray::number(offset);
            QTest::newRow(tag + ", 3 days") << points << offset << qint64(3 * 86400);
            QTest::newRow(tag + ", 71 minutes") << points << offset << qint64(71 * 60);
        }
    }
}

void TestHistory::pointsStayBounded()
{
    QFETCH(int, maxPoints);
    QFETCH(qint64, fromOffset);
    QFETCH(qint64, span);

    QVERIFY(m_store->init());
    // Four days of minutes, all with values.
    QVERIFY(sqliteExec(databasePath(),
                       "WITH RECURSIVE m(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM m WHERE i<5760) "
                       "INSERT INTO pressure_1min (timestamp,avg,min,max) SELECT " +
                           QByteArray::number(M0) +
                           "+i*60, 1000+i%50, 999+i%50, 1001+i%50 FROM m;"));
    const qint64 from = M0 + 3600 + fromOffset;
    const QVariantMap result = m_store->history("pressure_1min", from, from + span, maxPoints);
    const QVariantList points = result.value("points").toList();
    QVERIFY2(points.size() <= maxPoints, qPrintable(QString::number(points.size())));
    // Not needlessly coarse either: at least half the points the chart can take.
    const qint64 minutes = HistoryQuery::minutesIn(from, from + span);
    QVERIFY(points.size() >= qMin<qint64>(maxPoints / 2, minutes));
    QCOMPARE(result.value("storedMinutes").toLongLong(),
             HistoryQuery::minutesIn(from, from + span));
    // Adjacent buckets without a gap between them, all of one size but the cut ones.
    const qint64 size = result.value("bucketSeconds").toLongLong();
    for (int i = 1; i < points.size(); ++i) {
        const QVariantMap p = points.at(i).toMap();
        QCOMPARE(p.value("start").toLongLong(), points.at(i - 1).toMap().value("end").toLongLong());
        QVERIFY(p.value("end").toLongLong() - p.value("start").toLongLong() <= size);
    }
}

void TestHistory::notReadyStore()
{
    QSignalSpy errors(m_store.get(), &CStatistic::errorMessage);
    const QVariantMap result = m_store->history("temperature_1min", M0, M0 + 3600, 540);
    QCOMPARE(texts(errors), QStringList({"CStatistic history error. Database not ready."}));
    QVERIFY(result.value("points").toList().isEmpty());
    QCOMPARE(result.value("storedMinutes").toLongLong(), qint64(0));
}

void TestHistory::onlyKnownTables_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("another table") << "sqlite_master";
    QTest::newRow("SQL in the name") << "humidity_1min; DROP TABLE humidity_1min";
    QTest::newRow("quantity, not table") << "temperature";
    QTest::newRow("empty") << "";
}

void TestHistory::onlyKnownTables()
{
    QFETCH(QString, table);
    plantRows();
    QSignalSpy errors(m_store.get(), &CStatistic::errorMessage);
    const QVariantMap result = m_store->history(table, 0, M0 + 3600, 540);
    QCOMPARE(
        texts(errors),
        QStringList({QStringLiteral("CStatistic history error. Unknown table '%1'.").arg(table)}));
    QVERIFY(result.value("points").toList().isEmpty());
    sqlite3* handle = nullptr;
    QCOMPARE(sqlite3_open_v2(databasePath().toUtf8().constData(), &handle, SQLITE_OPEN_READONLY,
                             nullptr),
             SQLITE_OK);
    QCOMPARE(sqliteRows(handle, "SELECT count(*) FROM sqlite_master WHERE type='table';"),
             QStringList({"3"}));
    sqlite3_close_v2(handle);
}

void TestHistory::failingQuery()
{
    plantRows();
    QVERIFY(sqliteExec(databasePath(), "DROP TABLE temperature_1min;"));
    QSignalSpy errors(m_store.get(), &CStatistic::errorMessage);
    const QVariantMap result = m_store->history("temperature_1min", M0, M0 + 3600, 540);
    QCOMPARE(texts(errors),
             QStringList({"CStatistic history error. no such table: temperature_1min"}));
    QVERIFY(result.value("points").toList().isEmpty());
    // The other tables still answer.
    errors.clear();
    m_store->history("humidity_1min", M0, M0 + 3600, 540);
    QCOMPARE(texts(errors), QStringList());
}

// Ten days of minutes read in several key ranges: every bucket comes once, whole.
void TestHistory::keyRangesSplitNoBucket()
{
    QVERIFY(m_store->init());
    constexpr int kMinutes = 10 * 1440;
    QVERIFY(sqliteExec(databasePath(),
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                           QByteArray::number(kMinutes) + ") INSERT INTO temperature_1min SELECT " +
                           QByteArray::number(M0) +
                           " + 60 * i, i % 100, i % 100, i % 100 FROM n;"));
    QVERIFY(kMinutes > 2 * HistoryQuery::kChunkMinutes);
    const QVariantMap result = m_store->history("temperature_1min", M0, M0 + 60 * kMinutes, 2001);
    const qint64 size = result.value("bucketSeconds").toLongLong();
    QCOMPARE(size, qint64(8 * 60));
    qint64 previous = 0;
    qint64 total = 0;
    for (const QVariant& point : result.value("points").toList()) {
        const QVariantMap p = point.toMap();
        QVERIFY2(p.value("start").toLongLong() > previous, qPrintable(bucketText(point)));
        previous = p.value("start").toLongLong();
        QVERIFY(p.value("end").toLongLong() - previous <= size);
        QCOMPARE(p.value("minutes").toLongLong() * 60, p.value("end").toLongLong() - previous);
        total += p.value("minutes").toLongLong();
    }
    QCOMPARE(total, qint64(kMinutes));
    QCOMPARE(result.value("storedMinutes").toLongLong(), qint64(kMinutes));
}

std::unique_ptr<QObject> TestHistory::nextAnswer(QSignalSpy& aSpy, int& aRequest)
{
    if (aSpy.isEmpty() && !aSpy.wait(10000))
        return nullptr;
    const QList<QVariant> answer = aSpy.takeFirst();
    aRequest = answer.at(0).toInt();
    return std::unique_ptr<QObject>(answer.at(1).value<QObject*>());
}

void TestHistory::answeredOffTheWindowThread()
{
    plantRows();
    QSignalSpy answers(m_store.get(), &CStatistic::historyAnswered);
    QSignalSpy errors(m_store.get(), &CStatistic::errorMessage);
    const int request = m_store->requestHistory("temperature_1min", M0, M0 + 3600, 13);
    QVERIFY(request > 0);
    int answered = 0;
    const std::unique_ptr<QObject> plot = nextAnswer(answers, answered);
    QVERIFY(plot);
    QCOMPARE(answered, request);
    auto* thread = m_store->findChild<QThread*>();
    QVERIFY(thread && thread->isRunning() && thread != QThread::currentThread());
    const QVariantMap direct = m_store->history("temperature_1min", M0, M0 + 3600, 13);
    QVariantMap read = direct;
    read.insert("points", plot->property("points"));
    QCOMPARE(bucketTexts(read), bucketTexts(direct));
    QCOMPARE(plot->property("storedMinutes"), direct.value("storedMinutes"));
    QCOMPARE(plot->property("busy").toBool(), false);
    QCOMPARE(texts(errors), QStringList());
    QCOMPARE(m_store->requestHistory("nonsense_1min", M0, M0 + 3600, 13), 0);
}

// Only the newest request is answered: the reader works in order, so once the newest answer
// is in, an older one would have come before it.
void TestHistory::olderAnswerDropped()
{
    plantRows();
    QSignalSpy answers(m_store.get(), &CStatistic::historyAnswered);
    const int older = m_store->requestHistory("temperature_1min", 0, M0 + 3600, 540);
    const int newer = m_store->requestHistory("humidity_1min", M0, M0 + 3600, 540);
    QVERIFY(newer > older && older > 0);
    int answered = 0;
    const std::unique_ptr<QObject> plot = nextAnswer(answers, answered);
    QVERIFY(plot);
    QCOMPARE(answered, newer);
    QCOMPARE(plot->property("storedMinutes").toLongLong(), qint64(0));
    QCOMPARE(answers.count(), 0);
}

// Another program in the middle of a change: a busy answer, no error, and a real one after.
void TestHistory::foreignLockAnswersBusy()
{
    plantRows();
    QSignalSpy answers(m_store.get(), &CStatistic::historyAnswered);
    QSignalSpy errors(m_store.get(), &CStatistic::errorMessage);
    sqlite3* holder = nullptr;
    QCOMPARE(sqlite3_open_v2(databasePath().toUtf8().constData(), &holder, SQLITE_OPEN_READWRITE,
                             nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    int answered = 0;
    const int locked = m_store->requestHistory("temperature_1min", M0, M0 + 3600, 13);
    std::unique_ptr<QObject> plot = nextAnswer(answers, answered);
    QVERIFY(plot);
    QCOMPARE(answered, locked);
    QCOMPARE(plot->property("busy").toBool(), true);
    QCOMPARE(texts(errors), QStringList());
    QCOMPARE(sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close_v2(holder);

    const int freed = m_store->requestHistory("temperature_1min", M0, M0 + 3600, 13);
    plot = nextAnswer(answers, answered);
    QVERIFY(plot);
    QCOMPARE(answered, freed);
    QCOMPARE(plot->property("busy").toBool(), false);
    QCOMPARE(plot->property("storedMinutes").toLongLong(), qint64(5));
}

// Minutes whose commit waits behind another program's read lock for longer than the reader's
// busy timeout, and keeps new readers out all that time. The reader waits for the store's own
// write (its commit log says when the store writes), alone or several minutes in one
// transaction, and answers busy when the writer is another program.
void TestHistory::commitUnderWay_data()
{
    QTest::addColumn<bool>("ours");
    QTest::addColumn<int>("minutes");
    QTest::newRow("a minute close of the store") << true << 1;
    QTest::newRow("the store's waiting minutes") << true << 2;
    QTest::newRow("another program's commit") << false << 1;
}

void TestHistory::commitUnderWay()
{
    QFETCH(bool, ours);
    QFETCH(int, minutes);
    plantRows();
    const QByteArray path = databasePath().toUtf8();
    sqlite3* holder = nullptr;
    QCOMPARE(sqlite3_open_v2(path.constData(), &holder, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const auto closeHolder = qScopeGuard([holder] { sqlite3_close_v2(holder); });
    QCOMPARE(sqlite3_exec(holder, "BEGIN; SELECT count(*) FROM temperature_1min;", nullptr, nullptr,
                          nullptr),
             SQLITE_OK);
    Sqlite::Database connection;
    QCOMPARE(connection.connect(path, SQLITE_OPEN_READWRITE), SQLITE_OK);
    connection.setBusyTimeout(60000);
    const auto commits = std::make_shared<Sqlite::CommitLog>();
    if (ours)
        commits->watch(connection);
    // Humidity minutes: the temperature rows read below stay as planted.
    std::atomic<bool> written{false};
    std::thread commit([&] {
        RowWriter writer(connection, ours ? commits.get() : nullptr);
        for (int i = 0; i < minutes; ++i)
            writer.push(MinuteQueue::Row{"humidity_1min", minute(60 + i), 50, 50, 50});
        written = !writer.writeClosedMinutes().locked && writer.queue().isEmpty();
    });
    // The other program ends its read once the reader has answered, and under the store's
    // write after three of the reader's busy timeouts, which the reader must wait out. Under
    // another program's write it waits a hundred: a reader that waited that long would answer.
    const std::chrono::milliseconds lockedFor((ours ? 3 : 100) * HistoryReader::kBusyTimeoutMs);
    std::mutex mutex;
    std::condition_variable readEnded;
    bool done = false;
    std::thread release([&] {
        std::unique_lock<std::mutex> lock(mutex);
        readEnded.wait_for(lock, lockedFor, [&] { return done; });
        sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
    });
    auto finish = [&] {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        readEnded.notify_all();
        if (release.joinable())
            release.join();
        if (commit.joinable())
            commit.join();
    };
    const auto finished = qScopeGuard(finish);
    // The commit holds its pending lock once a new read fails at once.
    sqlite3* probe = nullptr;
    QCOMPARE(sqlite3_open_v2(path.constData(), &probe, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const auto closeProbe = qScopeGuard([probe] { sqlite3_close_v2(probe); });
    QTRY_COMPARE_WITH_TIMEOUT(
        sqlite3_exec(probe, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr),
        SQLITE_BUSY, 10000);

    HistoryReader reader(databasePath(), std::make_shared<std::atomic<int>>(1), commits);
    int answers = 0;
    HistoryQuery::Result result;
    QString error;
    connect(&reader, &HistoryReader::answered, this,
            [&](int, const HistoryQuery::Result& aResult, const QString& aError) {
                ++answers;
                result = aResult;
                error = aError;
            });
    reader.read(1, "temperature_1min", M0, M0 + 3600, 13);
    QCOMPARE(answers, 1);
    QCOMPARE(error, QString());
    QCOMPARE(result.busy, !ours);
    QCOMPARE(result.storedMinutes, ours ? qint64(5) : qint64(0));
    // Busy or not, the minutes went in once the other program's read ended.
    finish();
    QVERIFY(written);
}

// "All" of a large table read while minutes close on the store's own connection: the reader
// lets its lock go between key ranges, so every close is written at once (none kept for later,
// no busy error), the reader waits for each close however long it takes, and the read answers
// in full, never busy. How long a close took is printed only; the machine's load decides it.
void TestHistory::minuteClosesWhileReadingAll()
{
    QVERIFY(m_store->init());
    constexpr int kMinutes = 300000;
    QVERIFY(sqliteExec(
        databasePath(),
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            QByteArray::number(kMinutes - 1) + ") INSERT INTO temperature_1min SELECT " +
            QByteArray::number(M0) +
            " - 60 * i, i % 997 / 10.0, i % 997 / 10.0 - 1, i % 997 / 10.0 + 1 FROM n;"));
    QSignalSpy answers(m_store.get(), &CStatistic::historyAnswered);
    QSignalSpy written(m_store.get(), &CStatistic::minuteWritten);
    QSignalSpy errors(m_store.get(), &CStatistic::errorMessage);
    qint64 sample = M0 + 30;
    m_store->feedData(sample, 20.0, 50.0, 100000.0);
    const int request = m_store->requestHistory("temperature_1min", 0, M0 + 86400, 540);
    QVERIFY(request > 0);
    // Minutes closed before the answer could have been handed over: the close after each one
    // comes first, and the answer is taken only between closes. Closes far more often than
    // once a minute, yet with room between them for the reader to take its lock. Only the
    // store's own writes hold the lock here, so the answer is never busy, however slow the
    // disk: a close that outlasts the reader's busy timeout is waited for, not counted.
    QVector<qint64> closedBefore;
    QVector<double> closeMs;
    std::unique_ptr<QObject> plot;
    // The next minute's first sample closes the running one; milliseconds it took.
    auto closeMinute = [&] {
        sample += 60;
        QElapsedTimer timer;
        timer.start();
        m_store->feedData(sample, 20.0, 50.0, 100000.0);
        const double ms = timer.nsecsElapsed() / 1e6;
        QThread::msleep(25);
        return ms;
    };
    while (!plot && closeMs.size() < 2000) {
        const qint64 minuteEnd = StatisticRules::periodEnd(sample);
        closeMs.append(closeMinute());
        QCoreApplication::processEvents();
        if (answers.isEmpty()) {
            closedBefore.append(minuteEnd);
            continue;
        }
        const QList<QVariant> answer = answers.takeFirst();
        QCOMPARE(answer.at(0).toInt(), request);
        plot.reset(answer.at(1).value<QObject*>());
        QCOMPARE(plot->property("busy").toBool(), false);
    }
    QVERIFY(plot);
    QCOMPARE(plot->property("from").toLongLong(), M0 - 60LL * kMinutes);
    QVERIFY(plot->property("storedMinutes").toLongLong() >= kMinutes);
    // The reader fixed its end at the table's last row when it began: a minute beyond it was
    // written after the read had begun and before it ended.
    const qint64 readEnd = plot->property("to").toLongLong();
    const auto duringRead = std::count_if(closedBefore.cbegin(), closedBefore.cend(),
                                          [readEnd](qint64 aMinute) { return aMinute > readEnd; });
    QVERIFY2(duringRead > 0, "no minute closed while the reader was at work");

    QCOMPARE(texts(errors), QStringList());
    QCOMPARE(m_store->waitingMinutes(), 0);
    QCOMPARE(written.count(), closeMs.size());
    sqlite3* handle = nullptr;
    QCOMPARE(sqlite3_open_v2(databasePath().toUtf8().constData(), &handle, SQLITE_OPEN_READONLY,
                             nullptr),
             SQLITE_OK);
    const QStringList counts = sqliteRows(
        handle,
        "SELECT (SELECT count(*) FROM temperature_1min WHERE timestamp > " +
            QByteArray::number(M0) +
            "), (SELECT count(*) FROM humidity_1min), (SELECT count(*) FROM pressure_1min);");
    sqlite3_close_v2(handle);
    const QString closes = QString::number(closeMs.size());
    QCOMPARE(counts, QStringList{closes + '|' + closes + '|' + closes});
    // The same closes with no read going on, for the print: the disk's own share.
    QVector<double> aloneMs;
    for (int close = 0; close < 5; ++close)
        aloneMs.append(closeMinute());
    QCOMPARE(texts(errors), QStringList());
    std::sort(closeMs.begin(), closeMs.end());
    std::sort(aloneMs.begin(), aloneMs.end());
    qInfo("%lld of %d minute closes while \"All\" of %d rows was read; a close took %.1f ms at "
          "the median, %.1f ms at most (without a read: %.1f ms, %.1f ms)",
          static_cast<long long>(duringRead), int(closeMs.size()), kMinutes,
          closeMs.at(closeMs.size() / 2), closeMs.last(), aloneMs.at(aloneMs.size() / 2),
          aloneMs.last());
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"

void TestHistory::dewPointBuckets_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<int>("maxPoints");
    // The minutes of each bucket with a dew point: "start..end:minute,minute".
    QTest::addColumn<QStringList>("buckets");

    QTest::newRow("single minutes, gaps left out")
        << M0 << M0 + 600 << 1000
        << QStringList({"0..60:1", "60..120:2", "240..300:5", "480..540:9"});
    QTest::newRow("five-minute buckets")
        << M0 << M0 + 600 << 3 << QStringList({"0..300:1,2,5", "300..600:9"});
    QTest::newRow("range cutting a bucket")
        << M0 + 120 << M0 + 900 << 4 << QStringList({"120..300:5", "300..600:9"});
    // "All" runs from the first minute both tables hold to the last one; nine minutes in
    // nine-minute buckets, which lie on multiples of their size.
    QTest::newRow("all") << qint64(0) << M0 + 3600 << 2
                         << QStringList({"0..360:1,2,5", "360..540:9"});
}

// Each bucket's line is the mean of its minutes' dew points, its band their lowest and highest;
// a minute without both averages, or outside the formula, is a gap.
void TestHistory::dewPointBuckets()
{
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, maxPoints);
    QFETCH(QStringList, buckets);
    plantDewRows();
    QSignalSpy errors(m_store.get(), &CStatistic::errorMessage);
    const QVariantMap result = m_store->history("dewpoint", from, to, maxPoints);
    QCOMPARE(texts(errors), QStringList());
    QStringList expected;
    for (const QString& bucket : buckets) {
        const QStringList span = bucket.section(':', 0, 0).split("..");
        double sum = 0;
        double lowest = 1e9;
        double highest = -1e9;
        int lowestAt = 0;
        int highestAt = 0;
        const QStringList minutes = bucket.section(':', 1).split(',');
        for (const QString& index : minutes) {
            const double dewPoint = dewPointOf(index.toInt());
            sum += dewPoint;
            if (dewPoint < lowest) {
                lowest = dewPoint;
                lowestAt = index.toInt();
            }
            if (dewPoint > highest) {
                highest = dewPoint;
                highestAt = index.toInt();
            }
        }
        QVariantMap point{{"start", M0 + span.at(0).toLongLong()},
                          {"end", M0 + span.at(1).toLongLong()},
                          {"avg", sum / minutes.size()},
                          {"min", lowest},
                          {"minAt", minute(lowestAt)},
                          {"max", highest},
                          {"maxAt", minute(highestAt)},
                          {"minutes", minutes.size()}};
        expected << bucketText(point);
    }
    QCOMPARE(bucketTexts(result), expected);
}

void TestHistory::dewPointFiguresOfTheRange()
{
    plantDewRows();
    const QVariantMap result = m_store->history("dewpoint", M0, M0 + 600, 1000);
    QCOMPARE(result.value("rangeMinutes").toLongLong(), qint64(10));
    QCOMPARE(result.value("storedMinutes").toLongLong(), qint64(4));
    const double mean = (dewPointOf(1) + dewPointOf(2) + dewPointOf(5) + dewPointOf(9)) / 4;
    QVERIFY(qFuzzyCompare(result.value("mean").toDouble(), mean));
    QCOMPARE(result.value("lowest").toDouble(), dewPointOf(9));
    QCOMPARE(result.value("lowestAt").toLongLong(), minute(9));
    QCOMPARE(result.value("highest").toDouble(), dewPointOf(2));
    QCOMPARE(result.value("highestAt").toLongLong(), minute(2));
}

// Not the dew point of the bucket's mean temperature and mean humidity: the formula is not
// linear, and the two differ by far more than rounding.
void TestHistory::dewPointIsMeanOfMinuteDewPoints()
{
    plantDewRows();
    const QVariantList points =
        m_store->history("dewpoint", M0, M0 + 300, 2).value("points").toList();
    QCOMPARE(points.size(), 1);
    const double line = points.first().toMap().value("avg").toDouble();
    const double ofMeans = DewPoint::of((20.0 + 25.0 + 10.0) / 3, (50.0 + 60.0 + 80.0) / 3);
    QVERIFY2(std::abs(line - ofMeans) > 0.1, qPrintable(QString::number(line - ofMeans)));
    QVERIFY(qFuzzyCompare(line, (dewPointOf(1) + dewPointOf(2) + dewPointOf(5)) / 3));
}

// The reader keeps the dew point's hours like a table's: a humidity minute written by another
// program, or by the store itself, shows at the next answer.
void TestHistory::dewPointReadFollowsChanges()
{
    plantDewRows();
    QSignalSpy answers(m_store.get(), &CStatistic::historyAnswered);
    int answered = 0;
    auto lineOfFirstBucket = [&] {
        m_store->requestHistory("dewpoint", M0 - 3600, M0 + 3 * 3600, 2);
        const std::unique_ptr<QObject> plot = nextAnswer(answers, answered);
        const QVariantList points = plot ? plot->property("points").toList() : QVariantList();
        return points.isEmpty() ? std::numeric_limits<double>::quiet_NaN()
                                : points.first().toMap().value("avg").toDouble();
    };
    const double before = lineOfFirstBucket();
    QVERIFY(
        qFuzzyCompare(before, (dewPointOf(1) + dewPointOf(2) + dewPointOf(5) + dewPointOf(9)) / 4));
    // Asked again, the hours are known: the same answer.
    QCOMPARE(lineOfFirstBucket(), before);

    // Another program gives minute 3 its humidity.
    QVERIFY(sqliteExec(databasePath(), insertSql("humidity_1min", 3, "40.0")));
    const double withThree = lineOfFirstBucket();
    QVERIFY(qFuzzyCompare(withThree, (dewPointOf(1) + dewPointOf(2) + DewPoint::of(22.0, 40.0) +
                                      dewPointOf(5) + dewPointOf(9)) /
                                         5));

    // The store closes a minute of its own: it holds both averages.
    m_store->feedData(minute(11) - 30, 15.0, 70.0, 100000.0);
    m_store->feedData(minute(12) - 30, 16.0, 70.0, 100000.0);
    const double withEleven = lineOfFirstBucket();
    QVERIFY(qFuzzyCompare(withEleven, (dewPointOf(1) + dewPointOf(2) + DewPoint::of(22.0, 40.0) +
                                       dewPointOf(5) + dewPointOf(9) + DewPoint::of(15.0, 70.0)) /
                                          6));
}
