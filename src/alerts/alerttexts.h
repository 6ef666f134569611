#pragma once

#include "alerts/alertrule.h"
#include "units/units.h"

#include <QString>
#include <QtGlobal>

// The words of alerts: notification summaries and bodies, and the lines of the message log.
// Limits and readings come in °C, %RH and hPa and read in the chosen units.
namespace AlertTexts {

// "Temperature above 28.0 °C"
QString firedSummary(const AlertRule& aRule, const Units::Choice& aChoice = Units::Choice());
// "Temperature back below 28.0 °C"
QString clearedSummary(const AlertRule& aRule, const Units::Choice& aChoice = Units::Choice());
// "28.43 °C at 14:05"
QString reading(const AlertRule& aRule, double aValue, qint64 aTimestamp,
                const Units::Choice& aChoice = Units::Choice());
// "2 h 5 min", "12 min", "40 s"
QString duration(qint64 aSeconds);

QString firedBody(const AlertRule& aRule, double aValue, qint64 aTimestamp,
                  const Units::Choice& aChoice = Units::Choice());
QString clearedBody(const AlertRule& aRule, double aValue, qint64 aTimestamp, qint64 aLasted,
                    const Units::Choice& aChoice = Units::Choice());
QString firedLog(const AlertRule& aRule, double aValue, qint64 aTimestamp,
                 const Units::Choice& aChoice = Units::Choice());
QString clearedLog(const AlertRule& aRule, double aValue, qint64 aTimestamp, qint64 aLasted,
                   const Units::Choice& aChoice = Units::Choice());

// An active alert whose rule was switched off, emptied or removed:
// "Temperature above 28.0 °C: alert switched off"
QString switchedOffSummary(const AlertRule& aRule, const Units::Choice& aChoice = Units::Choice());
QString switchedOffLog(const AlertRule& aRule, double aValue, qint64 aTimestamp, qint64 aLasted,
                       const Units::Choice& aChoice = Units::Choice());

QString sensorLostSummary();
QString sensorLostBody(const QString& aError, qint64 aTimestamp);
QString sensorBackSummary();
QString sensorBackBody(qint64 aTimestamp);

// A text of another sensor: "Cellar: Temperature above 28.0 °C". The main sensor's texts have no
// name (aName empty) and stay as they are.
QString ofSensor(const QString& aName, const QString& aText);

} // namespace AlertTexts
