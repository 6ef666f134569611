/*
 * Turns averages into the numbers and texts the store keeps, and places timestamps in averaging
 * minutes and retention hours. Number text comes from appendNumber alone, so a value read back for
 * storage and a field in an export line are rounded alike. The functions keep no state between
 * calls.
 */
#include "statistic/statisticrules.h"

#include <QDateTime>

#include <charconv>
#include <cmath>
#include <limits>

namespace StatisticRules {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Room for the largest double in fixed notation: 309 digits, sign, point and two decimals.
constexpr int kNumberTextSize = 320;

void appendNumber(QByteArray& aOut, double aValue)
{
    // std::to_chars rounds exactly like printf in the "C" locale; QString::number does not
    // (it rounds 0.125 up) and printf itself follows LC_NUMERIC.
    char text[kNumberTextSize];
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, aValue, std::chars_format::fixed, 2);
    // to_chars adds no terminating zero, so the length comes from its end pointer.
    aOut.append(text, int(result.ptr - text));
}

void appendField(QByteArray& aOut, double aValue)
{
    // Caught here because to_chars spells a NaN in lower case.
    if (std::isnan(aValue))
        aOut.append("NaN", 3);
    else
        appendNumber(aOut, aValue);
}

} // namespace

QByteArray formatNumber(double aValue)
{
    QByteArray text;
    appendNumber(text, aValue);
    return text;
}

double storedValue(double aValue)
{
    if (!std::isfinite(aValue))
        return kNaN;
    const QByteArray text = formatNumber(aValue);
    double value = kNaN;
    // Like to_chars, from_chars ignores the locale, so the point is read back as written: 21.456
    // becomes 21.46.
    std::from_chars(text.constData(), text.constData() + text.size(), value);
    return value;
}

qint64 periodEnd(qint64 aTimestamp)
{
    // The integer division drops the seconds: 120 and 179 both give 180.
    return aTimestamp / kPeriodLength * kPeriodLength + kPeriodLength;
}

qint64 periodStart(qint64 aTimestamp)
{
    return periodEnd(aTimestamp) - kPeriodLength + 1;
}

qint64 retentionCutoff(qint64 aNowSeconds, int aHoursAgo)
{
    // At 7300 s with one hour: 7300 - 100 = 7200, less 3600 gives 3600.
    const qint64 hourStart = aNowSeconds - aNowSeconds % kSecondsPerHour;
    return hourStart - qint64(aHoursAgo) * kSecondsPerHour;
}

QString dateText(const QLocale& aLocale, qint64 aTimestamp)
{
    return aLocale.toString(QDateTime::fromMSecsSinceEpoch(aTimestamp * 1000),
                            QLocale::ShortFormat);
}

void appendCsvLine(QByteArray& aOut, const QString& aDateText, double aAverage, double aMinimum,
                   double aMaximum)
{
    // The line goes average, minimum, maximum, while the tables are created with max before min.
    aOut.append(aDateText.toUtf8());
    aOut.append(", ", 2);
    appendField(aOut, aAverage);
    aOut.append(", ", 2);
    appendField(aOut, aMinimum);
    aOut.append(", ", 2);
    appendField(aOut, aMaximum);
    aOut.append('\n');
}

QByteArray csvLine(const QString& aDateText, double aAverage, double aMinimum, double aMaximum)
{
    QByteArray line;
    appendCsvLine(line, aDateText, aAverage, aMinimum, aMaximum);
    return line;
}

} // namespace StatisticRules
