#pragma once

#include "sensor/sensoridentity.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

// What is published for a sensor, as pure functions: topics, the state after a poll, a stored
// minute, and the discovery configs that announce the sensor to home automation.
namespace MqttPayloads {

// A quantity of a sensor as it is announced and published.
struct Quantity
{
    QString key;         // "temperature"
    QString name;        // "Temperature"
    QString deviceClass; // home automation's class
    QString unit;        // "°C", "%", "hPa"
};
// Temperature, humidity, pressure, and the dew point derived from the first two (in the state
// message only, not in the minutes).
const QVector<Quantity>& quantities();
constexpr int kDewPoint = 3;

// The values of one stored row; a quantity whose row holds NULL is absent.
struct StoredValues
{
    bool present = false;
    double average = 0;
    double minimum = 0;
    double maximum = 0;
};

struct Device
{
    QString id;      // the sensor's id in topics
    QString model;   // identification, e.g. "Sarvo PTH-1"
    QString version; // firmware version
};

// The id in topics and what makes a serial number usable are the sensor's own: the other
// sensors' keys are made from the same id.
using SensorIdentity::sensorId;
using SensorIdentity::usableSerialNumber;

// aId, or when another sensor's key already is that id, aId with "-2", "-3", ...: ids are
// unique across the main sensor and the other sensors, whose keys never change.
QString uniqueId(const QString& aId, const QStringList& aTaken);

QString stateTopic(const QString& aPrefix, const QString& aId);
QString minuteTopic(const QString& aPrefix, const QString& aId);
QString availabilityTopic(const QString& aPrefix, const QString& aId);
QString discoveryTopic(const QString& aDiscoveryPrefix, const QString& aId,
                       const QString& aQuantity);
QString discoveryStatusTopic(const QString& aDiscoveryPrefix);
// Why a topic or discovery prefix cannot be used (a wildcard, NUL or a space in it, or a
// leading "$", which brokers keep for themselves), or empty when it can. An empty prefix
// means the default and is fine.
QString prefixProblem(const QString& aPrefix);

// ISO 8601 UTC, "2026-12-16T06:05:00Z".
QString isoTime(qint64 aTimestamp);

// NaN for a quantity the sensor does not measure: left out. Pressure in hPa; the dew point in
// °C with 2 decimals, left out when it has no value.
QByteArray state(qint64 aTimestamp, double aTemperature, double aHumidity, double aPressure);
QByteArray minute(qint64 aTimestamp, const StoredValues& aTemperature,
                  const StoredValues& aHumidity, const StoredValues& aPressure);
// The device is "Thermowisp <aName>" for another sensor, "Thermowisp <model>" for the main
// (aName empty).
QByteArray discovery(const QString& aTopicPrefix, const Device& aDevice, const Quantity& aQuantity,
                     const QString& aName = QString());

} // namespace MqttPayloads
