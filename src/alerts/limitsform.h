#pragma once

#include "units/units.h"

#include <QJsonArray>
#include <QString>
#include <QVariantMap>

// The limits of one quantity as the Options page shows and edits them, over the options file's
// "alerts" array: per direction ("above", "below") a switch and a limit, and the hysteresis and
// minimum duration that both directions share. The page shows what the file holds, also a value
// the program cannot use, with the reason. An edit sets one value and leaves every other one as
// the file has it, also in the edited rule; it answers {"alerts": the new array}, or
// {"problem": why the value cannot be used} and nothing is to be written. Limits and hysteresis
// are shown and typed in the chosen unit (see LimitUnits); the rules judge the typed value.
namespace LimitsForm {

// The index of the first rule of aQuantity in that direction for every sensor (without
// "sensor"), whatever else it holds; -1 if none.
int find(const QJsonArray& aAlerts, const QString& aQuantity, bool aAbove);

// {"above": direction, "below": direction, "hysteresis": field, "forSeconds": field}, where a
// field is {"text", "problem"} and a direction a field with "stored", "enabled" (on and used)
// and "ruleProblem" (why the file's rule is not used, or empty). The shared figures are those
// of the first direction in the file, or the defaults. Empty for an unknown quantity.
QVariantMap shown(const QJsonArray& aAlerts, const QString& aQuantity,
                  const Units::Choice& aChoice = Units::Choice());

// The typed limit of one direction. A direction that the file does not have yet comes switched
// off, with the typed shared figures where they can be used, else those the file has, else the
// defaults. A shared figure still showing what the file has (or the default) is taken as it is,
// not from its rounded text.
QVariantMap editLimit(const QJsonArray& aAlerts, const QString& aQuantity, bool aAbove,
                      const QString& aLimit, const QString& aHysteresis, const QString& aForSeconds,
                      const Units::Choice& aChoice = Units::Choice());
// A direction without a limit in the file cannot be switched: the limit's problem.
QVariantMap editEnabled(const QJsonArray& aAlerts, const QString& aQuantity, bool aAbove,
                        bool aEnabled);
// The typed "hysteresis" or "forSeconds", into every direction that the file has.
QVariantMap editShared(const QJsonArray& aAlerts, const QString& aQuantity, const QString& aKey,
                       const QString& aText, const Units::Choice& aChoice = Units::Choice());

} // namespace LimitsForm
