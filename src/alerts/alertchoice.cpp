/*
 * Picks by index the rules that concern one sensor, checking each general rule against the whole
 * list, so a sensor's own rule may stand before or after it.
 */
#include "alerts/alertchoice.h"

#include <algorithm>

namespace AlertChoice {
namespace {

bool sameLimit(const AlertRule& aOne, const AlertRule& aOther)
{
    return aOne.quantity == aOther.quantity && aOne.above == aOther.above;
}

} // namespace

QString mainKey()
{
    return QStringLiteral("main");
}

QVector<int> applying(const QVector<AlertRule>& aRules, const QString& aSensor)
{
    const auto hasOwn = [&](const AlertRule& aGeneral) {
        return std::any_of(aRules.begin(), aRules.end(), [&](const AlertRule& aRule) {
            return aRule.sensor == aSensor && sameLimit(aRule, aGeneral);
        });
    };
    QVector<int> indexes;
    for (int i = 0; i < aRules.size(); ++i) {
        const AlertRule& rule = aRules.at(i);
        // With a general "above 28" at 0 and a freezer's "above -15" at 1, the freezer gets {1}
        // and "main" gets {0}.
        if (rule.sensor == aSensor || (rule.sensor.isEmpty() && !hasOwn(rule)))
            indexes.append(i);
    }
    return indexes;
}

} // namespace AlertChoice
