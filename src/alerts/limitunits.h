#pragma once

#include "alerts/alertrule.h"
#include "units/units.h"

#include <QJsonValue>
#include <QString>

// The figures of an alert rule between the options file, which keeps them in °C, %RH and hPa,
// and the Options page, which shows them in the chosen unit. A quantity whose chosen unit is
// the stored one is shown and taken exactly as the file has it. A converted figure is shown to
// the entry resolution (Units::limitDecimals) and a typed one kept as Units::enteredValue keeps
// a limit, so that it comes back as typed. A value that is no number passes as it is, for the
// rules to say why.
namespace LimitUnits {

enum class Figure
{
    Limit,
    Difference, // a hysteresis: only the scale converts
};

Units::Quantity quantity(AlertRule::Quantity aQuantity);
// Whether aQuantity is shown in another unit than the file keeps it in.
bool converted(AlertRule::Quantity aQuantity, const Units::Choice& aChoice);
QString unitText(AlertRule::Quantity aQuantity, const Units::Choice& aChoice);

// What a field shows of a value of the file.
QString text(const QJsonValue& aStored, AlertRule::Quantity aQuantity, Figure aFigure,
             const Units::Choice& aChoice);
// A typed value (FieldText::number) as the file is to keep it.
QJsonValue stored(const QJsonValue& aTyped, AlertRule::Quantity aQuantity, Figure aFigure,
                  const Units::Choice& aChoice);

// Why a limit as the file keeps it is beyond what the sensor reads, with the range in the chosen
// unit, rounded inward so that every figure it names is taken; empty for a limit within the
// range, and for no number at all (AlertRule::limitProblem says why).
QString rangeProblem(const QJsonValue& aStored, AlertRule::Quantity aQuantity,
                     const Units::Choice& aChoice);

} // namespace LimitUnits
