#pragma once

#include "history/historysource.h"

#include <QVariantList>
#include <QVariantMap>
#include <QVector>
#include <QtGlobal>

#include <functional>
#include <limits>

class HistorySummary;

namespace Sqlite {
class Database;
class Statement;
} // namespace Sqlite

// The stored minutes of one table summarised into equal buckets of whole minutes, so that a
// chart gets about one point per pixel whatever the range: a year of minutes must never reach
// the chart row by row. The rows are read in key order over short key ranges and added up
// here; hours already known to a HistorySummary are not read again.
class HistoryQuery
{
public:
    // One bucket that holds at least one minute with values; its minutes end in (start, end].
    struct Bucket
    {
        qint64 start = 0;
        qint64 end = 0;
        double average = 0; // mean of the minute averages
        double minimum = 0; // lowest minute minimum
        double maximum = 0; // highest minute maximum
        qint64 minimumAt =
            0; // the minute (its row's timestamp) of the minimum, the earliest on ties
        qint64 maximumAt = 0;
        qint64 minutes = 0; // minutes with values
    };

    struct Result
    {
        qint64 from = 0; // the range actually covered: (from, to]
        qint64 to = 0;
        qint64 bucketSeconds = 60;
        qint64 rangeMinutes = 0;  // minute rows the range can hold
        qint64 storedMinutes = 0; // of these, the ones stored with values
        double mean = std::numeric_limits<double>::quiet_NaN();
        double lowest = std::numeric_limits<double>::quiet_NaN();
        qint64 lowestAt = 0;
        double highest = std::numeric_limits<double>::quiet_NaN();
        qint64 highestAt = 0;
        QVector<Bucket> buckets; // ascending, buckets without values left out
        bool busy = false;       // another program held the lock: no answer, try again later
    };

    static constexpr int kMinPoints = 2;
    static constexpr int kMaxPoints = 10000;
    // Minutes read per statement at most: between two statements the read lock is let go, so
    // that a minute close never waits long for this reader.
    static constexpr qint64 kChunkMinutes = 4 * 1440;

    // Rows stamped before 2000-01-01 or more than a day after now are left out of every range,
    // "all" included, and of the summary: one row from a clock set wrong, or stamped in
    // milliseconds, would otherwise stretch the chart and the reader's work over decades.
    // They stay in the database and in the export.
    static constexpr qint64 kEarliestTimestamp = 946684800; // 2000-01-01T00:00:00Z
    static constexpr qint64 kLatestAheadSeconds = 86400;

    // Number of minute rows (stamped with the end of their minute) in (aFrom, aTo].
    static qint64 minutesIn(qint64 aFrom, qint64 aTo);
    // The bucket size in seconds: the fewest whole minutes per bucket that keep aMinutes
    // minutes within aMaxPoints buckets, counting the partial buckets at both ends of a range
    // (buckets are aligned to multiples of their size, so they stay put as the range moves).
    // A bucket longer than an hour is made of whole hours: the hourly figures of a
    // HistorySummary then answer every bucket but those at the range's ends, instead of an
    // hour read row by row at each bucket's edge.
    static qint64 bucketSeconds(qint64 aMinutes, int aMaxPoints);

    // aTable must be one of the store's own table names, or HistorySource::kDewPoint: it
    // becomes part of the SQL text.
    HistoryQuery(const Sqlite::Database& aDatabase, const char* aTable);

    // Rows stamped in (aFrom, aTo]. aFrom = 0 means everything: the range then runs from the
    // minute of the table's first row to its last one (at most aTo), so the buckets fit the
    // stored data. Any other range is kept as asked, so its minute count is what the range
    // holds. With aSummary, its known hours are used and the hours read in full are added to
    // it. Throws database_error when the table cannot be read.
    Result run(qint64 aFrom, qint64 aTo, int aMaxPoints, HistorySummary* aSummary = nullptr) const;

    // Reads one key range of hours that aSummary does not know, from aAfter on (0: from the
    // table's first row), up to the hour of the table's last row. Returns where to go on, or
    // 0 once every hour before that one is known.
    qint64 learnHours(qint64 aAfter, HistorySummary& aSummary) const;

    // The present the window of accepted timestamps is measured from, in seconds since the
    // epoch; the clock's at construction unless set.
    void setNow(qint64 aNow);

    // Asked between two key ranges; once it says no, run() stops early with what it has.
    void setStillWanted(std::function<bool()> aStillWanted);

    // The statement that reads the rows of aTable (or the dew point's) in a key range (?1, ?2].
    static QByteArray selectSql(const char* aTable);

    // The result as QML reads it: plain numbers, points as a list of maps.
    static QVariantMap toVariant(const Result& aResult);
    // Only the buckets of that answer, as its "points".
    static QVariantList pointsVariant(const QVector<Bucket>& aBuckets);

private:
    // The first or last row's timestamp in (aAfter, aUpTo] that lies in the window.
    qint64 boundTimestamp(bool aLast, bool& aFound, qint64 aAfter = 0) const;
    qint64 windowLow() const { return kEarliestTimestamp - 1; }
    qint64 windowHigh() const { return m_now + kLatestAheadSeconds; }
    struct Tally;
    void readBuckets(Result& aResult, HistorySummary* aSummary) const;
    void readRows(Sqlite::Statement& aRows, Tally* aTally, qint64 aLow, qint64 aHigh,
                  HistorySummary* aSummary) const;
    static void summarise(Result& aResult);

    const Sqlite::Database& m_database;
    const HistorySource m_source;
    qint64 m_now;
    std::function<bool()> m_stillWanted;
};
