#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

// The export's date column for many timestamps in a row: the same text as
// StatisticRules::dateText, but the local time comes from the C library directly. Qt re-reads
// the time zone on every local-time conversion, which where TZ is unset means a file system
// check per row and dominated the export time.
class DateTextFormatter
{
public:
    // Reads the time zone once; a zone change during the formatter's life is not seen.
    explicit DateTextFormatter(const QLocale& aLocale);

    QString text(qint64 aTimestamp) const;

private:
    QLocale m_locale;
    bool m_formatShowsZone; // the fast path has no zone name to show
};
