/*
 * Judges a JSON value as a broker port by turning a number or typed digits into a double, then
 * testing its range and wholeness.
 */
#include "options/brokerport.h"

#include <QRegularExpression>

#include <cmath>

namespace BrokerPort {

namespace {

// The port aPort stands for; -1 when none.
double portOf(const QJsonValue& aPort)
{
    if (aPort.isDouble())
        return aPort.toDouble();
    static const QRegularExpression digits(QStringLiteral("^\\d{1,5}$"));
    const QString text = aPort.toString().trimmed();
    return aPort.isString() && digits.match(text).hasMatch() ? text.toDouble() : -1;
}

} // namespace

QString problem(const QJsonValue& aPort)
{
    if (aPort.isUndefined() || aPort.isNull())
        return QString();
    const double port = portOf(aPort);
    // 1883.5 is in range but differs from its floor, so it is refused; -1 fails the lower bound.
    if (port >= kLowest && port <= kHighest && port == std::floor(port))
        return QString();
    return QStringLiteral("must be a whole number from %1 to %2").arg(kLowest).arg(kHighest);
}

} // namespace BrokerPort
