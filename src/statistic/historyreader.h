#pragma once

#include "statistic/database.h"
#include "statistic/historyquery.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

// Answers the history page's queries on a thread of its own, over a read-only connection of its
// own: the only work that leaves the window's thread, so that a year of minutes never freezes
// the window. It reads in short key ranges (HistoryQuery::kChunkMinutes), so that a minute
// close on the window's thread waits only for one of them, and it gives up a request as soon
// as a newer one is asked for.
class HistoryReader : public QObject
{
    Q_OBJECT

public:
    // How long a read waits for a lock: our own minute close is over in milliseconds; a
    // longer lock is another program's, answered as busy.
    static constexpr int kBusyTimeoutMs = 100;

    // aLatest: the number of the newest request, set by the window's thread.
    HistoryReader(QString aPath, std::shared_ptr<std::atomic<int>> aLatest,
                  QObject* aParent = nullptr);

public slots:
    // aTable must be one of the store's own table names.
    void read(int aRequest, QByteArray aTable, qint64 aFrom, qint64 aTo, int aMaxPoints);

signals:
    // aError is empty unless the table could not be read for another reason than a lock.
    void answered(int aRequest, HistoryQuery::Result aResult, QString aError);

private:
    bool stillWanted(int aRequest) const;
    bool open(QString& aError);

    const QString m_path;
    const std::shared_ptr<std::atomic<int>> m_latest;
    Sqlite::Database m_database;
};

Q_DECLARE_METATYPE(HistoryQuery::Result)
