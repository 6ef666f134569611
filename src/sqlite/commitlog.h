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
// rows or failed is taken back once its statement is over. It also says when the connection
// writes, so that a reader of ours can wait for the lock of our own write instead of taking it
// for another program's. Shared between threads.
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
    // Before a statement or transaction of the watched connection that writes; settle() ends
    // it. Meanwhile a lock that keeps readers out is ours, or one that the write waits for.
    void beginWrite();
    // After a statement or transaction on the watched connection: whether it changed rows.
    void settle(bool aChanged);
    // From any thread: a count raised whenever the watched connection begins or ends a write
    // (from beginWrite() or its commit hook until settle()), so odd while it writes. The same
    // even count at two moments: no lock of ours was held in between.
    quint64 writeState() const;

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
    quint64 m_writeState = 0;
};

} // namespace Sqlite
