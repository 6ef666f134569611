#include "history/historysource.h"

#include "sqlite/statement.h"
#include "units/dewpoint.h"

#include <cstring>
#include <limits>

namespace {

// The rows of a table in key order; buckets and hours are added up by the reader rather than
// in a GROUP BY, which would sort every row first.
const char kTableRows[] = "SELECT timestamp, avg, min, max FROM %1 WHERE timestamp > ?1 AND "
                          "timestamp <= ?2 ORDER BY timestamp;";
const char kTableBound[] = "SELECT timestamp FROM %1 WHERE timestamp > ?1 AND timestamp <= ?2 "
                           "ORDER BY timestamp%2 LIMIT 1;";
// The minutes both tables hold, walked in the temperature's key order with one key look-up in
// the humidity's table each: no sort, no temporary index.
const char kDewPointRows[] =
    "SELECT t.timestamp, t.avg, h.avg FROM temperature_1min AS t JOIN humidity_1min AS h "
    "ON h.timestamp = t.timestamp WHERE t.timestamp > ?1 AND t.timestamp <= ?2 "
    "ORDER BY t.timestamp;";
const char kDewPointBound[] =
    "SELECT t.timestamp FROM temperature_1min AS t JOIN humidity_1min AS h "
    "ON h.timestamp = t.timestamp WHERE t.timestamp > ?1 AND t.timestamp <= ?2 "
    "ORDER BY t.timestamp%2 LIMIT 1;";

double valueOrNaN(const Sqlite::Statement& aRows, int aIndex)
{
    return aRows.isColumnNull(aIndex) ? std::numeric_limits<double>::quiet_NaN()
                                      : aRows.columnDouble(aIndex);
}

} // namespace

HistorySource::HistorySource(const char* aName)
    : m_table(aName), m_dewPoint(std::strcmp(aName, kDewPoint) == 0)
{}

QByteArray HistorySource::rowsSql() const
{
    return m_dewPoint ? QByteArray(kDewPointRows) : QByteArray(kTableRows).replace("%1", m_table);
}

QByteArray HistorySource::boundSql(bool aLast) const
{
    return QByteArray(m_dewPoint ? kDewPointBound : kTableBound)
        .replace("%1", m_table)
        .replace("%2", aLast ? " DESC" : "");
}

HistorySource::Minute HistorySource::minute(const Sqlite::Statement& aRows) const
{
    if (m_dewPoint)
        return dewPointMinute(valueOrNaN(aRows, 1), valueOrNaN(aRows, 2));
    return Minute{valueOrNaN(aRows, 1), valueOrNaN(aRows, 2), valueOrNaN(aRows, 3)};
}

HistorySource::Minute HistorySource::dewPointMinute(double aTemperature, double aHumidity)
{
    const double dewPoint = DewPoint::of(aTemperature, aHumidity);
    return Minute{dewPoint, dewPoint, dewPoint};
}
