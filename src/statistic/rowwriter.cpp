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
    return m_queue.push(aRow);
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
}

void RowWriter::dropAll()
{
    m_queue.clear();
    forgetPartlyWritten();
}

void RowWriter::forgetPartlyWritten()
{
    if (m_partlyWrittenMinute != 0 &&
        (m_queue.isEmpty() || m_queue.rows().front().timestamp != m_partlyWrittenMinute))
        m_partlyWrittenMinute = 0;
}

void RowWriter::keepRetrying(bool aWanted)
{
    if (!aWanted)
        m_retryTimer->stop();
    else if (!m_retryTimer->isActive())
        m_retryTimer->start();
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

// Oldest first, each row its own statement. The first locked INSERT ends the attempt: every
// later one would wait out the busy timeout again while the window is frozen. Other failures
// are reported row by row and give the row up.
RowWriter::Outcome RowWriter::writeEachRow()
{
    Outcome outcome;
    QVector<qint64> written;
    while (!m_queue.isEmpty()) {
        const MinuteQueue::Row row = m_queue.rows().front();
        try {
            insertRow(row);
            settle(true);
            written.append(row.timestamp);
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
    QVector<qint64> written;
    try {
        m_database.exec("BEGIN IMMEDIATE;");
    } catch (const Sqlite::database_error& e) {
        if (!e.isLocked())
            return writeEachRow();
        return Outcome{false, true, QString::fromUtf8(e.what())};
    }
    try {
        for (const MinuteQueue::Row& row : m_queue.rows()) {
            try {
                insertRow(row);
                written.append(row.timestamp);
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

// aTimestamps ascending, with repeats. A minute whose rows still partly wait is announced once
// the last of them is written.
void RowWriter::announceWritten(const QVector<qint64>& aTimestamps)
{
    // The history reader hears of every row before the page asks again.
    if (!aTimestamps.isEmpty())
        emit rowsWritten(aTimestamps);
    const qint64 stillWaiting = m_queue.isEmpty() ? 0 : m_queue.rows().front().timestamp;
    QVector<qint64> minutes;
    if (m_partlyWrittenMinute != 0 && m_partlyWrittenMinute != stillWaiting)
        minutes.append(m_partlyWrittenMinute);
    m_partlyWrittenMinute = 0;
    for (qint64 timestamp : aTimestamps) {
        if (timestamp == stillWaiting)
            m_partlyWrittenMinute = timestamp;
        else if (minutes.isEmpty() || minutes.last() != timestamp)
            minutes.append(timestamp);
    }
    for (qint64 minute : minutes)
        emit minuteWritten(minute);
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
