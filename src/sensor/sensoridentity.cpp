/*
 * Builds a sensor's id from its serial number when that tells sensors apart, otherwise from a hash
 * of machine id and port name, so that a sensor without one changes its id with its port.
 */
#include "sensor/sensoridentity.h"

#include <QCryptographicHash>

namespace SensorIdentity {
namespace {

QString idSafe(const QString& aText)
{
    QString safe;
    for (const QChar c : aText.toLower()) {
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                          c == QLatin1Char('-') || c == QLatin1Char('_');
        // Replaced, not dropped, so the length stays: "AB 12" becomes "ab_12".
        safe.append(keep ? c : QLatin1Char('_'));
    }
    return safe;
}

} // namespace

bool usableSerialNumber(const QString& aSerialNumber)
{
    // Makers without serial numbers write zeros: every such sensor would share one id.
    for (const QChar c : aSerialNumber) {
        if (c != QLatin1Char('0') && c != QLatin1Char('-') && c != QLatin1Char(':') &&
            c != QLatin1Char('.') && !c.isSpace())
            return true;
    }
    return false;
}

QString sensorId(const QString& aSerialNumber, const QString& aMachineId, const QString& aPortName)
{
    if (usableSerialNumber(aSerialNumber))
        return QStringLiteral("thermowisp_") + idSafe(aSerialNumber.trimmed());
    // Changing this seed, or the 12 of 64 hex digits kept below, renames every sensor that has no
    // usable serial number.
    const QByteArray seed = aMachineId.trimmed().toUtf8() + '/' + aPortName.toUtf8();
    const QByteArray hash = QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("thermowisp_") + QString::fromLatin1(hash.left(12));
}

} // namespace SensorIdentity
