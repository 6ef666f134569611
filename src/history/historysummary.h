#pragma once

#include <QtGlobal>

#include <limits>
#include <vector>

// The figures of one table's stored minutes hour by hour, kept in memory by the history reader
// so that a wide range adds up hours instead of reading every minute again. It is derived
// from the table alone: an hour is known once its minutes were read in full, and forgotten
// when a write may have changed it. It is never stored.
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
    void forget(qint64 aHour);
    void clear();
    // Hours known.
    int known() const { return m_knownCount; }

private:
    struct Slot
    {
        Figures figures;
        bool known = false;
    };

    qint64 m_firstHour = 0;
    std::vector<Slot> m_slots; // hours from m_firstHour on
    int m_knownCount = 0;
};
