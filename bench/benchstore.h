#pragma once
// The store the benchmarks measure: one row per minute in each of the three tables, every 997th
// minute without values, written in one transaction.
#include "sqlite/database.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

namespace BenchStore {

inline const char* const kTables[] = {"temperature_1min", "humidity_1min", "pressure_1min"};

// aMinutes rows per table, the last stamped aLastMinute.
inline bool fill(const QString& aPath, qint64 aMinutes, qint64 aLastMinute)
{
    Sqlite::Database db;
    if (db.connect(aPath.toUtf8(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) != SQLITE_OK)
        return false;
    db.exec("BEGIN;");
    for (const char* table : kTables) {
        const QByteArray create =
            QByteArray("CREATE TABLE ") + table +
            " (timestamp INTEGER PRIMARY KEY UNIQUE NOT NULL,avg REAL, max REAL,min REAL);";
        db.exec(create.constData());
        const QByteArray rows =
            QByteArray("WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM m WHERE i<") +
            QByteArray::number(aMinutes - 1) + ") INSERT INTO " + table +
            " (timestamp,avg,min,max) SELECT " + QByteArray::number(aLastMinute) +
            "-i*60, CASE WHEN i%997=0 THEN NULL ELSE (i%4001)/100.0-10 END, CASE WHEN i%997=0 "
            "THEN NULL ELSE (i%4001)/100.0-10.5 END, CASE WHEN i%997=0 THEN NULL ELSE "
            "(i%4001)/100.0-9.25 END FROM m;";
        db.exec(rows.constData());
    }
    db.exec("COMMIT;");
    return true;
}

} // namespace BenchStore
