#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

// Every row of a query on a test's own connection, its columns as text joined by "|"; one
// "error: …" row when the query cannot be prepared.
inline QStringList sqliteRows(sqlite3* aHandle, const QByteArray& aSql)
{
    QStringList rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(aHandle, aSql.constData(), -1, &statement, nullptr) != SQLITE_OK)
        return {QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(aHandle))};
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            columns << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
        rows << columns.join(QLatin1Char('|'));
    }
    sqlite3_finalize(statement);
    return rows;
}

// aSql on a connection of the test's own to the database at aPath (made if missing), as another
// program would run it: waiting for a lock the store or its history reader holds, as SQLite's
// own tools do.
inline bool sqliteExec(const QString& aPath, const QByteArray& aSql)
{
    sqlite3* handle = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(aPath).constData(), &handle,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_busy_timeout(handle, 10000) == SQLITE_OK;
    ok = ok && sqlite3_exec(handle, aSql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(handle);
    return ok;
}
