/*
 * Folds finite samples into running totals, with NaN standing for a minimum, maximum or average
 * that does not exist yet.
 */
#include "statistic/accumulator.h"

#include <cmath>
#include <limits>

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

Accumulator::Accumulator()
{
    clear();
}

void Accumulator::add(double aValue)
{
    if (!std::isfinite(aValue))
        return;
    ++m_count;
    m_sum += aValue;
    // Comparisons with NaN are false, so without the isnan test the first value would never get
    // in.
    if (std::isnan(m_minimum) || m_minimum > aValue)
        m_minimum = aValue;
    if (std::isnan(m_maximum) || m_maximum < aValue)
        m_maximum = aValue;
}

void Accumulator::clear()
{
    m_count = 0;
    m_sum = 0.0;
    m_minimum = kNaN;
    m_maximum = kNaN;
}

double Accumulator::average() const
{
    return m_count > 0 ? m_sum / m_count : kNaN;
}
