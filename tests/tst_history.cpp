// The history query of the statistics store against real SQLite files: buckets of known rows
// (values, NULL rows, missing minutes, negative values), ranges that cut a bucket or lie in the
// future, the bucket-size rule and its bound on the number of points, and the failures.
#include "app/appdirectory.h"
#include "statistic/cstatistic.h"
#include "statistic/historyquery.h"

#include "spytexts.h"
#include "sqliterows.h"

#include <QtTest>

#include <sqlite3.h>

#include <cmath>
#include <memory>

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

private:
    QString databasePath() const { return m_dir->filePath(QStringLiteral("statistic.sqlite3")); }
    bool exec(const QByteArray& aSql);
    void plantRows();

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

// On a connection of its own, as the rows of earlier runs would be there.
bool TestHistory::exec(const QByteArray& aSql)
{
    sqlite3* handle = nullptr;
    bool ok = sqlite3_open_v2(databasePath().toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE,
                              nullptr) == SQLITE_OK;
    ok = ok && sqlite3_exec(handle, aSql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(handle);
    return ok;
}

void TestHistory::plantRows()
{
    QVERIFY(m_store->init());
    QByteArray sql = "BEGIN;";
    for (const Row& row : kRows)
        sql += "INSERT INTO temperature_1min (timestamp,avg,min,max) VALUES (" +
               QByteArray::number(minute(row.index)) + ',' + row.values + ");";
    QVERIFY(exec(sql + "COMMIT;"));
}

void TestHistory::bucketSize_data()
{
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<int>("maxPoints");
    QTest::addColumn<qint64>("seconds");

    QTest::newRow("day on 540 px") << qint64(1440) << 540 << qint64(180);
    QTest::newRow("week on 540 px") << qint64(10080) << 540 << qint64(19 * 60);
    QTest::newRow("year on 540 px") << qint64(525600) << 540 << qint64(976 * 60);
    QTest::newRow("fewer minutes than points") << qint64(100) << 540 << qint64(60);
    QTest::newRow("empty range") << qint64(0) << 540 << qint64(60);
    QTest::newRow("one bucket too few") << qint64(60) << 60 << qint64(120);
    QTest::newRow("just enough") << qint64(59) << 60 << qint64(60);
    QTest::newRow("at least two points") << qint64(100) << 1 << qint64(6000);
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
    const QVariantMap all = m_store->history("temperature_1min", 0, M0 + 3600, 13);
    QCOMPARE(all.value("from").toLongLong(), M0);
    QCOMPARE(all.value("rangeMinutes").toLongLong(), qint64(60));
    QCOMPARE(all.value("bucketSeconds").toLongLong(), qint64(300));
    QCOMPARE(all.value("points").toList().size(), 2);
    QCOMPARE(all.value("storedMinutes").toLongLong(), qint64(5));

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
    QVERIFY(exec("WITH RECURSIVE m(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM m WHERE i<5760) "
                 "INSERT INTO pressure_1min (timestamp,avg,min,max) SELECT " +
                 QByteArray::number(M0) + "+i*60, 1000+i%50, 999+i%50, 1001+i%50 FROM m;"));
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
    QVERIFY(exec("DROP TABLE temperature_1min;"));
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

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
