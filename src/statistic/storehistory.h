#pragma once

#include "history/historyquery.h"
#include "history/historyrequests.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

namespace Sqlite {
class CommitLog;
} // namespace Sqlite

// A store as the History page sees it: requestHistory and historyAnswered, read by a reader of
// its own that knows the store's commits from another program's. Each store answers through
// one; another sensor's lives on the window's thread while its store feeds and writes on the
// sensor's thread.
class StoreHistory : public QObject
{
    Q_OBJECT

public:
    // aDatabasePath: the store's file; aCommits: the writing store's own commits.
    StoreHistory(QString aDatabasePath, std::shared_ptr<Sqlite::CommitLog> aCommits,
                 QObject* aParent = nullptr);
    ~StoreHistory() override;

    // As the store's own: the answer comes with historyAnswered; 0 when it cannot be asked.
    Q_INVOKABLE int requestHistory(QString aTable, qint64 aFrom, qint64 aTo, int aMaxPoints);

    // The store's file moved (another folder).
    void setDatabasePath(const QString& aDatabasePath) { m_databasePath = aDatabasePath; }
    // The store wrote rows stamped aTimestamps.
    void forgetMinutes(const QVector<qint64>& aTimestamps);
    // The store wrote the minute ending at aTimestamp; told before minuteWritten.
    void takeMinuteWritten(qint64 aTimestamp);
    // The store deleted rows: nothing read before holds.
    void forgetAll();
    // A reading reached the store.
    void takeFed() { emit feedDataFinished(); }
    // Ends the reader, before the store's thread ends.
    void stop();

signals:
    void minuteWritten(qint64 aTimestamp);
    void feedDataFinished();
    void historyAnswered(int aRequest, QObject* aPlot);
    void errorMessage(QString aMessage);

private:
    void takeAnswer(int aRequest, const HistoryQuery::Result& aResult, const QString& aError);

    QString m_databasePath;
    HistoryRequests m_history;
};
