// The statistics store against real SQLite files in a temporary directory per test: averaging,
// stored rows, retention, CSV export, failures, and the pure rules underneath.
#include "app/qmltypes.h"
#include "common/appdirectory.h"
#include "history/historyplot.h"
#include "statistic/accumulator.h"
#include "statistic/cstatistic.h"
#include "statistic/datetextformatter.h"
#include "statistic/statisticrules.h"
#include "zoneguard.h"

#include "capture.h"
#include "spytexts.h"
#include "sqliterows.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QtTest>

#include <sqlite3.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// NaN stands for "no reading" in samples and for "no value" in results. Data rows also use it as
// the expected value and leave the match to QCOMPARE, because a plain == is false for two NaNs;
// other places ask std::isnan instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Whole minutes: 2023-11-14T22:14:00Z, and one after the signed 32-bit range of seconds.
constexpr qint64 M = 1700000040;
// Like M this is a multiple of 60, and also of 3600, so it can serve as a minute's end and as a
// whole hour in the retention rows.
constexpr qint64 M2100 = 4102444800; // 2100-01-01T00:00:00Z

const char kDatabaseName[] = "statistic.sqlite3";
// The order matters: saveFailures() uses the index into this list for its expected row counts,
// with humidity at 1, and the schema test expects the tables to have been created in this
// sequence. An exported file is named after its table with ".csv" added.
const char* const kTables[] = {"temperature_1min", "humidity_1min", "pressure_1min"};
const char kHeader[] = "timestamp, avg, min, max\n";

// One call on the store in a scripted sequence.
struct Step
{
    // When this is set, averaging() calls clearFeedBuffer() and ignores the other fields;
    // otherwise the step is one call of feedData().
    bool clear = false;
    qint64 timestamp = 0;
    double temperature = kNaN;
    double humidity = kNaN;
    double pressure = kNaN;
};
using Steps = QVector<Step>;

// Humidity and pressure default to NaN, so a row that is about temperature alone can leave them
// out; their columns are then expected as NULL.
Step feed(qint64 aTimestamp, double aTemperature, double aHumidity = kNaN, double aPressure = kNaN)
{
    return Step{false, aTimestamp, aTemperature, aHumidity, aPressure};
}

Step clearStep()
{
    Step step;
    step.clear = true;
    return step;
}

// A stored row as SQLite itself quotes it: "timestamp|avg|min|max", NULL as NULL.
QString row(qint64 aTimestamp, const char* aValues)
{
    // With M and "20.0|20.0|20.0" this gives "1700000040|20.0|20.0|20.0", the form
    // SecondConnection::rows() returns, so expected and stored rows can be compared as plain text.
    return QStringLiteral("%1|%2").arg(aTimestamp).arg(QLatin1String(aValues));
}

// A connection of its own, as another process would hold it: reads back what the store
// wrote, plants rows and holds locks.
class SecondConnection
{
public:
    // The file is created if it does not exist, which lets a test plant rows or take a lock before
    // the store has opened anything. A missing folder is not created. No busy timeout is set on
    // this handle, so its own statements do not wait for a lock held by the store.
    explicit SecondConnection(const QString& aPath)
    {
        sqlite3_open_v2(aPath.toUtf8().constData(), &m_handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    // Closing rolls back an open transaction and with it releases the lock. The tests rely on
    // this: they let go of a lock by ending the object's scope or by resetting its pointer.
    ~SecondConnection() { sqlite3_close_v2(m_handle); }
    // A copy would close the same handle a second time.
    SecondConnection(const SecondConnection&) = delete;
    SecondConnection& operator=(const SecondConnection&) = delete;

    bool exec(const QByteArray& aSql)
    {
        return sqlite3_exec(m_handle, aSql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // Every row of the query, its columns as text joined by "|".
    QStringList query(const QByteArray& aSql) { return sqliteRows(m_handle, aSql); }

    // The columns are picked by name because the tables keep max before min, while the expected
    // texts read avg, min, max. quote() shows a missing value as NULL and keeps the decimal point
    // of a whole number, as in 20.0. For a table that is gone the list holds an error text instead
    // of rows.
    QStringList rows(const char* aTable)
    {
        return query(QByteArray("SELECT timestamp,quote(avg),quote(min),quote(max) FROM ") +
                     aTable + " ORDER BY timestamp;");
    }

    bool createTables()
    {
        // exec() stands before "&& ok", so the remaining tables are still attempted after one has
        // failed.
        bool ok = true;
        for (const char* table : kTables)
            ok = exec(QByteArray("CREATE TABLE ") + table +
                      " (timestamp INTEGER PRIMARY KEY UNIQUE NOT NULL,avg REAL, max REAL,min "
                      "REAL);") &&
                 ok;
        return ok;
    }

    // aValues goes into the statement as SQL text in the order avg, min, max, so a caller can pass
    // numbers as well as "NULL,NULL,NULL". Naming the columns is necessary, since the table's own
    // order has max before min.
    bool insert(const char* aTable, qint64 aTimestamp, const char* aValues)
    {
        return exec(QByteArray("INSERT INTO ") + aTable + " (timestamp,avg,min,max) VALUES (" +
                    QByteArray::number(aTimestamp) + ',' + aValues + ");");
    }

private:
    sqlite3* m_handle = nullptr;
};

// The store with its clock within reach of the tests.
class ClockedStatistic : public CStatistic
{
public:
    using CStatistic::setClock;
    using CStatistic::setPendingRowLimit;
};

QByteArray readFile(const QString& aPath)
{
    QFile file(aPath);
    // The marker keeps a file that cannot be opened apart from an empty one; exportFailures()
    // lists it as the expected content where no file may appear.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// Existing content is truncated. A short write counts as failure, so a test does not go on with a
// half-planted file.
bool writeFile(const QString& aPath, const QByteArray& aContent)
{
    QFile file(aPath);
    return file.open(QIODevice::WriteOnly) && file.write(aContent) == aContent.size();
}

} // namespace

// Test columns are kept through Qt's meta-type system, so the list of steps must be declared to it
// before addColumn and QFETCH use it in averaging(). The macro has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Steps)

class TestStatistic : public QObject
{
    Q_OBJECT

public:
    // The situations exportFailures() sets up. Some have to be in place before the store opens its
    // database, others are made in the database or at the target after init().
    enum class ExportSetup
    {
        TargetMissing,
        TargetIsFile,
        SecondFileBlocked,
        TableMissing,
        NoConnection,
        NotADatabase
    };
    // This registers the enum as a meta-type too, so it can be a test column without a separate
    // declaration.
    Q_ENUM(ExportSetup)

private slots:
    // Qt Test calls init() before and cleanup() after each data row, not just once per test
    // function. Rows therefore start with an empty folder and do not see each other's database.
    void init();
    void cleanup();

    // Pure rules
    void formatNumber_data();
    void formatNumber();
    void formatNumberMatchesPrintf();
    void formatNumberIgnoresProcessLocale();
    void storedValue_data();
    void storedValue();
    void period_data();
    void period();
    void retentionCutoff_data();
    void retentionCutoff();
    void dateText_data();
    void dateText();
    void dateTextFormatter_data();
    void dateTextFormatter();
    void csvLine_data();
    void csvLine();
    void accumulator_data();
    void accumulator();

    // The store
    void interface();
    void construction();
    void initCreatesSchema();
    void initKeepsRowsAndResets();
    void initFailures_data();
    void initFailures();
    void averaging_data();
    void averaging();
    void feedBeforeInit();
    void clearFeedBufferResets();
    void fileSizeFollowsFile();
    void saveFailures_data();
    void saveFailures();
    void lockedMinutesWrittenLater();
    void lockedMinuteMeetsItsRow();
    void lockedMinutesBounded();
    void deletionCutsWaitingMinutes_data();
    void deletionCutsWaitingMinutes();
    void exportTakesWaitingMinutes_data();
    void exportTakesWaitingMinutes();
    void exportUnderLockKeepsEarlierFiles_data();
    void exportUnderLockKeepsEarlierFiles();
    void waitingMinutesWrittenBetweenCloses();
    void waitingMinutesAtExit();
    void storeFolder_data();
    void storeFolder();
    void lastTryNowWritesWaitingMinutes_data();
    void lastTryNowWritesWaitingMinutes();
    void lastTryNowFails();
    void lastTriesInParallel();
    void initRetriedWithoutSample();
    void historyBusyWhileLocked();
    void initRetriedAfterLock();
    void droppedTableWhileMinutesWait();
    void initAgainWithoutTables();
    void removeOldData_data();
    void removeOldData();
    void removeBeforeInit();
    void removeWhileLocked();
    void exportBytes();
    void exportOverwrites();
    void exportFailures_data();
    void exportFailures();
    void exportWriteFailures_data();
    void exportWriteFailures();
    void qmlPassesAndReads64BitTimestamps();

private:
    // Valid only between init() and cleanup(), while m_dir exists.
    QString databasePath() const { return m_dir->filePath(QLatin1String(kDatabaseName)); }
    // Feeds one sample and returns how long the call held the thread, in milliseconds.
    static qint64 timedFeed(CStatistic& aStore, qint64 aTimestamp, double aTemperature);
    // Closes the minutes ending at M and M + 3600 while another connection holds the lock,
    // and leaves the minute ending at M + 3660 open; the lock stays with aOther.
    void closeTwoMinutesLocked(CStatistic& aStore, SecondConnection& aOther);

    std::unique_ptr<QTemporaryDir> m_dir;
};

// The override makes the temporary folder stand in for the program's folder, where the store puts
// its database. It has to be in place before a test opens a store.
void TestStatistic::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    AppDirectory::setOverride(m_dir->path());
}

// The override is lifted before the folder is deleted, so it does not go on naming a folder that
// is gone. Stores local to the test have been destroyed by then, their last try to save included.
void TestStatistic::cleanup()
{
    AppDirectory::setOverride(QString());
    m_dir.reset();
}

// ---------------------------------------------------------------------------- pure rules

void TestStatistic::formatNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("rounds down") << 21.234 << QByteArray("21.23");
    QTest::newRow("rounds up") << 21.256 << QByteArray("21.26");
    QTest::newRow("pads to two decimals") << 21.3 << QByteArray("21.30");
    QTest::newRow("zero") << 0.0 << QByteArray("0.00");
    QTest::newRow("negative") << -10.1 << QByteArray("-10.10");
    QTest::newRow("negative rounding to zero keeps its sign") << -0.001 << QByteArray("-0.00");
    // 0.125 and 0.375 are exact in binary, 1/8 and 3/8, so they are true ties and go to the even
    // digit: 0.12 and 0.38. 2.675 has no exact double; the nearest one lies slightly below, so it
    // rounds down without being a tie.
    QTest::newRow("exact binary tie goes to even") << 0.125 << QByteArray("0.12");
    QTest::newRow("negative exact tie") << -0.375 << QByteArray("-0.38");
    QTest::newRow("just below the tie in binary") << 2.675 << QByteArray("2.67");
    QTest::newRow("pressure in pascals") << 101325.0 << QByteArray("101325.00");
    QTest::newRow("no exponent for large values")
        << 1e22 << QByteArray("10000000000000000000000.00");
    // Infinity does have a text at this level. storedValue() is the one that turns it into NaN, as
    // its own rows show.
    QTest::newRow("infinity") << kInf << QByteArray("inf");
    QTest::newRow("minus infinity") << -kInf << QByteArray("-inf");
}

void TestStatistic::formatNumber()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(StatisticRules::formatNumber(value), text);
}

void TestStatistic::formatNumberMatchesPrintf()
{
    // The reference is printf in the "C" locale, whatever the C library picked up at start.
    const QByteArray previous(std::setlocale(LC_NUMERIC, nullptr));
    // previous is a copy because the text setlocale() returns may be overwritten by the next call,
    // which is this one.
    std::setlocale(LC_NUMERIC, "C");
    // The guard puts the locale back on each way out, including the early return inside QFAIL.
    const auto restore =
        qScopeGuard([&previous] { std::setlocale(LC_NUMERIC, previous.constData()); });
    // Dense steps around the ties of the second decimal, plus larger and repeating fractions.
    for (int i = -20000; i <= 20000; ++i) {
        // The first two series walk through 0.5-thousandth steps up to 10 and 20 on either side of
        // zero, for example i = 250 for about 0.125. The third reaches about 2.47 million, the
        // fourth gives sevenths. Together they compare 160004 values.
        for (double value : {i * 0.0005, i * 0.001 + 0.0005, i * 123.456789, i / 7.0}) {
            // The longest text "%.2f" can give for a double is 309 digits, a sign, a point, two
            // decimals and the final zero byte, so 400 bytes hold any value.
            char expected[400];
            std::snprintf(expected, sizeof expected, "%.2f", value);
            // The values are compared by hand so that a mismatch can be reported with 17
            // significant digits, enough to identify the exact double, next to both texts.
            if (StatisticRules::formatNumber(value) != QByteArray(expected))
                QFAIL(qPrintable(QStringLiteral("%1 gives %2, printf %3")
                                     .arg(value, 0, 'g', 17)
                                     .arg(QString::fromLatin1(StatisticRules::formatNumber(value)))
                                     .arg(QString::fromLatin1(expected))));
        }
    }
}

void TestStatistic::formatNumberIgnoresProcessLocale()
{
    // A locale with a decimal comma must not turn 21.26 into "21,26".
    const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // setlocale() returns null and changes nothing when a locale is not installed, so a second
    // name with a decimal comma is tried before the test is skipped.
    if (!set)
        set = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    if (!set)
        QSKIP("no locale with a decimal comma is installed");
    // Both results are taken while the comma locale is active and compared after the return to
    // "C". A failing QCOMPARE leaves the function at once and would otherwise hand the comma
    // locale to the tests that follow.
    const QByteArray text = StatisticRules::formatNumber(21.256);
    const double stored = StatisticRules::storedValue(21.256);
    std::setlocale(LC_NUMERIC, "C");
    QCOMPARE(text, QByteArray("21.26"));
    QCOMPARE(stored, 21.26);
}

// The expected numbers are the two-decimal texts of formatNumber() as doubles: 21.2633 becomes
// 21.26, and the tie 0.125 becomes 0.12. What has no finite text becomes NaN.
void TestStatistic::storedValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("stored");

    QTest::newRow("running average") << 21.263333333333332 << 21.26;
    QTest::newRow("two decimals stay") << 45.25 << 45.25;
    QTest::newRow("negative") << -4.685333333333333 << -4.69;
    QTest::newRow("tie as printf rounds it") << 0.125 << 0.12;
    QTest::newRow("large") << 1e22 << 1e22;
    QTest::newRow("NaN") << kNaN << kNaN;
    QTest::newRow("infinity has no number text") << kInf << kNaN;
    QTest::newRow("minus infinity") << -kInf << kNaN;
}

void TestStatistic::storedValue()
{
    QFETCH(double, value);
    QFETCH(double, stored);
    QCOMPARE(StatisticRules::storedValue(value), stored);
}

// A period covers sixty seconds and ends on the whole minute: M + 35 belongs to M + 1 up to M +
// 60. A timestamp exactly on the minute is counted to the following period here, although
// feedData() lets such a sample join a period that is already running up to it.
void TestStatistic::period_data()
{
    QTest::addColumn<qint64>("timestamp");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");

    QTest::newRow("first second of a minute") << M + 1 << M + 1 << M + 60;
    QTest::newRow("inside") << M + 35 << M + 1 << M + 60;
    QTest::newRow("whole minute opens the next period") << M << M + 1 << M + 60;
    QTest::newRow("epoch") << qint64(0) << qint64(1) << qint64(60);
    // Worked through: 2147483653 lies 13 seconds after the whole minute 2147483640, so the period
    // runs from 2147483641 to 2147483700, both still correct past 2147483647.
    QTest::newRow("past signed 32 bits")
        << qint64(2147483653) << qint64(2147483641) << qint64(2147483700);
    QTest::newRow("year 2100") << M2100 + 5 << M2100 + 1 << M2100 + 60;
}

void TestStatistic::period()
{
    QFETCH(qint64, timestamp);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QCOMPARE(StatisticRules::periodStart(timestamp), start);
    QCOMPARE(StatisticRules::periodEnd(timestamp), end);
}

// The current time is cut down to its whole UTC hour and the hours are taken off after that: 14:25
// becomes 14:00, and 24 hours back is 14:00 the day before. One second before an hour therefore
// still counts from the hour before, as the third row shows.
void TestStatistic::retentionCutoff_data()
{
    QTest::addColumn<qint64>("now");
    QTest::addColumn<int>("hoursAgo");
    QTest::addColumn<qint64>("cutoff");

    // 2023-11-14T14:25:00Z, a day back from 14:00 UTC.
    QTest::newRow("24 h at 14:25") << qint64(1699971900) << 24 << qint64(1699884000);
    QTest::newRow("168 h at a whole hour") << qint64(1699920000) << 168 << qint64(1699315200);
    QTest::newRow("a second before the hour") << qint64(1699919999) << 1 << qint64(1699912800);
    QTest::newRow("year 2100") << M2100 + 1800 << 24 << M2100 - 86400;
    // A million hours are 3,600,000,000 seconds, more than a 32-bit int can hold, so the product
    // has to be formed in 64 bits.
    QTest::newRow("hours beyond the int range of seconds")
        << M2100 << 1000000 << M2100 - qint64(3600000000);
}

void TestStatistic::retentionCutoff()
{
    QFETCH(qint64, now);
    QFETCH(int, hoursAgo);
    QFETCH(qint64, cutoff);
    QCOMPARE(StatisticRules::retentionCutoff(now, hoursAgo), cutoff);
}

void TestStatistic::dateText_data()
{
    QTest::addColumn<qint64>("timestamp");
    QTest::addColumn<QString>("text");

    // main() pins the zone to UTC+05:30 and the locale to en_US.
    QTest::newRow("evening UTC is next morning") << M << QStringLiteral("11/15/23 3:44 AM");
    QTest::newRow("epoch") << qint64(0) << QStringLiteral("1/1/70 5:30 AM");
    // 50400 seconds are 14 hours, so this is 08:14 UTC and 13:44 local time, which covers the PM
    // side of the clock.
    QTest::newRow("afternoon") << M - 50400 << QStringLiteral("11/14/23 1:44 PM");
    // The short date format has a two-digit year, so 2100 reads as "00".
    QTest::newRow("year 2100") << M2100 << QStringLiteral("1/1/00 5:30 AM");
}

void TestStatistic::dateText()
{
    QFETCH(qint64, timestamp);
    QFETCH(QString, text);
    QCOMPARE(StatisticRules::dateText(QLocale::system(), timestamp), text);
}

// The zones are mostly POSIX rules, in which the sign counts westwards: "CET-1CEST" is one hour
// ahead of UTC. from and step drive the sweep in dateTextFormatter(), while sample is one instant
// with its text written out by hand.
void TestStatistic::dateTextFormatter_data()
{
    QTest::addColumn<QByteArray>("zone"); // empty: the zone main() set
    QTest::addColumn<qint64>("from");
    QTest::addColumn<int>("step");
    QTest::addColumn<qint64>("sample");
    QTest::addColumn<QString>("sampleText");

    const QByteArray europe("CET-1CEST,M3.5.0,M10.5.0/3");
    QTest::newRow("fixed half-hour zone") << QByteArray() << M << 60 << M << "11/15/23 3:44 AM";
    // The sample is the very second of the change, 01:00 UTC, when local time jumps from 2:00 to
    // 3:00. The sweep starts two hours earlier and so crosses it.
    QTest::newRow("into summer time")
        << europe << qint64(1679792400 - 7200) << 60 << qint64(1679792400) << "3/26/23 3:00 AM";
    // The sample is the last minute of summer time. A minute later the clock goes back to 2:00, so
    // the same local hour is read a second time with another offset.
    QTest::newRow("out of summer time") << europe << qint64(1698541200 - 7200) << 60
                                        << qint64(1698541200 - 60) << "10/29/23 2:59 AM";
    // Here the clock jumps by 30 minutes, from 2:00 to 2:30, and does so at 15:30 UTC. An offset
    // remembered for a whole UTC hour would be wrong for half of that hour.
    QTest::newRow("half-hour summer shift off the UTC hour")
        << QByteArray("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0") << qint64(1696087800 - 86400) << 300
        << qint64(1696087800) << "10/1/23 2:30 AM";
    // For -1 the minute must be found by rounding down: 23:59:59 UTC on the last day of 1969 is
    // 5:29 AM here, while cutting towards zero would give 5:30. The step of 3607 seconds shifts by
    // seven seconds in each hour, so the sweep meets differing minutes and seconds.
    QTest::newRow("before 1970") << QByteArray() << qint64(-86400 * 400) << 3607 << qint64(-1)
                                 << "1/1/70 5:29 AM";
    QTest::newRow("after 2038") << europe << M2100 - 3600 << 60 << M2100 << "1/1/00 1:00 AM";
    // Zones whose offsets changed: before 1970 Qt uses the present standard offset, not the
    // zone's history (Berlin's local mean time, Lord Howe's former whole-hour offset).
    QTest::newRow("Berlin, 1890") << QByteArray("Europe/Berlin") << qint64(-2524521600 - 86400)
                                  << 599 << qint64(-2524521600) << "1/1/90 1:00 AM";
    QTest::newRow("Lord Howe, a minute before 1970")
        << QByteArray("Australia/Lord_Howe") << qint64(-86400) << 61 << qint64(-60)
        << "1/1/70 10:29 AM";
    QTest::newRow("Lord Howe, across the epoch and in its summer")
        << QByteArray("Australia/Lord_Howe") << qint64(-86400) << 3607 << qint64(1700000040)
        << "11/15/23 9:14 AM";
    // The sweep begins a day before this second and ends about a day after it, so times on both
    // sides of the limit are compared.
    QTest::newRow("Berlin, the last day Qt asks the C library about")
        << QByteArray("Europe/Berlin") << qint64(2145916799 - 86400) << 599 << qint64(2145916799)
        << "1/1/38 12:59 AM";
}

void TestStatistic::dateTextFormatter()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, from);
    QFETCH(int, step);
    QFETCH(qint64, sample);
    QFETCH(QString, sampleText);

    // The guard comes first, so that the formatter is built and both conversions run under the
    // row's zone.
    const ZoneGuard guard(zone);
    const QLocale locale = QLocale::system();
    const DateTextFormatter formatter(locale);
    // The hand-written text is checked before the sweep, because the sweep only shows that the
    // formatter and dateText() agree and would miss an error common to both.
    QCOMPARE(formatter.text(sample), sampleText);
    // Every step over two days must read as Qt's own local-time conversion does.
    for (qint64 t = from; t < from + 2 * 86400; t += step) {
        // dateText() serves as the reference. With a step of 60 seconds the two days make 2880
        // comparisons.
        const QString expected = StatisticRules::dateText(locale, t);
        if (formatter.text(t) != expected)
            QFAIL(qPrintable(
                QStringLiteral("%1: %2, Qt %3").arg(t).arg(formatter.text(t), expected)));
    }
}

void TestStatistic::csvLine_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<double>("average");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("values") << QStringLiteral("11/15/23 3:44 AM") << 21.26 << 21.23 << 21.3
                            << QByteArray("11/15/23 3:44 AM, 21.26, 21.23, 21.30\n");
    // A missing value is written as the word NaN, so a line keeps its fields even when a minute
    // had no reading.
    QTest::newRow("missing values")
        << QStringLiteral("d") << kNaN << kNaN << kNaN << QByteArray("d, NaN, NaN, NaN\n");
    QTest::newRow("negative") << QStringLiteral("d") << -4.69 << -10.1 << -0.5
                              << QByteArray("d, -4.69, -10.10, -0.50\n");
    // The date goes out as it is, so a reader that splits on commas finds five fields in this line
    // instead of four.
    QTest::newRow("comma in the date is not quoted")
        << QStringLiteral("Tue, Nov 14") << 1.0 << 1.0 << 1.0
        << QByteArray("Tue, Nov 14, 1.00, 1.00, 1.00\n");
    // The non-breaking space U+00A0 takes two bytes in UTF-8, C2 A0.
    QTest::newRow("date text in UTF-8") << QStringLiteral("14.\u00a0listopadu") << 1.0 << 1.0 << 1.0
                                        << QByteArray("14.\xc2\xa0listopadu, 1.00, 1.00, 1.00\n");
}

void TestStatistic::csvLine()
{
    QFETCH(QString, date);
    QFETCH(double, average);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(QByteArray, line);
    QCOMPARE(StatisticRules::csvLine(date, average, minimum, maximum), line);
}

void TestStatistic::accumulator_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("sum");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("average");

    // With nothing counted the average is NaN, and so are minimum and maximum; the sum alone
    // starts from 0.
    QTest::newRow("empty") << QVector<double>{} << 0 << 0.0 << kNaN << kNaN << kNaN;
    QTest::newRow("single") << QVector<double>{23.456} << 1 << 23.456 << 23.456 << 23.456 << 23.456;
    QTest::newRow("several") << QVector<double>{21.234, 21.256, 21.3} << 3 << 63.79 << 21.234
                             << 21.3 << 21.263333333333332;
    QTest::newRow("negatives") << QVector<double>{-3.5, -10.25, -0.25} << 3 << -14.0 << -10.25
                               << -0.25 << -14.0 / 3;
    QTest::newRow("NaN is not counted")
        << QVector<double>{kNaN, 4.0, kNaN, 2.0} << 2 << 6.0 << 2.0 << 4.0 << 3.0;
    QTest::newRow("only NaN") << QVector<double>{kNaN, kNaN} << 0 << 0.0 << kNaN << kNaN << kNaN;
    // Infinite values are passed over just like NaN. What counts is 1.0 and 3.0, which gives the
    // sum 4.0 and the average 2.0.
    QTest::newRow("infinities are not counted")
        << QVector<double>{kInf, 1.0, -kInf, 3.0} << 2 << 4.0 << 1.0 << 3.0 << 2.0;
}

void TestStatistic::accumulator()
{
    QFETCH(QVector<double>, values);
    QFETCH(int, count);
    QFETCH(double, sum);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, average);

    Accumulator accumulator;
    // Had clear() left anything behind, it would show as a maximum of 99 and as a count one too
    // high.
    accumulator.add(99.0);
    accumulator.clear(); // a reused accumulator starts from nothing
    for (double value : values)
        accumulator.add(value);
    QCOMPARE(accumulator.count(), count);
    QCOMPARE(accumulator.sum(), sum);
    QCOMPARE(accumulator.minimum(), minimum);
    QCOMPARE(accumulator.maximum(), maximum);
    QCOMPARE(accumulator.average(), average);
}

// ---------------------------------------------------------------------------- the store

void TestStatistic::interface()
{
    // The loops start at the class's own offset, so what QObject brings along is left out. The
    // list holds what the meta-object knows, signals first, in order of declaration; adding,
    // renaming or reordering an entry in CStatistic has to be followed here. lastTryNow(),
    // retryNow() and setStoreFolder() are not in it, so QML cannot call them.
    const QMetaObject& meta = CStatistic::staticMetaObject;
    QStringList methods;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        methods << QString::fromLatin1(meta.method(i).methodSignature());
    QCOMPARE(methods,
             (QStringList{
                 "message(QString)", "errorMessage(QString)", "feedDataFinished()",
                 "minuteWritten(qlonglong)", "minuteStored(QVariantMap)", "waitingMinutesChanged()",
                 "historyAnswered(int,QObject*)", "init()", "clearFeedBuffer()",
                 "feedData(qlonglong,double,double,double)", "removeOldData(int)",
                 "exportData(QString)", "history(QString,qlonglong,qlonglong,int)",
                 "historyPlot(QString,qlonglong,qlonglong,int)",
                 "requestHistory(QString,qlonglong,qlonglong,int)", "saveWaitingMinutes()"}));

    QStringList properties;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        // No property may be written from QML: its values change through the methods alone.
        QVERIFY2(!property.isWritable(), property.name());
        // Only the minutes held back change while the page shows them.
        QCOMPARE(property.hasNotifySignal(), QByteArray(property.name()) == "waitingMinutes");
        properties << QStringLiteral("%1 %2").arg(QLatin1String(property.typeName()),
                                                  QLatin1String(property.name()));
    }
    // Names and types are matched letter by letter, spelling included, because QML reaches a
    // property by its name as text.
    QCOMPARE(properties,
             (QStringList{"QString filename", "double fileSize", "bool isReady",
                          "int avaragePeriodLenght", "qlonglong currentPeriodStart",
                          "qlonglong currentPeriodEnd", "int avgTemperatureCount",
                          "int avgHumidityCount", "int avgPressureCount", "double lastTemperature",
                          "double lastHumidity", "double lastPressure", "qlonglong lastTimestamp",
                          "int waitingMinutes"}));
}

void TestStatistic::construction()
{
    // Before the first sample, 0 marks a period or timestamp that is not set, and NaN marks a
    // reading or file size that is not known.
    CStatistic store;
    QCOMPARE(store.filename(), QStringLiteral("statistic.sqlite3"));
    QVERIFY(std::isnan(store.fileSize()));
    QVERIFY(!store.isReady());
    QCOMPARE(store.avaragePeriodLenght(), 60);
    QCOMPARE(store.currentPeriodStart(), qint64(0));
    QCOMPARE(store.currentPeriodEnd(), qint64(0));
    QCOMPARE(store.avgTemperatureCount(), 0);
    QCOMPARE(store.avgHumidityCount(), 0);
    QCOMPARE(store.avgPressureCount(), 0);
    QVERIFY(std::isnan(store.lastTemperature()));
    QVERIFY(std::isnan(store.lastHumidity()));
    QVERIFY(std::isnan(store.lastPressure()));
    QCOMPARE(store.lastTimestamp(), qint64(0));
    QVERIFY(!QFileInfo::exists(databasePath())); // construction does not open the database
}

void TestStatistic::initCreatesSchema()
{
    CStatistic store;
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    QVERIFY(store.init());
    QVERIFY(store.isReady());
    QVERIFY(errors.isEmpty());
    QCOMPARE(store.filename(), QStringLiteral("statistic.sqlite3"));
    QCOMPARE(store.avaragePeriodLenght(), 60);

    const QFileInfo file(databasePath());
    QVERIFY(file.isFile());
    QVERIFY(store.fileSize() > 0.0);
    // The size is reported in units of 1024 * 1024 bytes.
    QCOMPARE(store.fileSize(), file.size() / 1024.0 / 1024.0);

    SecondConnection db(databasePath());
    // sqlite_master keeps the CREATE TABLE text as it was written, so even the uneven spaces after
    // the commas belong to the comparison. Sorting by rowid gives the order in which the tables
    // were made.
    const QString columns = QStringLiteral(
        " (timestamp INTEGER PRIMARY KEY UNIQUE NOT NULL,avg REAL, max REAL,min REAL)");
    QCOMPARE(db.query("SELECT name,sql FROM sqlite_master WHERE type='table' ORDER BY rowid;"),
             (QStringList{"temperature_1min|CREATE TABLE temperature_1min" + columns,
                          "humidity_1min|CREATE TABLE humidity_1min" + columns,
                          "pressure_1min|CREATE TABLE pressure_1min" + columns}));
    for (const char* table : kTables)
        QVERIFY(db.rows(table).isEmpty());
}

void TestStatistic::initKeepsRowsAndResets()
{
    {
        // The inner scope closes this connection before the store opens the same file.
        SecondConnection db(databasePath());
        QVERIFY(db.createTables());
        QVERIFY(db.insert("humidity_1min", M, "45.5,40.0,51.0"));
    }
    CStatistic store;
    QVERIFY(store.init());
    // The second sample closes the minute ending at M. The humidity table already holds a row for
    // M, planted above with 45.5, and that row stays, while temperature has none yet and gets
    // 20.0.
    store.feedData(M - 30, 20.0, 40.0, 1000.0);
    store.feedData(M + 5, 21.0, 41.0, 1001.0);
    QCOMPARE(store.lastTimestamp(), M);

    // A second init reopens the same file and starts averaging afresh.
    QVERIFY(store.init());
    // The sample at M + 5 belonged to a minute still open when init() was called again. It is
    // dropped with the period, which is why the tables hold nothing later than M.
    QVERIFY(store.isReady());
    QCOMPARE(store.currentPeriodStart(), qint64(0));
    QCOMPARE(store.currentPeriodEnd(), qint64(0));
    QCOMPARE(store.avgTemperatureCount(), 0);
    QCOMPARE(store.lastTimestamp(), qint64(0));
    QVERIFY(std::isnan(store.lastHumidity()));

    SecondConnection db(databasePath());
    QCOMPARE(db.rows("humidity_1min"), QStringList{row(M, "45.5|40.0|51.0")});
    QCOMPARE(db.rows("temperature_1min"), QStringList{row(M, "20.0|20.0|20.0")});
}

void TestStatistic::initFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("error");

    // The three setups fail at different points. A directory cannot be opened as a database at
    // all, whereas SQLite reads a file's header only with the first statement, so the garbage file
    // and the lock come up in the init step with SQLite's own text.
    QTest::newRow("directory at the database path") << "directory"
                                                    << "Can't connect database.";
    QTest::newRow("file that is not a database") << "garbage"
                                                 << "CStatistic init error. file is not a database";
    QTest::newRow("locked beyond the busy timeout") << "locked"
                                                    << "CStatistic init error. database is locked";
}

void TestStatistic::initFailures()
{
    QFETCH(QString, setup);
    QFETCH(QString, error);

    std::unique_ptr<SecondConnection> holder;
    if (setup == QLatin1String("directory")) {
        QVERIFY(QDir(m_dir->path()).mkdir(QLatin1String(kDatabaseName)));
    } else if (setup == QLatin1String("garbage")) {
        QVERIFY(writeFile(databasePath(), QByteArray(4096, 'x')));
    } else {
        holder = std::make_unique<SecondConnection>(databasePath());
        // Setting user_version writes the first page, so the exclusive lock is held on a real
        // database and not on an empty file.
        QVERIFY(holder->exec("PRAGMA user_version=1; BEGIN EXCLUSIVE;"));
    }

    CStatistic store;
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    QSignalSpy finished(&store, &CStatistic::feedDataFinished);
    QVERIFY(!store.init());
    QCOMPARE(texts(errors), QStringList{error});
    QVERIFY(!store.isReady());

    // A store that is not ready takes no samples, unless it waits for a lock met at start-up
    // (then its minutes are kept until the database is free), and deletes nothing.
    const bool locked = setup == QLatin1String("locked");
    store.feedData(M, 20.0, 40.0, 1000.0);
    QCOMPARE(finished.count(), locked ? 1 : 0);
    // M lies on the whole minute, so the period a waiting store opens for it ends at M + 60.
    QCOMPARE(store.currentPeriodEnd(), locked ? StatisticRules::periodEnd(M) : qint64(0));
    QVERIFY(!store.removeOldData(-1));
    // Neither the sample nor the refused deletion adds a report to the one from init().
    QCOMPARE(errors.count(), 1);
    if (setup == QLatin1String("directory"))
        QVERIFY(std::isnan(store.fileSize()));
}

// Each row is a script of calls and the state after it. The rows of the three tables come from
// closed minutes; the period limits and counts describe the minute still open, and the last
// timestamp and values belong to the minute closed most recently.
void TestStatistic::averaging_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QStringList>("temperatureRows");
    QTest::addColumn<QStringList>("humidityRows");
    QTest::addColumn<QStringList>("pressureRows");
    QTest::addColumn<qint64>("periodStart");
    QTest::addColumn<qint64>("periodEnd");
    QTest::addColumn<QVector<int>>("counts");
    QTest::addColumn<qint64>("lastTimestamp");
    QTest::addColumn<QVector<double>>("lastValues");

    const QStringList none;
    const QVector<double> noLast{kNaN, kNaN, kNaN};

    Steps minute;
    for (int i = 0; i < 12; ++i)
        minute << feed(M - 55 + 5 * i, 20.0 + 0.25 * i, 40.0 + i, 1000.25);
    // The twelve samples run from M - 55 to M, the last one exactly on the end and still part of
    // the minute. Temperature averages 21.375, a true tie stored as 21.38, while the last value
    // keeps the unrounded 21.375. The sample at M + 5 is what closes the minute.
    QTest::newRow("full minute every 5 s")
        << (Steps(minute) << feed(M + 5, 30.0, 60.0, 990.0))
        << QStringList{row(M, "21.38|20.0|22.75")} << QStringList{row(M, "45.5|40.0|51.0")}
        << QStringList{row(M, "1000.25|1000.25|1000.25")} << M + 1 << M + 60
        << QVector<int>{1, 1, 1} << M << QVector<double>{21.375, 45.5, 1000.25};
    QTest::newRow("two-decimal rounding of the stored values")
        << Steps{feed(M - 50, 21.234, 45.0, 1013.0), feed(M - 45, 21.256, 46.0, 1013.0),
                 feed(M - 40, 21.3, 47.0, 1013.0), feed(M + 5, 0.0, 0.0, 0.0)}
        << QStringList{row(M, "21.26|21.23|21.3")} << QStringList{row(M, "46.0|45.0|47.0")}
        << QStringList{row(M, "1013.0|1013.0|1013.0")} << M + 1 << M + 60 << QVector<int>{1, 1, 1}
        << M << QVector<double>{21.263333333333332, 46.0, 1013.0};
    QTest::newRow("exact tie rounds like printf")
        << Steps{feed(M - 30, 0.125, 0.375, 2.675), feed(M + 5, 1.0, 1.0, 1.0)}
        << QStringList{row(M, "0.12|0.12|0.12")} << QStringList{row(M, "0.38|0.38|0.38")}
        << QStringList{row(M, "2.67|2.67|2.67")} << M + 1 << M + 60 << QVector<int>{1, 1, 1} << M
        << QVector<double>{0.125, 0.375, 2.675};
    // The running period is M - 59 to M, so the sample at M falls inside it and the count reaches
    // 2. Nothing has closed yet, hence no rows and no last values.
    QTest::newRow("boundary sample joins the running period")
        << Steps{feed(M - 5, 20.0, 40.0, 1000.0), feed(M, 22.0, 42.0, 1002.0)} << none << none
        << none << M - 59 << M << QVector<int>{2, 2, 2} << qint64(0) << noLast;
    // With no period running, the sample at M opens M + 1 to M + 60, although its own time lies a
    // second before that start. It is averaged with the sample at M + 60: (20 + 22) / 2 = 21.
    QTest::newRow("boundary sample while idle opens the next period")
        << Steps{feed(M, 20.0, 40.0, 1000.0), feed(M + 60, 22.0, 42.0, 1002.0),
                 feed(M + 65, 99.0, 99.0, 999.0)}
        << QStringList{row(M + 60, "21.0|20.0|22.0")} << QStringList{row(M + 60, "41.0|40.0|42.0")}
        << QStringList{row(M + 60, "1001.0|1000.0|1002.0")} << M + 61 << M + 120
        << QVector<int>{1, 1, 1} << M + 60 << QVector<double>{21.0, 41.0, 1001.0};
    // The running period ended at M - 60, so the sample at M closes it and then opens the next one
    // just as if the store had been idle.
    QTest::newRow("boundary sample outside the running period")
        << Steps{feed(M - 65, 10.0, 30.0, 900.0), feed(M, 20.0, 40.0, 1000.0)}
        << QStringList{row(M - 60, "10.0|10.0|10.0")} << QStringList{row(M - 60, "30.0|30.0|30.0")}
        << QStringList{row(M - 60, "900.0|900.0|900.0")} << M + 1 << M + 60 << QVector<int>{1, 1, 1}
        << M - 60 << QVector<double>{10.0, 30.0, 900.0};
    // Step by step: M + 5 closes M with 10, M + 65 closes M + 60 with 20. The sample at M - 10
    // lies outside the running period, so it closes M + 120 with 30 and opens the minute M again.
    // M + 70 closes M a second time with 40, but the table keeps 10; only the last timestamp and
    // value show the repeated minute.
    QTest::newRow("clock set back onto a stored minute keeps the earlier row")
        << Steps{feed(M - 30, 10.0), feed(M + 5, 20.0), feed(M + 65, 30.0), feed(M - 10, 40.0),
                 feed(M + 70, 50.0)}
        << QStringList{row(M, "10.0|10.0|10.0"), row(M + 60, "20.0|20.0|20.0"),
                       row(M + 120, "30.0|30.0|30.0")}
        << QStringList{row(M, "NULL|NULL|NULL"), row(M + 60, "NULL|NULL|NULL"),
                       row(M + 120, "NULL|NULL|NULL")}
        << QStringList{row(M, "NULL|NULL|NULL"), row(M + 60, "NULL|NULL|NULL"),
                       row(M + 120, "NULL|NULL|NULL")}
        << M + 61 << M + 120 << QVector<int>{1, 0, 0} << M << QVector<double>{40.0, kNaN, kNaN};
    // A quantity without readings still gets its row, with NULL in the three columns, so the
    // tables hold the same minutes.
    QTest::newRow("sensor without pressure")
        << Steps{feed(M - 30, 20.0, 40.0, kNaN), feed(M - 25, 21.0, 41.0, kNaN),
                 feed(M + 5, 22.0, 42.0, kNaN)}
        << QStringList{row(M, "20.5|20.0|21.0")} << QStringList{row(M, "40.5|40.0|41.0")}
        << QStringList{row(M, "NULL|NULL|NULL")} << M + 1 << M + 60 << QVector<int>{1, 1, 0} << M
        << QVector<double>{20.5, 40.5, kNaN};
    // Each quantity counts its own samples: temperature and humidity have one valid reading in the
    // minute, pressure has two and averages 1001.
    QTest::newRow("NaN in some samples only")
        << Steps{feed(M - 30, kNaN, 40.0, 1000.0), feed(M - 25, 21.0, kNaN, 1002.0),
                 feed(M + 5, 22.0, 42.0, 1003.0)}
        << QStringList{row(M, "21.0|21.0|21.0")} << QStringList{row(M, "40.0|40.0|40.0")}
        << QStringList{row(M, "1001.0|1000.0|1002.0")} << M + 1 << M + 60 << QVector<int>{1, 1, 1}
        << M << QVector<double>{21.0, 40.0, 1001.0};
    // An infinite reading is treated like a missing one. Humidity is left with 50 alone, and
    // pressure has nothing left and is stored as NULL.
    QTest::newRow("infinite readings are left out")
        << Steps{feed(M - 30, 20.0, kInf, -kInf), feed(M - 25, 22.0, 50.0, kNaN),
                 feed(M + 5, 1.0, 1.0, 1.0)}
        << QStringList{row(M, "21.0|20.0|22.0")} << QStringList{row(M, "50.0|50.0|50.0")}
        << QStringList{row(M, "NULL|NULL|NULL")} << M + 1 << M + 60 << QVector<int>{1, 1, 1} << M
        << QVector<double>{21.0, 50.0, kNaN};
    QTest::newRow("temperatures below zero")
        << Steps{feed(M - 55, -3.456), feed(M - 50, -10.1), feed(M - 45, -0.5), feed(M + 5, -1.0)}
        << QStringList{row(M, "-4.69|-10.1|-0.5")} << QStringList{row(M, "NULL|NULL|NULL")}
        << QStringList{row(M, "NULL|NULL|NULL")} << M + 1 << M + 60 << QVector<int>{1, 0, 0} << M
        << QVector<double>{-14.056 / 3, kNaN, kNaN};
    QTest::newRow("single sample")
        << Steps{feed(M - 20, 23.456, 55.555, 1001.234), feed(M + 5, 1.0, 1.0, 1.0)}
        << QStringList{row(M, "23.46|23.46|23.46")} << QStringList{row(M, "55.55|55.55|55.55")}
        << QStringList{row(M, "1001.23|1001.23|1001.23")} << M + 1 << M + 60
        << QVector<int>{1, 1, 1} << M << QVector<double>{23.456, 55.555, 1001.234};
    // Clearing drops the open minute altogether. It gets no row and does not become the last
    // minute, so the last timestamp stays 0 once the next period has begun.
    QTest::newRow("clear in mid-minute drops the minute")
        << Steps{feed(M - 55, 20.0, 40.0, 1000.0), feed(M - 50, 21.0, 41.0, 1001.0), clearStep(),
                 feed(M + 5, 30.0, 50.0, 1010.0)}
        << none << none << none << M + 1 << M + 60 << QVector<int>{1, 1, 1} << qint64(0) << noLast;
    QTest::newRow("clear then the same minute keeps only later samples")
        << Steps{feed(M - 55, 20.0, 40.0, 1000.0), clearStep(), feed(M - 45, 25.0, 45.0, 1005.0),
                 feed(M + 5, 30.0, 50.0, 1010.0)}
        << QStringList{row(M, "25.0|25.0|25.0")} << QStringList{row(M, "45.0|45.0|45.0")}
        << QStringList{row(M, "1005.0|1005.0|1005.0")} << M + 1 << M + 60 << QVector<int>{1, 1, 1}
        << M << QVector<double>{25.0, 45.0, 1005.0};
    // The second sample comes two minutes late. Its own minute, M + 121 to M + 180, is opened
    // directly, and the minutes ending at M + 60 and M + 120 leave gaps in the tables.
    QTest::newRow("minutes without samples have no rows")
        << Steps{feed(M - 30, 20.0, 40.0, 1000.0), feed(M + 125, 21.0, 41.0, 1001.0)}
        << QStringList{row(M, "20.0|20.0|20.0")} << QStringList{row(M, "40.0|40.0|40.0")}
        << QStringList{row(M, "1000.0|1000.0|1000.0")} << M + 121 << M + 180
        << QVector<int>{1, 1, 1} << M << QVector<double>{20.0, 40.0, 1000.0};
    QTest::newRow("after 2038") << Steps{feed(M2100 - 30, 20.0, 40.0, 1000.0),
                                         feed(M2100 + 5, 21.0, 41.0, 1001.0)}
                                << QStringList{row(M2100, "20.0|20.0|20.0")}
                                << QStringList{row(M2100, "40.0|40.0|40.0")}
                                << QStringList{row(M2100, "1000.0|1000.0|1000.0")} << M2100 + 1
                                << M2100 + 60 << QVector<int>{1, 1, 1} << M2100
                                << QVector<double>{20.0, 40.0, 1000.0};
}

// Plays the script of one row against a fresh store and then reads the tables through a second
// connection. That connection sees committed data only, so the rows also show that a closed minute
// is committed at once.
void TestStatistic::averaging()
{
    QFETCH(Steps, steps);
    QFETCH(QStringList, temperatureRows);
    QFETCH(QStringList, humidityRows);
    QFETCH(QStringList, pressureRows);
    QFETCH(qint64, periodStart);
    QFETCH(qint64, periodEnd);
    QFETCH(QVector<int>, counts);
    QFETCH(qint64, lastTimestamp);
    QFETCH(QVector<double>, lastValues);

    CStatistic store;
    QVERIFY(store.init());
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    QSignalSpy messages(&store, &CStatistic::message);
    QSignalSpy finished(&store, &CStatistic::feedDataFinished);
    int feeds = 0;
    for (const Step& step : steps) {
        if (step.clear) {
            store.clearFeedBuffer();
            continue;
        }
        store.feedData(step.timestamp, step.temperature, step.humidity, step.pressure);
        // Each sample is answered by exactly one feedDataFinished() before the call returns,
        // whether or not it closed a minute. Clearing sends none.
        QCOMPARE(finished.count(), ++feeds);
    }

    QVERIFY2(errors.isEmpty(), qPrintable(texts(errors).join(QLatin1Char('\n'))));
    QVERIFY(messages.isEmpty());
    SecondConnection db(databasePath());
    QCOMPARE(db.rows("temperature_1min"), temperatureRows);
    QCOMPARE(db.rows("humidity_1min"), humidityRows);
    QCOMPARE(db.rows("pressure_1min"), pressureRows);
    QCOMPARE(store.currentPeriodStart(), periodStart);
    QCOMPARE(store.currentPeriodEnd(), periodEnd);
    // The casts into one vector let the three counts of the open minute be compared in a single
    // step.
    QCOMPARE((QVector<int>{store.avgTemperatureCount(), store.avgHumidityCount(),
                           store.avgPressureCount()}),
             counts);
    QCOMPARE(store.lastTimestamp(), lastTimestamp);
    QCOMPARE(store.lastTemperature(), lastValues.at(0));
    QCOMPARE(store.lastHumidity(), lastValues.at(1));
    QCOMPARE(store.lastPressure(), lastValues.at(2));
}

// A store whose init() was never called ignores samples silently: no signal, no period, no file.
// This differs from a store whose init() met a lock, which does average them, as initFailures()
// shows.
void TestStatistic::feedBeforeInit()
{
    CStatistic store;
    QSignalSpy finished(&store, &CStatistic::feedDataFinished);
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    store.feedData(M - 30, 20.0, 40.0, 1000.0);
    store.feedData(M + 5, 21.0, 41.0, 1001.0);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(store.currentPeriodStart(), qint64(0));
    QCOMPARE(store.currentPeriodEnd(), qint64(0));
    QCOMPARE(store.avgTemperatureCount(), 0);
    QCOMPARE(store.lastTimestamp(), qint64(0));
    QVERIFY(std::isnan(store.lastTemperature()));
    QVERIFY(std::isnan(store.fileSize()));
    QVERIFY(!QFileInfo::exists(databasePath()));
}

void TestStatistic::clearFeedBufferResets()
{
    CStatistic store;
    QVERIFY(store.init());
    store.feedData(M - 30, 20.0, 40.0, 1000.0);
    store.feedData(M + 5, 21.0, 41.0, 1001.0);
    store.feedData(M + 10, 22.0, 42.0, 1002.0);
    QCOMPARE(store.avgTemperatureCount(), 2);
    QCOMPARE(store.lastTimestamp(), M);

    QSignalSpy finished(&store, &CStatistic::feedDataFinished);
    // Clearing forgets the last closed minute as well as the open one, but leaves the row already
    // written and keeps the store ready.
    store.clearFeedBuffer();
    QCOMPARE(finished.count(), 0);
    QCOMPARE(store.currentPeriodStart(), qint64(0));
    QCOMPARE(store.currentPeriodEnd(), qint64(0));
    QCOMPARE(store.avgTemperatureCount(), 0);
    QCOMPARE(store.avgHumidityCount(), 0);
    QCOMPARE(store.avgPressureCount(), 0);
    QCOMPARE(store.lastTimestamp(), qint64(0));
    QVERIFY(std::isnan(store.lastTemperature()));
    QVERIFY(std::isnan(store.lastHumidity()));
    QVERIFY(std::isnan(store.lastPressure()));
    QVERIFY(store.isReady());

    // Clearing works before init too.
    CStatistic idle;
    idle.clearFeedBuffer();
    QCOMPARE(idle.currentPeriodEnd(), qint64(0));
    QVERIFY(!idle.isReady());
}

void TestStatistic::fileSizeFollowsFile()
{
    CStatistic store;
    QVERIFY(store.init());
    // The loop below feeds 300 samples a minute apart, and each after the first closes the minute
    // before it: 299 rows in each table. The size has to be read anew afterwards, since a value
    // remembered from init() would not have grown.
    const double initial = store.fileSize();
    // Enough minutes to make the tables grow by pages.
    for (qint64 t = M + 5; t < M + 60 * 300; t += 60)
        store.feedData(t, 20.0, 40.0, 1000.0);
    QVERIFY(store.fileSize() > initial);
    QCOMPARE(store.fileSize(), QFileInfo(databasePath()).size() / 1024.0 / 1024.0);
}

void TestStatistic::saveFailures_data()
{
    QTest::addColumn<QByteArray>("sabotage");
    QTest::addColumn<QStringList>("errors");
    // Rows expected in the tables, in the order of kTables; -1 stands for a table that no longer
    // exists.
    QTest::addColumn<QVector<int>>("rowCounts");

    const QString locked = QStringLiteral("CStatistic save error. database is locked");
    // One wait for the lock per minute close: the other two rows do not wait again.
    QTest::newRow("locked beyond the busy timeout")
        << QByteArray("BEGIN EXCLUSIVE;") << QStringList{locked} << QVector<int>{0, 0, 0};
    QTest::newRow("one table gone, the others still written")
        << QByteArray("DROP TABLE humidity_1min;")
        << QStringList{"CStatistic save error. no such table: humidity_1min"}
        << QVector<int>{1, -1, 1};
}

void TestStatistic::saveFailures()
{
    QFETCH(QByteArray, sabotage);
    QFETCH(QStringList, errors);
    QFETCH(QVector<int>, rowCounts);

    CStatistic store;
    QVERIFY(store.init());
    QSignalSpy errorSpy(&store, &CStatistic::errorMessage);
    QSignalSpy finished(&store, &CStatistic::feedDataFinished);
    // This opens the minute ending at M before the database is disturbed. The sample at M + 5 then
    // closes it while the lock is held or the table is gone.
    store.feedData(M - 30, 20.0, 40.0, 1000.0);
    {
        SecondConnection other(databasePath());
        QVERIFY(other.exec(sabotage));
        store.feedData(M + 5, 21.0, 41.0, 1001.0);
    } // the lock, if any, goes with the connection

    QCOMPARE(texts(errorSpy), errors);
    QCOMPARE(finished.count(), 2);
    // The period closed all the same.
    QCOMPARE(store.lastTimestamp(), M);
    QCOMPARE(store.lastTemperature(), 20.0);
    QCOMPARE(store.currentPeriodEnd(), M + 60);
    SecondConnection db(databasePath());
    for (int i = 0; i < 3; ++i) {
        const QStringList rows = db.rows(kTables[i]);
        // For a missing table the helper returns SQLite's error as the single line of its list, so
        // the text is checked instead of the number of rows.
        if (rowCounts.at(i) < 0)
            QVERIFY(rows.value(0).startsWith(QLatin1String("error: no such table")));
        else
            QCOMPARE(rows.size(), rowCounts.at(i));
    }
}

// Humidity and pressure are derived from the temperature, so one number tells the whole row: 30
// gives 50 and 1030.
qint64 TestStatistic::timedFeed(CStatistic& aStore, qint64 aTimestamp, double aTemperature)
{
    QElapsedTimer timer;
    timer.start();
    aStore.feedData(aTimestamp, aTemperature, aTemperature + 20.0, 1000.0 + aTemperature);
    return timer.elapsed();
}

void TestStatistic::lockedMinutesWrittenLater()
{
    CStatistic store;
    QVERIFY(store.init());
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    store.feedData(M - 30, 20.0, 40.0, 1020.0);
    store.feedData(M - 25, 21.0, 41.0, 1021.0);

    auto other = std::make_unique<SecondConnection>(databasePath());
    QVERIFY(other->exec("BEGIN EXCLUSIVE;"));
    // Two minutes close while another connection holds the lock: each close waits for the
    // lock once (three waits would freeze the window for three busy timeouts).
    const qint64 first = timedFeed(store, M + 5, 30.0);
    const qint64 second = timedFeed(store, M + 65, 31.0);
    qInfo("locked minute closes took %lld ms and %lld ms", first, second);
    // One wait takes about one busy timeout and two would take at least twice as long, so this
    // bound tells them apart and leaves room for a slow machine.
    const qint64 bound = 2 * StatisticRules::kBusyTimeoutMs;
    QVERIFY2(first < bound && second < bound, "a locked close waited more than once");
    const QString locked = QStringLiteral("CStatistic save error. database is locked");
    QCOMPARE(texts(errors), (QStringList{locked, locked}));
    QCOMPARE(store.lastTimestamp(), M + 60);
    QCOMPARE(store.lastTemperature(), 30.0);
    other.reset();

    // The next close writes the kept minutes first, then its own.
    store.feedData(M + 125, 32.0, 52.0, 1032.0);
    QCOMPARE(errors.count(), 2);
    SecondConnection db(databasePath());
    // The sample at M + 125 closes the minute ending at M + 120, whose only reading is 31. M holds
    // the mean of 20 and 21. In each row the value comes from the samples before the closing one,
    // never from the closing one itself.
    QCOMPARE(db.rows("temperature_1min"),
             (QStringList{row(M, "20.5|20.0|21.0"), row(M + 60, "30.0|30.0|30.0"),
                          row(M + 120, "31.0|31.0|31.0")}));
    QCOMPARE(db.rows("humidity_1min"),
             (QStringList{row(M, "40.5|40.0|41.0"), row(M + 60, "50.0|50.0|50.0"),
                          row(M + 120, "51.0|51.0|51.0")}));
    QCOMPARE(db.rows("pressure_1min"),
             (QStringList{row(M, "1020.5|1020.0|1021.0"), row(M + 60, "1030.0|1030.0|1030.0"),
                          row(M + 120, "1031.0|1031.0|1031.0")}));
}

void TestStatistic::lockedMinuteMeetsItsRow()
{
    CStatistic store;
    QVERIFY(store.init());
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    store.feedData(M - 30, 20.0, 40.0, 1020.0);
    {
        SecondConnection other(databasePath());
        QVERIFY(other.exec("BEGIN EXCLUSIVE;"));
        store.feedData(M + 5, 30.0, 50.0, 1030.0);
    }
    // Meanwhile the minute reached the table another way: the earlier row stays, silently.
    SecondConnection db(databasePath());
    // The row is planted in one table only, after the lock has gone and before the next close. The
    // waiting minute then meets an existing row for temperature, but none for humidity.
    QVERIFY(db.insert("temperature_1min", M, "1.0,1.0,1.0"));
    store.feedData(M + 65, 31.0, 51.0, 1031.0);

    QCOMPARE(texts(errors), QStringList{"CStatistic save error. database is locked"});
    QCOMPARE(db.rows("temperature_1min"),
             (QStringList{row(M, "1.0|1.0|1.0"), row(M + 60, "30.0|30.0|30.0")}));
    // The conflict is settled table by table: humidity still gets its waiting row for M, although
    // the temperature row for the same minute was not taken.
    QCOMPARE(db.rows("humidity_1min"),
             (QStringList{row(M, "40.0|40.0|40.0"), row(M + 60, "50.0|50.0|50.0")}));
}

void TestStatistic::lockedMinutesBounded()
{
    ClockedStatistic store;
    // The limit counts rows, and a minute makes three of them.
    store.setPendingRowLimit(6); // two minutes of three tables
    QVERIFY(store.init());
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    store.feedData(M - 30, 20.0, 40.0, 1020.0);
    {
        SecondConnection other(databasePath());
        QVERIFY(other.exec("BEGIN EXCLUSIVE;"));
        // Traced: the closes of M and M + 60 fill the limit. Closing M + 120 pushes out M, and
        // closing M + 180 pushes out M + 60. The sample at M + 185 leaves the minute ending at M +
        // 240 open with 33.
        for (int i = 0; i < 4; ++i)
            store.feedData(M + 5 + 60 * i, 30.0 + i, 50.0, 1030.0);
    }
    const QString locked = QStringLiteral("CStatistic save error. database is locked");
    // The number in the message is a running total and not the count of this close, so it goes 1,
    // 2, 3.
    const auto dropped = [](int aMinutes) {
        return QStringLiteral("CStatistic save error. The database stayed locked too long; %1 of "
                              "the oldest unsaved minutes were dropped.")
            .arg(aMinutes);
    };
    // One message per close: the third and the fourth close each drop a minute, and say so
    // instead of the lock.
    QCOMPARE(texts(errors), (QStringList{locked, locked, dropped(1), dropped(2)}));

    // The limit holds with the closing minute counted: the newest two minutes are written, and
    // the minute that made room for them is reported too.
    store.feedData(M + 245, 40.0, 60.0, 1040.0);
    QCOMPARE(texts(errors), (QStringList{locked, locked, dropped(1), dropped(2), dropped(3)}));
    SecondConnection db(databasePath());
    // The close of M + 240 had to push out M + 120 before the write, so the two newest minutes
    // remain, with 32 and 33.
    QCOMPARE(db.rows("temperature_1min"),
             (QStringList{row(M + 180, "32.0|32.0|32.0"), row(M + 240, "33.0|33.0|33.0")}));
}

// Temperatures are 20 for the minute at M, 21 for the one at M + 3600 and 22 for the open one. The
// first sample is fed before the lock is taken, the next two each close a minute under it. A
// failing check here returns from this helper only and not from the test that called it.
void TestStatistic::closeTwoMinutesLocked(CStatistic& aStore, SecondConnection& aOther)
{
    aStore.feedData(M - 30, 20.0, 40.0, 1020.0);
    QVERIFY(aOther.exec("BEGIN EXCLUSIVE;"));
    aStore.feedData(M + 3600 - 30, 21.0, 41.0, 1021.0);
    aStore.feedData(M + 3600 + 5, 22.0, 42.0, 1022.0);
    QCOMPARE(aStore.currentPeriodEnd(), M + 3660);
}

void TestStatistic::deletionCutsWaitingMinutes_data()
{
    QTest::addColumn<int>("hoursAgo");
    QTest::addColumn<bool>("lockedAtDelete");
    QTest::addColumn<QVector<qint64>>("stored"); // after the next minute close

    // M ends at 22:14 UTC; a day later at 23:30 the 24-hour cut-off is 23:00 of M's day, so
    // the minute at M is old and the one an hour later is not.
    for (bool locked : {false, true}) {
        const char* lock = locked ? ", lock still held" : ", lock gone";
        // Zero hours covers everything stored or waiting, so only the minute still open at the
        // deletion, M + 3660, is left to be written. A day back spares the waiting minute at M +
        // 3600 too.
        QTest::addRow("all%s", lock) << 0 << locked << QVector<qint64>{M + 3660};
        QTest::addRow("older than a day%s", lock)
            << 24 << locked << QVector<qint64>{M + 3600, M + 3660};
    }
}

// Minutes that waited for the lock never reappear after a deletion that covers them, whether
// the lock is gone at "Proceed" or still held (then the deletion fails once, without a second
// wait, but the waiting minutes are cut all the same).
void TestStatistic::deletionCutsWaitingMinutes()
{
    QFETCH(int, hoursAgo);
    QFETCH(bool, lockedAtDelete);
    QFETCH(QVector<qint64>, stored);

    ClockedStatistic store;
    // The clock is given in milliseconds. M is 22:14, so a day and 46 plus 30 minutes later is
    // 23:30.
    store.setClock([] { return (M + 86400 + 46 * 60 + 30 * 60) * 1000; }); // 23:30 a day later
    QVERIFY(store.init());
    auto other = std::make_unique<SecondConnection>(databasePath());
    closeTwoMinutesLocked(store, *other);
    if (!lockedAtDelete)
        other.reset();
    // The spy is made after the minutes closed, so their lock messages are not counted with those
    // of the deletion.
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    QElapsedTimer timer;
    timer.start();
    const bool removed = store.removeOldData(hoursAgo);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(removed, !lockedAtDelete);
    if (lockedAtDelete) {
        QCOMPARE(texts(errors), QStringList{"CStatistic remove error. database is locked"});
        QVERIFY2(elapsed < 2 * StatisticRules::kBusyTimeoutMs,
                 qPrintable(QStringLiteral("waited %1 ms: more than once").arg(elapsed)));
        other.reset();
    } else {
        QVERIFY(errors.isEmpty());
    }

    // This sample closes the minute at M + 3660, and that close also writes what still waits. A
    // minute that should have been cut would come back at this point.
    store.feedData(M + 3660 + 5, 23.0, 43.0, 1023.0);
    SecondConnection db(databasePath());
    for (const char* table : kTables) {
        QVector<qint64> timestamps;
        // If the query failed, its error text would read as 0 here and the comparison would fail.
        for (const QString& line :
             db.query(QByteArray("SELECT timestamp FROM ") + table + " ORDER BY timestamp;"))
            timestamps << line.toLongLong();
        QCOMPARE(timestamps, stored);
    }
}

void TestStatistic::exportTakesWaitingMinutes_data()
{
    QTest::addColumn<QByteArray>("lockAtExport"); // SQL of the other connection, or empty
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("errors");
    // Three lines are the header and the two minutes that had been waiting.
    QTest::addColumn<int>("linesPerFile"); // header included; 0: no file written

    const QString incomplete = QStringLiteral(
        "Export incomplete: the database is locked by another program, 2 finished minutes "
        "waiting to be saved are not in the files.");
    QTest::newRow("lock gone: written first, then exported")
        << QByteArray() << true << QStringList() << 3;
    // A writer in the middle of a change: the tables can still be read.
    QTest::newRow("another writer: stored rows only, and said")
        << QByteArray("BEGIN IMMEDIATE;") << false << QStringList{incomplete} << 1;
    // Nothing can be read: one wait, the read error once, no wait per table, and no file.
    QTest::newRow("exclusive lock: said once")
        << QByteArray("BEGIN EXCLUSIVE;") << false
        << QStringList{"CStatistic export data. database is locked",
                       "Not exported: the database is locked by another program; 2 finished "
                       "minutes are waiting to be saved."}
        << 0;
}

void TestStatistic::exportTakesWaitingMinutes()
{
    QFETCH(QByteArray, lockAtExport);
    QFETCH(bool, result);
    QFETCH(QStringList, errors);
    QFETCH(int, linesPerFile);

    CStatistic store;
    QVERIFY(store.init());
    {
        SecondConnection other(databasePath());
        closeTwoMinutesLocked(store, other);
    }
    // The first connection held an exclusive lock just to make two minutes wait, and it is closed
    // by now. This one takes the lock the row asks for, or none.
    auto other = std::make_unique<SecondConnection>(databasePath());
    if (!lockAtExport.isEmpty())
        QVERIFY(other->exec(lockAtExport));
    QSignalSpy errorSpy(&store, &CStatistic::errorMessage);
    QTemporaryDir target;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(store.exportData(target.path()), result);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(texts(errorSpy), errors);
    // The bound covers the whole export, so the try to save and the reading of three tables may
    // wait for the lock once between them.
    QVERIFY2(elapsed < 2 * StatisticRules::kBusyTimeoutMs,
             qPrintable(QStringLiteral("waited %1 ms: more than once").arg(elapsed)));
    for (const char* table : kTables) {
        const QString path = target.filePath(QLatin1String(table) + ".csv");
        QCOMPARE(QFile::exists(path), linesPerFile > 0);
        if (linesPerFile == 0)
            continue;
        const QByteArray csv = readFile(path);
        QCOMPARE(csv.count('\n'), linesPerFile);
        QVERIFY(csv.startsWith(kHeader));
    }
    // The file is sorted by time, so its last line is the later of the two minutes, the one with
    // temperature 21.
    if (result)
        QVERIFY(
            readFile(target.filePath("temperature_1min.csv")).endsWith(", 21.00, 21.00, 21.00\n"));
}

void TestStatistic::exportUnderLockKeepsEarlierFiles_data()
{
    QTest::addColumn<QByteArray>("lock");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("no lock: the files are replaced")
        << QByteArray() << true << QStringList() << true;
    // A writer in the middle of a change lets the tables be read: exported as usual.
    QTest::newRow("another writer: exported")
        << QByteArray("BEGIN IMMEDIATE;") << true << QStringList() << true;
    // An exclusive lock: nothing can be read, so no file is touched and nothing says "done".
    QTest::newRow("exclusive lock: the earlier files stay")
        << QByteArray("BEGIN EXCLUSIVE;") << false
        << QStringList{"CStatistic export data. database is locked",
                       "Not exported: the database is locked by another program."}
        << false;
}

// Another program holds the database while nothing waits to be saved: an export that cannot read
// a table fails and leaves that table's earlier file as it was, with no temporary file left.
void TestStatistic::exportUnderLockKeepsEarlierFiles()
{
    QFETCH(QByteArray, lock);
    QFETCH(bool, result);
    QFETCH(QStringList, errors);
    QFETCH(bool, replaced);

    CStatistic store;
    QVERIFY(store.init());
    {
        SecondConnection db(databasePath());
        // The columns are not named here, which does no harm because the three values are equal;
        // otherwise max and min would change places.
        for (const char* table : kTables)
            QVERIFY(db.exec(QByteArray("INSERT INTO ") + table + " VALUES (" +
                            QByteArray::number(M) + ",21.0,21.0,21.0);"));
    }
    QTemporaryDir target;
    // The earlier content begins with the same header, so a replaced file is recognised by its
    // last line.
    const QByteArray earlier("timestamp, avg, min, max\nthe earlier export\n");
    for (const char* table : kTables)
        QVERIFY(writeFile(target.filePath(QLatin1String(table) + ".csv"), earlier));
    SecondConnection other(databasePath());
    if (!lock.isEmpty())
        QVERIFY(other.exec(lock));

    QSignalSpy errorSpy(&store, &CStatistic::errorMessage);
    QCOMPARE(store.exportData(target.path()), result);
    QCOMPARE(texts(errorSpy), errors);
    for (const char* table : kTables) {
        const QByteArray csv = readFile(target.filePath(QLatin1String(table) + ".csv"));
        if (replaced)
            QVERIFY2(csv.startsWith(kHeader) && csv.endsWith(", 21.00, 21.00, 21.00\n"),
                     csv.constData());
        else
            QCOMPARE(csv, earlier);
    }
    // Hidden files are listed too, so a leftover temporary file would raise the count above the
    // three exports.
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// After Stop no minute closes: the kept minutes are written by the tries in between, each in
// one transaction and silently, and each written minute is announced once.
void TestStatistic::waitingMinutesWrittenBetweenCloses()
{
    CStatistic store;
    QVERIFY(store.init());
    QSignalSpy written(&store, &CStatistic::minuteWritten);
    auto other = std::make_unique<SecondConnection>(databasePath());
    closeTwoMinutesLocked(store, *other);
    // This drops the minute still open at M + 3660, but not the two that are closed and waiting:
    // the rows checked at the end are M and M + 3600.
    store.clearFeedBuffer(); // Stop
    QVERIFY(written.isEmpty());
    QVERIFY(store.retryScheduled());

    // Still locked: a try waits briefly, reports nothing and keeps the minutes.
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    QVERIFY(!store.saveWaitingMinutes());
    QElapsedTimer timer;
    timer.start();
    // retryNow() makes the scheduled try at once, so the test does not have to wait for the timer.
    store.retryNow();
    qInfo("a try between minute closes held the thread for %lld ms", timer.elapsed());
    QVERIFY(errors.isEmpty());
    QVERIFY(written.isEmpty());
    QVERIFY(store.retryScheduled());

    // Once the lock is gone the next try writes both, and the tries stop.
    other.reset();
    store.retryNow();
    QVERIFY(errors.isEmpty());
    QVERIFY(!store.retryScheduled());
    // Two announcements for six rows: the signal goes out per minute and not per table, the oldest
    // minute first.
    QCOMPARE(written.count(), 2);
    QCOMPARE(written.at(0).at(0).toLongLong(), M);
    QCOMPARE(written.at(1).at(0).toLongLong(), M + 3600);
    SecondConnection db(databasePath());
    QCOMPARE(db.rows("temperature_1min"),
             (QStringList{row(M, "20.0|20.0|20.0"), row(M + 3600, "21.0|21.0|21.0")}));
    QCOMPARE(db.rows("pressure_1min"),
             (QStringList{row(M, "1020.0|1020.0|1020.0"), row(M + 3600, "1021.0|1021.0|1021.0")}));

    // A minute closing with nothing waiting is announced right away.
    store.feedData(M + 7200 - 30, 25.0, 45.0, 1025.0);
    // This closes the minute ending at M + 7200 with nothing else waiting, so the third
    // announcement comes from the close itself without a retry.
    store.feedData(M + 7200 + 5, 26.0, 46.0, 1026.0);
    QCOMPARE(written.count(), 3);
    QCOMPARE(written.at(2).at(0).toLongLong(), M + 7200);
}

// At exit the store tries once more; what is still waiting after that is said on stderr, with
// the number of minutes, since no window is left to show it.
void TestStatistic::waitingMinutesAtExit()
{
    QTemporaryFile capture;
    QVERIFY(capture.open());
    auto store = std::make_unique<CStatistic>();
    QVERIFY(store->init());
    SecondConnection other(databasePath());
    closeTwoMinutesLocked(*store, other);

    // Text still buffered has to leave before the descriptor is exchanged, or it would land in the
    // capture file. The same flush after the store's end brings its message into the file before
    // stderr is put back.
    std::fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    QVERIFY(savedStderr >= 0);
    QVERIFY(dup2(capture.handle(), STDERR_FILENO) >= 0);
    // No check stands between the redirection and its undoing, since a failing one would return
    // and leave stderr pointing at the capture file.
    store.reset();
    std::fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);

    // The file is opened again by name, because the redirected stderr shares the file position of
    // the capture handle, which now stands behind the message.
    const QByteArray said = readFile(capture.fileName());
    QCOMPARE(said, QByteArray("Thermowisp Desktop: 2 finished minutes were not saved, the "
                              "statistics database stayed locked by another program.\n"));
    // The second connection still holds the lock and so can read the table itself: nothing was
    // written.
    QCOMPARE(other.rows("temperature_1min"), QStringList());
}

// Another sensor's store: its file in a folder of its own below the program folder, made at
// init, where the history reader finds it too; the file's name stays, and nothing is made in
// the main store's place.
void TestStatistic::storeFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("nested") << "sensors/x";
    QTest::newRow("one level") << "garden";
}

void TestStatistic::storeFolder()
{
    QFETCH(QString, folder);
    // Without a folder of its own a store uses the program folder, which is the temporary one
    // here.
    QCOMPARE(CStatistic().folder(), QDir::toNativeSeparators(m_dir->path()));

    const QString absolute = m_dir->filePath(folder);
    CStatistic store;
    // The folder is relative to the program folder and is set before init(), which creates it and
    // opens the file in it.
    store.setStoreFolder(folder);
    QCOMPARE(store.folder(), QDir::toNativeSeparators(absolute));
    QVERIFY(!QFileInfo::exists(absolute)); // made when the database is opened, not before
    QVERIFY(std::isnan(store.fileSize()));

    QSignalSpy errors(&store, &CStatistic::errorMessage);
    QVERIFY(store.init());
    QVERIFY(errors.isEmpty());
    QCOMPARE(store.property("filename").toString(), QStringLiteral("statistic.sqlite3"));
    const QFileInfo file(absolute + QLatin1Char('/') + QLatin1String(kDatabaseName));
    QVERIFY(file.isFile());
    QCOMPARE(store.fileSize(), file.size() / 1024.0 / 1024.0);

    store.feedData(M - 30, 20.0, 40.0, 1020.0);
    store.feedData(M + 5, 21.0, 41.0, 1021.0);
    SecondConnection db(file.filePath());
    QCOMPARE(db.rows("pressure_1min"), QStringList{row(M, "1020.0|1020.0|1020.0")});
    QSignalSpy answers(&store, &CStatistic::historyAnswered);
    // A request that is accepted returns a positive number, and its answer arrives later through
    // historyAnswered(), so the test has to let the event loop run.
    QVERIFY(store.requestHistory("temperature_1min", M - 3600, M + 60, 100) > 0);
    QVERIFY(answers.wait());
    // The plot comes as a bare pointer in the signal's second argument, and the test takes over
    // deleting it.
    const std::unique_ptr<QObject> plot(answers.at(0).at(1).value<QObject*>());
    QCOMPARE(plot->property("storedMinutes").toLongLong(), qint64(1));
    QVERIFY(errors.isEmpty());

    // Nothing beside the executable.
    QVERIFY(!QFileInfo::exists(databasePath()));
    // The top folder must hold no file at all, so a journal or temporary file made in the wrong
    // place would be noticed as well.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The exit's last try, taken on another thread once the lock went: the waiting minutes are
// written, announced on the store's own thread, and the destructor finds nothing left to say.
// A store whose init met the lock opens its tables in that try; no timer of the store's is
// touched from the other thread.
void TestStatistic::lastTryNowWritesWaitingMinutes_data()
{
    QTest::addColumn<bool>("lockedAtInit");
    QTest::addColumn<QVector<qint64>>("minutes");
    QTest::addColumn<QStringList>("temperatures");

    QTest::newRow("locked at the minute closes")
        << false << QVector<qint64>{M, M + 3600}
        << QStringList{row(M, "20.0|20.0|20.0"), row(M + 3600, "21.0|21.0|21.0")};
    QTest::newRow("locked at init")
        << true << QVector<qint64>{M} << QStringList{row(M, "20.0|20.0|20.0")};
}

void TestStatistic::lastTryNowWritesWaitingMinutes()
{
    QFETCH(bool, lockedAtInit);
    QFETCH(QVector<qint64>, minutes);
    QFETCH(QStringList, temperatures);

    const QString folder = QStringLiteral("sensors/x");
    // The locking connection opens the file before the store's init(), and SQLite creates a file
    // but not the folder above it.
    QVERIFY(QDir().mkpath(m_dir->filePath(folder)));
    const QString path = m_dir->filePath(folder + QLatin1Char('/') + QLatin1String(kDatabaseName));
    auto other = std::make_unique<SecondConnection>(path);
    auto store = std::make_unique<CStatistic>();
    store->setStoreFolder(folder);
    if (lockedAtInit) {
        QVERIFY(other->exec("PRAGMA user_version=1; BEGIN EXCLUSIVE;"));
        QVERIFY(!store->init());
        store->feedData(M - 30, 20.0, 40.0, 1020.0);
        // Although init() failed, the two samples are averaged and the minute ending at M closes
        // and waits. The store is still not ready, so lastTryNow() has to create the tables before
        // it can write the row.
        store->feedData(M + 5, 21.0, 41.0, 1021.0);
        QVERIFY(!store->isReady());
    } else {
        QVERIFY(store->init());
        closeTwoMinutesLocked(*store, *other);
    }
    QCOMPARE(store->waitingMinutes(), minutes.size());
    QVERIFY(store->retryScheduled());
    other.reset();

    QVector<qint64> written;
    QVector<QThread*> announcedOn;
    // The store is also the context object, so the function runs on the store's own thread and the
    // two vectors need no lock.
    connect(store.get(), &CStatistic::minuteWritten, store.get(), [&](qint64 aTimestamp) {
        written << aTimestamp;
        announcedOn << QThread::currentThread();
    });
    QStringList warnings;
    {
        // Qt prints a warning when a timer is started or stopped from a thread other than its own,
        // so an empty list shows that the store's timer was left alone. The catcher has to live
        // until the thread is joined, and is read before it goes.
        const WarningCatcher catcher;
        std::thread last([&store] { store->lastTryNow(); });
        last.join();
        warnings = catcher.warnings();
    }
    QCOMPARE(warnings, QStringList());
    QCOMPARE(store->waitingMinutes(), 0);
    QVERIFY(store->isReady());
    SecondConnection db(path);
    QCOMPARE(db.rows("temperature_1min"), temperatures);
    // Signals sent from the other thread wait in the event queue of this one. QTRY_COMPARE turns
    // the event loop until they have arrived.
    QTRY_COMPARE(written, minutes);
    QCOMPARE(announcedOn, QVector<QThread*>(minutes.size(), QThread::currentThread()));
    QCOMPARE(stderrOf([&store] { store.reset(); }), QByteArray());
}

// A store whose init met a lock and whose file is no database once the lock goes: the last try
// on another thread fails, its error is told on the store's thread, the store's retry timer is
// left to that thread, and the destructor, not trying again, says what is left.
void TestStatistic::lastTryNowFails()
{
    const QString folder = QStringLiteral("sensors/x");
    QVERIFY(QDir().mkpath(m_dir->filePath(folder)));
    const QString path = m_dir->filePath(folder + QLatin1Char('/') + QLatin1String(kDatabaseName));
    auto other = std::make_unique<SecondConnection>(path);
    QVERIFY(other->exec("PRAGMA user_version=1; BEGIN EXCLUSIVE;"));
    auto store = std::make_unique<CStatistic>();
    store->setStoreFolder(folder);
    QVERIFY(!store->init());
    store->feedData(M - 30, 20.0, 40.0, 1020.0);
    store->feedData(M + 5, 21.0, 41.0, 1021.0);
    QCOMPARE(store->waitingMinutes(), 1);
    other.reset();
    // The file is overwritten only after the lock is gone. The next attempt to open the tables
    // therefore fails for good, with an error that is not a lock.
    QVERIFY(writeFile(path, QByteArray(4096, 'x')));

    QStringList errors;
    QVector<QThread*> toldOn;
    // As with the announcements of written minutes, the store as context brings the message to its
    // own thread, and it is seen only once the event loop turns.
    connect(store.get(), &CStatistic::errorMessage, store.get(), [&](const QString& aText) {
        errors << aText;
        toldOn << QThread::currentThread();
    });
    QStringList warnings;
    {
        const WarningCatcher catcher;
        std::thread last([&store] { store->lastTryNow(); });
        last.join();
        warnings = catcher.warnings();
    }
    QCOMPARE(warnings, QStringList());
    QVERIFY(!store->isReady());
    // The failed try does not discard the minute: it stays counted until the destructor reports
    // it.
    QCOMPARE(store->waitingMinutes(), 1);
    QTRY_COMPARE(errors, QStringList{"CStatistic init error. file is not a database"});
    QCOMPARE(toldOn, QVector<QThread*>{QThread::currentThread()});

    const QByteArray where = QFile::encodeName(QDir::toNativeSeparators(m_dir->filePath(folder)));
    QCOMPARE(stderrOf([&store] { store.reset(); }),
             "Thermowisp Desktop: 1 finished minutes were not saved, the statistics database in " +
                 where + " stayed locked by another program.\n");
}

// Two stores take their last try at once, each on a thread of its own: the one whose lock went
// writes its minutes, the other keeps them, and its destructor, not waiting again, says so on
// stderr with its folder.
void TestStatistic::lastTriesInParallel()
{
    // Members are destroyed in reverse order, so the lock goes before its store. If a check fails
    // midway, the store's destructor then finds its database free.
    struct Other
    {
        QString folder;
        std::unique_ptr<CStatistic> store;
        std::unique_ptr<SecondConnection> lock;
    };
    Other freed{QStringLiteral("sensors/freed"), nullptr, nullptr};
    Other held{QStringLiteral("sensors/held"), nullptr, nullptr};
    for (Other* other : {&freed, &held}) {
        other->store = std::make_unique<CStatistic>();
        other->store->setStoreFolder(other->folder);
        QVERIFY(other->store->init());
        other->lock = std::make_unique<SecondConnection>(
            m_dir->filePath(other->folder + QLatin1Char('/') + QLatin1String(kDatabaseName)));
        // The first sample is taken before the lock, and the one at M + 5 closes its minute under
        // it, so each store has exactly one minute waiting.
        other->store->feedData(M - 30, 20.0, 40.0, 1020.0);
        QVERIFY(other->lock->exec("BEGIN EXCLUSIVE;"));
        other->store->feedData(M + 5, 21.0, 41.0, 1021.0);
        QCOMPARE(other->store->waitingMinutes(), 1);
    }
    freed.lock.reset();

    std::thread first([&freed] { freed.store->lastTryNow(); });
    std::thread second([&held] { held.store->lastTryNow(); });
    // Both threads are joined before anything is checked. A failing QCOMPARE returns from the
    // function, and destroying a std::thread that is still joinable ends the program.
    first.join();
    second.join();

    QCOMPARE(freed.store->waitingMinutes(), 0);
    QCOMPARE(held.store->waitingMinutes(), 1);
    SecondConnection db(
        m_dir->filePath(freed.folder + QLatin1Char('/') + QLatin1String(kDatabaseName)));
    QCOMPARE(db.rows("temperature_1min"), QStringList{row(M, "20.0|20.0|20.0")});

    const QByteArray heldFolder =
        QFile::encodeName(QDir::toNativeSeparators(m_dir->filePath(held.folder)));
    QCOMPARE(stderrOf([&held] { held.store.reset(); }),
             "Thermowisp Desktop: 1 finished minutes were not saved, the statistics database in " +
                 heldFolder + " stayed locked by another program.\n");
    // The freed store has nothing left waiting and so ends without a word.
    QCOMPARE(stderrOf([&freed] { freed.store.reset(); }), QByteArray());
    QCOMPARE(held.lock->rows("temperature_1min"), QStringList());
}

// A store that met a lock at init becomes ready through the tries between minute closes, with
// no sensor feeding it, so history, deletion and export work as soon as the lock goes.
void TestStatistic::initRetriedWithoutSample()
{
    auto other = std::make_unique<SecondConnection>(databasePath());
    QVERIFY(other->exec("PRAGMA user_version=1; BEGIN EXCLUSIVE;"));
    CStatistic store;
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    QVERIFY(!store.init());
    QVERIFY(store.retryScheduled());
    // A try under the lock leaves the store as it was and does not repeat the error that init()
    // already reported.
    store.retryNow();
    QVERIFY(!store.isReady());
    QCOMPARE(errors.count(), 1);

    other.reset();
    store.retryNow();
    QVERIFY(store.isReady());
    QVERIFY(!store.retryScheduled());
    QCOMPARE(errors.count(), 1);
    // The deletion succeeds only on a ready store, so this shows that the retry completed the
    // whole of init() and not just the flag.
    QVERIFY(store.removeOldData(-1));
}

// The history page must neither wait for another program's lock nor open the error dialog
// for it: the answer says busy instead.
void TestStatistic::historyBusyWhileLocked()
{
    CStatistic store;
    QVERIFY(store.init());
    store.feedData(M - 30, 20.0, 40.0, 1020.0);
    store.feedData(M + 5, 21.0, 41.0, 1021.0);
    SecondConnection other(databasePath());
    QVERIFY(other.exec("BEGIN EXCLUSIVE;"));
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    QElapsedTimer timer;
    timer.start();
    const QVariantMap busy = store.history("temperature_1min", M - 3600, M + 60, 100);
    // Half a busy timeout is more than an immediate answer needs and less than one wait takes.
    QVERIFY2(timer.elapsed() < StatisticRules::kBusyTimeoutMs / 2, "the query waited for the lock");
    QVERIFY(errors.isEmpty());
    QCOMPARE(busy.value("busy").toBool(), true);
    QCOMPARE(busy.value("points").toList().size(), 0);

    // The lock is released by ending the transaction, with the second connection left open, so the
    // next query differs in the lock alone.
    QVERIFY(other.exec("ROLLBACK;"));
    const QVariantMap answer = store.history("temperature_1min", M - 3600, M + 60, 100);
    QCOMPARE(answer.value("busy").toBool(), false);
    // One minute is stored, the one ending at M; the sample at M + 5 belongs to a minute still
    // open and is not counted.
    QCOMPARE(answer.value("storedMinutes").toLongLong(), qint64(1));
    QVERIFY(errors.isEmpty());
}

void TestStatistic::initRetriedAfterLock()
{
    auto other = std::make_unique<SecondConnection>(databasePath());
    QVERIFY(other->exec("PRAGMA user_version=1; BEGIN EXCLUSIVE;"));
    CStatistic store;
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    QSignalSpy finished(&store, &CStatistic::feedDataFinished);
    QVERIFY(!store.init());
    QCOMPARE(texts(errors), QStringList{"CStatistic init error. database is locked"});

    // Still locked at the first sample: tried again without a second report; the sample is
    // averaged all the same.
    store.feedData(M - 30, 20.0, 40.0, 1020.0);
    QVERIFY(!store.isReady());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(errors.count(), 1);

    // Within the same minute it is not tried again, so the thread does not wait.
    other.reset();
    const qint64 sameMinute = timedFeed(store, M - 25, 21.0);
    QVERIFY2(sameMinute < StatisticRules::kBusyTimeoutMs / 2,
             "the store waited for the lock again within the minute");
    QVERIFY(!store.isReady());
    QCOMPARE(finished.count(), 2);

    // The next minute finds the lock gone: the store is ready, and the minute recorded while
    // it waited is stored with the ones after it.
    store.feedData(M + 5, 30.0, 50.0, 1030.0);
    QVERIFY(store.isReady());
    QCOMPARE(finished.count(), 3);
    // The sample that found the database free was averaged in its own new minute, besides
    // triggering the try.
    QCOMPARE(store.currentPeriodEnd(), M + 60);
    store.feedData(M + 65, 31.0, 51.0, 1031.0);
    QCOMPARE(errors.count(), 1);
    SecondConnection db(databasePath());
    // 20.5 is the mean of 20 and 21, the two samples taken while the store was not ready.
    QCOMPARE(db.rows("temperature_1min"),
             (QStringList{row(M, "20.5|20.0|21.0"), row(M + 60, "30.0|30.0|30.0")}));
    QCOMPARE(store.waitingMinutes(), 0);
}

// Another program drops a table while two minutes wait for its lock: the error with SQLite's
// text, once for each row of that table given up (as at a minute close), the other rows
// written, nothing left to retry.
void TestStatistic::droppedTableWhileMinutesWait()
{
    CStatistic store;
    QVERIFY(store.init());
    auto other = std::make_unique<SecondConnection>(databasePath());
    closeTwoMinutesLocked(store, *other);
    QCOMPARE(store.waitingMinutes(), 2);
    other.reset();
    // The table is dropped by the sqlite3 command in a process of its own, which makes the change
    // truly come from another program. The command must be installed, or the wait below fails.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {databasePath(), QStringLiteral("DROP TABLE temperature_1min;")});
    QVERIFY(sqlite.waitForFinished(10000));
    QCOMPARE(sqlite.exitCode(), 0);

    QSignalSpy errors(&store, &CStatistic::errorMessage);
    QSignalSpy written(&store, &CStatistic::minuteWritten);
    store.retryNow();
    const QString noTable =
        QStringLiteral("CStatistic save error. no such table: temperature_1min");
    // Two minutes waited and each had one row for the dropped table, hence the same error twice.
    QCOMPARE(texts(errors), (QStringList{noTable, noTable}));
    QCOMPARE(store.waitingMinutes(), 0);
    QVERIFY(!store.retryScheduled());
    // A minute is announced even though one of its three rows had to be given up.
    QCOMPARE(written.count(), 2);
    SecondConnection db(databasePath());
    QCOMPARE(db.rows("humidity_1min"),
             (QStringList{row(M, "40.0|40.0|40.0"), row(M + 3600, "41.0|41.0|41.0")}));
}

void TestStatistic::initAgainWithoutTables()
{
    CStatistic store;
    QVERIFY(store.init());
    SecondConnection other(databasePath());
    QVERIFY(other.exec("BEGIN EXCLUSIVE;"));
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    // The store was ready before this call. A repeated init() that meets a lock takes that back,
    // and the store then refuses a deletion without adding a message.
    QVERIFY(!store.init());
    QCOMPARE(texts(errors), QStringList{"CStatistic init error. database is locked"});
    QVERIFY(!store.isReady());
    QVERIFY(!store.removeOldData(-1));
}

void TestStatistic::removeOldData_data()
{
    QTest::addColumn<qint64>("nowSeconds");
    QTest::addColumn<int>("hoursAgo");
    QTest::addColumn<QVector<qint64>>("rows");
    QTest::addColumn<QVector<qint64>>("remaining");

    // The row exactly at the cut-off is deleted with the older ones, and the first to stay is a
    // minute later.
    const qint64 cutoff24 = 1699884000; // 2023-11-13T14:00:00Z
    QTest::newRow("24 h at 14:25 UTC")
        << qint64(1699971900) << 24
        << QVector<qint64>{cutoff24 - 60, cutoff24, cutoff24 + 60, 1699971840}
        << QVector<qint64>{cutoff24 + 60, 1699971840};
    const qint64 cutoff168 = 1699315200;
    QTest::newRow("168 h at a whole hour")
        << qint64(1699920000) << 168 << QVector<qint64>{cutoff168 - 60, cutoff168, cutoff168 + 60}
        << QVector<qint64>{cutoff168 + 60};
    QTest::newRow("after 2038") << M2100 + 1800 << 24
                                << QVector<qint64>{M2100 - 86460, M2100 - 86400, M2100 - 86340}
                                << QVector<qint64>{M2100 - 86340};
    // Zero and below do not compute a cut-off from the clock: even the row in 2100, far after the
    // given time, is removed.
    QTest::newRow("zero removes everything")
        << qint64(1699971900) << 0 << QVector<qint64>{M - 60, M, M2100} << QVector<qint64>{};
    QTest::newRow("minus one removes everything")
        << qint64(1699971900) << -1 << QVector<qint64>{M - 60, M, M2100} << QVector<qint64>{};
}

void TestStatistic::removeOldData()
{
    QFETCH(qint64, nowSeconds);
    QFETCH(int, hoursAgo);
    QFETCH(QVector<qint64>, rows);
    QFETCH(QVector<qint64>, remaining);

    ClockedStatistic store;
    // The clock counts milliseconds, and the 999 added must fall away when it is turned into
    // seconds.
    store.setClock([nowSeconds] { return nowSeconds * 1000 + 999; });
    QVERIFY(store.init());
    SecondConnection db(databasePath());
    for (const char* table : kTables)
        for (qint64 timestamp : rows)
            QVERIFY(db.insert(table, timestamp, "1.0,1.0,1.0"));
    // This opens a period that ends at M + 60, so there is a running minute the deletion has to
    // leave alone, even when it removes everything stored.
    store.feedData(M, 20.0, 40.0, 1000.0);

    QSignalSpy errors(&store, &CStatistic::errorMessage);
    QVERIFY(store.removeOldData(hoursAgo));
    QVERIFY(errors.isEmpty());
    QStringList expected;
    for (qint64 timestamp : remaining)
        expected << row(timestamp, "1.0|1.0|1.0");
    for (const char* table : kTables)
        QCOMPARE(db.rows(table), expected);
    // The running period is not part of the retention.
    QCOMPARE(store.currentPeriodEnd(), M + 60);
    QCOMPARE(store.avgTemperatureCount(), 1);
}

void TestStatistic::removeBeforeInit()
{
    SecondConnection db(databasePath());
    QVERIFY(db.createTables());
    QVERIFY(db.insert("temperature_1min", M, "1.0,1.0,1.0"));

    CStatistic store;
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    // The tables and a row exist in the file, but the store has not been opened on it: it returns
    // false, deletes nothing and sends no error.
    QVERIFY(!store.removeOldData(-1));
    QVERIFY(!store.removeOldData(24));
    QVERIFY(errors.isEmpty());
    QCOMPARE(db.rows("temperature_1min"), QStringList{row(M, "1.0|1.0|1.0")});
}

void TestStatistic::removeWhileLocked()
{
    CStatistic store;
    QVERIFY(store.init());
    SecondConnection db(databasePath());
    QVERIFY(db.insert("temperature_1min", M, "1.0,1.0,1.0"));
    QVERIFY(db.exec("BEGIN EXCLUSIVE;"));

    QSignalSpy errors(&store, &CStatistic::errorMessage);
    QVERIFY(!store.removeOldData(-1));
    // One message for three tables: the deletion stops at the lock and does not report it for each
    // table.
    QCOMPARE(texts(errors), QStringList{"CStatistic remove error. database is locked"});
    QVERIFY(db.exec("ROLLBACK;"));
    // The lock's owner rolled back without changing anything, so the row found here is the one the
    // failed deletion left.
    QCOMPARE(db.rows("temperature_1min"), QStringList{row(M, "1.0|1.0|1.0")});
}

void TestStatistic::exportBytes()
{
    CStatistic store;
    QVERIFY(store.init());
    {
        SecondConnection db(databasePath());
        // Out of order on purpose: the export sorts by time.
        QVERIFY(db.insert("temperature_1min", M2100, "20.0,19.5,20.5"));
        QVERIFY(db.insert("temperature_1min", M, "21.26,21.23,21.3"));
        QVERIFY(db.insert("temperature_1min", M - 60, "NULL,NULL,NULL"));
        QVERIFY(db.insert("temperature_1min", M + 60, "-4.69,-10.1,-0.5"));
        QVERIFY(db.insert("pressure_1min", M, "1013.25,1013.0,1013.5"));
    }
    QTemporaryDir target;
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    QSignalSpy messages(&store, &CStatistic::message);
    QVERIFY(store.exportData(target.path()));
    QVERIFY(errors.isEmpty());
    QVERIFY(messages.isEmpty());

    // UTC+05:30, en_US short date and time (see main()).
    QCOMPARE(readFile(target.filePath("temperature_1min.csv")),
             QByteArray("timestamp, avg, min, max\n"
                        "11/15/23 3:43 AM, NaN, NaN, NaN\n"
                        "11/15/23 3:44 AM, 21.26, 21.23, 21.30\n"
                        "11/15/23 3:45 AM, -4.69, -10.10, -0.50\n"
                        "1/1/00 5:30 AM, 20.00, 19.50, 20.50\n"));
    // A table without rows still gets its file, with the header alone.
    QCOMPARE(readFile(target.filePath("humidity_1min.csv")), QByteArray(kHeader));
    QCOMPARE(readFile(target.filePath("pressure_1min.csv")),
             QByteArray("timestamp, avg, min, max\n"
                        "11/15/23 3:44 AM, 1013.25, 1013.00, 1013.50\n"));
}

void TestStatistic::exportOverwrites()
{
    CStatistic store;
    QVERIFY(store.init());
    store.feedData(M - 30, 20.0, 40.0, 1000.0);
    store.feedData(M + 5, 21.0, 41.0, 1001.0);
    QTemporaryDir target;
    // The old content is far longer than the new, so a file that was overwritten without being cut
    // would show a tail of z.
    const QByteArray longer(10000, 'z');
    for (const char* name : {"temperature_1min.csv", "humidity_1min.csv", "pressure_1min.csv"})
        QVERIFY(writeFile(target.filePath(QLatin1String(name)), longer));

    QVERIFY(store.exportData(target.path()));
    // The second export must give the same bytes again and not add to the first.
    QVERIFY(store.exportData(target.path()));
    QCOMPARE(readFile(target.filePath("temperature_1min.csv")),
             QByteArray("timestamp, avg, min, max\n11/15/23 3:44 AM, 20.00, 20.00, 20.00\n"));
    QCOMPARE(readFile(target.filePath("humidity_1min.csv")),
             QByteArray("timestamp, avg, min, max\n11/15/23 3:44 AM, 40.00, 40.00, 40.00\n"));
    QCOMPARE(readFile(target.filePath("pressure_1min.csv")),
             QByteArray("timestamp, avg, min, max\n11/15/23 3:44 AM, 1000.00, 1000.00, 1000.00\n"));
}

void TestStatistic::exportFailures_data()
{
    QTest::addColumn<ExportSetup>("setup");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("errors");   // %1 is the target path
    QTest::addColumn<QByteArrayList>("files"); // temperature, humidity, pressure

    // The planted values are 1.0 throughout, and files are compared as whole contents, so a
    // missing header or an extra line would show.
    const QByteArray full("timestamp, avg, min, max\n11/15/23 3:44 AM, 1.00, 1.00, 1.00\n");
    const QByteArray header(kHeader);
    const QByteArray missing("<missing>");
    const QString cannotOpen = QStringLiteral("Unable open file for data export.");

    QTest::newRow("target does not exist")
        << ExportSetup::TargetMissing << false << QStringList{"Export fail, '%1' not exist"}
        << QByteArrayList{missing, missing, missing};
    QTest::newRow("target is a regular file")
        << ExportSetup::TargetIsFile << false << QStringList{cannotOpen}
        << QByteArrayList{missing, missing, missing};
    // The export goes through the tables in order and ends at the first file it cannot create:
    // temperature is complete, and pressure is never begun.
    QTest::newRow("second file cannot be created")
        << ExportSetup::SecondFileBlocked << false << QStringList{cannotOpen}
        << QByteArrayList{full, missing, missing};
    // A table that cannot be read for a reason other than a lock yields a message and a file with
    // just the header. The export goes on to the next table and returns true.
    QTest::newRow("table missing")
        << ExportSetup::TableMissing << true
        << QStringList{"CStatistic export data. no such table: humidity_1min"}
        << QByteArrayList{full, header, full};
    const QString noConnection = QStringLiteral("CStatistic export data. no database connection");
    QTest::newRow("no connection") << ExportSetup::NoConnection << true
                                   << QStringList{noConnection, noConnection, noConnection}
                                   << QByteArrayList{header, header, header};
    const QString notADatabase = QStringLiteral("CStatistic export data. file is not a database");
    QTest::newRow("file that is not a database")
        << ExportSetup::NotADatabase << true
        << QStringList{notADatabase, notADatabase, notADatabase}
        << QByteArrayList{header, header, header};
}

void TestStatistic::exportFailures()
{
    QFETCH(ExportSetup, setup);
    QFETCH(bool, result);
    QFETCH(QStringList, errors);
    QFETCH(QByteArrayList, files);

    // The garbage has to be in place before the store opens its database, whereas the missing
    // table can be dropped only after init() has created it.
    if (setup == ExportSetup::NotADatabase)
        QVERIFY(writeFile(databasePath(), QByteArray(4096, 'x')));
    CStatistic store;
    if (setup != ExportSetup::NoConnection && setup != ExportSetup::NotADatabase) {
        QVERIFY(store.init());
        SecondConnection db(databasePath());
        for (const char* table : kTables)
            QVERIFY(db.insert(table, M, "1.0,1.0,1.0"));
        if (setup == ExportSetup::TableMissing)
            QVERIFY(db.exec("DROP TABLE humidity_1min;"));
    } else if (setup == ExportSetup::NotADatabase) {
        QVERIFY(!store.init());
    }

    QTemporaryDir base;
    QString target = base.path();
    if (setup == ExportSetup::TargetMissing)
        target = base.filePath(QStringLiteral("missing"));
    if (setup == ExportSetup::TargetIsFile) {
        target = base.filePath(QStringLiteral("plain"));
        QVERIFY(writeFile(target, "x"));
    }
    // A directory with the file's name keeps the export from creating that file, whatever rights
    // the test runs with.
    if (setup == ExportSetup::SecondFileBlocked)
        QVERIFY(QDir(target).mkdir(QStringLiteral("humidity_1min.csv")));

    QSignalSpy errorSpy(&store, &CStatistic::errorMessage);
    QCOMPARE(store.exportData(target), result);
    QStringList expected;
    // Only the message with a placeholder takes the path, as arg() on a text without one prints a
    // warning.
    for (const QString& error : errors)
        expected << (error.contains(QLatin1String("%1")) ? error.arg(target) : error);
    QCOMPARE(texts(errorSpy), expected);
    QCOMPARE(readFile(target + "/temperature_1min.csv"), files.at(0));
    // In that setup the path is the directory planted above and not an exported file.
    if (setup != ExportSetup::SecondFileBlocked)
        QCOMPARE(readFile(target + "/humidity_1min.csv"), files.at(1));
    QCOMPARE(readFile(target + "/pressure_1min.csv"), files.at(2));
}

void TestStatistic::exportWriteFailures_data()
{
    QTest::addColumn<int>("fullFile"); // index of the file that lands on /dev/full
    QTest::addColumn<int>("rows");     // minutes in every table

    // A few rows stay in the file's buffer until the final flush; many are written on the way.
    QTest::newRow("first file, fails on the final flush") << 0 << 3;
    // A line here has 35 bytes, so three rows and the header make 130 and fit in the buffer, while
    // 5000 rows make about 175,000 and force writes on the way.
    QTest::newRow("first file, fails while rows are written") << 0 << 5000;
    QTest::newRow("last file") << 2 << 3;
}

void TestStatistic::exportWriteFailures()
{
    QFETCH(int, fullFile);
    QFETCH(int, rows);
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        QSKIP("no /dev/full on this system");

    CStatistic store;
    QVERIFY(store.init());
    {
        SecondConnection db(databasePath());
        // One recursive statement counts i from 0 to rows - 1 and inserts a row for each minute M
        // + i * 60, in a single transaction instead of thousands.
        for (const char* table : kTables)
            QVERIFY(db.exec(QByteArray("WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM "
                                       "m WHERE i<") +
                            QByteArray::number(rows - 1) + ") INSERT INTO " + table +
                            " (timestamp,avg,min,max) SELECT " + QByteArray::number(M) +
                            "+i*60,1.0,1.0,1.0 FROM m;"));
    }
    QTemporaryDir target;
    const QStringList names{"temperature_1min.csv", "humidity_1min.csv", "pressure_1min.csv"};
    // The link stands where the export file belongs. Writing through it fails with "No space left
    // on device" and needs no full disk.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), target.filePath(names.at(fullFile))));

    QSignalSpy errors(&store, &CStatistic::errorMessage);
    QVERIFY(!store.exportData(target.path()));
    QCOMPARE(texts(errors),
             QStringList{"Unable write file for data export. No space left on device"});
    // The other tables were exported in full.
    for (int i = 0; i < names.size(); ++i) {
        if (i == fullFile)
            continue;
        const QByteArray content = readFile(target.filePath(names.at(i)));
        QVERIFY(content.startsWith(kHeader));
        // A line for each minute plus the header. Unlike a file that cannot be created, a failed
        // write does not keep the export from the tables that follow.
        QCOMPARE(content.count('\n'), rows + 1);
    }
}

void TestStatistic::qmlPassesAndReads64BitTimestamps()
{
    // This program's main() does not register the types, so the only test that imports one does it
    // itself.
    registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.2\n"
                      "import com.marrowfen.qml.Statistic 1.0\n"
                      "Statistic {\n"
                      "    function run() {\n"
                      "        init();\n"
                      "        feedData(4102444770, 20.5, 40.25, 1000.5);\n"
                      "        feedData(4102444805, 21.5, 41.25, 1001.5);\n"
                      "        return [currentPeriodStart, currentPeriodEnd, lastTimestamp,\n"
                      "                lastTemperature, avaragePeriodLenght];\n"
                      "    }\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    // The timestamps passed in are M2100 - 30 and M2100 + 5, too large for 32 bits. They go
    // through JavaScript numbers, which hold whole numbers of this size exactly.
    QVariant result;
    QVERIFY(QMetaObject::invokeMethod(object.get(), "run", Q_RETURN_ARG(QVariant, result)));
    QVariantList values = result.toList();
    // Depending on how the script's array is handed over, the variant holds a list directly or a
    // QJSValue around it. The second form is unpacked here.
    if (values.isEmpty())
        values = result.value<QJSValue>().toVariant().toList();
    QCOMPARE(values.size(), 5);
    QCOMPARE(values.at(0).toLongLong(), M2100 + 1);
    QCOMPARE(values.at(1).toLongLong(), M2100 + 60);
    QCOMPARE(values.at(2).toLongLong(), M2100);
    QCOMPARE(values.at(3).toDouble(), 20.5);
    QCOMPARE(values.at(4).toInt(), 60);
    SecondConnection db(databasePath());
    QCOMPARE(db.rows("temperature_1min"), QStringList{row(M2100, "20.5|20.5|20.5")});
}

// POSIX zone texts count westwards, so "XYZ-05:30" lies five and a half hours ahead of UTC: M,
// 22:14 UTC, reads 3:44 AM on the next day in the expected dates.
int main(int argc, char** argv)
{
    // The date column follows the local zone and the system locale: pin both before Qt reads
    // them. A zone with a half-hour offset shows any mix-up between UTC and local time. Qt
    // formats from its own locale data, so en_US works whether or not the C library has it.
    qputenv("TZ", "XYZ-05:30");
    // LC_ALL takes precedence over LANG and the single categories, so whatever the caller's
    // environment sets for them does not reach the dates.
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("LANG", "en_US.UTF-8");
    QCoreApplication app(argc, argv);
    TestStatistic test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statistic.moc"
