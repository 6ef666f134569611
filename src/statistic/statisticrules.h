#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QtGlobal>

// The pure rules of the statistics store, kept apart from SQLite and the file system so that
// they can be checked directly.
namespace StatisticRules {

constexpr int kPeriodLength = 60;    // seconds in one averaging period
constexpr int kBusyTimeoutMs = 2000; // how long a statement waits on another process's lock
constexpr int kSecondsPerHour = 3600;

// "%.2f" as the C library prints it in the "C" locale, whatever the process locale is.
QByteArray formatNumber(double aValue);

// The value as it is stored: written with two decimals and read back. Non-finite values have
// no such text and come back as NaN, which the store writes as NULL.
double storedValue(double aValue);

// The end of the averaging period that opens for a sample at aTimestamp: the next whole
// minute after the truncated minute of aTimestamp. The period starts kPeriodLength - 1
// seconds before it.
qint64 periodEnd(qint64 aTimestamp);
qint64 periodStart(qint64 aTimestamp);

// Rows stamped at or before this second are old: the start of the current UTC hour minus
// aHoursAgo hours.
qint64 retentionCutoff(qint64 aNowSeconds, int aHoursAgo);

// The date column: local date and time of aTimestamp in aLocale's short format.
QString dateText(const QLocale& aLocale, qint64 aTimestamp);

// One export line "<date>, <avg>, <min>, <max>\n"; a NaN field (NULL in the table) reads "NaN".
void appendCsvLine(QByteArray& aOut, const QString& aDateText, double aAverage, double aMinimum,
                   double aMaximum);
QByteArray csvLine(const QString& aDateText, double aAverage, double aMinimum, double aMaximum);

} // namespace StatisticRules
