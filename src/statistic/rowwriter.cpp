#include "statistic/rowwriter.h"

#include "sqlite/busytimeoutscope.h"
#include "sqlite/commitlog.h"
#include "sqlite/database.h"
#include "sqlite/databaseerror.h"
#include "sqlite/statement.h"
#include "statistic/statisticrules.h"

#include <QTimer>

#include <sqlite3.h>

#include <cmath>

namespace {

// NULL stands for "no value": an empty accumulator or a number without two-decimal text.
void bindValue(Sqlite::Statement& aStatement, int aIndex, double aValue)
{
    const double stored = StatisticRules::storedValue(aValue);
    if (std::isnan(stored))
        aStatement.bindNull(aIndex);
    else
        aStatement.bind(aIndex, stored);
}

QString saveError(const std::exception& aError)
{
    return QStringLiteral("CStatistic save error. %1").arg(QString::fromUtf8(aError.what()));
}

} // namespace

RowWriter::RowWriter(Sqlite::Database& aDatabase, Sqlite::CommitLog* aCommits, QObject* aParent)
    : QObject(aParent), m_database(aDatabase), m_commits(aCommits), m_retryTimer(new QTimer(this))
{
    m_retryTimer->setInterval(MinuteQueue::kRetryIntervalMs);
    connect(m_retryTimer, &QTimer::timeout, this, &RowWriter::retryDue);
}

int RowWriter::push(const MinuteQueue::Row& aRow)
{
    const int dropped = m_queue.push(aRow);
    noteWaiting();
    return dropped;
}

// Said only when the number of minutes changed.
void RowWriter::noteWaiting()
{
    const int minutes = m_queue.minuteCount();
    if (minutes == m_waitingSaid)
        return;
    m_waitingSaid = minutes;
    emit waitingChanged(minutes);
}

RowWriter::Outcome RowWriter::writeClosedMinutes()
{
    // A minute close with nothing else waiting writes its three rows one by one, as always.
    return m_queue.minuteCount() > 1 ? writeInTransaction() : writeEachRow();
}

RowWriter::Outcome RowWriter::writeWaiting(int aBusyTimeoutMs)
{
    if (m_queue.isEmpty())
        return Outcome{};
    Sqlite::BusyTimeoutScope wait(m_database, aBusyTimeoutMs);
    return writeInTransaction();
}

void RowWriter::dropUpTo(qint64 aCutoff)
{
    m_queue.removeUpTo(aCutoff);
    forgetPartlyWritten();
    noteWaiting();
}

void RowWriter::dropAll()
{
    m_queue.clear();
    forgetPartlyWritten();
    noteWaiting();
}

void RowWriter::forgetPartlyWritten()
{
    if (m_partlyWrittenMinute != 0 &&
        (m_queue.isEmpty() || m_queue.rows().front().timestamp != m_partlyWrittenMinute)) {
        m_writtenValues.remove(m_partlyWrittenMinute);
        m_partlyWrittenMinute = 0;
    }
}

void RowWriter::keepRetrying(bool aWanted)
{
    if (!aWanted)
        m_retryTimer->stop();
    else if (!m_retryTimer->isActive())
        m_retryTimer->start();
}

void RowWriter::beginWrite()
{
    if (m_commits)
        m_commits->beginWrite();
}

void RowWriter::settle(bool aChanged)
{
    if (m_commits)
        m_commits->settle(aChanged);
}

bool RowWriter::retryScheduled() const
{
    return m_retryTimer->isActive();
}

int RowWriter::retryInterval() const
{
    return m_retryTimer->interval();
}

void RowWriter::setRetryInterval(int aMilliseconds)
{
    if (aMilliseconds > 0)
        m_retryTimer->setInterval(aMilliseconds);
}

// Oldest first, each row its own statement. The first locked INSERT ends the attempt: every
// later one would wait out the busy timeout again while the window is frozen. Other failures
// are reported row by row and give the row up.
RowWriter::Outcome RowWriter::writeEachRow()
{
    Outcome outcome;
    QVector<MinuteQueue::Row> written;
    while (!m_queue.isEmpty()) {
        const MinuteQueue::Row row = m_queue.rows().front();
        beginWrite();
        try {
            insertRow(row);
            settle(true);
            written.append(row);
        } catch (const Sqlite::database_error& e) {
            settle(false);
            if (e.isLocked()) {
                outcome = Outcome{false, true, QString::fromUtf8(e.what())};
                break;
            }
            // A minute already in the table (clock set back) keeps its earlier row, silently.
            if (e.extendedErrorCode() != SQLITE_CONSTRAINT_PRIMARYKEY)
                emit errorMessage(saveError(e));
        } catch (const std::exception& e) {
            settle(false);
            emit errorMessage(saveError(e));
        }
        m_queue.popFront();
    }
    announceWritten(written);
    return outcome;
}

// Every waiting row in one transaction: a day of them one by one would hold the window for
// seconds. All or nothing: the rows stay queued unless the commit went through. A failure
// other than a lock (a dropped table, a full disk) is no reason to wait: the rows then go one
// by one, so that each failing row is reported and given up and the others are written.
RowWriter::Outcome RowWriter::writeInTransaction()
{
    QVector<MinuteQueue::Row> written;
    try {
        m_database.exec("BEGIN IMMEDIATE;");
    } catch (const Sqlite::database_error& e) {
        if (!e.isLocked())
            return writeEachRow();
        return Outcome{false, true, QString::fromUtf8(e.what())};
    }
    // Said once the write lock is ours: while BEGIN waited for it, a reader met another
    // program's lock.
    beginWrite();
    try {
        for (const MinuteQueue::Row& row : m_queue.rows()) {
            try {
                insertRow(row);
                written.append(row);
            } catch (const Sqlite::database_error& e) {
                if (e.extendedErrorCode() != SQLITE_CONSTRAINT_PRIMARYKEY)
                    throw;
            }
        }
        m_database.exec("COMMIT;");
        settle(!written.isEmpty());
    } catch (const Sqlite::database_error& e) {
        rollBack();
        settle(false);
        if (!e.isLocked())
            return writeEachRow();
        return Outcome{false, true, QString::fromUtf8(e.what())};
    }
    m_queue.clear();
    announceWritten(written);
    return Outcome{};
}

void RowWriter::rollBack()
{
    if (m_database.handle() && !sqlite3_get_autocommit(m_database.handle()))
        sqlite3_exec(m_database.handle(), "ROLLBACK;", nullptr, nullptr, nullptr);
}

// aRows ascending, several per minute. A minute whose rows still partly wait is announced once
// the last of them is written, with the values of all of them.
void RowWriter::announceWritten(const QVector<MinuteQueue::Row>& aRows)
{
    QVector<qint64> timestamps;
    timestamps.reserve(aRows.size());
    for (const MinuteQueue::Row& row : aRows) {
        timestamps.append(row.timestamp);
        noteValues(row);
    }
    noteWaiting();
    // The history reader hears of every row before the page asks again.
    if (!timestamps.isEmpty())
        emit rowsWritten(timestamps);
    const qint64 stillWaiting = m_queue.isEmpty() ? 0 : m_queue.rows().front().timestamp;
    QVector<qint64> minutes;
    if (m_partlyWrittenMinute != 0 && m_partlyWrittenMinute != stillWaiting)
        minutes.append(m_partlyWrittenMinute);
    m_partlyWrittenMinute = 0;
    for (qint64 timestamp : qAsConst(timestamps)) {
        if (timestamp == stillWaiting)
            m_partlyWrittenMinute = timestamp;
        else if (minutes.isEmpty() || minutes.last() != timestamp)
            minutes.append(timestamp);
    }
    for (qint64 minute : qAsConst(minutes)) {
        QVariantMap values = m_writtenValues.take(minute);
        values.insert(QStringLiteral("timestamp"), minute);
        emit minuteStored(values);
        emit minuteWritten(minute);
    }
}

// The values as the table holds them: NULL (no value) leaves the quantity out.
void RowWriter::noteValues(const MinuteQueue::Row& aRow)
{
    const double average = StatisticRules::storedValue(aRow.average);
    if (std::isnan(average))
        return;
    const QString quantity = QString::fromLatin1(aRow.table).section(QLatin1Char('_'), 0, 0);
    m_writtenValues[aRow.timestamp].insert(
        quantity, QVariantMap{{QStringLiteral("avg"), average},
                              {QStringLiteral("min"), StatisticRules::storedValue(aRow.minimum)},
                              {QStringLiteral("max"), StatisticRules::storedValue(aRow.maximum)}});
}

void RowWriter::insertRow(const MinuteQueue::Row& aRow)
{
    Sqlite::Statement insert(m_database, QByteArray("INSERT INTO ") + aRow.table +
                                             " (timestamp,avg,min,max) VALUES (?,?,?,?);");
    insert.bind(1, aRow.timestamp);
    bindValue(insert, 2, aRow.average);
    bindValue(insert, 3, aRow.minimum);
    bindValue(insert, 4, aRow.maximum);
    insert.exec();
}
