#include "alerts/alerttexts.h"

#include <QDateTime>

namespace AlertTexts {
namespace {

QString limitText(const AlertRule& aRule)
{
    return QString::number(aRule.limit, 'f', 1) + QLatin1Char(' ') +
           AlertRule::unit(aRule.quantity);
}

QString clock(qint64 aTimestamp)
{
    return QDateTime::fromSecsSinceEpoch(aTimestamp).toString(QStringLiteral("HH:mm"));
}

} // namespace

QString firedSummary(const AlertRule& aRule)
{
    return QStringLiteral("%1 %2 %3")
        .arg(AlertRule::label(aRule.quantity),
             aRule.above ? QStringLiteral("above") : QStringLiteral("below"), limitText(aRule));
}

QString clearedSummary(const AlertRule& aRule)
{
    return QStringLiteral("%1 back %2 %3")
        .arg(AlertRule::label(aRule.quantity),
             aRule.above ? QStringLiteral("below") : QStringLiteral("above"), limitText(aRule));
}

QString reading(const AlertRule& aRule, double aValue, qint64 aTimestamp)
{
    return QStringLiteral("%1 %2 at %3")
        .arg(QString::number(aValue, 'f', 2), AlertRule::unit(aRule.quantity), clock(aTimestamp));
}

QString duration(qint64 aSeconds)
{
    if (aSeconds < 60)
        return QStringLiteral("%1 s").arg(qMax<qint64>(0, aSeconds));
    const qint64 minutes = aSeconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes % 60);
    return QStringLiteral("%1 d %2 h").arg(hours / 24).arg(hours % 24);
}

QString firedBody(const AlertRule& aRule, double aValue, qint64 aTimestamp)
{
    return QStringLiteral("Now %1.").arg(reading(aRule, aValue, aTimestamp));
}

QString clearedBody(const AlertRule& aRule, double aValue, qint64 aTimestamp, qint64 aLasted)
{
    return QStringLiteral("It lasted %1. Now %2.")
        .arg(duration(aLasted), reading(aRule, aValue, aTimestamp));
}

QString firedLog(const AlertRule& aRule, double aValue, qint64 aTimestamp)
{
    return QStringLiteral("Alert: %1, %2.")
        .arg(firedSummary(aRule), reading(aRule, aValue, aTimestamp));
}

QString clearedLog(const AlertRule& aRule, double aValue, qint64 aTimestamp, qint64 aLasted)
{
    return QStringLiteral("Alert over: %1 after %2, %3.")
        .arg(clearedSummary(aRule), duration(aLasted), reading(aRule, aValue, aTimestamp));
}

QString sensorLostSummary()
{
    return QStringLiteral("The sensor stopped answering");
}

QString sensorLostBody(const QString& aError, qint64 aTimestamp)
{
    const QString reason = aError.trimmed();
    return reason.isEmpty() ? QStringLiteral("At %1.").arg(clock(aTimestamp))
                            : QStringLiteral("At %1: %2").arg(clock(aTimestamp), reason);
}

QString sensorBackSummary()
{
    return QStringLiteral("The sensor answers again");
}

QString sensorBackBody(qint64 aTimestamp)
{
    return QStringLiteral("Recording again since %1.").arg(clock(aTimestamp));
}

} // namespace AlertTexts
