#pragma once

#include "statistic/minutequeue.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>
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
    // Milliseconds between the tries (MinuteQueue::kRetryIntervalMs); tests shorten it.
    int retryInterval() const;
    void setRetryInterval(int aMilliseconds);

signals:
    // The timestamps of every row just written, ascending, with repeats.
    void rowsWritten(QVector<qint64> aTimestamps);
    // Every row of the minute that ends at aTimestamp is in the database; minuteStored comes
    // just before with what was written: {"timestamp", and per quantity ("temperature",
    // "humidity", "pressure") that has a value, {"avg", "min", "max"}}.
    void minuteWritten(qint64 aTimestamp);
    void minuteStored(QVariantMap aMinute);
    // The number of minutes waiting in the queue changed.
    void waitingChanged(int aMinutes);
    void errorMessage(QString aMessage);
    // The retry timer fired.
    void retryDue();

private:
    void insertRow(const MinuteQueue::Row& aRow);
    Outcome writeEachRow();
    Outcome writeInTransaction();
    void rollBack();
    void announceWritten(const QVector<MinuteQueue::Row>& aRows);
    void noteValues(const MinuteQueue::Row& aRow);
    void noteWaiting();
    void forgetPartlyWritten();

    // Around each write, so that the history reader knows the lock it meets meanwhile as ours.
    void beginWrite();
    void settle(bool aChanged);

    Sqlite::Database& m_database;
    Sqlite::CommitLog* m_commits;
    MinuteQueue m_queue;
    // A minute some of whose rows were written while others still wait: announced once whole.
    qint64 m_partlyWrittenMinute = 0;
    QMap<qint64, QVariantMap> m_writtenValues; // of minutes not announced yet
    QTimer* m_retryTimer;
    int m_waitingSaid = 0;
};
