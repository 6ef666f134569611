#pragma once

#include <stdexcept>

struct sqlite3;

namespace Sqlite {

// A failed SQLite call, carrying the connection's error text and result codes as they were
// at the moment of the failure.
class database_error : public std::runtime_error
{
public:
    // Reads sqlite3_errmsg and the codes of aHandle; a null handle means "no connection".
    explicit database_error(sqlite3* aHandle);

    int errorCode() const noexcept { return m_errorCode; }
    int extendedErrorCode() const noexcept { return m_extendedErrorCode; }
    // Another connection held the lock beyond the busy timeout: a passing condition.
    bool isLocked() const noexcept;

private:
    int m_errorCode;
    int m_extendedErrorCode;
};

} // namespace Sqlite
