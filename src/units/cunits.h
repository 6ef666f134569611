#pragma once

#include "units/calibration.h"
#include "units/units.h"

#include <QObject>
#include <QVariant>

// The units and calibration offsets for the pages: every value a person reads goes through
// here, so that no page does its own arithmetic. Quantities are named "temperature",
// "humidity", "pressure" and "dewPoint" (a temperature); values come in °C, %RH and hPa.
class CUnits : public QObject
{
    Q_OBJECT
    // The options file's "units" and "calibration" values, as they are.
    Q_PROPERTY(QVariant units READ units WRITE setUnits NOTIFY changed)
    Q_PROPERTY(QVariant calibration READ calibration NOTIFY changed)
    Q_PROPERTY(QString temperatureUnit READ temperatureUnit NOTIFY changed)
    Q_PROPERTY(QString pressureUnit READ pressureUnit NOTIFY changed)
    // Why the file's unit of a quantity is not used, per quantity: {"temperature": "", ...}
    // (see Units::choiceProblem).
    Q_PROPERTY(QVariantMap unitProblems READ unitProblems NOTIFY changed)

public:
    using QObject::QObject;

    QVariant units() const { return m_units; }
    void setUnits(const QVariant& aUnits);
    QVariant calibration() const { return m_calibration; }
    // The options file's "calibration"; aChange: the user changed it (the log notes each offset
    // that changed), not the start reading the file.
    Q_INVOKABLE void setCalibration(const QVariant& aCalibration, bool aChange);
    QString temperatureUnit() const;
    QString pressureUnit() const;
    QVariantMap unitProblems() const;

    // The value in the chosen unit with its decimals and unit: "77.00 °F"; "NaN °F" for a
    // reading not there yet, "-" for no dew point.
    Q_INVOKABLE QString reading(const QString& aQuantity, double aValue) const;
    Q_INVOKABLE QString unit(const QString& aQuantity) const;
    Q_INVOKABLE double shown(const QString& aQuantity, double aValue) const;
    Q_INVOKABLE double stored(const QString& aQuantity, double aShown) const;
    Q_INVOKABLE double shownDifference(const QString& aQuantity, double aDifference) const;
    Q_INVOKABLE double storedDifference(const QString& aQuantity, double aShown) const;
    // The rolling chart's axis in the chosen unit.
    Q_INVOKABLE double axisMinimum(const QString& aQuantity) const;
    Q_INVOKABLE double axisMaximum(const QString& aQuantity) const;

    // A reading as it arrives, corrected by its quantity's offset.
    Q_INVOKABLE double calibrated(const QString& aQuantity, double aReading) const;
    // Whether the quantity's readings are corrected (a non-zero offset).
    Q_INVOKABLE bool adjusted(const QString& aQuantity) const;
    Q_INVOKABLE double dewPoint(double aTemperature, double aHumidity) const;

    // The Calibration fields: what the field of aQuantity shows of the kept offset, with the
    // reason when the program cannot use it ({"text", "problem"}), and what a typed text comes
    // to ({"value": the offset in °C, %RH or hPa} or {"problem"}).
    Q_INVOKABLE QVariantMap shownOffset(const QString& aQuantity) const;
    Q_INVOKABLE QVariantMap typedOffset(const QString& aQuantity, const QString& aText) const;

signals:
    void changed();
    // An offset changed: the old and the new value, for the log.
    void message(QString aMessage);

private:
    static Units::Quantity quantity(const QString& aName);
    QString limitText(const QString& aQuantity) const;

    QVariant m_units;
    QVariant m_calibration;
    Units::Choice m_choice;
    Calibration::Offsets m_offsets;
};
