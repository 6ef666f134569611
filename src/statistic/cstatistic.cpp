#include "statistic/cstatistic.h"

#include "app/appdirectory.h"
#include "statistic/databaseerror.h"
#include "statistic/datetextformatter.h"
#include "statistic/historyplot.h"
#include "statistic/historyreader.h"
#include "statistic/statement.h"
#include "statistic/statisticrules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char kDefaultFileName[] = "statistic.sqlite3";
const char kCsvHeader[] = "timestamp, avg, min, max\n";
constexpr int kWriteChunk = 64 * 1024;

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

// The busy timeout of one connection for one scope, the usual one again afterwards.
class BusyTimeoutScope
{
public:
    BusyTimeoutScope(Sqlite::Database& aDatabase, int aMilliseconds) : m_database(aDatabase)
    {
        m_database.setBusyTimeout(aMilliseconds);
    }
    ~BusyTimeoutScope() { m_database.setBusyTimeout(StatisticRules::kBusyTimeoutMs); }
    BusyTimeoutScope(const BusyTimeoutScope&) = delete;
    BusyTimeoutScope& operator=(const BusyTimeoutScope&) = delete;

private:
    Sqlite::Database& m_database;
};

CStatistic::CStatistic(QObject* aParent)
    : QObject(aParent), m_lastTemperature(kNaN), m_lastHumidity(kNaN), m_lastPressure(kNaN),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }), m_retryTimer(new QTimer(this)),
      m_latestHistoryRequest(std::make_shared<std::atomic<int>>(0))
{
    m_retryTimer->setInterval(MinuteQueue::kRetryIntervalMs);
    connect(m_retryTimer, &QTimer::timeout, this, &CStatistic::retryNow);
    updateFileSize();
}

// No window is left to tell: what is still waiting after the last try is said on stderr.
CStatistic::~CStatistic()
{
    if (m_historyThread) {
        // A read under way stops at its next key range.
        m_latestHistoryRequest->store(-1);
        m_historyThread->quit();
        m_historyThread->wait();
        // Gone with its thread; the last writes below have nobody to tell.
        m_historyReader = nullptr;
    }
    if (m_pendingRows.isEmpty() || !m_database.handle())
        return;
    writeWaitingRows(StatisticRules::kBusyTimeoutMs);
    if (!m_pendingRows.isEmpty())
        std::fprintf(stderr,
                     "Thermowisp Desktop: %d finished minutes were not saved, the statistics "
                     "database stayed locked by another program.\n",
                     m_pendingRows.minuteCount());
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
    m_pendingRows.setRowLimit(aRows);
}

bool CStatistic::retryScheduled() const
{
    return m_retryTimer->isActive();
}

// Between minute closes: a short wait, and silence either way; the minute closes report.
void CStatistic::retryNow()
{
    if (m_initRetry)
        openDatabase(true, MinuteQueue::kRetryBusyTimeoutMs);
    if (m_ready && m_pendingRows.wantsRetry())
        writeWaitingRows(MinuteQueue::kRetryBusyTimeoutMs);
    scheduleRetry();
}

void CStatistic::scheduleRetry()
{
    const bool wanted = m_initRetry || (m_ready && m_pendingRows.wantsRetry());
    if (!wanted)
        m_retryTimer->stop();
    else if (!m_retryTimer->isActive())
        m_retryTimer->start();
}

bool CStatistic::saveWaitingMinutes()
{
    if (m_ready && m_pendingRows.wantsRetry())
        writeWaitingRows(MinuteQueue::kRetryBusyTimeoutMs);
    scheduleRetry();
    return m_pendingRows.isEmpty();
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
    return openDatabase(false, StatisticRules::kBusyTimeoutMs);
}

// A retry stays silent while the lock lasts: the user has been told once already.
bool CStatistic::openDatabase(bool aRetry, int aBusyTimeoutMs)
{
    if (m_database.connect(databasePath().toUtf8(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) !=
        SQLITE_OK) {
        m_initRetry = false;
        emit errorMessage(QStringLiteral("Can't connect database."));
        return false;
    }
    BusyTimeoutScope wait(m_database, aBusyTimeoutMs);
    try {
        createTables();
    } catch (const std::exception& e) {
        // Without its tables the store must not claim to be ready.
        m_ready = false;
        const auto* sqliteError = dynamic_cast<const Sqlite::database_error*>(&e);
        m_initRetry = sqliteError && sqliteError->isLocked();
        if (!(aRetry && m_initRetry))
            emit errorMessage(errorText("CStatistic init error. %1", e));
        scheduleRetry();
        return false;
    }
    m_initRetry = false;
    m_ready = true;
    clearFeedBuffer();
    updateFileSize();
    scheduleRetry();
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
    return openDatabase(true, StatisticRules::kBusyTimeoutMs);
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

// One report per close at most: lost minutes matter more than the lock that caused them.
void CStatistic::closePeriod()
{
    m_lastTimestamp = m_periodEnd;
    int dropped = queueRow(m_temperature, m_lastTimestamp, kTables[0].name);
    dropped += queueRow(m_humidity, m_lastTimestamp, kTables[1].name);
    dropped += queueRow(m_pressure, m_lastTimestamp, kTables[2].name);
    m_lastTemperature = m_temperature.average();
    m_lastHumidity = m_humidity.average();
    m_lastPressure = m_pressure.average();
    const int droppedSoFar = m_pendingRows.droppedMinutes();
    // A minute close with nothing else waiting writes its three rows one by one, as always.
    const WriteOutcome outcome =
        m_pendingRows.minuteCount() > 1 ? writeInTransaction() : writeEachRow();
    if (dropped > 0)
        emit errorMessage(QStringLiteral("CStatistic save error. The database stayed locked too "
                                         "long; %1 of the oldest unsaved minutes were dropped.")
                              .arg(droppedSoFar));
    else if (outcome.locked)
        emit errorMessage(QStringLiteral("CStatistic save error. %1").arg(outcome.error));
    scheduleRetry();
}

void CStatistic::openPeriod(qint64 aTimestamp)
{
    m_periodEnd = StatisticRules::periodEnd(aTimestamp);
    m_periodStart = StatisticRules::periodStart(aTimestamp);
    m_temperature.clear();
    m_humidity.clear();
    m_pressure.clear();
}

int CStatistic::queueRow(const Accumulator& aAccumulator, qint64 aTimestamp, const char* aTable)
{
    return m_pendingRows.push(MinuteRow{aTable, aTimestamp, aAccumulator.average(),
                                        aAccumulator.minimum(), aAccumulator.maximum()});
}

// Oldest first, each row its own statement. The first locked INSERT ends the attempt: every
// later one would wait out the busy timeout again while the window is frozen. Other failures
// are reported row by row and give the row up.
CStatistic::WriteOutcome CStatistic::writeEachRow()
{
    WriteOutcome outcome;
    QVector<qint64> written;
    while (!m_pendingRows.isEmpty()) {
        const MinuteRow row = m_pendingRows.rows().front();
        try {
            insertRow(row);
            written.append(row.timestamp);
        } catch (const Sqlite::database_error& e) {
            if (e.isLocked()) {
                outcome = WriteOutcome{false, true, QString::fromUtf8(e.what())};
                break;
            }
            // A minute already in the table (clock set back) keeps its earlier row, silently.
            if (e.extendedErrorCode() != SQLITE_CONSTRAINT_PRIMARYKEY)
                emit errorMessage(errorText("CStatistic save error. %1", e));
        } catch (const std::exception& e) {
            emit errorMessage(errorText("CStatistic save error. %1", e));
        }
        m_pendingRows.popFront();
    }
    announceWritten(written);
    return outcome;
}

// Every waiting row in one transaction: a day of them one by one would hold the window for
// seconds. All or nothing: the rows stay queued unless the commit went through.
CStatistic::WriteOutcome CStatistic::writeInTransaction()
{
    QVector<qint64> written;
    try {
        m_database.exec("BEGIN IMMEDIATE;");
    } catch (const Sqlite::database_error& e) {
        return WriteOutcome{false, e.isLocked(), QString::fromUtf8(e.what())};
    }
    try {
        for (const MinuteRow& row : m_pendingRows.rows()) {
            try {
                insertRow(row);
                written.append(row.timestamp);
            } catch (const Sqlite::database_error& e) {
                if (e.extendedErrorCode() != SQLITE_CONSTRAINT_PRIMARYKEY)
                    throw;
            }
        }
        m_database.exec("COMMIT;");
    } catch (const Sqlite::database_error& e) {
        rollBack();
        return WriteOutcome{false, e.isLocked(), QString::fromUtf8(e.what())};
    }
    m_pendingRows.clear();
    announceWritten(written);
    return WriteOutcome{};
}

CStatistic::WriteOutcome CStatistic::writeWaitingRows(int aBusyTimeoutMs)
{
    if (m_pendingRows.isEmpty())
        return WriteOutcome{};
    BusyTimeoutScope wait(m_database, aBusyTimeoutMs);
    return writeInTransaction();
}

void CStatistic::rollBack()
{
    if (m_database.handle() && !sqlite3_get_autocommit(m_database.handle()))
        sqlite3_exec(m_database.handle(), "ROLLBACK;", nullptr, nullptr, nullptr);
}

// aTimestamps ascending, with repeats. A minute whose rows still partly wait is announced once
// the last of them is written.
void CStatistic::announceWritten(const QVector<qint64>& aTimestamps)
{
    // The history reader hears of every row before the page asks again.
    if (m_historyReader) {
        for (qint64 timestamp : aTimestamps)
            QMetaObject::invokeMethod(m_historyReader, "forgetMinute", Qt::QueuedConnection,
                                      Q_ARG(qint64, timestamp));
    }
    const qint64 stillWaiting =
        m_pendingRows.isEmpty() ? 0 : m_pendingRows.rows().front().timestamp;
    QVector<qint64> minutes;
    if (m_partlyWrittenMinute != 0 && m_partlyWrittenMinute != stillWaiting)
        minutes.append(m_partlyWrittenMinute);
    m_partlyWrittenMinute = 0;
    for (qint64 timestamp : aTimestamps) {
        if (timestamp == stillWaiting)
            m_partlyWrittenMinute = timestamp;
        else if (minutes.isEmpty() || minutes.last() != timestamp)
            minutes.append(timestamp);
    }
    for (qint64 minute : minutes)
        emit minuteWritten(minute);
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

// Waiting rows are cut like the tables' rows, so that nothing deleted comes back later. The
// lock is waited for once: when the waiting rows met it, the DELETE is not tried.
bool CStatistic::removeOldData(int aHoursAgo)
{
    if (!m_ready)
        return false;
    dropWaitingRows(aHoursAgo);
    const WriteOutcome flushed = writeWaitingRows(StatisticRules::kBusyTimeoutMs);
    scheduleRetry();
    if (flushed.locked) {
        emit errorMessage(QStringLiteral("CStatistic remove error. %1").arg(flushed.error));
        return false;
    }
    try {
        deleteRows(aHoursAgo);
    } catch (const std::exception& e) {
        forgetHistory();
        emit errorMessage(errorText("CStatistic remove error. %1", e));
        return false;
    }
    forgetHistory();
    return true;
}

// Some tables may have lost rows, even when a later DELETE failed.
void CStatistic::forgetHistory()
{
    if (m_historyReader)
        QMetaObject::invokeMethod(m_historyReader, "forgetAll", Qt::QueuedConnection);
}

void CStatistic::dropWaitingRows(int aHoursAgo)
{
    if (aHoursAgo <= 0)
        m_pendingRows.clear();
    else
        m_pendingRows.removeUpTo(StatisticRules::retentionCutoff(m_clock() / 1000, aHoursAgo));
    if (m_partlyWrittenMinute != 0 &&
        (m_pendingRows.isEmpty() ||
         m_pendingRows.rows().front().timestamp != m_partlyWrittenMinute))
        m_partlyWrittenMinute = 0;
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

// Waiting rows go into the tables first. The lock is waited for once: after it was met, the
// tables are read without waiting, and the minutes left out of the files are counted.
bool CStatistic::exportData(QString aTargetPath)
{
    if (!QFileInfo::exists(aTargetPath)) {
        emit errorMessage(QStringLiteral("Export fail, '%1' not exist").arg(aTargetPath));
        return false;
    }
    const WriteOutcome flushed =
        m_ready ? writeWaitingRows(StatisticRules::kBusyTimeoutMs) : WriteOutcome{};
    scheduleRetry();
    m_lockMetInAction = flushed.locked;
    BusyTimeoutScope wait(m_database, m_lockMetInAction ? 0 : StatisticRules::kBusyTimeoutMs);
    bool allWritten = true;
    for (const Table& table : kTables) {
        const QString path = aTargetPath + QDir::separator() + QLatin1String(table.csvFile);
        const ExportOutcome outcome = exportTable(path, table.name);
        if (outcome == ExportOutcome::OpenFailed)
            return false;
        // A file that could not be written is reported; the other tables still export.
        allWritten = allWritten && outcome == ExportOutcome::Written;
    }
    if (!m_pendingRows.isEmpty()) {
        emit errorMessage(QStringLiteral("Export incomplete: the database is locked by another "
                                         "program, %1 finished minutes waiting to be saved are "
                                         "not in the files.")
                              .arg(m_pendingRows.minuteCount()));
        return false;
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
    } catch (const Sqlite::database_error& e) {
        // The file keeps the rows read before the failure; the next table still exports, but
        // waits no more for a lock met once.
        if (!e.isLocked() || !m_lockMetInAction)
            emit errorMessage(errorText("CStatistic export data. %1", e));
        if (e.isLocked()) {
            m_lockMetInAction = true;
            m_database.setBusyTimeout(0);
        }
    } catch (const std::exception& e) {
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
        // The window must not wait for another program's lock, nor open a dialog for it: the
        // answer says busy and the page tries again later.
        BusyTimeoutScope noWait(m_database, 0);
        try {
            return HistoryQuery(m_database, known->name).run(aFrom, aTo, aMaxPoints);
        } catch (const Sqlite::database_error& e) {
            if (e.isLocked()) {
                empty.busy = true;
                return empty;
            }
            error = QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    emit errorMessage(QStringLiteral("CStatistic history error. %1").arg(error));
    return empty;
}

const char* CStatistic::knownTable(const QString& aTable) const
{
    const auto known = std::find_if(std::begin(kTables), std::end(kTables),
                                    [&](const Table& aKnown) { return aTable == aKnown.name; });
    return known == std::end(kTables) ? nullptr : known->name;
}

int CStatistic::requestHistory(QString aTable, qint64 aFrom, qint64 aTo, int aMaxPoints)
{
    const char* table = knownTable(aTable);
    if (!m_ready || !table) {
        emit errorMessage(QStringLiteral("CStatistic history error. %1")
                              .arg(m_ready ? QStringLiteral("Unknown table '%1'.").arg(aTable)
                                           : QStringLiteral("Database not ready.")));
        return 0;
    }
    startHistoryReader();
    const int request = std::max(0, m_latestHistoryRequest->load()) + 1;
    m_latestHistoryRequest->store(request);
    emit historyRequested(request, QByteArray(table), aFrom, aTo, aMaxPoints);
    return request;
}

void CStatistic::startHistoryReader()
{
    if (m_historyThread)
        return;
    qRegisterMetaType<HistoryQuery::Result>();
    m_historyThread = new QThread(this);
    m_historyThread->setObjectName(QStringLiteral("history reader"));
    m_historyReader = new HistoryReader(databasePath(), m_latestHistoryRequest);
    m_historyReader->moveToThread(m_historyThread);
    connect(m_historyThread, &QThread::finished, m_historyReader, &QObject::deleteLater);
    connect(this, &CStatistic::historyRequested, m_historyReader, &HistoryReader::read);
    connect(m_historyReader, &HistoryReader::answered, this, &CStatistic::takeHistoryAnswer);
    m_historyThread->start(QThread::LowPriority);
}

// An answer overtaken by a newer request while it travelled is dropped here.
void CStatistic::takeHistoryAnswer(int aRequest, const HistoryQuery::Result& aResult,
                                   const QString& aError)
{
    if (aRequest != m_latestHistoryRequest->load())
        return;
    if (!aError.isEmpty())
        emit errorMessage(QStringLiteral("CStatistic history error. %1").arg(aError));
    auto* plot = new HistoryPlot(aResult);
    QQmlEngine::setObjectOwnership(plot, QQmlEngine::JavaScriptOwnership);
    emit historyAnswered(aRequest, plot);
}
