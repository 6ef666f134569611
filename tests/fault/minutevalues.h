#pragma once

// What the kill test's writer stores, shared with the test that checks it afterwards.
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QVector>

namespace MinuteValues {

constexpr char kConfigName[] = "Thermowisp_Desktop.conf";
constexpr int kSamplesPerMinute = 12;
// Rounds get minute ranges this far apart, so no run ever meets a minute of another.
constexpr qint64 kMaxMinutesPerRun = 200000;

struct Sample
{
    double temperature;
    double humidity;
    double pressure;
};

// Two values alternate within a minute, so its average, minimum and maximum all differ. Quarter
// steps are exact in binary, so the stored numbers can be compared exactly.
inline Sample sample(qint64 aMinuteEnd, int aIndex)
{
    const qint64 k = aMinuteEnd / 60;
    const double half = aIndex % 2 == 0 ? 0.0 : 0.5;
    return {double(k % 160) / 4.0 - 10.0 + half, 30.0 + double(k % 40) + half,
            950.0 + double(k % 100) + half};
}

// avg, min, max of one quantity (0 temperature, 1 humidity, 2 pressure) for a full minute.
inline QVector<double> row(qint64 aMinuteEnd, int aQuantity)
{
    const Sample low = sample(aMinuteEnd, 0);
    const double base = aQuantity == 0   ? low.temperature
                        : aQuantity == 1 ? low.humidity
                                         : low.pressure;
    return {base + 0.25, base, base + 0.5};
}

// The settings saved as number aNumber. Their length changes from save to save, so a file cut
// short or mixed from two saves cannot pass for a whole one.
inline QVector<QPair<QString, QString>> configMembers(qint64 aNumber)
{
    return {
        {QStringLiteral("lastExportPath"),
         QStringLiteral("/home/user/export/%1").arg(QString(int(aNumber % 53), QLatin1Char('e')))},
        {QStringLiteral("portDesc"), QStringLiteral("Sensor %1").arg(aNumber)},
        {QStringLiteral("portName"), QStringLiteral("/dev/ttyACM%1").arg(aNumber)}};
}

// The exact bytes a save of number aNumber writes.
inline QByteArray configFile(qint64 aNumber)
{
    QJsonObject object;
    for (const auto& member : configMembers(aNumber))
        object.insert(member.first, member.second);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace MinuteValues
