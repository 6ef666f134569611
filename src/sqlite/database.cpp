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

bool Database::changeCounter(sqlite3* aHandle, quint32& aCounter)
{
    sqlite3_file* file = nullptr;
    if (!aHandle ||
        sqlite3_file_control(aHandle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods)
        return false;
    unsigned char bytes[4] = {};
    const int result = file->pMethods->xRead(file, bytes, sizeof bytes, 24);
    // A short read fills the rest with zeros: a file without a header yet.
    if (result != SQLITE_OK && result != SQLITE_IOERR_SHORT_READ)
        return false;
    aCounter = quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 |
               quint32(bytes[3]);
    return true;
}

} // namespace Sqlite
