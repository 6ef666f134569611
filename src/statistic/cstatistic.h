#pragma once

#include "history/historyquery.h"
#include "sqlite/commitlog.h"
#include "sqlite/database.h"
#include "statistic/accumulator.h"
#include "statistic/rowwriter.h"
#include "statistic/storehistory.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// The statistics store: one-minute averages, minima and maxima of temperature, humidity and
// pressure in an SQLite file next to the executable (another sensor's: in a folder below it), fed
// one sample at a time, pruned by age and exported as CSV files. Database failures never leave it
// as exceptions: every invokable turns them into errorMessage texts. It averages and closes the
// minutes itself; the rows are written by a RowWriter, the files by a CsvExport, and the history
// page is answered by a StoreHistory.
class CStatistic : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString filename READ filename)
    Q_PROPERTY(double fileSize READ fileSize)
    Q_PROPERTY(bool isReady READ isReady)
    Q_PROPERTY(int avaragePeriodLenght READ avaragePeriodLenght)
    Q_PROPERTY(qint64 currentPeriodStart READ currentPeriodStart)
    Q_PROPERTY(qint64 currentPeriodEnd READ currentPeriodEnd)
    Q_PROPERTY(int avgTemperatureCount READ avgTemperatureCount)
    Q_PROPERTY(int avgHumidityCount READ avgHumidityCount)
    Q_PROPERTY(int avgPressureCount READ avgPressureCount)
    Q_PROPERTY(double lastTemperature READ lastTemperature)
    Q_PROPERTY(double lastHumidity READ lastHumidity)
    Q_PROPERTY(double lastPressure READ lastPressure)
    Q_PROPERTY(qint64 lastTimestamp READ lastTimestamp)
    Q_PROPERTY(int waitingMinutes READ waitingMinutes NOTIFY waitingMinutesChanged)

public:
    explicit CStatistic(QObject* aParent = nullptr);
    // The last try for minutes still waiting for the database.
    ~CStatistic() override;

    QString filename() const;
    // The absolute folder of the file, with the system's separators.
    QString folder() const;
    double fileSize() const { return m_fileSize; } // MiB, NaN without a file
    bool isReady() const { return m_ready; }
    int avaragePeriodLenght() const;
    qint64 currentPeriodStart() const { return m_periodStart; }
    qint64 currentPeriodEnd() const { return m_periodEnd; }
    int avgTemperatureCount() const { return m_temperature.count(); }
    int avgHumidityCount() const { return m_humidity.count(); }
    int avgPressureCount() const { return m_pressure.count(); }
    double lastTemperature() const { return m_lastTemperature; }
    double lastHumidity() const { return m_lastHumidity; }
    double lastPressure() const { return m_lastPressure; }
    qint64 lastTimestamp() const { return m_lastTimestamp; }

signals:
    void message(QString aMessage);
    void errorMessage(QString aMessage);
    void feedDataFinished();
    // Rows of the minute that ends at aTimestamp reached the database: at its close, or later
    // from the minutes kept while the database was locked.
    void minuteWritten(qint64 aTimestamp);
    // Just before minuteWritten: the values written, {"timestamp", and per quantity
    // ("temperature", "humidity", "pressure") that has a value, {"avg", "min", "max"}}.
    void minuteStored(QVariantMap aMinute);
    // Minutes kept while the database is locked came or went.
    void waitingMinutesChanged();
    // The answer to requestHistory aRequest: a HistoryPlot owned by the receiver (QML's garbage
    // collector). Only the newest request is answered; older ones are dropped.
    void historyAnswered(int aRequest, QObject* aPlot);

public:
    Q_INVOKABLE bool init();
    Q_INVOKABLE void clearFeedBuffer();
    Q_INVOKABLE void feedData(qint64 aTimestamp, double aTemperature, double aHumidity,
                              double aPressure);
    Q_INVOKABLE bool removeOldData(int aHoursAgo);
    Q_INVOKABLE bool exportData(QString aTargetPath);
    // The stored minutes of one table ("temperature_1min", "humidity_1min", "pressure_1min",
    // or "dewpoint": each minute's dew point of its temperature and humidity averages)
    // in (aFrom, aTo], summarised into at most aMaxPoints buckets for a chart.
    Q_INVOKABLE QVariantMap history(QString aTable, qint64 aFrom, qint64 aTo, int aMaxPoints);
    // The same answer as a HistoryPlot, which the history chart takes, owned by the caller
    // (QML's garbage collector).
    Q_INVOKABLE QObject* historyPlot(QString aTable, qint64 aFrom, qint64 aTo, int aMaxPoints);
    // The same answer read off the window's thread on a read-only connection of its own; it
    // comes with historyAnswered. Returns the request's number, 0 when it cannot be asked.
    Q_INVOKABLE int requestHistory(QString aTable, qint64 aFrom, qint64 aTo, int aMaxPoints);
    // One short try to write the minutes kept while the database was locked (at Stop); silent.
    // True when none are waiting any more.
    Q_INVOKABLE bool saveWaitingMinutes();

    // Minutes kept while the database is locked, and the tries between minute closes.
    int waitingMinutes() const { return m_writer.queue().minuteCount(); }
    bool retryScheduled() const;
    // How often the tries come (15 s); tests that cannot wait that long shorten it.
    int retryInterval() const { return m_writer.retryInterval(); }
    void setRetryInterval(int aMilliseconds) { m_writer.setRetryInterval(aMilliseconds); }
    // What the retry timer does when it fires; tests call it instead of waiting.
    void retryNow();

    // Before init(): the file goes into aRelativeFolder below the program folder, made when the
    // database is opened. Without it the file lies in the program folder itself.
    void setStoreFolder(const QString& aRelativeFolder);
    // The store's file, absolute.
    QString databasePath() const;
    // The store's own commits, for a reader of its file on another thread.
    std::shared_ptr<Sqlite::CommitLog> commitLog() const { return m_commits; }
    // The store's name for a table the history reads ("dewpoint" included), or nullptr.
    static const char* historyTable(const QString& aTable);
    // The last try of the exit, now: at most one busy timeout for the minutes still waiting.
    // Meant for several stores at once, each on a thread of its own while the store's thread
    // only waits for them; what it announces reaches the store's thread queued. Taken once:
    // neither the exit nor the destructor waits again, the destructor only says what is left.
    void lastTryNow();

protected:
    // Milliseconds since the epoch; tests put a fixed clock here to place the retention cut-off.
    using Clock = std::function<qint64()>;
    void setClock(Clock aClock);
    // How many unsaved rows are kept while the database is locked; tests make it small.
    void setPendingRowLimit(int aRows);

private:
    QString storeFolderPath() const;
    // The last try for the minutes still waiting for the database, at exit.
    void lastTry();
    void updateFileSize();
    bool openDatabase(bool aRetry, int aBusyTimeoutMs);
    bool retryInit(qint64 aTimestamp);
    void createTables();
    void closePeriod();
    void openPeriod(qint64 aTimestamp);
    int queueRow(const Accumulator& aAccumulator, qint64 aTimestamp, const char* aTable);
    void scheduleRetry();
    void dropWaitingRows(int aHoursAgo);
    void deleteRows(int aHoursAgo);
    const char* readableTable(const QString& aTable, QString& aError) const;
    HistoryQuery::Result queryHistory(const QString& aTable, qint64 aFrom, qint64 aTo,
                                      int aMaxPoints);

    QString m_fileName;
    QString m_folder; // below the program folder; empty: the program folder
    // lastTryNow() ran (on whichever thread; joined before the store is used again).
    bool m_lastTryTaken = false;
    double m_fileSize;
    Sqlite::Database m_database;
    // The store's own commits, told from other programs' by the history reader.
    std::shared_ptr<Sqlite::CommitLog> m_commits;
    bool m_ready = false;
    qint64 m_periodStart = 0;
    qint64 m_periodEnd = 0;
    Accumulator m_temperature;
    Accumulator m_humidity;
    Accumulator m_pressure;
    qint64 m_lastTimestamp = 0;
    double m_lastTemperature;
    double m_lastHumidity;
    double m_lastPressure;
    Clock m_clock;
    // Minutes whose rows met a locked database wait here, oldest first.
    RowWriter m_writer;
    // init() met a locked database: it is tried again once per minute of fed samples and by
    // the retry timer.
    bool m_initRetry = false;
    qint64 m_initRetryMinute = 0;
    StoreHistory m_history; // a child, so that its reader's thread is found among the store's
};
