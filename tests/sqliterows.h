#pragma once

#include <QByteArray>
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
