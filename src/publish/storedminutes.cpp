/*
 * Collects the statistics of a span of time from a database file opened for reading, and turns
 * them from one table per quantity into one map per minute. The tables are read one after another
 * within a single transaction, and rows with the same timestamp meet in one entry of a sorted map.
 * Callers get a list only after the whole read succeeded; an error leaves it empty and gives the
 * reason.
 */
#include "publish/storedminutes.h"

#include "sqlite/database.h"
#include "sqlite/databaseerror.h"
#include "sqlite/statement.h"
#include "statistic/storetables.h"

#include <QFile>
#include <QMap>

#include <algorithm>

#include <sqlite3.h>

namespace StoredMinutes {
namespace {

// "temperature_1min" -> "temperature"
QString quantityOf(const char* aTable)
{
    return QString::fromLatin1(aTable).section(QLatin1Char('_'), 0, 0);
}

bool hasTable(const Sqlite::Database& aDatabase, const char* aTable)
{
    Sqlite::Statement look(aDatabase, QByteArray("SELECT 1 FROM sqlite_master WHERE type = "
                                                 "'table' AND name = '") +
                                          aTable + "';");
    return look.executeStep();
}

void readTable(const Sqlite::Database& aDatabase, const char* aTable, qint64 aAfter, qint64 aUpTo,
               QMap<qint64, QVariantMap>& aMinutes)
{
    // A database the store has not written yet has no tables: nothing is owed from it.
    if (!hasTable(aDatabase, aTable))
        return;
    // A table name cannot be a bound parameter, so it is joined into the text; the bounds are
    // bound. With aAfter 120 and aUpTo 240, a row at 120 is left out and one at 240 is taken.
    Sqlite::Statement select(aDatabase, QByteArray("SELECT timestamp, avg, min, max FROM ") +
                                            aTable +
                                            " WHERE timestamp > ? AND timestamp <= ? "
                                            "ORDER BY timestamp;");
    select.bind(1, aAfter);
    select.bind(2, aUpTo);
    const QString quantity = quantityOf(aTable);
    while (select.executeStep()) {
        // Looked up before the null check, so a minute whose average is null still gets its entry,
        // without that quantity.
        QVariantMap& minute = aMinutes[select.columnInt64(0)];
        if (select.isColumnNull(1))
            continue;
        minute.insert(quantity, QVariantMap{{QStringLiteral("avg"), select.columnDouble(1)},
                                            {QStringLiteral("min"), select.columnDouble(2)},
                                            {QStringLiteral("max"), select.columnDouble(3)}});
    }
}

} // namespace

bool read(const QString& aDatabasePath, qint64 aAfter, qint64 aUpTo, int aMost,
          QVector<QVariantMap>& aMinutes, QString& aError)
{
    aMinutes.clear();
    if (!QFile::exists(aDatabasePath))
        return true;
    Sqlite::Database database;
    if (database.connect(QFile::encodeName(aDatabasePath), SQLITE_OPEN_READONLY) != SQLITE_OK) {
        aError = QStringLiteral("the database cannot be opened");
        return false;
    }
    // A short wait: the store's own writes are brief; another program's lock is tried later.
    database.setBusyTimeout(200);
    QMap<qint64, QVariantMap> minutes;
    try {
        // One transaction shows all tables in the same state, so a minute written meanwhile cannot
        // appear with some of its quantities missing.
        database.exec("BEGIN;");
        for (const StoreTables::Table& table : StoreTables::kAll)
            readTable(database, table.name, aAfter, aUpTo, minutes);
        database.exec("COMMIT;");
    } catch (const Sqlite::database_error& e) {
        aError = QString::fromUtf8(e.what());
        return false;
    }
    // The map runs from oldest to newest, so the surplus is dropped at the front: of 5 minutes
    // with aMost 3, the first 2 are skipped. With fewer than aMost the difference is negative and
    // becomes 0.
    const int skipped = std::max(0, int(minutes.size()) - aMost);
    int index = 0;
    for (auto it = minutes.begin(); it != minutes.end(); ++it, ++index) {
        if (index < skipped)
            continue;
        it->insert(QStringLiteral("timestamp"), it.key());
        aMinutes.append(*it);
    }
    return true;
}

} // namespace StoredMinutes
