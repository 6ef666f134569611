#pragma once

#include "history/historyquery.h"
#include "history/historysummary.h"
#include "sqlite/database.h"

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
    // How long a read waits for a lock: our own minute close is over in milliseconds; a
    // longer lock is another program's, answered as busy.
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
};

Q_DECLARE_METATYPE(HistoryQuery::Result)
