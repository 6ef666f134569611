// The store's row writer on a real SQLite file: a minute alone written row by row, rows kept
// while another connection holds the lock and written later in one transaction, rows given up
// on other errors with SQLite's text, and deletions that cut the waiting rows.
#include "sqlite/database.h"
#include "sqliterows.h"
#include "statistic/rowwriter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include <sqlite3.h>

#include <memory>

namespace {

// Drives a row writer against a fresh SQLite file for each test function and checks the result
// from two sides: the rows in the tables and the signals sent. Two connections share the file: the
// writer stores through one, while the other reads the rows back and, where a test needs it, holds
// the write lock. A test sets up its spies, pushes rows, starts a write, then compares outcome,
// queue, tables and signals. The spies come first because they record only what is sent after
// their creation. The names below are the tables that init creates and pushMinute fills.
const char* const kTables[] = {"temperature_1min", "humidity_1min", "pressure_1min"};

// Joins the timestamp lists of all recorded calls in order, so a comparison does not depend on how
// many rows one signal carried.
QVector<qint64> timestampsOf(const QSignalSpy& aSpy)
{
    QVector<qint64> all;
    for (const QList<QVariant>& call : aSpy)
        all += call.at(0).value<QVector<qint64>>();
    return all;
}

QList<qint64> minutesOf(const QSignalSpy& aSpy)
{
    QList<qint64> all;
    for (const QList<QVariant>& call : aSpy)
        all << call.at(0).toLongLong();
    return all;
}

} // namespace

// Qt Test uses one object for all test functions and runs init and cleanup around each of them,
// and around each data row, so whatever a test leaves in the members has to be undone in cleanup.
class TestRowWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void minuteAloneRowByRow();
    void writtenValuesHandedOver();
    void lockedRowsWaitThenOneTransaction();
    void failedRowGivenUp_data();
    void failedRowGivenUp();
    void dropCutsWaitingRows();

private:
    // Queues one row per table for the minute, with a minimum one below and a maximum one above
    // the average: 21.5 gives 21.5, 20.5 and 22.5.
    void pushMinute(qint64 aTimestamp, double aValue = 21.5);
    QStringList rows(const char* aTable);

    // Declared in this order so that destruction, which runs backwards, ends the writer before its
    // database and removes the folder last.
    std::unique_ptr<QTemporaryDir> m_dir;
    Sqlite::Database m_database;
    sqlite3* m_other = nullptr; // a second connection, as another program's
    std::unique_ptr<RowWriter> m_writer;
};

void TestRowWriter::init()
{
    // A signal spy can record a list argument only if its type is known to the meta-object system.
    qRegisterMetaType<QVector<qint64>>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QByteArray path = m_dir->filePath(QStringLiteral("store.sqlite3")).toUtf8();
    QCOMPARE(m_database.connect(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
    // The primary key on timestamp is what makes a second row for the same minute fail. The
    // columns stand as avg, max, min, while a queued row is given as avg, min, max, so queries
    // here name their columns.
    for (const char* table : kTables)
        m_database.exec((QByteArray("CREATE TABLE ") + table +
                         " (timestamp INTEGER PRIMARY KEY UNIQUE NOT NULL,avg REAL, max REAL,min "
                         "REAL);")
                            .constData());
    // Opened without the create flag, so it succeeds only after the first connection has made the
    // file.
    QCOMPARE(sqlite3_open_v2(path.constData(), &m_other, SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
    m_writer = std::make_unique<RowWriter>(m_database);
}

// Takes things down in the reverse order of init: the writer uses the database and both
// connections use the file in the folder. Closing a null handle does nothing in SQLite, so this
// also works when init stopped early, and closing rolls back a transaction a test left open.
void TestRowWriter::cleanup()
{
    m_writer.reset();
    sqlite3_close_v2(m_other);
    m_other = nullptr;
    m_database.connect(QByteArray(), SQLITE_OPEN_READONLY);
    m_dir.reset();
}

void TestRowWriter::pushMinute(qint64 aTimestamp, double aValue)
{
    for (const char* table : kTables)
        m_writer->push(MinuteQueue::Row{table, aTimestamp, aValue, aValue - 1, aValue + 1});
}

// Reads through the second connection, so it shows only what the writer's connection has
// committed. Each row comes back as one text, its columns parted by '|', oldest minute first.
QStringList TestRowWriter::rows(const char* aTable)
{
    return sqliteRows(m_other, QByteArray("SELECT timestamp,avg,min,max FROM ") + aTable +
                                   " ORDER BY timestamp;");
}

void TestRowWriter::minuteAloneRowByRow()
{
    QSignalSpy written(m_writer.get(), &RowWriter::rowsWritten);
    QSignalSpy minutes(m_writer.get(), &RowWriter::minuteWritten);
    pushMinute(1797401160);
    const RowWriter::Outcome outcome = m_writer->writeClosedMinutes();
    QVERIFY(outcome.written);
    QVERIFY(m_writer->queue().isEmpty());
    for (const char* table : kTables)
        QCOMPARE(rows(table), QStringList{"1797401160|21.5|20.5|22.5"});
    // The same timestamp three times, once per table, while the minute as a whole is announced
    // once.
    QCOMPARE(timestampsOf(written), (QVector<qint64>{1797401160, 1797401160, 1797401160}));
    QCOMPARE(minutesOf(minutes), QList<qint64>{1797401160});
}

// Each minute is handed over with the values its rows hold in the tables (a quantity without
// a value left out), also minutes written together after a lock; the count of minutes waiting
// is said as it changes.
void TestRowWriter::writtenValuesHandedOver()
{
    QSignalSpy stored(m_writer.get(), &RowWriter::minuteStored);
    QSignalSpy waiting(m_writer.get(), &RowWriter::waitingChanged);
    // Without a busy timeout a locked write returns at once instead of waiting for a lock that
    // this same thread holds.
    m_database.setBusyTimeout(0);
    // BEGIN IMMEDIATE takes the write lock right away, though nothing is written, and keeps it
    // until COMMIT.
    QCOMPARE(sqlite3_exec(m_other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    const double nan = std::nan("");
    m_writer->push(MinuteQueue::Row{"temperature_1min", 1797401160, 21.456, 20.004, 22.5});
    m_writer->push(MinuteQueue::Row{"humidity_1min", 1797401160, nan, nan, nan});
    m_writer->push(MinuteQueue::Row{"pressure_1min", 1797401160, 1013.25, 1013.0, 1013.5});
    QVERIFY(m_writer->writeClosedMinutes().locked);
    pushMinute(1797401220, 30.0);
    QVERIFY(m_writer->writeClosedMinutes().locked);
    QVERIFY(stored.isEmpty());
    QCOMPARE(sqlite3_exec(m_other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY(m_writer->writeWaiting(0).written);

    QCOMPARE(stored.count(), 2);
    for (int i = 0; i < 2; ++i) {
        const QVariantMap minute = stored.at(i).at(0).toMap();
        const qint64 timestamp = minute.value("timestamp").toLongLong();
        QCOMPARE(timestamp, 1797401160 + 60 * i);
        for (const char* table : kTables) {
            // The table name up to the first underscore is the key in the map: "temperature_1min"
            // gives "temperature".
            const QString quantity = QString::fromLatin1(table).section('_', 0, 0);
            const QStringList row =
                sqliteRows(m_other, QByteArray("SELECT avg,min,max FROM ") + table +
                                        " WHERE avg IS NOT NULL AND timestamp=" +
                                        QByteArray::number(timestamp) + ";");
            // For the humidity row of NaNs the query finds nothing, as SQLite stores NaN as NULL,
            // so the key has to be absent too.
            QCOMPARE(minute.contains(quantity), !row.isEmpty());
            if (row.isEmpty())
                continue;
            const QStringList values = row.first().split('|');
            const QVariantMap handed = minute.value(quantity).toMap();
            QCOMPARE(handed.value("avg").toDouble(), values.at(0).toDouble());
            QCOMPARE(handed.value("min").toDouble(), values.at(1).toDouble());
            QCOMPARE(handed.value("max").toDouble(), values.at(2).toDouble());
        }
    }
    // Fixed values beside the comparison with the table, which alone would pass if both sides were
    // wrong alike: 21.456 is handed over rounded to 21.46.
    QVERIFY(!stored.at(0).at(0).toMap().contains("humidity"));
    QCOMPARE(stored.at(0).at(0).toMap().value("temperature").toMap().value("avg").toDouble(),
             21.46);
    QList<int> counts;
    for (const QList<QVariant>& call : waiting)
        counts << call.at(0).toInt();
    // One change per step, not per row: the first minute waits, the second joins it, then both
    // leave together.
    QCOMPARE(counts, (QList<int>{1, 2, 0}));
}

void TestRowWriter::lockedRowsWaitThenOneTransaction()
{
    QSignalSpy minutes(m_writer.get(), &RowWriter::minuteWritten);
    QSignalSpy errors(m_writer.get(), &RowWriter::errorMessage);
    m_database.setBusyTimeout(0);
    QCOMPARE(sqlite3_exec(m_other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    pushMinute(1797401160);
    const RowWriter::Outcome locked = m_writer->writeClosedMinutes();
    QVERIFY(!locked.written);
    QVERIFY(locked.locked);
    // The lock's text is found in the outcome only; the error signal stays silent to the end of
    // this test.
    QCOMPARE(locked.error, QStringLiteral("database is locked"));
    QCOMPARE(m_writer->queue().minuteCount(), 1);
    QCOMPARE(m_writer->queue().rowCount(), 3);
    QVERIFY(minutes.isEmpty());

    // Still locked: the transaction keeps every row queued.
    pushMinute(1797401220, 22.5);
    QVERIFY(m_writer->writeWaiting(0).locked);
    // Two minutes of three rows each: the refused attempt neither lost nor doubled a row.
    QCOMPARE(m_writer->queue().rowCount(), 6);

    QCOMPARE(sqlite3_exec(m_other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY(m_writer->writeClosedMinutes().written);
    QVERIFY(m_writer->queue().isEmpty());
    for (const char* table : kTables)
        QCOMPARE(rows(table),
                 (QStringList{"1797401160|21.5|20.5|22.5", "1797401220|22.5|21.5|23.5"}));
    QCOMPARE(minutesOf(minutes), (QList<qint64>{1797401160, 1797401220}));
    QVERIFY(errors.isEmpty());
}

// A row that cannot be written for another reason than a lock is reported with SQLite's text
// and given up; a minute already stored keeps its row,
// silently. The rows after it still go in, whether a minute was alone (row by row) or several
// waited (one transaction, which such a failure hands to the row by row path).
void TestRowWriter::failedRowGivenUp_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QStringList>("errors");

    // Expected once per row given up, so two minutes give the message twice.
    const QString noTable = QStringLiteral("CStatistic save error. no such table: nosuch_1min");
    QTest::newRow("no such table, a minute alone")
        << QByteArray("nosuch_1min") << 1 << QStringList{noTable};
    QTest::newRow("no such table, two minutes waiting")
        << QByteArray("nosuch_1min") << 2 << QStringList{noTable, noTable};
    QTest::newRow("minute already stored, alone")
        << QByteArray("temperature_1min") << 1 << QStringList{};
    QTest::newRow("minute already stored, two waiting")
        << QByteArray("temperature_1min") << 2 << QStringList{};
}

void TestRowWriter::failedRowGivenUp()
{
    QFETCH(QByteArray, table);
    QFETCH(int, minutes);
    QFETCH(QStringList, errors);

    QSignalSpy messages(m_writer.get(), &RowWriter::errorMessage);
    QSignalSpy written(m_writer.get(), &RowWriter::minuteWritten);
    QList<qint64> stamps;
    QStringList stored;
    QStringList humidity;
    for (int i = 0; i < minutes; ++i) {
        const qint64 minute = 1797401160 + 60 * i;
        stamps << minute;
        stored << QStringLiteral("%1|20.0|20.0|20.0").arg(minute);
        humidity << QStringLiteral("%1|21.5|20.5|22.5").arg(minute);
        // Stored beforehand through the other connection, outside a transaction, so no lock
        // remains. With 20.0 in each column the column order does not matter, and the value
        // differs from the 19.0 queued below, so an overwritten row would show.
        QCOMPARE(sqlite3_exec(m_other,
                              QByteArray("INSERT INTO temperature_1min VALUES (" +
                                         QByteArray::number(minute) + ",20.0,20.0,20.0);")
                                  .constData(),
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        // The failing row comes first; the row after it must still be written.
        m_writer->push(MinuteQueue::Row{table.constData(), minute, 19.0, 19.0, 19.0});
        m_writer->push(MinuteQueue::Row{"humidity_1min", minute, 21.5, 20.5, 22.5});
    }
    // Giving up a row still counts as written: the queue ends empty and each minute is announced.
    QVERIFY(m_writer->writeClosedMinutes().written);
    QVERIFY(m_writer->queue().isEmpty());
    QStringList texts;
    for (const QList<QVariant>& call : messages)
        texts << call.at(0).toString();
    QCOMPARE(texts, errors);
    QCOMPARE(rows("temperature_1min"), stored);
    QCOMPARE(rows("humidity_1min"), humidity);
    QCOMPARE(minutesOf(written), stamps);
}

void TestRowWriter::dropCutsWaitingRows()
{
    QSignalSpy minutes(m_writer.get(), &RowWriter::minuteWritten);
    m_database.setBusyTimeout(0);
    QCOMPARE(sqlite3_exec(m_other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    pushMinute(1797401160);
    pushMinute(1797401220);
    pushMinute(1797401280);
    QVERIFY(m_writer->writeClosedMinutes().locked);
    // The limit itself is included: of the minutes ending in 160, 220 and 280 only the last stays,
    // and only it is stored and announced later.
    m_writer->dropUpTo(1797401220);
    QCOMPARE(m_writer->queue().minuteCount(), 1);
    QCOMPARE(sqlite3_exec(m_other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY(m_writer->writeWaiting(0).written);
    QCOMPARE(rows("pressure_1min"), QStringList{"1797401280|21.5|20.5|22.5"});
    QCOMPARE(minutesOf(minutes), QList<qint64>{1797401280});

    pushMinute(1797401340);
    // This lock is not released here; cleanup ends it by closing the connection.
    QCOMPARE(sqlite3_exec(m_other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY(m_writer->writeClosedMinutes().locked);
    m_writer->dropAll();
    QVERIFY(m_writer->queue().isEmpty());
    // With no rows left, the queue must not ask for another attempt, although the last write met a
    // lock.
    QVERIFY(!m_writer->queue().wantsRetry());
}

QTEST_GUILESS_MAIN(TestRowWriter)
#include "tst_rowwriter.moc"
