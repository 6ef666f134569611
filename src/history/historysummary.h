#pragma once

#include <QtGlobal>

#include <limits>
#include <map>
#include <unordered_map>

// The figures of one table's stored minutes hour by hour, kept in memory by the history reader
// so that a wide range adds up hours instead of reading every minute again. It is derived
// from the table alone: an hour is known once its minutes were read in full, and forgotten
// when a write may have changed it. It is never stored. Its memory follows the hours that
// hold rows: known hours are kept as spans, and figures only for hours with values.
class HistorySummary
{
public:
    static constexpr qint64 kHourSeconds = 3600;

    // Sum, count, extremes and their minutes of some stored minutes, added in time order.
    struct Figures
    {
        double sum = 0;     // of the minute averages
        qint64 minutes = 0; // minutes with an average
        double minimum = std::numeric_limits<double>::quiet_NaN();
        qint64 minimumAt = 0; // the earliest minute with the minimum
        double maximum = std::numeric_limits<double>::quiet_NaN();
        qint64 maximumAt = 0;

        // One stored minute; NaN stands for NULL.
        void addMinute(qint64 aTimestamp, double aAverage, double aMinimum, double aMaximum);
        // Figures of later minutes: on ties the earlier minute keeps the extreme.
        void add(const Figures& aLater);
    };

    // The hour that holds the minute row stamped aTimestamp: minutes end in (h, h + 1 hour].
    static qint64 hourOf(qint64 aTimestamp);

    // The figures of hour aHour (its number since the epoch), or nullptr while unknown.
    const Figures* find(qint64 aHour) const;
    void keep(qint64 aHour, const Figures& aFigures);
    // The first hour from aHour on that is not known (aHour itself when it is not).
    qint64 knownUntil(qint64 aHour) const;
    // Hours aFirst up to aEnd (exclusive) hold no rows.
    void keepEmpty(qint64 aFirst, qint64 aEnd);
    void forget(qint64 aHour);
    void clear();
    // Hours known.
    int known() const { return int(m_knownCount); }
    // What is held: the spans of known hours and the hours with figures.
    int entries() const { return int(m_spans.size() + m_figures.size()); }

private:
    // The span that holds aHour, or end().
    std::map<qint64, qint64>::const_iterator spanOf(qint64 aHour) const;
    void addSpan(qint64 aFirst, qint64 aEnd);

    std::map<qint64, qint64> m_spans;              // first known hour -> end, apart, ascending
    std::unordered_map<qint64, Figures> m_figures; // known hours with values
    qint64 m_knownCount = 0;
};
