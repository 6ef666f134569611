#pragma once

#include <QString>

#include <functional>

class QByteArray;
class QFileDevice;

namespace Sqlite {
class Database;
}

// Writes the store's tables as CSV files, one per table, into a folder: "timestamp, avg, min,
// max", local date text, two decimals. It only reads; what failed is told through the report
// function, with the texts the statistics page shows. A file replaces the earlier one only once
// it is whole, so an export that does not complete leaves the earlier file as it was.
class CsvExport
{
public:
    enum class Outcome
    {
        Written,       // every file whole
        NotAllWritten, // a file could not be written; the other tables were
        Locked,        // a table could not be read for another program's lock; its file was kept
        OpenFailed     // a file could not be opened; the tables after it were not tried
    };
    using Report = std::function<void(const QString&)>;

    CsvExport(Sqlite::Database& aDatabase, Report aReport);

    // aLockMet: a lock was already met in this action, so the tables are read without waiting.
    Outcome writeFiles(const QString& aFolder, bool aLockMet);

private:
    Outcome writeTable(const QString& aPath, const char* aTable);
    bool writeRows(QFileDevice& aFile, QByteArray& aPending, const char* aTable,
                   QString& aWriteError);

    Sqlite::Database& m_database;
    Report m_report;
    // Within one export the lock is waited for once: then no more waiting.
    bool m_lockMet = false;
    // A locked read is reported once per export.
    bool m_lockReported = false;
};
