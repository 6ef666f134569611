#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

struct sqlite3;

namespace Sqlite {

// One SQLite connection, closed when the object goes away.
class Database
{
public:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Drops any connection held, then opens aPath (UTF-8) with the sqlite3_open_v2 flags.
    // Returns SQLite's result code; after a failure no connection is held.
    int connect(const QByteArray& aPath, int aFlags);

    void setBusyTimeout(int aMilliseconds);
    // The one set last on this connection; SQLite's own 0 on a new one.
    int busyTimeout() const { return m_busyTimeoutMs; }

    // Runs SQL that yields no rows; throws database_error when it fails.
    void exec(const char* aSql);

    sqlite3* handle() const { return m_handle.get(); }

    // The main file's change counter (bytes 24 to 27 of its header), which every write
    // transaction that changes the file raises by one in rollback-journal mode. Consistent when
    // the connection holds at least a shared lock; 0 for a file not written yet.
    static bool changeCounter(sqlite3* aHandle, quint32& aCounter);

private:
    struct Closer
    {
        void operator()(sqlite3* aHandle) const noexcept;
    };

    std::unique_ptr<sqlite3, Closer> m_handle;
    int m_busyTimeoutMs = 0;
};

} // namespace Sqlite
