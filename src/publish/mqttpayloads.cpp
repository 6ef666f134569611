/*
 * Builds the topics and JSON payloads for a sensor's readings; nothing is kept between calls but
 * one constant table of quantities. That table ties the messages together: state() and minute()
 * take their JSON keys from it by position, and discovery() puts the same key into the template
 * that picks the value out of the state message. discovery() also gets its topics from the
 * functions here, so an announcement and the messages it points to agree. The topic functions join
 * prefix and id as given, so uniqueId() and prefixProblem() have to be applied beforehand.
 */
#include "publish/mqttpayloads.h"

#include "units/dewpoint.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace MqttPayloads {
namespace {

void putValues(QJsonObject& aObject, const QString& aKey, const StoredValues& aValues)
{
    // An absent quantity leaves its key out altogether, so its zero defaults never look like
    // measured values.
    if (!aValues.present)
        return;
    aObject.insert(aKey, QJsonObject{{QStringLiteral("avg"), aValues.average},
                                     {QStringLiteral("min"), aValues.minimum},
                                     {QStringLiteral("max"), aValues.maximum}});
}

QByteArray compact(const QJsonObject& aObject)
{
    return QJsonDocument(aObject).toJson(QJsonDocument::Compact);
}

} // namespace

const QVector<Quantity>& quantities()
{
    // The order is fixed by use: state() and minute() address 0 to 2 as temperature, humidity and
    // pressure, and kDewPoint is 3. A new entry belongs at the end.
    static const QVector<Quantity> list{{QStringLiteral("temperature"),
                                         QStringLiteral("Temperature"),
                                         QStringLiteral("temperature"), QStringLiteral("°C")},
                                        {QStringLiteral("humidity"), QStringLiteral("Humidity"),
                                         QStringLiteral("humidity"), QStringLiteral("%")},
                                        {QStringLiteral("pressure"), QStringLiteral("Pressure"),
                                         QStringLiteral("pressure"), QStringLiteral("hPa")},
                                        {QStringLiteral("dew_point"), QStringLiteral("Dew point"),
                                         QStringLiteral("temperature"), QStringLiteral("°C")}};
    return list;
}

QString uniqueId(const QString& aId, const QStringList& aTaken)
{
    QString id = aId;
    // Counts up until a free id is found: "ab" with "ab" and "ab-2" taken becomes "ab-3". The
    // number is put after aId, not after the last try, so suffixes do not pile up. Case matters,
    // as it does in MQTT topics.
    for (int number = 2; aTaken.contains(id, Qt::CaseSensitive); ++number)
        id = aId + QLatin1Char('-') + QString::number(number);
    return id;
}

QString stateTopic(const QString& aPrefix, const QString& aId)
{
    return aPrefix + QLatin1Char('/') + aId + QStringLiteral("/state");
}

QString minuteTopic(const QString& aPrefix, const QString& aId)
{
    return aPrefix + QLatin1Char('/') + aId + QStringLiteral("/minute");
}

QString availabilityTopic(const QString& aPrefix, const QString& aId)
{
    return aPrefix + QLatin1Char('/') + aId + QStringLiteral("/availability");
}

QString discoveryTopic(const QString& aDiscoveryPrefix, const QString& aId,
                       const QString& aQuantity)
{
    // The arg() with several strings replaces all places in one pass, so a "%1" inside a prefix or
    // id stays as it is.
    return QStringLiteral("%1/sensor/%2/%3/config").arg(aDiscoveryPrefix, aId, aQuantity);
}

QString discoveryStatusTopic(const QString& aDiscoveryPrefix)
{
    return aDiscoveryPrefix + QStringLiteral("/status");
}

QString prefixProblem(const QString& aPrefix)
{
    // The first problem found is returned, worded to follow the prefix in a sentence. A "/"
    // passes, so "home/attic" is a usable prefix of two levels.
    if (aPrefix.startsWith(QLatin1Char('$')))
        return QStringLiteral("must not start with \"$\"");
    if (aPrefix.contains(QLatin1Char('+')) || aPrefix.contains(QLatin1Char('#')))
        return QStringLiteral("must not contain \"+\" or \"#\"");
    if (aPrefix.contains(QChar(0)))
        return QStringLiteral("must not contain a NUL character");
    for (const QChar c : aPrefix) {
        // isSpace() covers tabs and line breaks too, not just the blank.
        if (c.isSpace())
            return QStringLiteral("must not contain spaces");
    }
    return QString();
}

QString isoTime(qint64 aTimestamp)
{
    // aTimestamp is in seconds; Qt::UTC is what makes the text end in "Z".
    return QDateTime::fromSecsSinceEpoch(aTimestamp, Qt::UTC).toString(Qt::ISODate);
}

QByteArray state(qint64 aTimestamp, double aTemperature, double aHumidity, double aPressure)
{
    QJsonObject object;
    // Same order as the first three entries of quantities(), since one index serves both.
    const double values[] = {aTemperature, aHumidity, aPressure};
    for (int i = 0; i < 3; ++i) {
        // Four decimals hold what a sensor resolves (0.01 Pa in hPa) and drop the binary noise
        // of the conversion to hPa (1013.5463000000001).
        if (std::isfinite(values[i]))
            object.insert(quantities().at(i).key, std::round(values[i] * 1e4) / 1e4);
    }
    // Of the values as published, which are corrected by the calibration offsets already.
    const double dewPoint = DewPoint::of(aTemperature, aHumidity);
    // Two decimals here: 9.2768 goes out as 9.28. It is computed from the unrounded temperature
    // and humidity, so their rounding does not add to it.
    if (std::isfinite(dewPoint))
        object.insert(quantities().at(kDewPoint).key, std::round(dewPoint * 100) / 100);
    object.insert(QStringLiteral("time"), isoTime(aTimestamp));
    return compact(object);
}

QByteArray minute(qint64 aTimestamp, const StoredValues& aTemperature,
                  const StoredValues& aHumidity, const StoredValues& aPressure)
{
    // The row's time goes out both as a number and as text, from the same aTimestamp.
    QJsonObject object{{QStringLiteral("timestamp"), aTimestamp},
                       {QStringLiteral("time"), isoTime(aTimestamp)}};
    putValues(object, quantities().at(0).key, aTemperature);
    putValues(object, quantities().at(1).key, aHumidity);
    putValues(object, quantities().at(2).key, aPressure);
    return compact(object);
}

QByteArray discovery(const QString& aTopicPrefix, const Device& aDevice, const Quantity& aQuantity,
                     const QString& aName)
{
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{aDevice.id}},
        {QStringLiteral("name"),
         QStringLiteral("Thermowisp ") + (aName.isEmpty() ? aDevice.model : aName)},
        {QStringLiteral("model"), aDevice.model},
        {QStringLiteral("sw_version"), aDevice.version},
        {QStringLiteral("manufacturer"), QStringLiteral("Marrowfen")}};
    // The unique id joins sensor and quantity, as in "ab_humidity", so the quantities of one
    // sensor stay apart, while the shared identifiers in the device part group them as one device.
    // Renaming a key changes these ids as well as the state message.
    return compact(QJsonObject{
        {QStringLiteral("name"), aQuantity.name},
        {QStringLiteral("device_class"), aQuantity.deviceClass},
        {QStringLiteral("unit_of_measurement"), aQuantity.unit},
        {QStringLiteral("state_class"), QStringLiteral("measurement")},
        {QStringLiteral("unique_id"), aDevice.id + QLatin1Char('_') + aQuantity.key},
        {QStringLiteral("object_id"), aDevice.id + QLatin1Char('_') + aQuantity.key},
        {QStringLiteral("state_topic"), stateTopic(aTopicPrefix, aDevice.id)},
        {QStringLiteral("value_template"),
         QStringLiteral("{{ value_json.%1 }}").arg(aQuantity.key)},
        {QStringLiteral("availability_topic"), availabilityTopic(aTopicPrefix, aDevice.id)},
        {QStringLiteral("device"), device}});
}

} // namespace MqttPayloads
