#include "statistic/datetextformatter.h"

#include "statistic/statisticrules.h"

#include <QDateTime>

#include <ctime>

namespace {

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
    if (m_formatShowsZone || !toLocalTime(aTimestamp, local))
        return StatisticRules::dateText(m_locale, aTimestamp);
    // The local wall-clock time, carried in a UTC date-time so that Qt converts nothing.
    const QDateTime wallClock(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                              QTime(local.tm_hour, local.tm_min, local.tm_sec), Qt::UTC);
    return m_locale.toString(wallClock, QLocale::ShortFormat);
}
