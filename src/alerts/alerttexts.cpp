/*
 * Puts the words of alerts together from a few small pieces: a summary naming the limit, a reading
 * with its clock time, and a duration. Bodies and log lines are built from these same pieces, so a
 * change to one shows in each text that uses it. Nothing is stored between calls. Values arrive in
 * the stored units and are converted only here, on their way into the text.
 */
#include "alerts/alerttexts.h"

#include "alerts/limitunits.h"

#include <QDateTime>

namespace AlertTexts {
namespace {

QString limitText(const AlertRule& aRule, const Units::Choice& aChoice)
{
    // The number, its decimals and its unit must all follow the same choice, or the text would
    // show a value beside the wrong unit.
    const Units::Quantity quantity = LimitUnits::quantity(aRule.quantity);
    return Units::number(Units::toShown(quantity, aRule.limit, aChoice),
                         Units::limitDecimals(quantity, aChoice)) +
           QLatin1Char(' ') + Units::unitText(quantity, aChoice);
}

// hPa keeps the two decimals alerts have always said; a reading's own four are more than an
// alert needs.
int alertReadingDecimals(Units::Quantity aQuantity, const Units::Choice& aChoice)
{
    if (aQuantity == Units::Quantity::Pressure && aChoice.pressure == Units::Pressure::Hectopascal)
        return 2;
    return Units::readingDecimals(aQuantity, aChoice);
}

// Takes seconds, not milliseconds, and gives local time without the date.
QString clock(qint64 aTimestamp)
{
    return QDateTime::fromSecsSinceEpoch(aTimestamp).toString(QStringLiteral("HH:mm"));
}

} // namespace

QString firedSummary(const AlertRule& aRule, const Units::Choice& aChoice)
{
    return QStringLiteral("%1 %2 %3")
        .arg(AlertRule::label(aRule.quantity),
             aRule.above ? QStringLiteral("above") : QStringLiteral("below"),
             limitText(aRule, aChoice));
}

// The direction word is the reverse of the rule's. The limit itself is named, not the point that
// ended the alert: "above 28" with a hysteresis of 0.5 clears at 27.5 and still reads as back
// below 28.
QString clearedSummary(const AlertRule& aRule, const Units::Choice& aChoice)
{
    return QStringLiteral("%1 back %2 %3")
        .arg(AlertRule::label(aRule.quantity),
             aRule.above ? QStringLiteral("below") : QStringLiteral("above"),
             limitText(aRule, aChoice));
}

QString reading(const AlertRule& aRule, double aValue, qint64 aTimestamp,
                const Units::Choice& aChoice)
{
    const Units::Quantity quantity = LimitUnits::quantity(aRule.quantity);
    return QStringLiteral("%1 %2 at %3")
        .arg(Units::number(Units::toShown(quantity, aValue, aChoice),
                           alertReadingDecimals(quantity, aChoice)),
             Units::unitText(quantity, aChoice), clock(aTimestamp));
}

// Each step rounds down and at most two units are shown: 7500 s are 125 min, so "2 h 5 min", and
// 90060 s become "1 d 1 h" with the last minute dropped. A negative span, as after the clock was
// set back, reads "0 s".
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

QString firedBody(const AlertRule& aRule, double aValue, qint64 aTimestamp,
                  const Units::Choice& aChoice)
{
    return QStringLiteral("Now %1.").arg(reading(aRule, aValue, aTimestamp, aChoice));
}

// Also serves an alert ended by a rule change, where AlertSet passes the last reading and its
// time.
QString clearedBody(const AlertRule& aRule, double aValue, qint64 aTimestamp, qint64 aLasted,
                    const Units::Choice& aChoice)
{
    return QStringLiteral("It lasted %1. Now %2.")
        .arg(duration(aLasted), reading(aRule, aValue, aTimestamp, aChoice));
}

QString firedLog(const AlertRule& aRule, double aValue, qint64 aTimestamp,
                 const Units::Choice& aChoice)
{
    return QStringLiteral("Alert: %1, %2.")
        .arg(firedSummary(aRule, aChoice), reading(aRule, aValue, aTimestamp, aChoice));
}

QString clearedLog(const AlertRule& aRule, double aValue, qint64 aTimestamp, qint64 aLasted,
                   const Units::Choice& aChoice)
{
    return QStringLiteral("Alert over: %1 after %2, %3.")
        .arg(clearedSummary(aRule, aChoice), duration(aLasted),
             reading(aRule, aValue, aTimestamp, aChoice));
}

// Builds on the fired text, as the reading need not have come back inside when a rule is switched
// off.
QString switchedOffSummary(const AlertRule& aRule, const Units::Choice& aChoice)
{
    return QStringLiteral("%1: alert switched off").arg(firedSummary(aRule, aChoice));
}

QString switchedOffLog(const AlertRule& aRule, double aValue, qint64 aTimestamp, qint64 aLasted,
                       const Units::Choice& aChoice)
{
    return QStringLiteral("Alert over: %1 switched off after %2, %3.")
        .arg(firedSummary(aRule, aChoice), duration(aLasted),
             reading(aRule, aValue, aTimestamp, aChoice));
}

QString sensorLostSummary()
{
    return QStringLiteral("The sensor stopped answering");
}

QString sensorLostBody(const QString& aError, qint64 aTimestamp)
{
    const QString reason = aError.trimmed();
    // An error that is empty or only spaces leaves just the time. Both arguments go in with one
    // arg() call, so a "%1" inside the error text is not taken for a placeholder.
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

QString ofSensor(const QString& aName, const QString& aText)
{
    return aName.isEmpty() ? aText : aName + QLatin1String(": ") + aText;
}

} // namespace AlertTexts
