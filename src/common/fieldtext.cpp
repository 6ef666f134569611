/*
 * Reads typed text into JSON numbers and writes JSON values as text. number() reports failure
 * through the type of its result: a string instead of a double, which callers can test with
 * isDouble().
 */
#include "common/fieldtext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace FieldText {

QJsonValue number(const QString& aText)
{
    QString text = aText.trimmed();
    // "0,5" becomes 0.5 and "1,000" becomes 1, while "1,2,3" turns into "1.2.3" and is refused.
    if (!text.contains(QLatin1Char('.')))
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    // "1,000.5" is refused rather than guessed: with "," as a decimal point it is no number.
    QLocale locale = QLocale::c();
    // Without this option the C locale would take the comma in "1,000.5" as a group separator and
    // read 1000.5.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return aText;
    return value;
}

QString of(const QJsonValue& aValue)
{
    switch (aValue.type()) {
    case QJsonValue::Double:
        return QString::number(aValue.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::String:
        return aValue.toString();
    case QJsonValue::Bool:
        return aValue.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(aValue.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(aValue.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

} // namespace FieldText
