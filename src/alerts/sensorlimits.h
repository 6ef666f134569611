#pragma once

#include "units/units.h"

#include <QJsonArray>
#include <QString>
#include <QVariantMap>

#include <functional>

// The limits of one quantity for one sensor as the Options page shows and edits them. Per
// direction the sensor's own rule ("sensor": its key) if the file has one, else the rule for
// every sensor: the page shows that view as LimitsForm does, and runs LimitsForm's edits over
// it. A direction that an edit changed becomes the sensor's own rule; one it left alone stays
// with the rule for every sensor, and every other rule of the file stays as it is.
namespace SensorLimits {

// The index of the first rule of aSensor for aQuantity in that direction; -1 if none.
int findOwn(const QJsonArray& aAlerts, const QString& aSensor, const QString& aQuantity,
            bool aAbove);

// LimitsForm::shown over the sensor's view, each direction with "own" (its own rule), and
// "own" for the quantity (any direction its own).
QVariantMap shown(const QJsonArray& aAlerts, const QString& aSensor, const QString& aQuantity,
                  const Units::Choice& aChoice = Units::Choice());

// An edit of LimitsForm's over a view; its answer as LimitsForm gives it.
using Edit = std::function<QVariantMap(const QJsonArray& aView)>;
// aEdit over the sensor's view, answered over the whole file: {"alerts": the array to write}
// or the edit's {"problem": ...}.
QVariantMap edit(const QJsonArray& aAlerts, const QString& aSensor, const QString& aQuantity,
                 const Edit& aEdit);

// "Use All sensors": the file without the sensor's own rules of aQuantity.
QVariantMap useGeneral(const QJsonArray& aAlerts, const QString& aSensor, const QString& aQuantity);

} // namespace SensorLimits
