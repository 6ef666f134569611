/*
 * Cuts the buckets of one history answer into runs without gaps, once at construction, and writes
 * each run into chart series passed in as variants. show() first checks that each run has a usable
 * line and band, then lays out the chart and lets fillRun() replace the points. bucketAt() goes
 * the other way, from a moment back to its bucket or to the empty slot around it.
 */
#include "statistic/historyplot.h"

#include <QGraphicsLayout>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>

#include <algorithm>
#include <cmath>
#include <utility>

QT_CHARTS_USE_NAMESPACE

namespace {

QVector<int> runStarts(const QVector<HistoryQuery::Bucket>& aBuckets)
{
    QVector<int> starts;
    for (int i = 0; i < aBuckets.size(); ++i) {
        // Buckets 0-300, 300-600 and 900-1200 give the starts 0 and 2.
        if (i == 0 || aBuckets.at(i).start != aBuckets.at(i - 1).end)
            starts.append(i);
    }
    return starts;
}

QXYSeries* lineAt(const QVariantList& aList, int aIndex)
{
    // value() yields an invalid variant past the end of the list, so a missing series and one of
    // another type both come out as null.
    return qobject_cast<QXYSeries*>(aList.value(aIndex).value<QObject*>());
}

QAreaSeries* bandAt(const QVariantList& aList, int aIndex)
{
    auto* band = qobject_cast<QAreaSeries*>(aList.value(aIndex).value<QObject*>());
    return band && band->upperSeries() && band->lowerSeries() ? band : nullptr;
}

// A chart lays itself out in a later event when its axes change; the series would then be
// drawn twice, before and after.
void layOut(QAbstractSeries* aSeries)
{
    if (aSeries->chart() && aSeries->chart()->layout())
        aSeries->chart()->layout()->activate();
}

} // namespace

// The runs are computed from m_result, as aResult has been moved from by then; m_result must stay
// declared before m_runStarts.
HistoryPlot::HistoryPlot(HistoryQuery::Result aResult, QObject* aParent)
    : QObject(aParent), m_result(std::move(aResult)), m_runStarts(runStarts(m_result.buckets))
{}

QVariantList HistoryPlot::points() const
{
    return HistoryQuery::pointsVariant(m_result.buckets);
}

int HistoryPlot::runLength(int aRun) const
{
    if (aRun < 0 || aRun >= m_runStarts.size())
        return 0;
    // The last run has no successor and ends with the buckets: starts 0 and 2 over 3 buckets give
    // the lengths 2 and 1.
    const int end = aRun + 1 < m_runStarts.size() ? m_runStarts.at(aRun + 1) : pointCount();
    return end - m_runStarts.at(aRun);
}

void HistoryPlot::clearSeries(const QVariantList& aSeries) const
{
    for (int i = 0; i < aSeries.size(); ++i) {
        if (QXYSeries* line = lineAt(aSeries, i)) {
            line->clear();
        } else if (QAreaSeries* band = bandAt(aSeries, i)) {
            band->upperSeries()->clear();
            band->lowerSeries()->clear();
        }
    }
}

bool HistoryPlot::show(const QVariantList& aLines, const QVariantList& aBands) const
{
    for (int run = 0; run < runCount(); ++run) {
        if (!lineAt(aLines, run) || !bandAt(aBands, run))
            return false;
    }
    if (runCount() > 0)
        layOut(lineAt(aLines, 0));
    for (int run = 0; run < runCount(); ++run)
        fillRun(run, lineAt(aLines, run), bandAt(aBands, run));
    // Goes to the end of the longer list; the shorter one yields null there, which the cast skips.
    for (int i = 0; i < std::max(aLines.size(), aBands.size()); ++i) {
        for (QObject* series :
             {aLines.value(i).value<QObject*>(), aBands.value(i).value<QObject*>()}) {
            if (auto* shown = qobject_cast<QAbstractSeries*>(series))
                shown->setVisible(i < runCount());
        }
    }
    return true;
}

void HistoryPlot::fillRun(int aRun, QXYSeries* aLine, QAreaSeries* aBand) const
{
    const int length = runLength(aRun);
    QVector<QPointF> averages(length);
    QVector<QPointF> maxima(length);
    QVector<QPointF> minima(length);
    const int first = m_runStarts.at(aRun);
    for (int i = 0; i < length; ++i) {
        const HistoryQuery::Bucket& bucket = m_result.buckets.at(first + i);
        // Half the sum is the middle in seconds, times 1000 for milliseconds: 600 to 900 gives
        // 750000.
        const double x = double(bucket.start + bucket.end) * 500;
        averages[i] = QPointF(x, bucket.average);
        maxima[i] = QPointF(x, bucket.maximum);
        minima[i] = QPointF(x, bucket.minimum);
    }
    // A single point has no segment to draw. Set on each fill, as the series may have held a run
    // of another length before.
    aLine->setPointsVisible(length == 1);
    aLine->replace(averages);
    aBand->upperSeries()->replace(maxima);
    aBand->lowerSeries()->replace(minima);
}

QVariantMap HistoryPlot::bucketAt(double aSeconds) const
{
    const qint64 size = m_result.bucketSeconds;
    // Written as a negated test so that NaN is turned away too; a size of 0 would divide by zero
    // below.
    if (size <= 0 || !(aSeconds > double(m_result.from) && aSeconds <= double(m_result.to)))
        return {};
    // Buckets lie on multiples of their size; the first and the last are cut by the range.
    const qint64 origin = qint64(std::floor(double(m_result.from) / double(size))) * size;
    // A bucket includes its end but not its start: with origin 0 and size 300, second 300 falls
    // into slot 0 and 301 into slot 1.
    const qint64 slot = qint64(std::ceil((aSeconds - double(origin)) / double(size))) - 1;
    // Cut the same way as HistoryQuery cuts the first bucket, or the exact comparison below would
    // miss it. The search relies on buckets ascending by start.
    const qint64 start = std::max(origin + slot * size, m_result.from);
    const auto found = std::lower_bound(
        m_result.buckets.cbegin(), m_result.buckets.cend(), start,
        [](const HistoryQuery::Bucket& aBucket, qint64 aStart) { return aBucket.start < aStart; });
    if (found != m_result.buckets.cend() && found->start == start)
        return HistoryQuery::pointsVariant({*found}).first().toMap();
    return QVariantMap{{QStringLiteral("start"), start},
                       {QStringLiteral("end"), std::min(origin + (slot + 1) * size, m_result.to)},
                       {QStringLiteral("minutes"), 0}};
}
