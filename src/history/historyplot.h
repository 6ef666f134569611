#pragma once

#include "history/historyquery.h"

#include <QObject>
#include <QVariantList>
#include <QVector>

// One history answer as the page reads it: the figures of the range as properties, and its
// buckets cut into runs (buckets that follow one another without a gap), which the chart
// draws each with a band and a line of their own.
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
    // The unit its values are in and the decimals they are shown with: "" and 2 for an
    // answer as the store gives it (°C, %RH, hPa), the chosen unit's after inUnits.
    Q_PROPERTY(QString unit READ unit CONSTANT)
    Q_PROPERTY(int decimals READ decimals CONSTANT)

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
    QString unit() const { return m_unit; }
    int decimals() const { return m_decimals; }

    const QVector<HistoryQuery::Bucket>& buckets() const { return m_result.buckets; }
    // Index of each run's first bucket.
    const QVector<int>& runStarts() const { return m_runStarts; }
    // Buckets in run aRun (0 outside the runs).
    int runLength(int aRun) const;

    // The bucket that holds the moment aSeconds, as a point of "points"; in a gap, the span of
    // that empty bucket with minutes 0; outside the range, an empty map.
    Q_INVOKABLE QVariantMap bucketAt(double aSeconds) const;
    // The same answer of aQuantity ("temperature", "humidity", "pressure", "dewPoint") in the
    // units aUnits (the options file's "units"), owned by the caller.
    Q_INVOKABLE QObject* inUnits(const QString& aQuantity, const QVariant& aUnits) const;

private:
    const HistoryQuery::Result m_result;
    QVector<int> m_runStarts; // index of each run's first bucket
    QString m_unit;
    int m_decimals = 2;
};
