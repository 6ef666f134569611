/*
 * Wraps one query answer for display and finds, once at construction, where its buckets break into
 * runs. Looking up a moment rebuilds the bucket grid from the range and the bucket size, then
 * searches the stored buckets, which must be ascending. Changing units leaves this plot as it is
 * and makes a new one.
 */
#include "history/historyplot.h"

#include "history/historyunits.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Neighbouring buckets share an edge exactly, so (0, 60], (60, 120], (180, 240] give the starts 0
// and 2.
QVector<int> firstsOfRuns(const QVector<HistoryQuery::Bucket>& aBuckets)
{
    QVector<int> starts;
    for (int i = 0; i < aBuckets.size(); ++i) {
        if (i == 0 || aBuckets.at(i).start != aBuckets.at(i - 1).end)
            starts.append(i);
    }
    return starts;
}

} // namespace

// The runs are taken from m_result because aResult has been moved from by then; m_result must stay
// declared before m_runStarts.
HistoryPlot::HistoryPlot(HistoryQuery::Result aResult, QObject* aParent)
    : QObject(aParent), m_result(std::move(aResult)), m_runStarts(firstsOfRuns(m_result.buckets))
{}

QVariantList HistoryPlot::points() const
{
    return HistoryQuery::pointsVariant(m_result.buckets);
}

int HistoryPlot::runLength(int aRun) const
{
    if (aRun < 0 || aRun >= m_runStarts.size())
        return 0;
    const int end = aRun + 1 < m_runStarts.size() ? m_runStarts.at(aRun + 1) : pointCount();
    return end - m_runStarts.at(aRun);
}

QVariantMap HistoryPlot::bucketAt(double aSeconds) const
{
    const qint64 size = m_result.bucketSeconds;
    // The negated comparison also turns away NaN.
    if (size <= 0 || !(aSeconds > double(m_result.from) && aSeconds <= double(m_result.to)))
        return {};
    // Buckets lie on multiples of their size; the first and the last are cut by the range.
    const qint64 origin = qint64(std::floor(double(m_result.from) / double(size))) * size;
    // A bucket leaves out its start and holds its end: with origin 0 and size 60, second 60 falls
    // in slot 0 and 60.5 in slot 1.
    const qint64 slot = qint64(std::ceil((aSeconds - double(origin)) / double(size))) - 1;
    // Cut in the same way as the stored first bucket, or the equality test below would miss it.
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

QObject* HistoryPlot::inUnits(const QString& aQuantity, const QVariant& aUnits) const
{
    const Units::Quantity quantity = HistoryUnits::quantityOf(aQuantity);
    const Units::Choice choice = Units::fromOptions(aUnits);
    auto* plot = new HistoryPlot(HistoryUnits::shown(m_result, quantity, choice));
    plot->m_unit = Units::unitText(quantity, choice);
    plot->m_decimals = HistoryUnits::decimals(quantity, choice);
    return plot;
}
