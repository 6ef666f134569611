#pragma once

#include <QtGlobal>

#include <mutex>
#include <set>

struct sqlite3;

namespace Sqlite {

class Database;

// The commits that one connection of ours made, as steps of the database file's change counter,
// so that another connection of ours can tell them from another program's: in rollback-journal
// mode every write transaction that changes the file raises the counter by one. The steps are
// noted by a commit hook while the connection still holds its write lock, so another
// connection never sees the counter raised before the step is known; a commit that changed no
// rows or failed is taken back once its statement is over. Shared between threads.
class CommitLog
{
public:
    CommitLog() = default;
    ~CommitLog();
    CommitLog(const CommitLog&) = delete;
    CommitLog& operator=(const CommitLog&) = delete;

    // Notes every commit of aDatabase's current connection from now on; again after each
    // connect. Only on the connection's own thread.
    void watch(Database& aDatabase);
    void unwatch();
    // After a statement or transaction on the watched connection: whether it changed rows.
    void settle(bool aChanged);

    // From any thread: when every step from aFrom up to aTo is ours, they are taken out and the
    // answer is true; otherwise nothing is taken. Steps before aFrom are dropped either way.
    bool explain(quint32 aFrom, quint32 aTo);
    void clear();
    int size() const;

private:
    static int onCommit(void* aLog);

    mutable std::mutex m_mutex;
    std::set<quint32> m_steps;
    sqlite3* m_watched = nullptr;
    bool m_pending = false; // a commit noted and not yet settled
    quint32 m_pendingStep = 0;
};

} // namespace Sqlite
