#include "statistic/historyquery.h"

#include "statistic/database.h"
#include "statistic/statement.h"

#include <QVariantList>

#include <algorithm>
#include <utility>

namespace {

constexpr qint64 kMinute = 60;

// The minimum and maximum of a bucket are found in the same pass as the aggregates: each row
// contributes its value in hundredths (the store keeps two decimals) shifted left by 32 bits,
// plus its offset in the range, so min() and max() of that number also name the row. The
// maximum stores the inverted offset, so that ties resolve to the earliest minute there too.
constexpr qint64 kOffsetBits = 0xFFFFFFFFLL;

const char kSelect[] =
    "SELECT (timestamp - 1 - ?1) / ?2 AS bucket, total(avg), min(min), max(max), count(avg), "
    "min(CAST(round(min * 100) AS INTEGER) * 4294967296 + (timestamp - ?1)), "
    "max(CAST(round(max * 100) AS INTEGER) * 4294967296 + (4294967295 - (timestamp - ?1))) "
    "FROM %1 WHERE timestamp > ?3 AND timestamp <= ?4 "
    "GROUP BY bucket HAVING count(avg) > 0 ORDER BY bucket;";

qint64 floorDiv(qint64 aValue, qint64 aDivisor)
{
    const qint64 q = aValue / aDivisor;
    return (aValue % aDivisor != 0 && (aValue < 0) != (aDivisor < 0)) ? q - 1 : q;
}

double valueOrNaN(const Sqlite::Statement& aQuery, int aIndex)
{
    return aQuery.isColumnNull(aIndex) ? std::numeric_limits<double>::quiet_NaN()
                                       : aQuery.columnDouble(aIndex);
}

int boundedPoints(int aMaxPoints)
{
    return std::clamp(aMaxPoints, HistoryQuery::kMinPoints, HistoryQuery::kMaxPoints);
}

} // namespace

qint64 HistoryQuery::minutesIn(qint64 aFrom, qint64 aTo)
{
    return std::max<qint64>(0, floorDiv(aTo, kMinute) - floorDiv(aFrom, kMinute));
}

qint64 HistoryQuery::bucketSeconds(qint64 aMinutes, int aMaxPoints)
{
    // n - 1 buckets cover the range when it starts on a bucket boundary; a range that does
    // not spreads over one more.
    const qint64 buckets = boundedPoints(aMaxPoints) - 1;
    const qint64 minutesPerBucket = std::max<qint64>(1, (aMinutes + buckets - 1) / buckets);
    return minutesPerBucket * kMinute;
}

QByteArray HistoryQuery::selectSql(const char* aTable)
{
    return QByteArray(kSelect).replace("%1", aTable);
}

HistoryQuery::HistoryQuery(const Sqlite::Database& aDatabase, const char* aTable)
    : m_database(aDatabase), m_table(aTable)
{}

HistoryQuery::Result HistoryQuery::run(qint64 aFrom, qint64 aTo, int aMaxPoints) const
{
    Result result;
    result.from = aFrom;
    result.to = aTo;
    bool found = false;
    if (aFrom == 0) {
        const qint64 first = boundTimestamp("min", found);
        if (found) {
            result.from = first - kMinute;
            result.to = std::min(aTo, boundTimestamp("max", found));
        }
    }
    if (result.to <= result.from)
        return result;
    result.rangeMinutes = minutesIn(result.from, result.to);
    result.bucketSeconds = bucketSeconds(result.rangeMinutes, aMaxPoints);
    readBuckets(result);
    summarise(result);
    return result;
}

void HistoryQuery::setStillWanted(std::function<bool()> aStillWanted)
{
    m_stillWanted = std::move(aStillWanted);
}

qint64 HistoryQuery::boundTimestamp(const char* aFunction, bool& aFound) const
{
    // The smallest or largest key of a rowid table is one step, not a scan.
    Sqlite::Statement query(m_database, QByteArray("SELECT ") + aFunction + "(timestamp) FROM " +
                                            m_table + ';');
    aFound = query.executeStep() && !query.isColumnNull(0);
    return aFound ? query.columnInt64(0) : 0;
}

void HistoryQuery::readBuckets(Result& aResult) const
{
    const qint64 size = aResult.bucketSeconds;
    const qint64 origin = floorDiv(aResult.from, size) * size;
    // Whole buckets per key range, so that no bucket is split between two statements.
    const qint64 chunk = size * std::max<qint64>(1, kChunkMinutes * kMinute / size);
    for (qint64 low = aResult.from; low < aResult.to;) {
        if (m_stillWanted && !m_stillWanted())
            return;
        const qint64 high =
            std::min(aResult.to, origin + (floorDiv(low - origin, chunk) + 1) * chunk);
        readChunk(aResult, origin, low, high);
        low = high;
    }
}

void HistoryQuery::readChunk(Result& aResult, qint64 aOrigin, qint64 aLow, qint64 aHigh) const
{
    const qint64 size = aResult.bucketSeconds;
    const qint64 origin = aOrigin;
    Sqlite::Statement query(m_database, selectSql(m_table));
    query.bind(1, origin);
    query.bind(2, size);
    query.bind(3, aLow);
    query.bind(4, aHigh);
    while (query.executeStep()) {
        Bucket bucket;
        const qint64 start = origin + query.columnInt64(0) * size;
        bucket.start = std::max(start, aResult.from);
        bucket.end = std::min(start + size, aResult.to);
        bucket.minutes = query.columnInt64(4);
        bucket.average = query.columnDouble(1) / double(bucket.minutes);
        bucket.minimum = valueOrNaN(query, 2);
        bucket.maximum = valueOrNaN(query, 3);
        // Values beyond the packed range would scramble the offset; it stays in the bucket.
        const qint64 minAt = origin + (query.columnInt64(5) & kOffsetBits);
        const qint64 maxAt = origin + (kOffsetBits - (query.columnInt64(6) & kOffsetBits));
        bucket.minimumAt = std::clamp(minAt, bucket.start, bucket.end);
        bucket.maximumAt = std::clamp(maxAt, bucket.start, bucket.end);
        aResult.buckets.append(bucket);
    }
}

void HistoryQuery::summarise(Result& aResult)
{
    double sum = 0;
    for (const Bucket& bucket : qAsConst(aResult.buckets)) {
        sum += bucket.average * double(bucket.minutes);
        aResult.storedMinutes += bucket.minutes;
        // Strict comparisons: on ties the earlier bucket keeps the figure.
        if (!(bucket.minimum >= aResult.lowest)) {
            aResult.lowest = bucket.minimum;
            aResult.lowestAt = bucket.minimumAt;
        }
        if (!(bucket.maximum <= aResult.highest)) {
            aResult.highest = bucket.maximum;
            aResult.highestAt = bucket.maximumAt;
        }
    }
    if (aResult.storedMinutes > 0)
        aResult.mean = sum / double(aResult.storedMinutes);
}

QVariantList HistoryQuery::pointsVariant(const QVector<Bucket>& aBuckets)
{
    QVariantList points;
    points.reserve(aBuckets.size());
    for (const Bucket& bucket : aBuckets) {
        points.append(QVariantMap{{QStringLiteral("start"), bucket.start},
                                  {QStringLiteral("end"), bucket.end},
                                  {QStringLiteral("avg"), bucket.average},
                                  {QStringLiteral("min"), bucket.minimum},
                                  {QStringLiteral("max"), bucket.maximum},
                                  {QStringLiteral("minAt"), bucket.minimumAt},
                                  {QStringLiteral("maxAt"), bucket.maximumAt},
                                  {QStringLiteral("minutes"), bucket.minutes}});
    }
    return points;
}

QVariantMap HistoryQuery::toVariant(const Result& aResult)
{
    return QVariantMap{{QStringLiteral("from"), aResult.from},
                       {QStringLiteral("to"), aResult.to},
                       {QStringLiteral("bucketSeconds"), aResult.bucketSeconds},
                       {QStringLiteral("rangeMinutes"), aResult.rangeMinutes},
                       {QStringLiteral("storedMinutes"), aResult.storedMinutes},
                       {QStringLiteral("mean"), aResult.mean},
                       {QStringLiteral("lowest"), aResult.lowest},
                       {QStringLiteral("lowestAt"), aResult.lowestAt},
                       {QStringLiteral("highest"), aResult.highest},
                       {QStringLiteral("highestAt"), aResult.highestAt},
                       {QStringLiteral("busy"), aResult.busy},
                       {QStringLiteral("points"), pointsVariant(aResult.buckets)}};
}
