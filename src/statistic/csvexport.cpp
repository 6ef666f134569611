#include "statistic/csvexport.h"

#include "sqlite/busytimeoutscope.h"
#include "sqlite/databaseerror.h"
#include "sqlite/statement.h"
#include "statistic/datetextformatter.h"
#include "statistic/statisticrules.h"
#include "statistic/storetables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <cmath>
#include <limits>
#include <memory>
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
// since a later successful flush or close clears it. A short write (the disk filled up in the
// middle) carries no reason: the rest is tried, and that try says why.
bool writeAll(QFileDevice& aFile, const QByteArray& aData, QString& aError)
{
    qint64 done = 0;
    while (done < aData.size()) {
        const qint64 count = aFile.write(aData.constData() + done, aData.size() - done);
        if (count <= 0) {
            aError = aFile.errorString();
            return false;
        }
        done += count;
    }
    return true;
}

QString exportError(const std::exception& aError)
{
    return QStringLiteral("CStatistic export data. %1").arg(QString::fromUtf8(aError.what()));
}

// The rows go to a temporary file beside the target that replaces it once whole. A target that
// exists and is no regular file (a device, a pipe) has no earlier content to keep and cannot be
// replaced: it is written in place.
std::unique_ptr<QFileDevice> exportFile(const QString& aPath)
{
    const QFileInfo target(QFileInfo(aPath).canonicalFilePath());
    if (target.exists() && !target.isFile() && !target.isDir())
        return std::make_unique<QFile>(aPath);
    return std::make_unique<QSaveFile>(aPath);
}

// Whole on disk, or false with the reason. The buffer is flushed first: a commit that fails
// tells no reason of its own.
bool finish(QFileDevice& aFile, QString& aError)
{
    if (!aFile.flush()) {
        aError = aFile.errorString();
        return false;
    }
    if (auto* saved = qobject_cast<QSaveFile*>(&aFile)) {
        if (saved->commit())
            return true;
        aError = saved->errorString();
        return false;
    }
    aFile.close();
    if (aFile.error() != QFileDevice::NoError) {
        aError = aFile.errorString();
        return false;
    }
    return true;
}

} // namespace

CsvExport::CsvExport(Sqlite::Database& aDatabase, Report aReport)
    : m_database(aDatabase), m_report(std::move(aReport))
{}

CsvExport::Outcome CsvExport::writeFiles(const QString& aFolder, bool aLockMet)
{
    m_lockMet = aLockMet;
    m_lockReported = false;
    Sqlite::BusyTimeoutScope wait(m_database, m_lockMet ? 0 : StatisticRules::kBusyTimeoutMs);
    Outcome all = Outcome::Written;
    for (const StoreTables::Table& table : StoreTables::kAll) {
        const QString path = aFolder + QDir::separator() + QLatin1String(table.csvFile);
        const Outcome outcome = writeTable(path, table.name);
        if (outcome == Outcome::OpenFailed)
            return outcome;
        // A file that could not be written or read is reported; the other tables still export.
        if (outcome == Outcome::Locked ||
            (outcome == Outcome::NotAllWritten && all == Outcome::Written))
            all = outcome;
    }
    return all;
}

CsvExport::Outcome CsvExport::writeTable(const QString& aPath, const char* aTable)
{
    // No QIODevice::Text: lines end in a bare line feed on every platform.
    const std::unique_ptr<QFileDevice> file = exportFile(aPath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_report(QStringLiteral("Unable open file for data export."));
        return Outcome::OpenFailed;
    }
    QByteArray pending(kCsvHeader);
    QString writeError;
    bool written = true;
    try {
        written = writeRows(*file, pending, aTable, writeError);
    } catch (const Sqlite::database_error& e) {
        if (e.isLocked()) {
            // Another program's lock: the earlier file stays as it was, and the next tables wait
            // no more for it.
            if (!m_lockReported)
                m_report(exportError(e));
            m_lockReported = true;
            m_lockMet = true;
            m_database.setBusyTimeout(0);
            if (auto* saved = qobject_cast<QSaveFile*>(file.get()))
                saved->cancelWriting();
            return Outcome::Locked;
        }
        // Any other failure keeps the rows read before it, as a table that is missing exports
        // its header alone.
        m_report(exportError(e));
    } catch (const std::exception& e) {
        m_report(exportError(e));
    }
    written = written && writeAll(*file, pending, writeError);
    written = written && finish(*file, writeError);
    if (written)
        return Outcome::Written;
    if (auto* saved = qobject_cast<QSaveFile*>(file.get()))
        saved->cancelWriting();
    m_report(QStringLiteral("Unable write file for data export. %1").arg(writeError));
    return Outcome::NotAllWritten;
}

// False, with the file's error text, as soon as a chunk cannot be written.
bool CsvExport::writeRows(QFileDevice& aFile, QByteArray& aPending, const char* aTable,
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
