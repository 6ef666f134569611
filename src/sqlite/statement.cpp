/*
 * Wraps a prepared statement so that failures in preparing, binding and stepping become
 * exceptions. Parameters are bound before the first step, columns are read while executeStep has
 * answered true, and reset comes before binding again. The connection is only borrowed and must
 * outlive this use, since errors are read from it.
 */
#include "sqlite/statement.h"

#include "sqlite/database.h"
#include "sqlite/databaseerror.h"

#include <sqlite3.h>

namespace Sqlite {

void Statement::Finalizer::operator()(sqlite3_stmt* aStatement) const noexcept
{
    sqlite3_finalize(aStatement);
}

Statement::Statement(const Database& aDatabase, const QByteArray& aSql)
    : m_handle(aDatabase.handle())
{
    if (!m_handle)
        throw database_error(nullptr);
    sqlite3_stmt* raw = nullptr;
    const int result = sqlite3_prepare_v2(m_handle, aSql.constData(), aSql.size(), &raw, nullptr);
    // Owned before the check, which may throw.
    m_statement.reset(raw);
    check(result);
}

void Statement::bind(int aIndex, qint64 aValue)
{
    check(sqlite3_bind_int64(m_statement.get(), aIndex, aValue));
}

void Statement::bind(int aIndex, double aValue)
{
    check(sqlite3_bind_double(m_statement.get(), aIndex, aValue));
}

void Statement::bindNull(int aIndex)
{
    check(sqlite3_bind_null(m_statement.get(), aIndex));
}

bool Statement::executeStep()
{
    const int result = sqlite3_step(m_statement.get());
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    // Statements from sqlite3_prepare_v2 report the specific code at the step itself, so the
    // exception can tell a lock from other errors.
    throw database_error(m_handle);
}

void Statement::exec()
{
    while (executeStep()) {
    }
}

// Bound values survive a reset; a parameter not bound again keeps its old one.
void Statement::reset()
{
    // A failure was already thrown by the step that met it.
    sqlite3_reset(m_statement.get());
}

qint64 Statement::columnInt64(int aIndex) const
{
    return sqlite3_column_int64(m_statement.get(), aIndex);
}

double Statement::columnDouble(int aIndex) const
{
    return sqlite3_column_double(m_statement.get(), aIndex);
}

QByteArray Statement::columnText(int aIndex) const
{
    // SQLite owns this text and may free it at the next step, so it is copied. NULL reads as
    // empty; isColumnNull tells them apart.
    const auto* text =
        reinterpret_cast<const char*>(sqlite3_column_text(m_statement.get(), aIndex));
    return QByteArray(text ? text : "");
}

bool Statement::isColumnNull(int aIndex) const
{
    return sqlite3_column_type(m_statement.get(), aIndex) == SQLITE_NULL;
}

void Statement::check(int aResult) const
{
    if (aResult != SQLITE_OK)
        throw database_error(m_handle);
}

} // namespace Sqlite
