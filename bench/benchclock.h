#pragma once
// What the benchmarks time with: medians, the calling thread's processor time and wall time.
#include <QElapsedTimer>

#include <algorithm>
#include <ctime>
#include <vector>

namespace BenchClock {

// The middle value (the upper one of an even count); -1 for none.
inline double median(std::vector<double> aValues)
{
    if (aValues.empty())
        return -1;
    std::sort(aValues.begin(), aValues.end());
    return aValues[aValues.size() / 2];
}

// Processor time the calling thread has used: what it computed, not what it waited for.
inline double threadCpuMillis()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

inline double millisSince(const QElapsedTimer& aTimer)
{
    return aTimer.nsecsElapsed() / 1e6;
}

} // namespace BenchClock
