// The hours the history reader keeps in memory: how figures add up (ties, NULLs), that an
// answer built from known hours is the answer read row by row, whatever the range and bucket
// size, and that the reader forgets what its own store wrote or deleted and what another
// program changed, so that an answer never shows a stale hour.
#include "common/appdirectory.h"
#include "history/historyquery.h"
#include "history/historysummary.h"
#include "sqlite/database.h"
#include "statistic/cstatistic.h"

#include "sqliterows.h"

#include <QDateTime>
#include <QProcess>
#include <QtTest>

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// 2023-11-14T22:00:00Z, a whole hour.
constexpr qint64 H0 = 1699999200;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Three days of minutes after H0 (minute i ends at H0 + 60 i, i = 1…): every 13th without
// values, every 17th missing, values repeating so that extremes tie across hours.
constexpr int kMinutes = 3 * 1440;

QByteArray plantSql()
{
    return "CREATE TABLE IF NOT EXISTS temperature_1min (timestamp INTEGER PRIMARY KEY UNIQUE "
           "NOT NULL,avg REAL, max REAL,min REAL);"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           QByteArray::number(kMinutes) +
           ") INSERT INTO temperature_1min (timestamp,avg,min,max) SELECT " +
           QByteArray::number(H0) +
           " + 60 * i, CASE WHEN i % 13 = 0 THEN NULL ELSE (i % 37) * 0.5 - 5 END, CASE WHEN i "
           "% 13 = 0 THEN NULL ELSE (i % 37) * 0.5 - 6 END, CASE WHEN i % 13 = 0 THEN NULL "
           "ELSE (i % 41) * 0.25 + 2 END FROM n WHERE i % 17 != 0;";
}

// A whole answer as text: a failing comparison shows the bucket that differs.
QStringList answerText(const HistoryQuery::Result& aResult)
{
    QStringList list{QStringLiteral("(%1, %2] %3 s, %4 of %5 stored, mean %6")
                         .arg(aResult.from - H0)
                         .arg(aResult.to - H0)
                         .arg(aResult.bucketSeconds)
                         .arg(aResult.storedMinutes)
                         .arg(aResult.rangeMinutes)
                         .arg(aResult.mean, 0, 'f', 9)};
    for (const HistoryQuery::Bucket& b : aResult.buckets) {
        list << QStringLiteral("%1..%2 avg=%3 min=%4@%5 max=%6@%7 n=%8")
                    .arg(b.start - H0)
                    .arg(b.end - H0)
                    .arg(b.average, 0, 'f', 9)
                    .arg(b.minimum, 0, 'f', 2)
                    .arg(b.minimumAt - H0)
                    .arg(b.maximum, 0, 'f', 2)
                    .arg(b.maximumAt - H0)
                    .arg(b.minutes);
    }
    return list;
}

struct Minute
{
    qint64 at;
    double average;
    double minimum;
    double maximum;
};

} // namespace

Q_DECLARE_METATYPE(QVector<Minute>)

class TestHistorySummary : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void figuresAddInTimeOrder_data();
    void figuresAddInTimeOrder();
    void hourOf_data();
    void hourOf();
    void keepFindForget();
    void sameAnswerFromKnownHours_data();
    void sameAnswerFromKnownHours();
    void learnHoursCoversTheTable();
    void strayTimestampsLeftOut_data();
    void strayTimestampsLeftOut();
    void readerForgetsWhatChanged();
    void foreignChangeBesideOwnWrites_data();
    void foreignChangeBesideOwnWrites();

private:
    QString databasePath() const { return m_dir->filePath(QStringLiteral("statistic.sqlite3")); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHistorySummary::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    AppDirectory::setOverride(m_dir->path());
}

void TestHistorySummary::cleanup()
{
    AppDirectory::setOverride(QString());
    m_dir.reset();
}

void TestHistorySummary::figuresAddInTimeOrder_data()
{
    QTest::addColumn<QVector<Minute>>("minutes");
    QTest::addColumn<double>("sum");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<qint64>("minimumAt");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<qint64>("maximumAt");

    QTest::newRow("nothing") << QVector<Minute>{} << 0.0 << qint64(0) << NaN << qint64(0) << NaN
                             << qint64(0);
    QTest::newRow("ties go to the earlier minute")
        << QVector<Minute>{{60, 1, -2, 5}, {120, 2, -3, 7}, {180, 3, -3, 7}} << 6.0 << qint64(3)
        << -3.0 << qint64(120) << 7.0 << qint64(120);
    QTest::newRow("a NULL row counts no minute")
        << QVector<Minute>{{60, NaN, NaN, NaN}, {120, -1, -1.5, -0.5}} << -1.0 << qint64(1) << -1.5
        << qint64(120) << -0.5 << qint64(120);
    QTest::newRow("only NULL rows") << QVector<Minute>{{60, NaN, NaN, NaN}, {120, NaN, NaN, NaN}}
                                    << 0.0 << qint64(0) << NaN << qint64(0) << NaN << qint64(0);
}

void TestHistorySummary::figuresAddInTimeOrder()
{
    QFETCH(QVector<Minute>, minutes);
    QFETCH(double, sum);
    QFETCH(qint64, count);
    QFETCH(double, minimum);
    QFETCH(qint64, minimumAt);
    QFETCH(double, maximum);
    QFETCH(qint64, maximumAt);

    // Minute by minute, and the same minutes added as two parts: one answer.
    HistorySummary::Figures whole;
    HistorySummary::Figures first;
    HistorySummary::Figures second;
    for (int i = 0; i < minutes.size(); ++i) {
        const Minute& m = minutes.at(i);
        whole.addMinute(m.at, m.average, m.minimum, m.maximum);
        (i < minutes.size() / 2 ? first : second).addMinute(m.at, m.average, m.minimum, m.maximum);
    }
    first.add(second);
    for (const HistorySummary::Figures& figures : {whole, first}) {
        QCOMPARE(figures.sum, sum);
        QCOMPARE(figures.minutes, count);
        QCOMPARE(std::isnan(figures.minimum), std::isnan(minimum));
        QCOMPARE(std::isnan(figures.maximum), std::isnan(maximum));
        if (!std::isnan(minimum)) {
            QCOMPARE(figures.minimum, minimum);
            QCOMPARE(figures.minimumAt, minimumAt);
            QCOMPARE(figures.maximum, maximum);
            QCOMPARE(figures.maximumAt, maximumAt);
        }
    }
}

void TestHistorySummary::hourOf_data()
{
    QTest::addColumn<qint64>("timestamp");
    QTest::addColumn<qint64>("hour");

    // A minute row is stamped with the end of its minute: the hour's last minute ends on it.
    QTest::newRow("first minute of an hour") << qint64(H0 + 60) << H0 / 3600;
    QTest::newRow("last minute of an hour") << qint64(H0 + 3600) << H0 / 3600;
    QTest::newRow("next hour") << qint64(H0 + 3660) << H0 / 3600 + 1;
    QTest::newRow("before the epoch") << qint64(0) << qint64(-1);
}

void TestHistorySummary::hourOf()
{
    QFETCH(qint64, timestamp);
    QFETCH(qint64, hour);
    QCOMPARE(HistorySummary::hourOf(timestamp), hour);
}

void TestHistorySummary::keepFindForget()
{
    HistorySummary summary;
    HistorySummary::Figures figures;
    figures.addMinute(H0 + 60, 1, 0.5, 1.5);
    const qint64 hour = H0 / 3600;
    QVERIFY(!summary.find(hour));
    // Hours come in any order; one before the first known one, and an empty hour too.
    summary.keep(hour + 5, figures);
    summary.keep(hour, HistorySummary::Figures());
    QCOMPARE(summary.known(), 2);
    QVERIFY(summary.find(hour + 5) && summary.find(hour + 5)->minutes == 1);
    QVERIFY(summary.find(hour) && summary.find(hour)->minutes == 0);
    QVERIFY(!summary.find(hour + 2));
    QVERIFY(!summary.find(hour + 6));
    summary.keep(hour + 5, HistorySummary::Figures());
    QCOMPARE(summary.known(), 2);
    summary.forget(hour + 5);
    summary.forget(hour + 5);
    summary.forget(hour - 100);
    QVERIFY(!summary.find(hour + 5));
    QCOMPARE(summary.known(), 1);
    summary.clear();
    QCOMPARE(summary.known(), 0);
    QVERIFY(!summary.find(hour));
}

void TestHistorySummary::sameAnswerFromKnownHours_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<int>("points");
    QTest::addColumn<qint64>("bucketSeconds");

    const qint64 end = H0 + 60 * kMinutes;
    // Buckets shorter than an hour, and hours cut by the range's ends, are read row by row.
    QTest::newRow("all, 540 points") << qint64(0) << end << 540 << qint64(540);
    QTest::newRow("hour buckets") << H0 << end << 73 << qint64(3600);
    QTest::newRow("two-hour buckets") << H0 << end << 37 << qint64(7200);
    QTest::newRow("149 minutes widened to three hours") << H0 << end << 30 << qint64(10800);
    QTest::newRow("range cut inside hours") << H0 + 1234 << end - 2345 << 61 << qint64(7200);
    QTest::newRow("single minutes") << H0 + 7000 << H0 + 14000 << 540 << qint64(60);
    QTest::newRow("beyond the stored minutes") << end - 7200 << end + 86400 << 100 << qint64(960);
}

void TestHistorySummary::sameAnswerFromKnownHours()
{
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, points);
    QFETCH(qint64, bucketSeconds);

    QVERIFY(sqliteExec(databasePath(), plantSql()));
    Sqlite::Database database;
    QCOMPARE(database.connect(databasePath().toUtf8(), SQLITE_OPEN_READONLY), SQLITE_OK);
    const HistoryQuery query(database, "temperature_1min");
    const HistoryQuery::Result rows = query.run(from, to, points);
    QCOMPARE(rows.bucketSeconds, bucketSeconds);
    QVERIFY(rows.buckets.size() > 3);

    // Read once with an empty summary, which learns the hours; then from the known hours.
    HistorySummary summary;
    QCOMPARE(answerText(query.run(from, to, points, &summary)), answerText(rows));
    QVERIFY(summary.known() > 0);
    QCOMPARE(answerText(query.run(from, to, points, &summary)), answerText(rows));
    // Every hour of the table known.
    for (qint64 after = 0; (after = query.learnHours(after, summary)) != 0;) {
    }
    QCOMPARE(answerText(query.run(from, to, points, &summary)), answerText(rows));
}

void TestHistorySummary::learnHoursCoversTheTable()
{
    QVERIFY(sqliteExec(databasePath(), plantSql()));
    Sqlite::Database database;
    QCOMPARE(database.connect(databasePath().toUtf8(), SQLITE_OPEN_READONLY), SQLITE_OK);
    const HistoryQuery query(database, "temperature_1min");
    HistorySummary summary;
    // A summary that knows a few hours already: they are skipped, not read again.
    query.run(H0 + 10 * 3600, H0 + 20 * 3600, 11, &summary);
    QCOMPARE(summary.known(), 10);
    QList<qint64> steps;
    for (qint64 after = 0; (after = query.learnHours(after, summary)) != 0;)
        steps << after;
    // Three days: every hour but the last one, which a minute close may still change.
    QCOMPARE(summary.known(), 3 * 24 - 1);
    QVERIFY(!summary.find(H0 / 3600 + 3 * 24 - 1));
    qint64 previous = H0;
    for (qint64 step : steps) {
        QVERIFY(step > previous);
        QVERIFY(step - previous <= HistoryQuery::kChunkMinutes * 60 + 3600);
        QCOMPARE(step % 3600, qint64(0));
        previous = step;
    }
    QCOMPARE(query.learnHours(0, summary), qint64(0));
    QCOMPARE(query.run(0, H0 + 60 * kMinutes, 2, &summary).storedMinutes,
             query.run(0, H0 + 60 * kMinutes, 2).storedMinutes);
}

// Rows from a clock set wrong (at 0, before 2000, stamped in milliseconds, weeks ahead) are
// left out of "all" and of the summary: the answer and the hours known are those of the real
// rows, and what is held follows the hours that hold rows, not the time between them.
void TestHistorySummary::strayTimestampsLeftOut_data()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QTest::addColumn<QVector<qint64>>("strays");
    QTest::newRow("at 0 and a month ahead") << QVector<qint64>{0, now + 30 * 86400};
    QTest::newRow("before 2000") << QVector<qint64>{-3600, 946684799 - 59};
    QTest::newRow("in milliseconds") << QVector<qint64>{H0 * 1000};
    QTest::newRow("a day and a minute ahead") << QVector<qint64>{now + 86400 + 60};
}

void TestHistorySummary::strayTimestampsLeftOut()
{
    QFETCH(QVector<qint64>, strays);
    QVERIFY(sqliteExec(databasePath(), plantSql()));
    Sqlite::Database database;
    QCOMPARE(database.connect(databasePath().toUtf8(), SQLITE_OPEN_READONLY), SQLITE_OK);
    const HistoryQuery query(database, "temperature_1min");
    const qint64 end = H0 + 60 * kMinutes;
    const QStringList clean = answerText(query.run(0, end + 3600, 30));
    HistorySummary cleanSummary;
    query.run(0, end + 3600, 30, &cleanSummary);
    for (qint64 after = 0; (after = query.learnHours(after, cleanSummary)) != 0;) {
    }
    for (qint64 stray : strays)
        QVERIFY(sqliteExec(databasePath(), "INSERT INTO temperature_1min VALUES (" +
                                               QByteArray::number(stray) + ", 99, 99, 99);"));
    HistorySummary summary;
    QCOMPARE(answerText(query.run(0, end + 3600, 30, &summary)), clean);
    for (qint64 after = 0; (after = query.learnHours(after, summary)) != 0;) {
    }
    QCOMPARE(summary.known(), cleanSummary.known());
    QCOMPARE(summary.known(), 3 * 24);
    QCOMPARE(summary.entries(), cleanSummary.entries());
    QCOMPARE(answerText(query.run(0, end + 3600, 30, &summary)), clean);
    // A fixed range around a stray row shows none of it.
    for (qint64 stray : strays)
        QCOMPARE(query.run(stray - 3600, stray + 3600, 30).storedMinutes, qint64(0));
}

// The reader's answers follow every change: minutes its own store writes, rows it deletes,
// and a value another program changes in an hour the reader already knows.
void TestHistorySummary::readerForgetsWhatChanged()
{
    QVERIFY(sqliteExec(databasePath(), plantSql()));
    CStatistic store;
    QVERIFY(store.init());
    QSignalSpy answers(&store, &CStatistic::historyAnswered);
    // Buckets of more than an hour, so that known hours stand for their minutes.
    constexpr int kPoints = 30;
    const qint64 end = H0 + 60 * kMinutes;
    auto answer = [&](qint64 aFrom, qint64 aTo) {
        const int request = store.requestHistory("temperature_1min", aFrom, aTo, kPoints);
        std::unique_ptr<QObject> plot;
        while (!plot) {
            if (answers.isEmpty() && !answers.wait(10000))
                return QStringList{QStringLiteral("no answer")};
            const QList<QVariant> next = answers.takeFirst();
            std::unique_ptr<QObject> got(next.at(1).value<QObject*>());
            if (next.at(0).toInt() == request)
                plot = std::move(got);
        }
        return QStringList{plot->property("storedMinutes").toString(),
                           plot->property("highest").toString(),
                           plot->property("highestAt").toString()};
    };
    Sqlite::Database database;
    QCOMPARE(database.connect(databasePath().toUtf8(), SQLITE_OPEN_READONLY), SQLITE_OK);
    auto direct = [&](qint64 aFrom, qint64 aTo) {
        const HistoryQuery::Result result =
            HistoryQuery(database, "temperature_1min").run(aFrom, aTo, kPoints);
        return QStringList{QString::number(result.storedMinutes), QString::number(result.highest),
                           QString::number(result.highestAt)};
    };
    const QStringList before = answer(0, end + 3600);
    QCOMPARE(before, direct(0, end + 3600));
    // Time for the reader to learn every hour between requests.
    QTest::qWait(200);
    QCOMPARE(answer(0, end + 3600), before);

    // Another program raises one maximum in the middle of the second day.
    QVERIFY(sqliteExec(databasePath(), "UPDATE temperature_1min SET max = 99.5 WHERE timestamp = " +
                                           QByteArray::number(H0 + 1500 * 60) + ';'));
    const QStringList changed = answer(0, end + 3600);
    QCOMPARE(changed, direct(0, end + 3600));
    QCOMPARE(changed.at(1), QStringLiteral("99.5"));
    QCOMPARE(changed.at(2), QString::number(H0 + 1500 * 60));

    // A minute the store itself writes into a known hour (one of the missing ones)...
    const qint64 missing = H0 + 17 * 50 * 60;
    store.feedData(missing - 30, 180.5, 40, 100000);
    store.feedData(missing + 30, 20, 40, 100000);
    QTest::qWait(100);
    const QStringList filled = answer(0, end + 3600);
    QCOMPARE(filled, direct(0, end + 3600));
    QCOMPARE(filled.at(1), QStringLiteral("180.5"));
    QCOMPARE(filled.at(2), QString::number(missing));

    // ... and minutes after the planted ones.
    for (int i = 0; i <= 2; ++i)
        store.feedData(end + 3600 + 60 * i - 30, 250.25, 40, 100000);
    QTest::qWait(100);
    const QStringList written = answer(0, end + 3600 + 180);
    QCOMPARE(written, direct(0, end + 3600 + 180));
    QCOMPARE(written.at(1), QStringLiteral("250.25"));

    // Rows the store deletes.
    QVERIFY(store.removeOldData(0));
    QCOMPARE(answer(0, end + 3600 + 180).first(), QStringLiteral("0"));
}

// Another program's change is seen even when the store wrote minutes of its own since the
// reader last looked, before or after that change.
void TestHistorySummary::foreignChangeBesideOwnWrites_data()
{
    QTest::addColumn<bool>("ownFirst");
    QTest::newRow("another program, then our minute") << false;
    QTest::newRow("our minute, then another program") << true;
}

void TestHistorySummary::foreignChangeBesideOwnWrites()
{
    QFETCH(bool, ownFirst);
    QVERIFY(sqliteExec(databasePath(), plantSql()));
    CStatistic store;
    QVERIFY(store.init());
    QSignalSpy answers(&store, &CStatistic::historyAnswered);
    const qint64 end = H0 + 60 * kMinutes;
    auto highest = [&] {
        const int request = store.requestHistory("temperature_1min", 0, end + 7200, 30);
        while (true) {
            if (answers.isEmpty() && !answers.wait(10000))
                return QStringLiteral("no answer");
            const QList<QVariant> next = answers.takeFirst();
            std::unique_ptr<QObject> plot(next.at(1).value<QObject*>());
            if (next.at(0).toInt() == request)
                return plot->property("highest").toString();
        }
    };
    QCOMPARE(highest(), QStringLiteral("12"));
    // Time for the reader to learn every hour between requests.
    QTest::qWait(300);
    auto ownMinute = [&] {
        store.feedData(end + 3600 - 30, 20, 40, 100000);
        store.feedData(end + 3600 + 30, 20, 40, 100000);
    };
    auto foreignChange = [&] {
        QProcess sqlite;
        // Waits for the reader's read lock as the other program above does.
        sqlite.start(QStringLiteral("sqlite3"),
                     {"-cmd", ".timeout 10000", databasePath(),
                      "UPDATE temperature_1min SET max = 77.5 WHERE timestamp = " +
                          QString::number(H0 + 1500 * 60) + ';'});
        QVERIFY(sqlite.waitForFinished(10000));
        QCOMPARE(sqlite.exitCode(), 0);
    };
    if (ownFirst)
        ownMinute();
    foreignChange();
    if (!ownFirst)
        ownMinute();
    QTest::qWait(100);
    QCOMPARE(highest(), QStringLiteral("77.5"));
}

QTEST_GUILESS_MAIN(TestHistorySummary)

#include "tst_historysummary.moc"
