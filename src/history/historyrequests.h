#pragma once

#include "history/historyquery.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

class HistoryReader;
class QThread;

namespace Sqlite {
class CommitLog;
class Database;
} // namespace Sqlite

// The history page's requests, answered by a HistoryReader on a thread of its own, started at
// the first request. Only the newest request is answered; a read under way for an older one
// stops at its next key range, and an answer overtaken while it travelled is dropped here.
class HistoryRequests : public QObject
{
    Q_OBJECT

public:
    // aOwnCommits: the commits of the store whose file is read, told from other programs'.
    explicit HistoryRequests(std::shared_ptr<Sqlite::CommitLog> aOwnCommits = nullptr,
                             QObject* aParent = nullptr);
    // Stops the reader's thread.
    ~HistoryRequests() override;

    // Asks for aTable's minutes in (aFrom, aTo]; the reader opens aDatabasePath read-only at
    // the first request. Returns the request's number.
    int request(const QString& aDatabasePath, const QByteArray& aTable, qint64 aFrom, qint64 aTo,
                int aMaxPoints);
    // The store wrote rows stamped aTimestamps.
    void forgetMinutes(const QVector<qint64>& aTimestamps);
    // The store deleted rows.
    void forgetAll();
    // Ends the reader; later writes have nobody to tell.
    void stop();

    // The same answer read at once on aDatabase, which must not wait for another program's
    // lock: that answer says busy. A failure gives an empty range and aError.
    static HistoryQuery::Result readNow(Sqlite::Database& aDatabase, const char* aTable,
                                        qint64 aFrom, qint64 aTo, int aMaxPoints, QString& aError);

signals:
    // aError is empty unless the table could not be read for another reason than a lock.
    void answered(int aRequest, HistoryQuery::Result aResult, QString aError);

private:
    void start(const QString& aDatabasePath);
    void takeAnswer(int aRequest, const HistoryQuery::Result& aResult, const QString& aError);

    QThread* m_thread = nullptr;
    HistoryReader* m_reader = nullptr;
    std::shared_ptr<std::atomic<int>> m_latest;
    const std::shared_ptr<Sqlite::CommitLog> m_ownCommits;
};
