#include "sqlite/databaseerror.h"

#include <sqlite3.h>

namespace Sqlite {

namespace {

// sqlite3_errmsg(nullptr) claims "out of memory", which would mislead the user.
const char* errorText(sqlite3* aHandle)
{
    return aHandle ? sqlite3_errmsg(aHandle) : "no database connection";
}

} // namespace

database_error::database_error(sqlite3* aHandle)
    : std::runtime_error(errorText(aHandle)),
      m_errorCode(aHandle ? sqlite3_errcode(aHandle) : SQLITE_MISUSE),
      m_extendedErrorCode(aHandle ? sqlite3_extended_errcode(aHandle) : SQLITE_MISUSE)
{}

bool database_error::isLocked() const noexcept
{
    return m_errorCode == SQLITE_BUSY || m_errorCode == SQLITE_LOCKED;
}

} // namespace Sqlite
