#include "sqlite/commitlog.h"

#include "sqlite/database.h"

#include <sqlite3.h>

namespace Sqlite {

namespace {

// A day of minute writes and more; only reached where the steps are never asked for (a file in
// write-ahead-log mode, whose counter does not move with each commit).
constexpr size_t kMaxSteps = 4096;

} // namespace

CommitLog::~CommitLog()
{
    unwatch();
}

void CommitLog::watch(Database& aDatabase)
{
    unwatch();
    m_watched = aDatabase.handle();
    if (m_watched)
        sqlite3_commit_hook(m_watched, &CommitLog::onCommit, this);
}

void CommitLog::unwatch()
{
    if (m_watched)
        sqlite3_commit_hook(m_watched, nullptr, nullptr);
    m_watched = nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending = false;
    m_writeState += m_writeState % 2;
}

// Runs inside the commit, before the file is written: the counter read now is the one the
// commit raises. A write that did not say so beforehand is ours from here on.
int CommitLog::onCommit(void* aLog)
{
    auto* log = static_cast<CommitLog*>(aLog);
    quint32 counter = 0;
    const bool counted = Database::changeCounter(log->m_watched, counter);
    std::lock_guard<std::mutex> lock(log->m_mutex);
    log->m_writeState += 1 - log->m_writeState % 2;
    if (!counted)
        return 0;
    log->m_steps.insert(counter);
    log->m_pending = true;
    log->m_pendingStep = counter;
    if (log->m_steps.size() > kMaxSteps)
        log->m_steps.erase(log->m_steps.begin());
    return 0;
}

void CommitLog::beginWrite()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeState += 1 - m_writeState % 2;
}

void CommitLog::settle(bool aChanged)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pending && !aChanged)
        m_steps.erase(m_pendingStep);
    m_pending = false;
    m_writeState += m_writeState % 2;
}

quint64 CommitLog::writeState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writeState;
}

bool CommitLog::explain(quint32 aFrom, quint32 aTo)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_steps.erase(m_steps.begin(), m_steps.lower_bound(aFrom));
    if (aTo < aFrom)
        return false;
    const auto end = m_steps.lower_bound(aTo);
    // The steps are distinct: all of them are there when their number is the distance.
    if (quint32(std::distance(m_steps.begin(), end)) != aTo - aFrom)
        return false;
    m_steps.erase(m_steps.begin(), end);
    return true;
}

void CommitLog::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_steps.clear();
}

int CommitLog::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_steps.size());
}

} // namespace Sqlite
