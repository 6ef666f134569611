#pragma once

// Running count, sum, minimum and maximum of one quantity's samples in an averaging period.
// Keeps four numbers whatever the number of samples.
class Accumulator
{
public:
    Accumulator();

    // Counts a finite value; NaN (no reading) and infinities (a broken reading) are left out
    // so that they cannot spoil the period's average, minimum or maximum.
    void add(double aValue);
    void clear();

    int count() const { return m_count; }
    double sum() const { return m_sum; }
    double minimum() const { return m_minimum; } // NaN while nothing is counted
    double maximum() const { return m_maximum; } // NaN while nothing is counted
    double average() const;                      // NaN while nothing is counted

private:
    int m_count;
    double m_sum;
    double m_minimum;
    double m_maximum;
};
