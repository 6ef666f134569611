/*
 * Runs history requests over one read-only connection, opened when first needed, and sends each
 * result back by signal. A request is tested against the shared newest number before the read,
 * between its chunks and before the answer.
 */
#include "statistic/historyreader.h"

#include "statistic/databaseerror.h"

#include <sqlite3.h>

#include <utility>

HistoryReader::HistoryReader(QString aPath, std::shared_ptr<std::atomic<int>> aLatest,
                             QObject* aParent)
    : QObject(aParent), m_path(std::move(aPath)), m_latest(std::move(aLatest))
{}

bool HistoryReader::stillWanted(int aRequest) const
{
    return m_latest->load() == aRequest;
}

// Opened at the first request, on this thread; read-only, and the journal mode is the file's.
bool HistoryReader::open(QString& aError)
{
    if (m_database.handle())
        return true;
    if (m_database.connect(m_path.toUtf8(), SQLITE_OPEN_READONLY) != SQLITE_OK) {
        aError = QStringLiteral("Can't open the database for reading.");
        return false;
    }
    m_database.setBusyTimeout(kBusyTimeoutMs);
    return true;
}

void HistoryReader::read(int aRequest, QByteArray aTable, qint64 aFrom, qint64 aTo, int aMaxPoints)
{
    if (!stillWanted(aRequest))
        return;
    HistoryQuery::Result result;
    // Set beforehand, so that an answer after a failure still names the range that was asked for.
    result.from = aFrom;
    result.to = aTo;
    QString error;
    if (open(error)) {
        HistoryQuery query(m_database, aTable.constData());
        query.setStillWanted([this, aRequest] { return stillWanted(aRequest); });
        try {
            result = query.run(aFrom, aTo, aMaxPoints);
        } catch (const Sqlite::database_error& e) {
            // When run() throws, result is not assigned and holds no buckets; a lock sets only the
            // busy flag and leaves the error empty.
            result.busy = e.isLocked();
            if (!result.busy)
                error = QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    // A run given up midway returns normally with part of its buckets; this test keeps them from
    // going out as a full answer.
    if (stillWanted(aRequest))
        emit answered(aRequest, result, error);
}
