#pragma once

#include "statistic/minutequeue.h"

#include <QObject>
#include <QString>
#include <QVector>

class QTimer;

namespace Sqlite {
class CommitLog;
class Database;
} // namespace Sqlite

// Writes the store's finished minutes. Rows that meet another program's lock wait in a bounded
// MinuteQueue, oldest first, and are tried again between minute closes by a timer, and at
// last when the writer is asked to; a minute is announced once all its rows are in.
class RowWriter : public QObject
{
    Q_OBJECT

public:
    // How an attempt to write the waiting rows ended; the error text when it did not succeed.
    struct Outcome
    {
        bool written = true;
        bool locked = false;
        QString error;
    };

    // aCommits, when given, watches aDatabase: each write tells it whether rows changed.
    explicit RowWriter(Sqlite::Database& aDatabase, Sqlite::CommitLog* aCommits = nullptr,
                       QObject* aParent = nullptr);

    const MinuteQueue& queue() const { return m_queue; }
    void setRowLimit(int aRows) { m_queue.setRowLimit(aRows); }

    // Queues one finished row at the back; returns how many minutes had to go for the bound.
    int push(const MinuteQueue::Row& aRow);
    // The rows of a minute that just closed, after what was waiting: a minute alone goes row by
    // row, several at once in one transaction. Failures other than a lock are reported here.
    Outcome writeClosedMinutes();
    // Every waiting row in one transaction, waiting at most aBusyTimeoutMs for a lock.
    Outcome writeWaiting(int aBusyTimeoutMs);
    // Takes out the waiting rows stamped at or before aCutoff, or all of them.
    void dropUpTo(qint64 aCutoff);
    void dropAll();

    // The timer between minute closes runs while aWanted.
    void keepRetrying(bool aWanted);
    bool retryScheduled() const;

signals:
    // The timestamps of every row just written, ascending, with repeats.
    void rowsWritten(QVector<qint64> aTimestamps);
    // Every row of the minute that ends at aTimestamp is in the database.
    void minuteWritten(qint64 aTimestamp);
    void errorMessage(QString aMessage);
    // The retry timer fired.
    void retryDue();

private:
    void insertRow(const MinuteQueue::Row& aRow);
    Outcome writeEachRow();
    Outcome writeInTransaction();
    void rollBack();
    void announceWritten(const QVector<qint64>& aTimestamps);
    void forgetPartlyWritten();

    void settle(bool aChanged);

    Sqlite::Database& m_database;
    Sqlite::CommitLog* m_commits;
    MinuteQueue m_queue;
    // A minute some of whose rows were written while others still wait: announced once whole.
    qint64 m_partlyWrittenMinute = 0;
    QTimer* m_retryTimer;
};
