#include "statistic/cstatistic.h"

#include "app/appdirectory.h"
#include "statistic/databaseerror.h"
#include "statistic/datetextformatter.h"
#include "statistic/historyplot.h"
#include "statistic/statement.h"
#include "statistic/statisticrules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char kDefaultFileName[] = "statistic.sqlite3";
const char kCsvHeader[] = "timestamp, avg, min, max\n";
constexpr int kWriteChunk = 64 * 1024;
// One day of minutes of the three tables, kept while the database stays locked.
constexpr int kPendingRowLimit = 3 * 24 * 60;

struct Table
{
    const char* name;
    const char* csvFile;
    const char* createSql;
};

const Table kTables[] = {
    {"temperature_1min", "temperature_1min.csv",
     "CREATE TABLE IF NOT EXISTS temperature_1min (timestamp INTEGER PRIMARY KEY UNIQUE NOT "
     "NULL,avg REAL, max REAL,min REAL);"},
    {"humidity_1min", "humidity_1min.csv",
     "CREATE TABLE IF NOT EXISTS humidity_1min (timestamp INTEGER PRIMARY KEY UNIQUE NOT "
     "NULL,avg REAL, max REAL,min REAL);"},
    {"pressure_1min", "pressure_1min.csv",
     "CREATE TABLE IF NOT EXISTS pressure_1min (timestamp INTEGER PRIMARY KEY UNIQUE NOT "
     "NULL,avg REAL, max REAL,min REAL);"},
};

QString errorText(const char* aPrefix, const std::exception& aError)
{
    return QString::fromLatin1(aPrefix).arg(QString::fromUtf8(aError.what()));
}

// NULL stands for "no value": an empty accumulator or a number without two-decimal text.
void bindValue(Sqlite::Statement& aStatement, int aIndex, double aValue)
{
    const double stored = StatisticRules::storedValue(aValue);
    if (std::isnan(stored))
        aStatement.bindNull(aIndex);
    else
        aStatement.bind(aIndex, stored);
}

double columnValue(const Sqlite::Statement& aQuery, int aIndex)
{
    return aQuery.isColumnNull(aIndex) ? kNaN : aQuery.columnDouble(aIndex);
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

} // namespace

CStatistic::CStatistic(QObject* aParent)
    : QObject(aParent), m_lastTemperature(kNaN), m_lastHumidity(kNaN), m_lastPressure(kNaN),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }),
      m_pendingRowLimit(kPendingRowLimit)
{
    updateFileSize();
}

QString CStatistic::filename() const
{
    return m_fileName.isEmpty() ? QString::fromLatin1(kDefaultFileName) : m_fileName;
}

int CStatistic::avaragePeriodLenght() const
{
    return StatisticRules::kPeriodLength;
}

void CStatistic::setClock(Clock aClock)
{
    m_clock = std::move(aClock);
}

void CStatistic::setPendingRowLimit(int aRows)
{
    m_pendingRowLimit = aRows;
}

QString CStatistic::databasePath() const
{
    return AppDirectory::path() + QDir::separator() + filename();
}

void CStatistic::updateFileSize()
{
    const QFileInfo info(databasePath());
    m_fileSize = info.isFile() ? double(info.size()) * (1.0 / 1024) * (1.0 / 1024) : kNaN;
}

bool CStatistic::init()
{
    m_initRetry = false;
    m_initRetryMinute = 0;
    return openDatabase(false);
}

// A retry stays silent while the lock lasts: the user has been told once already.
bool CStatistic::openDatabase(bool aRetry)
{
    if (m_database.connect(databasePath().toUtf8(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) !=
        SQLITE_OK) {
        m_initRetry = false;
        emit errorMessage(QStringLiteral("Can't connect database."));
        return false;
    }
    m_database.setBusyTimeout(StatisticRules::kBusyTimeoutMs);
    try {
        createTables();
    } catch (const std::exception& e) {
        // Without its tables the store must not claim to be ready.
        m_ready = false;
        const auto* sqliteError = dynamic_cast<const Sqlite::database_error*>(&e);
        m_initRetry = sqliteError && sqliteError->isLocked();
        if (!(aRetry && m_initRetry))
            emit errorMessage(errorText("CStatistic init error. %1", e));
        return false;
    }
    m_initRetry = false;
    m_ready = true;
    clearFeedBuffer();
    updateFileSize();
    return true;
}

// A database that was locked at init() may be free now; trying costs up to one busy timeout,
// so it is tried at the first sample and then once per minute.
bool CStatistic::retryInit(qint64 aTimestamp)
{
    const qint64 minute = StatisticRules::periodEnd(aTimestamp);
    if (!m_initRetry || minute == m_initRetryMinute)
        return false;
    m_initRetryMinute = minute;
    return openDatabase(true);
}

void CStatistic::createTables()
{
    for (const Table& table : kTables)
        m_database.exec(table.createSql);
}

void CStatistic::clearFeedBuffer()
{
    m_periodStart = 0;
    m_periodEnd = 0;
    m_temperature.clear();
    m_humidity.clear();
    m_pressure.clear();
    m_lastTimestamp = 0;
    m_lastTemperature = kNaN;
    m_lastHumidity = kNaN;
    m_lastPressure = kNaN;
}

void CStatistic::feedData(qint64 aTimestamp, double aTemperature, double aHumidity,
                          double aPressure)
{
    if (!m_ready && !retryInit(aTimestamp))
        return;
    if (aTimestamp < m_periodStart || aTimestamp > m_periodEnd) {
        if (m_periodStart != m_periodEnd)
            closePeriod();
        openPeriod(aTimestamp);
    }
    m_temperature.add(aTemperature);
    m_humidity.add(aHumidity);
    m_pressure.add(aPressure);
    updateFileSize();
    emit feedDataFinished();
}

void CStatistic::closePeriod()
{
    m_lastTimestamp = m_periodEnd;
    m_lastTemperature = queueRow(m_temperature, m_lastTimestamp, kTables[0].name);
    m_lastHumidity = queueRow(m_humidity, m_lastTimestamp, kTables[1].name);
    m_lastPressure = queueRow(m_pressure, m_lastTimestamp, kTables[2].name);
    writePendingRows();
}

void CStatistic::openPeriod(qint64 aTimestamp)
{
    m_periodEnd = StatisticRules::periodEnd(aTimestamp);
    m_periodStart = StatisticRules::periodStart(aTimestamp);
    m_temperature.clear();
    m_humidity.clear();
    m_pressure.clear();
}

double CStatistic::queueRow(const Accumulator& aAccumulator, qint64 aTimestamp, const char* aTable)
{
    if (int(m_pendingRows.size()) >= m_pendingRowLimit) {
        m_pendingRows.pop_front();
        if (!m_pendingOverflowReported) {
            m_pendingOverflowReported = true;
            emit errorMessage(QStringLiteral(
                "CStatistic save error. The database stayed locked too long; the oldest unsaved "
                "minutes were dropped."));
        }
    }
    m_pendingRows.push_back(MinuteRow{aTable, aTimestamp, aAccumulator.average(),
                                      aAccumulator.minimum(), aAccumulator.maximum()});
    return aAccumulator.average();
}

// Oldest first. The first locked INSERT ends the attempt: every later one would wait out the
// busy timeout again while the window is frozen.
void CStatistic::writePendingRows()
{
    while (!m_pendingRows.empty()) {
        try {
            insertRow(m_pendingRows.front());
        } catch (const Sqlite::database_error& e) {
            if (e.isLocked()) {
                emit errorMessage(errorText("CStatistic save error. %1", e));
                return;
            }
            // A minute already in the table (clock set back) keeps its earlier row, silently.
            if (e.extendedErrorCode() != SQLITE_CONSTRAINT_PRIMARYKEY)
                emit errorMessage(errorText("CStatistic save error. %1", e));
        } catch (const std::exception& e) {
            emit errorMessage(errorText("CStatistic save error. %1", e));
        }
        m_pendingRows.pop_front();
    }
    m_pendingOverflowReported = false;
}

void CStatistic::insertRow(const MinuteRow& aRow)
{
    Sqlite::Statement insert(m_database, QByteArray("INSERT INTO ") + aRow.table +
                                             " (timestamp,avg,min,max) VALUES (?,?,?,?);");
    insert.bind(1, aRow.timestamp);
    bindValue(insert, 2, aRow.average);
    bindValue(insert, 3, aRow.minimum);
    bindValue(insert, 4, aRow.maximum);
    insert.exec();
}

bool CStatistic::removeOldData(int aHoursAgo)
{
    if (!m_ready)
        return false;
    try {
        deleteRows(aHoursAgo);
    } catch (const std::exception& e) {
        emit errorMessage(errorText("CStatistic remove error. %1", e));
        return false;
    }
    return true;
}

void CStatistic::deleteRows(int aHoursAgo)
{
    if (aHoursAgo <= 0) {
        for (const Table& table : kTables)
            Sqlite::Statement(m_database, QByteArray("DELETE FROM ") + table.name + ';').exec();
        return;
    }
    const qint64 cutoff = StatisticRules::retentionCutoff(m_clock() / 1000, aHoursAgo);
    for (const Table& table : kTables) {
        Sqlite::Statement remove(m_database, QByteArray("DELETE FROM ") + table.name +
                                                 " WHERE timestamp <= ?;");
        remove.bind(1, cutoff);
        remove.exec();
    }
}

bool CStatistic::exportData(QString aTargetPath)
{
    if (!QFileInfo::exists(aTargetPath)) {
        emit errorMessage(QStringLiteral("Export fail, '%1' not exist").arg(aTargetPath));
        return false;
    }
    bool allWritten = true;
    for (const Table& table : kTables) {
        const QString path = aTargetPath + QDir::separator() + QLatin1String(table.csvFile);
        const ExportOutcome outcome = exportTable(path, table.name);
        if (outcome == ExportOutcome::OpenFailed)
            return false;
        // A file that could not be written is reported; the other tables still export.
        allWritten = allWritten && outcome == ExportOutcome::Written;
    }
    return allWritten;
}

CStatistic::ExportOutcome CStatistic::exportTable(const QString& aPath, const char* aTable)
{
    // No QIODevice::Text: lines end in a bare line feed on every platform.
    QFile file(aPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        emit errorMessage(QStringLiteral("Unable open file for data export."));
        return ExportOutcome::OpenFailed;
    }
    QByteArray pending(kCsvHeader);
    QString writeError;
    bool written = true;
    try {
        written = writeRows(file, pending, aTable, writeError);
    } catch (const std::exception& e) {
        // The file keeps the rows read before the failure; the next table still exports.
        emit errorMessage(errorText("CStatistic export data. %1", e));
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
        return ExportOutcome::Written;
    emit errorMessage(QStringLiteral("Unable write file for data export. %1").arg(writeError));
    return ExportOutcome::WriteFailed;
}

// False, with the file's error text, as soon as a chunk cannot be written.
bool CStatistic::writeRows(QFile& aFile, QByteArray& aPending, const char* aTable,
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

QVariantMap CStatistic::history(QString aTable, qint64 aFrom, qint64 aTo, int aMaxPoints)
{
    return HistoryQuery::toVariant(queryHistory(aTable, aFrom, aTo, aMaxPoints));
}

QObject* CStatistic::historyPlot(QString aTable, qint64 aFrom, qint64 aTo, int aMaxPoints)
{
    return new HistoryPlot(queryHistory(aTable, aFrom, aTo, aMaxPoints));
}

// A failure is reported and answered with an empty range.
HistoryQuery::Result CStatistic::queryHistory(const QString& aTable, qint64 aFrom, qint64 aTo,
                                              int aMaxPoints)
{
    HistoryQuery::Result empty;
    empty.from = aFrom;
    empty.to = aTo;
    const auto known = std::find_if(std::begin(kTables), std::end(kTables),
                                    [&](const Table& aKnown) { return aTable == aKnown.name; });
    QString error;
    if (!m_ready) {
        error = QStringLiteral("Database not ready.");
    } else if (known == std::end(kTables)) {
        error = QStringLiteral("Unknown table '%1'.").arg(aTable);
    } else {
        try {
            return HistoryQuery(m_database, known->name).run(aFrom, aTo, aMaxPoints);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    emit errorMessage(QStringLiteral("CStatistic history error. %1").arg(error));
    return empty;
}
