#pragma once

#include "statistic/historyquery.h"

#include <QObject>
#include <QVariantList>
#include <QVector>

namespace QtCharts {
class QAreaSeries;
class QXYSeries;
} // namespace QtCharts

// One history answer as the page reads it: the figures of the range as properties, and its
// buckets cut into runs (buckets that follow one another without a gap). A run goes into its
// chart series in one call, so a series on the chart redraws once, not once per point.
class HistoryPlot : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 from READ from CONSTANT)
    Q_PROPERTY(qint64 to READ to CONSTANT)
    Q_PROPERTY(qint64 bucketSeconds READ bucketSeconds CONSTANT)
    Q_PROPERTY(qint64 rangeMinutes READ rangeMinutes CONSTANT)
    Q_PROPERTY(qint64 storedMinutes READ storedMinutes CONSTANT)
    Q_PROPERTY(double mean READ mean CONSTANT)
    Q_PROPERTY(double lowest READ lowest CONSTANT)
    Q_PROPERTY(qint64 lowestAt READ lowestAt CONSTANT)
    Q_PROPERTY(double highest READ highest CONSTANT)
    Q_PROPERTY(qint64 highestAt READ highestAt CONSTANT)
    Q_PROPERTY(int pointCount READ pointCount CONSTANT)
    Q_PROPERTY(int runCount READ runCount CONSTANT)
    Q_PROPERTY(bool busy READ busy CONSTANT)
    // The buckets as HistoryQuery::toVariant lists them; built on each read.
    Q_PROPERTY(QVariantList points READ points CONSTANT)

public:
    explicit HistoryPlot(HistoryQuery::Result aResult, QObject* aParent = nullptr);

    qint64 from() const { return m_result.from; }
    qint64 to() const { return m_result.to; }
    qint64 bucketSeconds() const { return m_result.bucketSeconds; }
    qint64 rangeMinutes() const { return m_result.rangeMinutes; }
    qint64 storedMinutes() const { return m_result.storedMinutes; }
    double mean() const { return m_result.mean; }
    double lowest() const { return m_result.lowest; }
    qint64 lowestAt() const { return m_result.lowestAt; }
    double highest() const { return m_result.highest; }
    qint64 highestAt() const { return m_result.highestAt; }
    int pointCount() const { return m_result.buckets.size(); }
    int runCount() const { return m_runStarts.size(); }
    bool busy() const { return m_result.busy; }
    QVariantList points() const;

    // Buckets in run aRun (0 outside the runs).
    int runLength(int aRun) const;

    // The bucket that holds the moment aSeconds, as a point of "points"; in a gap, the span of
    // that empty bucket with minutes 0; outside the range, an empty map.
    Q_INVOKABLE QVariantMap bucketAt(double aSeconds) const;

    // Takes the points out of line series and of the edges of area series, so that the axes
    // can move without the chart redrawing points that are about to be replaced.
    Q_INVOKABLE void clearSeries(const QVariantList& aSeries) const;
    // Puts run i into aLines[i] (its averages; a run of one bucket shows its point) and into
    // the upper and lower series of the area series aBands[i] (maxima, minima), at the middle
    // of each bucket in milliseconds, one call per series, and shows them; the pairs beyond
    // the runs are hidden, kept for a later answer. The chart is laid out first, so that it
    // draws all of it once. False, and nothing changed, unless aLines and aBands hold a line
    // and an area series with both edges for every run.
    Q_INVOKABLE bool show(const QVariantList& aLines, const QVariantList& aBands) const;

private:
    void fillRun(int aRun, QtCharts::QXYSeries* aLine, QtCharts::QAreaSeries* aBand) const;

    const HistoryQuery::Result m_result;
    QVector<int> m_runStarts; // index of each run's first bucket
};
