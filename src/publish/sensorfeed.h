#pragma once

#include "publish/fedsensor.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QVector>

class QAbstractItemModel;

// What the publisher hears of the other sensors, from the window's list of them (a list model
// with the roles key, name, sensorModel, version, state, hasTemperature, hasHumidity,
// hasPressure, waitingMinutes, a mainName property and the signals readingTaken, minuteStored,
// sensorRemoved), read by name so that publishing needs nothing of recording's classes.
class SensorFeed : public QObject
{
    Q_OBJECT

public:
    explicit SensorFeed(QObject* aParent = nullptr);

    void setSource(QObject* aSource);
    QObject* source() const { return m_source; }
    QVector<FedSensor> rows() const;
    QString mainName() const;

signals:
    // A row, the rows or the main sensor's name changed.
    void changed();
    void reading(QString aKey, qint64 aTimestamp, double aTemperature, double aHumidity,
                 double aPressure);
    void minuteStored(QString aKey, QVariantMap aMinute);
    void removed(QString aKey);

private:
    QVariant value(int aRow, const QByteArray& aRole) const;

    QPointer<QObject> m_source;
    QAbstractItemModel* m_model = nullptr;
};
