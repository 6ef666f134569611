/*
 * Turns the rows of a table into a bounded number of buckets and the figures of the whole range. A
 * run settles the range and the bucket size, adds up whole hours from the summary where it can and
 * rows elsewhere, then derives the totals from the finished buckets. The same row reader, given no
 * tally, fills a summary ahead of any request. A timestamp marks the end of its minute, so ranges
 * leave out their low end and include their high end throughout; the steps of one second or one
 * minute at the edges follow from that.
 */
#include "history/historyquery.h"

#include "history/floordiv.h"
#include "history/historysummary.h"
#include "sqlite/database.h"
#include "sqlite/statement.h"

#include <QDateTime>
#include <QVariantList>

#include <algorithm>
#include <utility>

namespace {

constexpr qint64 kMinute = 60;

// The lower bound of 2 also keeps the divisor in bucketSeconds, one less than this, at 1 or more.
int boundedPoints(int aMaxPoints)
{
    return std::clamp(aMaxPoints, HistoryQuery::kMinPoints, HistoryQuery::kMaxPoints);
}

// Where a key range read from aLow ends: at the next whole hour, then hour by hour up to the
// first hour aKnown gives, up to aLimit or up to kChunkMinutes of rows.
template <typename Known>
qint64 keyRangeEnd(qint64 aLow, qint64 aLimit, const Known& aKnown)
{
    constexpr qint64 kHour = HistorySummary::kHourSeconds;
    // Lies above aLow whenever aLimit does, so the callers' loops move on: 3600 and 3700 both give
    // 7200.
    qint64 high = std::min(aLimit, (HistorySummary::hourOf(aLow + 1) + 1) * kHour);
    // While high is below aLimit it is a whole hour, so the division names the hour that begins
    // there.
    while (high < aLimit && high - aLow < HistoryQuery::kChunkMinutes * kMinute &&
           !aKnown(high / kHour))
        high = std::min(aLimit, high + kHour);
    return high;
}

} // namespace

// Counts the multiples of 60 after aFrom and up to aTo: (30, 180] holds 60, 120 and 180, so 3 - 0
// = 3, while (60, 180] holds 2. A reversed range gives 0.
qint64 HistoryQuery::minutesIn(qint64 aFrom, qint64 aTo)
{
    return std::max<qint64>(0, floorDiv(aTo, kMinute) - floorDiv(aFrom, kMinute));
}

qint64 HistoryQuery::bucketSeconds(qint64 aMinutes, int aMaxPoints)
{
    // n - 1 buckets cover the range when it starts on a bucket boundary; a range that does
    // not spreads over one more.
    const qint64 buckets = boundedPoints(aMaxPoints) - 1;
    constexpr qint64 kHourMinutes = HistorySummary::kHourSeconds / kMinute;
    // Rounded up, so the buckets cover the range: 1440 minutes at 301 points are 300 buckets of 5
    // minutes.
    qint64 minutesPerBucket = std::max<qint64>(1, (aMinutes + buckets - 1) / buckets);
    // 525600 minutes at 1001 points need 526 minutes per bucket, which becomes 540, or 9 hours.
    // Rounding up can only lower the number of buckets.
    if (minutesPerBucket > kHourMinutes)
        minutesPerBucket = (minutesPerBucket + kHourMinutes - 1) / kHourMinutes * kHourMinutes;
    return minutesPerBucket * kMinute;
}

QByteArray HistoryQuery::selectSql(const char* aTable)
{
    return HistorySource(aTable).rowsSql();
}

// The database is kept by reference and must outlive the query. The clock is read once, so the
// window's upper end stays put during a run.
HistoryQuery::HistoryQuery(const Sqlite::Database& aDatabase, const char* aTable)
    : m_database(aDatabase), m_source(aTable), m_now(QDateTime::currentSecsSinceEpoch())
{}

void HistoryQuery::setNow(qint64 aNow)
{
    m_now = aNow;
}

HistoryQuery::Result HistoryQuery::run(qint64 aFrom, qint64 aTo, int aMaxPoints,
                                       HistorySummary* aSummary) const
{
    Result result;
    result.from = aFrom;
    result.to = aTo;
    bool found = false;
    if (aFrom == 0) {
        const qint64 first = boundTimestamp(false, found);
        if (found) {
            // The low end is left out of the range, so it goes one minute back to take in the
            // first row.
            result.from = first - kMinute;
            result.to = std::min(aTo, boundTimestamp(true, found));
        }
    }
    // An empty or reversed range, such as aTo before the first row, returns without buckets and
    // with NaN figures.
    if (result.to <= result.from)
        return result;
    result.rangeMinutes = minutesIn(result.from, result.to);
    result.bucketSeconds = bucketSeconds(result.rangeMinutes, aMaxPoints);
    readBuckets(result, aSummary);
    summarise(result);
    return result;
}

void HistoryQuery::setStillWanted(std::function<bool()> aStillWanted)
{
    m_stillWanted = std::move(aStillWanted);
}

// Narrowed to the accepted window on both sides. The 0 returned without a row means nothing by
// itself; aFound tells.
qint64 HistoryQuery::boundTimestamp(bool aLast, bool& aFound, qint64 aAfter) const
{
    // A seek in the rowid key, not a scan.
    Sqlite::Statement query(m_database, m_source.boundSql(aLast));
    query.bind(1, std::max(aAfter, windowLow()));
    query.bind(2, windowHigh());
    aFound = query.executeStep();
    return aFound ? query.columnInt64(0) : 0;
}

// The buckets of a range being added up, one per bucket from the one at the range's origin.
struct HistoryQuery::Tally
{
    qint64 origin = 0;
    qint64 size = 60;
    QVector<HistorySummary::Figures> buckets;

    // One second back puts a stamp on an edge into the bucket it ends: with origin 0 and size 300,
    // 300 gives 0 and 360 gives 1.
    int indexOf(qint64 aTimestamp) const { return int(floorDiv(aTimestamp - 1 - origin, size)); }
    HistorySummary::Figures& at(qint64 aTimestamp) { return buckets[indexOf(aTimestamp)]; }
};

void HistoryQuery::readBuckets(Result& aResult, HistorySummary* aSummary) const
{
    constexpr qint64 kHour = HistorySummary::kHourSeconds;
    Tally tally;
    tally.size = aResult.bucketSeconds;
    // The grid starts at or before the range: from 90 to 600 with size 300 gives origin 0 and two
    // buckets.
    tally.origin = floorDiv(aResult.from, tally.size) * tally.size;
    tally.buckets.resize(tally.indexOf(aResult.to) + 1);
    // A known hour stands for its minutes when they all lie in the range and in one bucket.
    auto known = [&](qint64 aHour) -> const HistorySummary::Figures* {
        // Compares the hour's first and last minute. With 7-minute buckets they fall in buckets 0
        // and 8 for hour 0, so its rows are read instead.
        if (!aSummary || aHour * kHour < aResult.from || (aHour + 1) * kHour > aResult.to ||
            tally.indexOf(aHour * kHour + kMinute) != tally.indexOf((aHour + 1) * kHour))
            return nullptr;
        return aSummary->find(aHour);
    };
    // Prepared once: a wide range with a known summary reads many short key ranges.
    Sqlite::Statement rows(m_database, m_source.rowsSql());
    const qint64 end = std::min(aResult.to, windowHigh());
    for (qint64 low = std::max(aResult.from, windowLow()); low < end;) {
        const qint64 hour = HistorySummary::hourOf(low + 1);
        // A range that starts within an hour first reads rows up to the next whole hour; only from
        // there can known hours be added without counting a minute twice.
        if (low == hour * kHour) {
            if (const HistorySummary::Figures* figures = known(hour)) {
                // low itself still belongs to the bucket before, so the hour's first minute picks
                // the bucket.
                tally.at(low + kMinute).add(*figures);
                low += kHour;
                continue;
            }
        }
        // Leaves before the tally becomes buckets: the answer keeps its range but has no points,
        // while hours already read in full stay in aSummary.
        if (m_stillWanted && !m_stillWanted())
            return;
        // The table is read up to the next known hour, at most one key range at a time.
        const qint64 high = keyRangeEnd(low, end, known);
        readRows(rows, &tally, low, high, aSummary);
        low = high;
    }
    for (int i = 0; i < tally.buckets.size(); ++i) {
        const HistorySummary::Figures& figures = tally.buckets.at(i);
        // Skipping empty buckets avoids a division by zero and leaves the gaps that HistoryPlot
        // splits its runs at.
        if (figures.minutes == 0)
            continue;
        Bucket bucket;
        const qint64 start = tally.origin + i * tally.size;
        // Only the outer edges are cut to the range, so inner neighbours still meet exactly.
        bucket.start = std::max(start, aResult.from);
        bucket.end = std::min(start + tally.size, aResult.to);
        bucket.minutes = figures.minutes;
        bucket.average = figures.sum / double(figures.minutes);
        bucket.minimum = figures.minimum;
        bucket.minimumAt = figures.minimumAt;
        bucket.maximum = figures.maximum;
        bucket.maximumAt = figures.maximumAt;
        aResult.buckets.append(bucket);
    }
}

// Rows in (aLow, aHigh] into their buckets; every hour read in full, also one without rows, is
// kept in aSummary.
void HistoryQuery::readRows(Sqlite::Statement& aRows, Tally* aTally, qint64 aLow, qint64 aHigh,
                            HistorySummary* aSummary) const
{
    constexpr qint64 kHour = HistorySummary::kHourSeconds;
    qint64 hour = HistorySummary::hourOf(aLow + 1);
    HistorySummary::Figures hourFigures;
    // An hour cut by either end of the key range is dropped, since keeping it would pass part of
    // its minutes off as the whole hour.
    auto closeHour = [&] {
        if (aSummary && hour * kHour >= aLow && (hour + 1) * kHour <= aHigh)
            aSummary->keep(hour, hourFigures);
        hourFigures = HistorySummary::Figures();
        ++hour;
    };
    aRows.reset();
    aRows.bind(1, aLow);
    aRows.bind(2, aHigh);
    while (aRows.executeStep()) {
        const qint64 timestamp = aRows.columnInt64(0);
        // Relies on rows in ascending order. A jump over several hours closes each one in between,
        // so that they are kept as empty.
        while (HistorySummary::hourOf(timestamp) > hour)
            closeHour();
        const HistorySource::Minute minute = m_source.minute(aRows);
        if (aTally)
            aTally->at(timestamp).addMinute(timestamp, minute.average, minute.minimum,
                                            minute.maximum);
        hourFigures.addMinute(timestamp, minute.average, minute.minimum, minute.maximum);
    }
    // Closes the last hour and any without rows after it: reading (3600, 10800] keeps hours 1 and
    // 2 even when no row is found.
    while (hour <= HistorySummary::hourOf(aHigh))
        closeHour();
}

qint64 HistoryQuery::learnHours(qint64 aAfter, HistorySummary& aSummary) const
{
    constexpr qint64 kHour = HistorySummary::kHourSeconds;
    bool found = false;
    const qint64 first = boundTimestamp(false, found);
    if (!found)
        return 0;
    const qint64 last = boundTimestamp(true, found);
    // Stops where the last row's hour begins, because that hour may still get rows.
    const qint64 end = HistorySummary::hourOf(last) * kHour;
    // Rounded down to a whole hour so that the first hour counts as read in full. A nonzero aAfter
    // should be an earlier return value, which is a whole hour too.
    qint64 low = std::max(aAfter, HistorySummary::hourOf(first) * kHour);
    low = std::max(low, aSummary.knownUntil(low / kHour) * kHour);
    if (low >= end)
        return 0;
    // Hours without rows up to the next row are known at once, however many.
    const qint64 next = boundTimestamp(false, found, low);
    const qint64 nextHour = HistorySummary::hourOf(next) * kHour;
    // With low at 7200 and the next row at 18060, hours 2 to 4 are noted as empty and the next
    // call goes on from 18000.
    if (found && nextHour > low) {
        aSummary.keepEmpty(low / kHour, nextHour / kHour);
        return std::min(nextHour, end);
    }
    const qint64 high =
        keyRangeEnd(low, end, [&aSummary](qint64 aHour) { return aSummary.find(aHour); });
    Sqlite::Statement rows(m_database, m_source.rowsSql());
    // Without a tally only the summary is filled. low and high are whole hours here, so every hour
    // between them is kept.
    readRows(rows, nullptr, low, high, &aSummary);
    return high;
}

void HistoryQuery::summarise(Result& aResult)
{
    double sum = 0;
    for (const Bucket& bucket : qAsConst(aResult.buckets)) {
        // Weighted by minutes, so a partly filled bucket counts for less: 60 minutes at 10 and 20
        // at 14 give 880 / 80 = 11.
        sum += bucket.average * double(bucket.minutes);
        aResult.storedMinutes += bucket.minutes;
        // Strict comparisons: on ties the earlier bucket keeps the figure.
        if (!(bucket.minimum >= aResult.lowest)) {
            aResult.lowest = bucket.minimum;
            aResult.lowestAt = bucket.minimumAt;
        }
        // The figures start as NaN, which fails every comparison; the negation lets the first
        // bucket replace it.
        if (!(bucket.maximum <= aResult.highest)) {
            aResult.highest = bucket.maximum;
            aResult.highestAt = bucket.maximumAt;
        }
    }
    // Without stored minutes the mean stays NaN, like the lowest and highest.
    if (aResult.storedMinutes > 0)
        aResult.mean = sum / double(aResult.storedMinutes);
}

QVariantList HistoryQuery::pointsVariant(const QVector<Bucket>& aBuckets)
{
    QVariantList points;
    points.reserve(aBuckets.size());
    for (const Bucket& bucket : aBuckets) {
        // HistoryPlot::bucketAt returns one of these maps too, but for a gap only start, end and
        // minutes, so check minutes before using the values.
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

// NaN figures of an answer without values are passed on as they are; storedMinutes is 0 then.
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
