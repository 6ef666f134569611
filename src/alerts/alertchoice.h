#pragma once

#include "alerts/alertrule.h"

#include <QString>
#include <QVector>

// Which rules of the options file apply to which sensor. A rule names its sensor ("main" or
// another sensor's key) or none: a rule without a sensor applies to every sensor, unless the
// sensor has a rule of its own for that quantity and direction, which then wins whatever it
// holds (switched off, or without a limit: a freezer's own "above" switched off silences the
// general one for it). A rule for a sensor that is not there applies to no other.
namespace AlertChoice {

// The key by which a rule names the main sensor.
QString mainKey();

// The indexes of aRules that apply to aSensor, in their order.
QVector<int> applying(const QVector<AlertRule>& aRules, const QString& aSensor);

} // namespace AlertChoice
