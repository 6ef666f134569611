#include "sqlite/database.h"

#include "sqlite/databaseerror.h"

#include <sqlite3.h>

namespace Sqlite {

void Database::Closer::operator()(sqlite3* aHandle) const noexcept
{
    // The _v2 form always gives the handle up, even if a statement were still alive.
    sqlite3_close_v2(aHandle);
}

int Database::connect(const QByteArray& aPath, int aFlags)
{
    m_handle.reset();
    m_busyTimeoutMs = 0;
    sqlite3* raw = nullptr;
    const int result = sqlite3_open_v2(aPath.constData(), &raw, aFlags, nullptr);
    // SQLite hands out a handle even when the open fails; it must be closed all the same.
    std::unique_ptr<sqlite3, Closer> opened(raw);
    if (result == SQLITE_OK)
        m_handle = std::move(opened);
    return result;
}

void Database::setBusyTimeout(int aMilliseconds)
{
    if (!m_handle)
        return;
    sqlite3_busy_timeout(m_handle.get(), aMilliseconds);
    m_busyTimeoutMs = aMilliseconds;
}

void Database::exec(const char* aSql)
{
    if (!m_handle)
        throw database_error(nullptr);
    if (sqlite3_exec(m_handle.get(), aSql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw database_error(m_handle.get());
}

} // namespace Sqlite
