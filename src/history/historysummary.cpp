/*
 * Remembers hourly totals in two containers that have to agree: spans of known hours, and figures
 * for those known hours that hold values. A lookup asks the spans first, so an hour inside a span
 * but without figures is known to be empty, while one outside is unknown. Keeping and forgetting
 * hours update the spans, the figures and the running count of known hours together.
 */
#include "history/historysummary.h"

#include "history/floordiv.h"

#include <algorithm>
#include <cmath>
#include <iterator>

void HistorySummary::Figures::addMinute(qint64 aTimestamp, double aAverage, double aMinimum,
                                        double aMaximum)
{
    // A minute without an average adds to neither sum nor count, but its minimum and maximum still
    // take part.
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
    // A minute is stamped at its end, hence the minus one: 3600 still belongs to hour 0, and 3601
    // is the first of hour 1.
    return floorDiv(aTimestamp - 1, kHourSeconds);
}

namespace {

// An hour whose minutes hold no values, or no minutes at all: adding it changes nothing.
bool isEmpty(const HistorySummary::Figures& aFigures)
{
    return aFigures.minutes == 0 && std::isnan(aFigures.minimum) && std::isnan(aFigures.maximum);
}

const HistorySummary::Figures kNoFigures;

} // namespace

std::map<qint64, qint64>::const_iterator HistorySummary::spanOf(qint64 aHour) const
{
    // Only the last span starting at or before aHour can hold it. With [2, 5) and [8, 9), hours 4
    // and 5 both lead to [2, 5), but 5 is its exclusive end and so unknown.
    auto after = m_spans.upper_bound(aHour);
    if (after == m_spans.begin())
        return m_spans.end();
    const auto span = std::prev(after);
    return aHour < span->second ? span : m_spans.end();
}

const HistorySummary::Figures* HistorySummary::find(qint64 aHour) const
{
    if (spanOf(aHour) == m_spans.end())
        return nullptr;
    const auto figures = m_figures.find(aHour);
    // The pointer is good only until this hour is kept anew or forgotten.
    return figures == m_figures.end() ? &kNoFigures : &figures->second;
}

qint64 HistorySummary::knownUntil(qint64 aHour) const
{
    const auto span = spanOf(aHour);
    return span == m_spans.end() ? aHour : span->second;
}

void HistorySummary::keep(qint64 aHour, const Figures& aFigures)
{
    addSpan(aHour, aHour + 1);
    // An hour read again may have lost its values, so older figures must go.
    if (isEmpty(aFigures))
        m_figures.erase(aHour);
    else
        m_figures[aHour] = aFigures;
}

void HistorySummary::keepEmpty(qint64 aFirst, qint64 aEnd)
{
    if (aEnd <= aFirst)
        return;
    addSpan(aFirst, aEnd);
    // The figures are unordered, so the walk passes over all of them, however short the range.
    for (auto figures = m_figures.begin(); figures != m_figures.end();) {
        if (figures->first >= aFirst && figures->first < aEnd)
            figures = m_figures.erase(figures);
        else
            ++figures;
    }
}

// Joins [aFirst, aEnd) with the spans it overlaps or touches.
void HistorySummary::addSpan(qint64 aFirst, qint64 aEnd)
{
    // Steps back to the previous span if that reaches aFirst, then swallows spans while they
    // touch. Adding [5, 8) to [2, 5) and [8, 9) leaves [2, 9), and the count goes from 4 down to 0
    // and up to 7.
    auto span = m_spans.upper_bound(aFirst);
    if (span != m_spans.begin() && std::prev(span)->second >= aFirst)
        --span;
    while (span != m_spans.end() && span->first <= aEnd) {
        aFirst = std::min(aFirst, span->first);
        aEnd = std::max(aEnd, span->second);
        m_knownCount -= span->second - span->first;
        span = m_spans.erase(span);
    }
    m_spans.emplace(aFirst, aEnd);
    m_knownCount += aEnd - aFirst;
}

void HistorySummary::forget(qint64 aHour)
{
    const auto span = spanOf(aHour);
    if (span == m_spans.end())
        return;
    // Copied first, as erasing invalidates the iterator. Forgetting 4 in [2, 7) leaves [2, 4) and
    // [5, 7); at an edge no empty span is added.
    const qint64 first = span->first;
    const qint64 end = span->second;
    m_spans.erase(span);
    if (first < aHour)
        m_spans.emplace(first, aHour);
    if (aHour + 1 < end)
        m_spans.emplace(aHour + 1, end);
    m_figures.erase(aHour);
    --m_knownCount;
}

void HistorySummary::clear()
{
    m_spans.clear();
    m_figures.clear();
    m_knownCount = 0;
}
