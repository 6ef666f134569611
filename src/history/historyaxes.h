#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QVector>

// Where the history chart puts its ticks. Time ticks fall on whole local minutes, hours,
// midnights, months or years, found in local wall-clock time so that clock changes neither
// shift a day tick to 23:00 nor label one twice. Value ticks are nice numbers chosen from the
// data and the plot's height alone, so the same data always get the same axis.
class HistoryAxes : public QObject
{
    Q_OBJECT

public:
    struct TimeTicks
    {
        QVector<qint64> at; // milliseconds since the epoch, ascending, inside the span
        QStringList labels; // one per tick, no two alike
        qint64 stepMs = 0;  // nominal step (months and years by their average length)
    };

    struct ValueTicks
    {
        double min = 0;
        double max = 1;
        int count = 2; // ticks including both ends
        int decimals = 0;
    };

    // Least room a label wants, in pixels; fewer ticks on a smaller plot.
    static constexpr double kTimeLabelPixels = 85;
    static constexpr double kValueLabelPixels = 36;
    static constexpr int kMinValueTicks = 4;

    explicit HistoryAxes(QObject* aParent = nullptr);

    // Ticks within [aFromMs, aToMs] for a plot aPixels wide, in the process's local zone.
    static TimeTicks timeTicks(qint64 aFromMs, qint64 aToMs, double aPixels);
    // An axis over [aLowest, aHighest] for a plot aPixels high: at least kMinValueTicks ticks.
    static ValueTicks valueTicks(double aLowest, double aHighest, double aPixels);
    // The local dates a span covers, as its axis title says them.
    static QString dateSpan(qint64 aFromMs, qint64 aToMs);

    // The same for QML: {at: [ms...], labels: [...], stepMs} and {min, max, count, decimals}.
    Q_INVOKABLE QVariantMap timeAxis(double aFromMs, double aToMs, double aPixels) const;
    Q_INVOKABLE QVariantMap valueAxis(double aLowest, double aHighest, double aPixels) const;
    Q_INVOKABLE QString dateSpanText(double aFromMs, double aToMs) const;
};
