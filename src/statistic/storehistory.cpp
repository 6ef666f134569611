/*
 * Passes questions about one store's file to a HistoryRequests and hands its answers to QML as
 * plots. The constructor connects answered to takeAnswer, which ends each answer in
 * historyAnswered. News of written or deleted rows goes to the same m_history, so that it drops
 * what it read earlier.
 */
#include "statistic/storehistory.h"

#include "history/historyplot.h"
#include "statistic/cstatistic.h"

#include <QQmlEngine>
#include <QVector>

StoreHistory::StoreHistory(QString aDatabasePath, std::shared_ptr<Sqlite::CommitLog> aCommits,
                           QObject* aParent)
    : QObject(aParent), m_databasePath(std::move(aDatabasePath)),
      m_history(std::move(aCommits), this)
{
    connect(&m_history, &HistoryRequests::answered, this, &StoreHistory::takeAnswer);
}

StoreHistory::~StoreHistory()
{
    m_history.stop();
}

int StoreHistory::requestHistory(QString aTable, qint64 aFrom, qint64 aTo, int aMaxPoints)
{
    // From here on the name historyTable returned is used, not the caller's text.
    const char* table = CStatistic::historyTable(aTable);
    if (!table) {
        emit errorMessage(
            QStringLiteral("CStatistic history error. Unknown table '%1'.").arg(aTable));
        return 0;
    }
    return m_history.request(m_databasePath, QByteArray(table), aFrom, aTo, aMaxPoints);
}

void StoreHistory::forgetMinutes(const QVector<qint64>& aTimestamps)
{
    m_history.forgetMinutes(aTimestamps);
}

void StoreHistory::takeMinuteWritten(qint64 aTimestamp)
{
    // Forgetting comes first: a slot on minuteWritten may ask for history at once and must not
    // meet the older reading.
    forgetMinutes(QVector<qint64>{aTimestamp});
    emit minuteWritten(aTimestamp);
}

void StoreHistory::forgetAll()
{
    m_history.forgetAll();
}

void StoreHistory::stop()
{
    m_history.stop();
}

void StoreHistory::takeAnswer(int aRequest, const HistoryQuery::Result& aResult,
                              const QString& aError)
{
    if (!aError.isEmpty())
        emit errorMessage(QStringLiteral("CStatistic history error. %1").arg(aError));
    // A failed request gets a plot too, after its errorMessage, so whoever waits for the number is
    // answered. The plot has no parent; the QML engine deletes it.
    auto* plot = new HistoryPlot(aResult);
    QQmlEngine::setObjectOwnership(plot, QQmlEngine::JavaScriptOwnership);
    emit historyAnswered(aRequest, plot);
}
