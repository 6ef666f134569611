#include "history/historyreader.h"

#include "sqlite/databaseerror.h"
#include "sqlite/statement.h"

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
    result.from = aFrom;
    result.to = aTo;
    QString error;
    if (open(error)) {
        HistoryQuery query(m_database, aTable.constData());
        query.setStillWanted([this, aRequest] { return stillWanted(aRequest); });
        try {
            checkDataVersion();
            result = query.run(aFrom, aTo, aMaxPoints, &m_summaries[aTable]);
            if (m_warmTable != aTable) {
                m_warmTable = aTable;
                m_warmFrom = 0;
            }
            scheduleWarmUp();
        } catch (const Sqlite::database_error& e) {
            result.busy = e.isLocked();
            if (!result.busy)
                error = QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    if (stillWanted(aRequest))
        emit answered(aRequest, result, error);
}

void HistoryReader::forgetMinute(qint64 aTimestamp)
{
    const qint64 hour = HistorySummary::hourOf(aTimestamp);
    for (auto& table : m_summaries)
        table.second.forget(hour);
    m_toldOfChange = true;
}

void HistoryReader::forgetAll()
{
    clearSummaries();
    m_toldOfChange = true;
}

void HistoryReader::clearSummaries()
{
    for (auto& table : m_summaries)
        table.second.clear();
    m_warmFrom = 0;
}

int HistoryReader::knownHours(const QByteArray& aTable) const
{
    const auto found = m_summaries.find(aTable);
    return found == m_summaries.end() ? 0 : found->second.known();
}

// The data version changes with every commit of another connection, ours included; the
// changes our own store made were told before they were looked for, except when a request
// overtook the telling: then everything is read again, which costs time, never correctness.
void HistoryReader::checkDataVersion()
{
    Sqlite::Statement query(m_database, "PRAGMA data_version;");
    const qint64 version = query.executeStep() ? query.columnInt64(0) : -1;
    if (m_dataVersion >= 0 && version != m_dataVersion && !m_toldOfChange)
        clearSummaries();
    m_dataVersion = version;
    m_toldOfChange = false;
}

void HistoryReader::scheduleWarmUp()
{
    if (m_warmScheduled || m_warmTable.isEmpty())
        return;
    m_warmScheduled = true;
    QMetaObject::invokeMethod(this, &HistoryReader::warmUp, Qt::QueuedConnection);
}

// One key range of the table last asked for, up to its last hour (still being written); a
// request waiting in the queue comes first.
void HistoryReader::warmUp()
{
    m_warmScheduled = false;
    if (m_warmTable.isEmpty() || !m_database.handle())
        return;
    try {
        checkDataVersion();
        HistoryQuery query(m_database, m_warmTable.constData());
        m_warmFrom = query.learnHours(m_warmFrom, m_summaries[m_warmTable]);
    } catch (const std::exception&) {
        // Locked or unreadable: the next request tries again.
        m_warmFrom = 0;
        m_warmTable.clear();
        return;
    }
    if (m_warmFrom == 0)
        m_warmTable.clear();
    else
        scheduleWarmUp();
}
