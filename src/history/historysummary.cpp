#include "history/historysummary.h"

#include "history/floordiv.h"

#include <cmath>

void HistorySummary::Figures::addMinute(qint64 aTimestamp, double aAverage, double aMinimum,
                                        double aMaximum)
{
    Figures minute;
    if (!std::isnan(aAverage)) {
        minute.sum = aAverage;
        minute.minutes = 1;
    }
    minute.minimum = aMinimum;
    minute.minimumAt = aTimestamp;
    minute.maximum = aMaximum;
    minute.maximumAt = aTimestamp;
    add(minute);
}

void HistorySummary::Figures::add(const Figures& aLater)
{
    sum += aLater.sum;
    minutes += aLater.minutes;
    // NaN compares false either way: a missing extreme never wins, and any value beats one.
    if (aLater.minimum < minimum || (std::isnan(minimum) && !std::isnan(aLater.minimum))) {
        minimum = aLater.minimum;
        minimumAt = aLater.minimumAt;
    }
    if (aLater.maximum > maximum || (std::isnan(maximum) && !std::isnan(aLater.maximum))) {
        maximum = aLater.maximum;
        maximumAt = aLater.maximumAt;
    }
}

qint64 HistorySummary::hourOf(qint64 aTimestamp)
{
    return floorDiv(aTimestamp - 1, kHourSeconds);
}

const HistorySummary::Figures* HistorySummary::find(qint64 aHour) const
{
    const qint64 index = aHour - m_firstHour;
    if (index < 0 || index >= qint64(m_slots.size()) || !m_slots[size_t(index)].known)
        return nullptr;
    return &m_slots[size_t(index)].figures;
}

void HistorySummary::keep(qint64 aHour, const Figures& aFigures)
{
    if (m_slots.empty()) {
        m_firstHour = aHour;
    } else if (aHour < m_firstHour) {
        m_slots.insert(m_slots.begin(), size_t(m_firstHour - aHour), Slot());
        m_firstHour = aHour;
    }
    const size_t index = size_t(aHour - m_firstHour);
    if (index >= m_slots.size())
        m_slots.resize(index + 1);
    Slot& slot = m_slots[index];
    if (!slot.known)
        ++m_knownCount;
    slot.figures = aFigures;
    slot.known = true;
}

void HistorySummary::forget(qint64 aHour)
{
    const qint64 index = aHour - m_firstHour;
    if (index < 0 || index >= qint64(m_slots.size()) || !m_slots[size_t(index)].known)
        return;
    m_slots[size_t(index)].known = false;
    --m_knownCount;
}

void HistorySummary::clear()
{
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_knownCount = 0;
}
