#include "history/historyreader.h"

#include "sqlite/commitlog.h"
#include "sqlite/databaseerror.h"
#include "sqlite/statement.h"

#include <sqlite3.h>

#include <utility>

HistoryReader::HistoryReader(QString aPath, std::shared_ptr<std::atomic<int>> aLatest,
                             std::shared_ptr<Sqlite::CommitLog> aOwnCommits, QObject* aParent)
    : QObject(aParent), m_path(std::move(aPath)), m_latest(std::move(aLatest)),
      m_ownCommits(std::move(aOwnCommits))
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
    sqlite3_busy_handler(m_database.handle(), &HistoryReader::waitForLock, this);
    return true;
}

// Short naps, so that the lock is taken soon after it goes. The time between two tries counts
// against kBusyTimeoutMs only when the store neither wrote nor began or ended a write meanwhile:
// the lock that failed the try was then another program's.
int HistoryReader::waitForLock(void* aReader, int aTries)
{
    constexpr int kNapMs = 2;
    auto* reader = static_cast<HistoryReader*>(aReader);
    const quint64 writeState = reader->m_ownCommits ? reader->m_ownCommits->writeState() : 0;
    if (aTries == 0)
        reader->m_foreignWaitNs = 0;
    else if (writeState == reader->m_lastWriteState && writeState % 2 == 0)
        reader->m_foreignWaitNs += reader->m_sinceLastTry.nsecsElapsed();
    if (reader->m_foreignWaitNs >= qint64(kBusyTimeoutMs) * 1000000)
        return 0;
    reader->m_lastWriteState = writeState;
    reader->m_sinceLastTry.start();
    sqlite3_sleep(kNapMs);
    return 1;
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
            checkForeignChange();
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
}

void HistoryReader::forgetAll()
{
    clearSummaries();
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

void HistoryReader::checkForeignChange()
{
    if (foreignChange())
        clearSummaries();
}

// One short read transaction: under its shared lock nobody commits, so the counter read is the
// state the next statements see (a commit in between is seen at the next look).
bool HistoryReader::foreignChange()
{
    m_database.exec("BEGIN;");
    bool wal = false;
    qint64 version = -1;
    quint32 counter = 0;
    bool counted = false;
    try {
        Sqlite::Statement mode(m_database, "PRAGMA journal_mode;");
        wal = mode.executeStep() && mode.columnText(0).toLower() == "wal";
        Sqlite::Statement data(m_database, "PRAGMA data_version;");
        version = data.executeStep() ? data.columnInt64(0) : -1;
        Sqlite::Statement lock(m_database, "SELECT count(*) FROM sqlite_master;");
        lock.executeStep();
        counted = Sqlite::Database::changeCounter(m_database.handle(), counter);
    } catch (...) {
        sqlite3_exec(m_database.handle(), "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
    m_database.exec("COMMIT;");
    const bool firstLook = m_dataVersion < 0;
    const bool versionChanged = version != m_dataVersion;
    const qint64 previous = m_changeCounter;
    m_dataVersion = version;
    m_changeCounter = counted && !wal ? qint64(counter) : -1;
    if (firstLook)
        return false;
    if (m_changeCounter < 0 || previous < 0) {
        if (m_ownCommits)
            m_ownCommits->clear();
        return versionChanged;
    }
    if (m_changeCounter == previous)
        return false;
    return !m_ownCommits || !m_ownCommits->explain(quint32(previous), quint32(m_changeCounter));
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
        checkForeignChange();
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
