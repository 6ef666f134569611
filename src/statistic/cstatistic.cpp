#include "statistic/cstatistic.h"

#include "common/appdirectory.h"
#include "history/historyplot.h"
#include "history/historysource.h"
#include "sqlite/busytimeoutscope.h"
#include "sqlite/databaseerror.h"
#include "sqlite/statement.h"
#include "statistic/csvexport.h"
#include "statistic/statisticrules.h"
#include "statistic/storetables.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

QString errorText(const char* aPrefix, const std::exception& aError)
{
    return QString::fromLatin1(aPrefix).arg(QString::fromUtf8(aError.what()));
}

} // namespace

// A table of the store, or the dew point worked out from two of them.
const char* CStatistic::historyTable(const QString& aTable)
{
    if (aTable == QLatin1String(HistorySource::kDewPoint))
        return HistorySource::kDewPoint;
    const auto known =
        std::find_if(std::begin(StoreTables::kAll), std::end(StoreTables::kAll),
                     [&](const StoreTables::Table& aKnown) { return aTable == aKnown.name; });
    return known == std::end(StoreTables::kAll) ? nullptr : known->name;
}

CStatistic::CStatistic(QObject* aParent)
    : QObject(aParent), m_commits(std::make_shared<Sqlite::CommitLog>()), m_lastTemperature(kNaN),
      m_lastHumidity(kNaN), m_lastPressure(kNaN),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }),
      m_writer(m_database, m_commits.get(), this), m_history(databasePath(), m_commits, this)
{
    // Registered where every store is made, before any of them writes on a thread of its own
    // (several registering it at the same time warn): written minutes may reach the history
    // reader queued.
    qRegisterMetaType<QVector<qint64>>("QVector<qint64>");
    // The history reader hears of every row before the page asks again.
    connect(&m_writer, &RowWriter::rowsWritten, &m_history, &StoreHistory::forgetMinutes);
    connect(&m_writer, &RowWriter::minuteWritten, this, &CStatistic::minuteWritten);
    connect(&m_writer, &RowWriter::minuteStored, this, &CStatistic::minuteStored);
    connect(&m_writer, &RowWriter::waitingChanged, this, &CStatistic::waitingMinutesChanged);
    connect(&m_writer, &RowWriter::errorMessage, this, &CStatistic::errorMessage);
    connect(&m_writer, &RowWriter::retryDue, this, &CStatistic::retryNow);
    connect(&m_history, &StoreHistory::historyAnswered, this, &CStatistic::historyAnswered);
    connect(&m_history, &StoreHistory::errorMessage, this, &CStatistic::errorMessage);
    // The last try at exit comes first of all, while the publisher is still there to send what it
    // writes: the store is made before the publisher, so this runs before its goodbye.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &CStatistic::lastTry);
    updateFileSize();
}

void CStatistic::lastTry()
{
    if (m_lastTryTaken)
        return;
    if (!m_writer.queue().isEmpty() && m_initRetry)
        openDatabase(true, StatisticRules::kBusyTimeoutMs);
    if (!m_writer.queue().isEmpty() && m_ready)
        m_writer.writeWaiting(StatisticRules::kBusyTimeoutMs);
}

// No window is left to tell: what is still waiting after the last try is said on stderr.
CStatistic::~CStatistic()
{
    // The last writes below have no reader to tell.
    m_history.stop();
    // Once more where no application quit first (then nothing is left for it to do).
    lastTry();
    if (!m_writer.queue().isEmpty()) {
        // Beside the main store's, another store's names its folder.
        const QByteArray where =
            m_folder.isEmpty() ? QByteArray() : " in " + QFile::encodeName(folder());
        std::fprintf(stderr,
                     "Thermowisp Desktop: %d finished minutes were not saved, the statistics "
                     "database%s stayed locked by another program.\n",
                     m_writer.queue().minuteCount(), where.constData());
    }
    // The log may outlive the connection in a reader still being deleted.
    m_commits->unwatch();
}

QString CStatistic::filename() const
{
    return m_fileName.isEmpty() ? QString::fromLatin1(StoreTables::kFileName) : m_fileName;
}

QString CStatistic::folder() const
{
    return QDir::toNativeSeparators(QFileInfo(databasePath()).absolutePath());
}

void CStatistic::setStoreFolder(const QString& aRelativeFolder)
{
    m_folder = aRelativeFolder;
    m_history.setDatabasePath(databasePath());
    updateFileSize();
}

void CStatistic::lastTryNow()
{
    lastTry();
    m_lastTryTaken = true;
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
    m_writer.setRowLimit(aRows);
}

bool CStatistic::retryScheduled() const
{
    return m_writer.retryScheduled();
}

// Between minute closes: a short wait, and silence either way; the minute closes report.
void CStatistic::retryNow()
{
    if (m_initRetry)
        openDatabase(true, MinuteQueue::kRetryBusyTimeoutMs);
    if (m_ready && m_writer.queue().wantsRetry())
        m_writer.writeWaiting(MinuteQueue::kRetryBusyTimeoutMs);
    scheduleRetry();
}

void CStatistic::scheduleRetry()
{
    // The timer is the store's thread's; a last try taken on another leaves it as it is.
    if (QThread::currentThread() != thread())
        return;
    m_writer.keepRetrying(m_initRetry || (m_ready && m_writer.queue().wantsRetry()));
}

bool CStatistic::saveWaitingMinutes()
{
    if (m_ready && m_writer.queue().wantsRetry())
        m_writer.writeWaiting(MinuteQueue::kRetryBusyTimeoutMs);
    scheduleRetry();
    return m_writer.queue().isEmpty();
}

QString CStatistic::storeFolderPath() const
{
    return m_folder.isEmpty() ? AppDirectory::path()
                              : AppDirectory::path() + QLatin1Char('/') + m_folder;
}

QString CStatistic::databasePath() const
{
    return storeFolderPath() + QDir::separator() + filename();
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
    m_commits->unwatch();
    if (!m_folder.isEmpty())
        QDir().mkpath(storeFolderPath());
    if (m_database.connect(databasePath().toUtf8(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) !=
        SQLITE_OK) {
        m_initRetry = false;
        emit errorMessage(QStringLiteral("Can't connect database."));
        return false;
    }
    m_database.setBusyTimeout(StatisticRules::kBusyTimeoutMs);
    m_commits->watch(m_database);
    Sqlite::BusyTimeoutScope wait(m_database, aBusyTimeoutMs);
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
    // After a start-up lock the minute being averaged goes on.
    if (!aRetry)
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

// New tables change the file without changing rows: the history reader starts afresh.
void CStatistic::createTables()
{
    for (const StoreTables::Table& table : StoreTables::kAll) {
        m_commits->beginWrite();
        const auto untold = qScopeGuard([this] { m_commits->settle(false); });
        m_database.exec(table.createSql);
    }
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
    // Only a store whose init() met a lock keeps averaging while it waits for the database.
    if (!m_ready && !retryInit(aTimestamp) && !m_initRetry)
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
    int dropped = queueRow(m_temperature, m_lastTimestamp, StoreTables::kAll[0].name);
    dropped += queueRow(m_humidity, m_lastTimestamp, StoreTables::kAll[1].name);
    dropped += queueRow(m_pressure, m_lastTimestamp, StoreTables::kAll[2].name);
    m_lastTemperature = m_temperature.average();
    m_lastHumidity = m_humidity.average();
    m_lastPressure = m_pressure.average();
    const int droppedSoFar = m_writer.queue().droppedMinutes();
    // Before the tables are there the rows wait; the retry writes them with the first success.
    const RowWriter::Outcome outcome =
        m_ready ? m_writer.writeClosedMinutes() : RowWriter::Outcome{};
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
    return m_writer.push(MinuteQueue::Row{aTable, aTimestamp, aAccumulator.average(),
                                          aAccumulator.minimum(), aAccumulator.maximum()});
}

// Waiting rows are cut like the tables' rows, so that nothing deleted comes back later. The
// lock is waited for once: when the waiting rows met it, the DELETE is not tried.
bool CStatistic::removeOldData(int aHoursAgo)
{
    if (!m_ready)
        return false;
    dropWaitingRows(aHoursAgo);
    const RowWriter::Outcome flushed = m_writer.writeWaiting(StatisticRules::kBusyTimeoutMs);
    scheduleRetry();
    if (flushed.locked) {
        emit errorMessage(QStringLiteral("CStatistic remove error. %1").arg(flushed.error));
        return false;
    }
    try {
        deleteRows(aHoursAgo);
    } catch (const std::exception& e) {
        // Some tables may have lost rows all the same.
        m_history.forgetAll();
        emit errorMessage(errorText("CStatistic remove error. %1", e));
        return false;
    }
    m_history.forgetAll();
    return true;
}

void CStatistic::dropWaitingRows(int aHoursAgo)
{
    if (aHoursAgo <= 0)
        m_writer.dropAll();
    else
        m_writer.dropUpTo(StatisticRules::retentionCutoff(m_clock() / 1000, aHoursAgo));
}

// The history reader forgets everything after a deletion; the commits are not told as ours.
void CStatistic::deleteRows(int aHoursAgo)
{
    const qint64 cutoff =
        aHoursAgo <= 0 ? 0 : StatisticRules::retentionCutoff(m_clock() / 1000, aHoursAgo);
    for (const StoreTables::Table& table : StoreTables::kAll) {
        const QByteArray sql = QByteArray("DELETE FROM ") + table.name +
                               (aHoursAgo <= 0 ? ";" : " WHERE timestamp <= ?;");
        m_commits->beginWrite();
        const auto untold = qScopeGuard([this] { m_commits->settle(false); });
        Sqlite::Statement remove(m_database, sql);
        if (aHoursAgo > 0)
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
    const RowWriter::Outcome flushed =
        m_ready ? m_writer.writeWaiting(StatisticRules::kBusyTimeoutMs) : RowWriter::Outcome{};
    scheduleRetry();
    CsvExport files(m_database, [this](const QString& aText) { emit errorMessage(aText); });
    const CsvExport::Outcome outcome = files.writeFiles(aTargetPath, flushed.locked);
    if (outcome == CsvExport::Outcome::OpenFailed)
        return false;
    if (outcome == CsvExport::Outcome::Locked) {
        const int waiting = m_writer.queue().minuteCount();
        emit errorMessage(
            waiting == 0
                ? QStringLiteral("Not exported: the database is locked by another program.")
                : QStringLiteral("Not exported: the database is locked by another program; %1 "
                                 "finished minutes are waiting to be saved.")
                      .arg(waiting));
        return false;
    }
    if (!m_writer.queue().isEmpty()) {
        emit errorMessage(QStringLiteral("Export incomplete: the database is locked by another "
                                         "program, %1 finished minutes waiting to be saved are "
                                         "not in the files.")
                              .arg(m_writer.queue().minuteCount()));
        return false;
    }
    return outcome == CsvExport::Outcome::Written;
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
// The store's name for aTable, or nullptr and why it cannot be read.
const char* CStatistic::readableTable(const QString& aTable, QString& aError) const
{
    const char* table = historyTable(aTable);
    if (!m_ready)
        aError = QStringLiteral("Database not ready.");
    else if (!table)
        aError = QStringLiteral("Unknown table '%1'.").arg(aTable);
    return m_ready ? table : nullptr;
}

HistoryQuery::Result CStatistic::queryHistory(const QString& aTable, qint64 aFrom, qint64 aTo,
                                              int aMaxPoints)
{
    QString error;
    const char* table = readableTable(aTable, error);
    HistoryQuery::Result result;
    result.from = aFrom;
    result.to = aTo;
    if (table)
        result = HistoryRequests::readNow(m_database, table, aFrom, aTo, aMaxPoints, error);
    if (!error.isEmpty())
        emit errorMessage(QStringLiteral("CStatistic history error. %1").arg(error));
    return result;
}

int CStatistic::requestHistory(QString aTable, qint64 aFrom, qint64 aTo, int aMaxPoints)
{
    QString error;
    const char* table = readableTable(aTable, error);
    if (!table) {
        emit errorMessage(QStringLiteral("CStatistic history error. %1").arg(error));
        return 0;
    }
    return m_history.requestHistory(aTable, aFrom, aTo, aMaxPoints);
}
