#include "statistic/datetextformatter.h"

#include "statistic/statisticrules.h"

#include <QDateTime>

#include <ctime>

namespace {

// Qt converts local time through the C library only from the epoch to the end of 2037. Before
// 1970 it applies the zone's present standard offset, after 2037 its own rule, which differ from
// the C library's history (a zone's local mean time, an offset it no longer uses): there the
// formatter leaves the conversion to Qt.
constexpr qint64 kFirstLibrarySecond = 0;
constexpr qint64 kLastLibrarySecond = 2145916799; // 2037-12-31T23:59:59Z

bool toLocalTime(qint64 aTimestamp, std::tm& aLocal)
{
    const std::time_t seconds = std::time_t(aTimestamp);
    if (qint64(seconds) != aTimestamp)
        return false;
#if defined(_WIN32)
    return localtime_s(&aLocal, &seconds) == 0;
#else
    return localtime_r(&seconds, &aLocal) != nullptr;
#endif
}

void readTimeZone()
{
#if defined(_WIN32)
    _tzset();
#else
    tzset();
#endif
}

} // namespace

DateTextFormatter::DateTextFormatter(const QLocale& aLocale)
    : m_locale(aLocale),
      m_formatShowsZone(aLocale.dateTimeFormat(QLocale::ShortFormat).contains(QLatin1Char('t')))
{
    readTimeZone();
}

QString DateTextFormatter::text(qint64 aTimestamp) const
{
    std::tm local{};
    if (m_formatShowsZone || aTimestamp < kFirstLibrarySecond || aTimestamp > kLastLibrarySecond ||
        !toLocalTime(aTimestamp, local))
        return StatisticRules::dateText(m_locale, aTimestamp);
    // The local wall-clock time, carried in a UTC date-time so that Qt converts nothing.
    const QDateTime wallClock(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                              QTime(local.tm_hour, local.tm_min, local.tm_sec), Qt::UTC);
    return m_locale.toString(wallClock, QLocale::ShortFormat);
}
