#pragma once

#include "history/historyquery.h"
#include "units/units.h"

#include <QString>

// The history page's values in the chosen unit. Answers are read and kept in °C, %RH and hPa;
// every conversion is increasing, so converting a bucket's mean, lowest and highest gives the
// figures of the converted minutes.
namespace HistoryUnits {

// The page's quantities: "temperature", "humidity", "pressure" and "dewPoint" (a temperature).
Units::Quantity quantityOf(const QString& aName);
// Decimals of the page's figures: those of a reading, but hPa keeps the two it always had.
int decimals(Units::Quantity aQuantity, const Units::Choice& aChoice);
// The answer with every value in the chosen unit; times and counts as they are.
HistoryQuery::Result shown(HistoryQuery::Result aResult, Units::Quantity aQuantity,
                           const Units::Choice& aChoice);

} // namespace HistoryUnits
