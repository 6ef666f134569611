#pragma once

#include "sqlite/database.h"

namespace Sqlite {

// The busy timeout of one connection for one scope, the one it had before again afterwards.
class BusyTimeoutScope
{
public:
    BusyTimeoutScope(Database& aDatabase, int aMilliseconds)
        : m_database(aDatabase), m_previous(aDatabase.busyTimeout())
    {
        m_database.setBusyTimeout(aMilliseconds);
    }
    ~BusyTimeoutScope() { m_database.setBusyTimeout(m_previous); }
    BusyTimeoutScope(const BusyTimeoutScope&) = delete;
    BusyTimeoutScope& operator=(const BusyTimeoutScope&) = delete;

private:
    Database& m_database;
    const int m_previous;
};

} // namespace Sqlite
