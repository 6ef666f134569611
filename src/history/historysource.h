#pragma once

#include <QByteArray>

namespace Sqlite {
class Statement;
} // namespace Sqlite

// Where the history of one quantity comes from: one of the store's tables as it is, or the dew
// point, which no table holds and which is worked out minute by minute from the temperature's
// and the humidity's averages of the same minute. It gives the statements that read the rows
// and turns a row into the minute's figures.
class HistorySource
{
public:
    // The name the page asks for the dew point by, beside the table names.
    static constexpr char kDewPoint[] = "dewpoint";

    // The figures of one minute; NaN stands for a missing value.
    struct Minute
    {
        double average;
        double minimum;
        double maximum;
    };

    // aName must be kDewPoint or one of the store's own table names: it becomes part of the
    // SQL text.
    explicit HistorySource(const char* aName);

    bool isDewPoint() const { return m_dewPoint; }
    // The rows in a key range (?1, ?2] in key order: timestamp first, then the values.
    QByteArray rowsSql() const;
    // The first (or, with aLast, the last) row's timestamp in (?1, ?2].
    QByteArray boundSql(bool aLast) const;
    // The figures of the row aRows stands on.
    Minute minute(const Sqlite::Statement& aRows) const;
    // The dew point minute of a temperature and a humidity average: NaN in either, or outside
    // the formula's range, is a minute without a value; its band is the point itself.
    static Minute dewPointMinute(double aTemperature, double aHumidity);

private:
    const char* m_table;
    bool m_dewPoint;
};
