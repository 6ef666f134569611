#pragma once

#include "history/historyquery.h"
#include "history/historysummary.h"
#include "sqlite/database.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <map>
#include <memory>

namespace Sqlite {
class CommitLog;
}

// Answers the history page's queries on a thread of its own, over a read-only connection of its
// own: the only work that leaves the window's thread, so that a year of minutes never freezes
// the window. It reads in short key ranges (HistoryQuery::kChunkMinutes), so that a minute
// close on the window's thread waits only for one of them, and it gives up a request as soon
// as a newer one is asked for.
// It keeps each table's hours in a HistorySummary, so that a wide range reads only the hours
// it does not know yet. Its own store says which minutes it wrote (forgetMinute) and when it
// deleted (forgetAll); any other change of the file makes it forget everything. Another
// program's commit is told from the store's by the file's change counter: each step of it
// must be one the store's CommitLog noted, whatever else the store wrote meanwhile (in
// write-ahead-log mode, where the counter stands still, every change of SQLite's data version
// counts as another program's). Between requests it reads the rest of the last table asked
// for, in key ranges, so that "all" is quick when chosen.
class HistoryReader : public QObject
{
    Q_OBJECT

public:
    // How long a read waits for another program's lock before it answers busy. A write of the
    // store's own is waited for as long as it lasts, however slow the machine: it ends within
    // the store's own busy timeout, and it is no reason to tell the page "busy".
    static constexpr int kBusyTimeoutMs = 100;

    // aLatest: the number of the newest request, set by the window's thread. aOwnCommits: the
    // store's commits; without it every change counts as another program's.
    HistoryReader(QString aPath, std::shared_ptr<std::atomic<int>> aLatest,
                  std::shared_ptr<Sqlite::CommitLog> aOwnCommits = nullptr,
                  QObject* aParent = nullptr);

public slots:
    // aTable must be one of the store's own table names or HistorySource::kDewPoint, whose
    // hours are kept and forgotten like a table's: a minute written to either of its tables
    // is a minute written.
    void read(int aRequest, QByteArray aTable, qint64 aFrom, qint64 aTo, int aMaxPoints);
    // The store wrote the minute stamped aTimestamp, in any table.
    void forgetMinute(qint64 aTimestamp);
    // The store deleted rows.
    void forgetAll();

signals:
    // aError is empty unless the table could not be read for another reason than a lock.
    void answered(int aRequest, HistoryQuery::Result aResult, QString aError);

public:
    // Hours known for aTable; for tests.
    int knownHours(const QByteArray& aTable) const;

private:
    bool stillWanted(int aRequest) const;
    bool open(QString& aError);
    // SQLite's busy handler of the connection: whether to try the lock once more.
    static int waitForLock(void* aReader, int aTries);
    // Forgets everything when another program changed the file since the last look.
    void checkForeignChange();
    // Whether the file changed since the last look in ways the store's commits do not explain.
    bool foreignChange();
    // Every table's hours, and where the reading between requests had got to.
    void clearSummaries();
    void warmUp();
    void scheduleWarmUp();

    const QString m_path;
    const std::shared_ptr<std::atomic<int>> m_latest;
    Sqlite::Database m_database;
    const std::shared_ptr<Sqlite::CommitLog> m_ownCommits;
    std::map<QByteArray, HistorySummary> m_summaries;
    qint64 m_dataVersion = -1;
    qint64 m_changeCounter = -1; // the file's change counter at the last look
    QByteArray m_warmTable;      // the table read between requests, empty once done
    qint64 m_warmFrom = 0;       // where reading it goes on
    bool m_warmScheduled = false;
    // The lock met last: the time waited for it as another program's, the store's writeState
    // at the last try and the time since.
    qint64 m_foreignWaitNs = 0;
    quint64 m_lastWriteState = 0;
    QElapsedTimer m_sinceLastTry;
};

Q_DECLARE_METATYPE(HistoryQuery::Result)
