#include "statistic/csvexport.h"

#include "sqlite/busytimeoutscope.h"
#include "sqlite/databaseerror.h"
#include "sqlite/statement.h"
#include "statistic/datetextformatter.h"
#include "statistic/statisticrules.h"
#include "statistic/storetables.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <cmath>
#include <limits>
#include <utility>

namespace {

const char kCsvHeader[] = "timestamp, avg, min, max\n";
constexpr int kWriteChunk = 64 * 1024;

double columnValue(const Sqlite::Statement& aQuery, int aIndex)
{
    return aQuery.isColumnNull(aIndex) ? std::numeric_limits<double>::quiet_NaN()
                                       : aQuery.columnDouble(aIndex);
}

// Writes all of aData or tells why not: the file's own error text at the moment it failed,
// since a later successful flush or close clears it.
bool writeAll(QFile& aFile, const QByteArray& aData, QString& aError)
{
    if (aFile.write(aData) == aData.size())
        return true;
    aError = aFile.errorString();
    return false;
}

QString exportError(const std::exception& aError)
{
    return QStringLiteral("CStatistic export data. %1").arg(QString::fromUtf8(aError.what()));
}

} // namespace

CsvExport::CsvExport(Sqlite::Database& aDatabase, Report aReport)
    : m_database(aDatabase), m_report(std::move(aReport))
{}

CsvExport::Outcome CsvExport::writeFiles(const QString& aFolder, bool aLockMet)
{
    m_lockMet = aLockMet;
    Sqlite::BusyTimeoutScope wait(m_database, m_lockMet ? 0 : StatisticRules::kBusyTimeoutMs);
    Outcome all = Outcome::Written;
    for (const StoreTables::Table& table : StoreTables::kAll) {
        const QString path = aFolder + QDir::separator() + QLatin1String(table.csvFile);
        const Outcome outcome = writeTable(path, table.name);
        if (outcome == Outcome::OpenFailed)
            return outcome;
        // A file that could not be written is reported; the other tables still export.
        if (outcome != Outcome::Written)
            all = outcome;
    }
    return all;
}

CsvExport::Outcome CsvExport::writeTable(const QString& aPath, const char* aTable)
{
    // No QIODevice::Text: lines end in a bare line feed on every platform.
    QFile file(aPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_report(QStringLiteral("Unable open file for data export."));
        return Outcome::OpenFailed;
    }
    QByteArray pending(kCsvHeader);
    QString writeError;
    bool written = true;
    try {
        written = writeRows(file, pending, aTable, writeError);
    } catch (const Sqlite::database_error& e) {
        // The file keeps the rows read before the failure; the next table still exports, but
        // waits no more for a lock met once.
        if (!e.isLocked() || !m_lockMet)
            m_report(exportError(e));
        if (e.isLocked()) {
            m_lockMet = true;
            m_database.setBusyTimeout(0);
        }
    } catch (const std::exception& e) {
        m_report(exportError(e));
    }
    written = written && writeAll(file, pending, writeError);
    if (written && !file.flush()) {
        written = false;
        writeError = file.errorString();
    }
    file.close();
    if (written && file.error() != QFileDevice::NoError) {
        written = false;
        writeError = file.errorString();
    }
    if (written)
        return Outcome::Written;
    m_report(QStringLiteral("Unable write file for data export. %1").arg(writeError));
    return Outcome::NotAllWritten;
}

// False, with the file's error text, as soon as a chunk cannot be written.
bool CsvExport::writeRows(QFile& aFile, QByteArray& aPending, const char* aTable,
                          QString& aWriteError)
{
    Sqlite::Statement query(m_database, QByteArray("SELECT timestamp,avg,min,max FROM ") + aTable +
                                            " ORDER BY timestamp;");
    const DateTextFormatter dates(QLocale::system());
    while (query.executeStep()) {
        StatisticRules::appendCsvLine(aPending, dates.text(query.columnInt64(0)),
                                      columnValue(query, 1), columnValue(query, 2),
                                      columnValue(query, 3));
        // Whole chunks keep the per-row cost of the file layer down; memory stays bounded.
        if (aPending.size() >= kWriteChunk) {
            if (!writeAll(aFile, aPending, aWriteError))
                return false;
            aPending.clear();
        }
    }
    return true;
}
