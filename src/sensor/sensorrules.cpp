/*
 * Turns raw reply bytes into text and readings and picks the format a sensor speaks, keeping
 * nothing between calls but two constants. A reply grows in a QString through appendChunk, and
 * copyReply gives it the NUL-terminated form that cleanText, fixNegative and the number readers
 * take. A broken negative has to pass fixNegative before parseNumber, which would stop at the
 * second minus sign.
 */
#include "sensor/sensorrules.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__) || defined(__APPLE__)
#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#define THERMOWISP_HAVE_STRTOD_L 1
#endif

namespace SensorRules {

// The chunk needs no NUL of its own. The whole reply is searched, so the answer stays true once a
// line feed has arrived.
bool appendChunk(QString& aReply, const char* aChunk, int aLength)
{
    const char* nul = static_cast<const char*>(std::memchr(aChunk, '\0', std::size_t(aLength)));
    const int used = nul ? int(nul - aChunk) : aLength;
    aReply.append(QString::fromUtf8(aChunk, used));
    return aReply.contains(QLatin1Char('\n'));
}

int copyReply(const QString& aReply, char* aBuffer, int aSize)
{
    // Without room for even the NUL nothing may be written.
    if (aSize <= 0)
        return 0;
    const QByteArray utf8 = aReply.toUtf8();
    const int length = qMin(utf8.size(), aSize - 1);
    std::memcpy(aBuffer, utf8.constData(), std::size_t(length));
    aBuffer[length] = '\0';
    return length;
}

QString cleanText(const char* aReply)
{
    QString text = QString::fromUtf8(aReply);
    text.remove(QLatin1Char('\n'));
    text.remove(QChar(0x07));
    return text;
}

namespace {

// atoi as the C library reads it, but clamped to the int range instead of undefined on
// overflow. Returned as a 64-bit value so that the magnitude of INT_MIN still fits.
long long readClampedInt(const char* aText)
{
    errno = 0;
    // On overflow strtol returns the limit of long, which may be wider than int, hence the
    // clamping below. Text without digits gives 0.
    long value = std::strtol(aText, nullptr, 10);
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    return value;
}

long long magnitude(long long aValue)
{
    return aValue < 0 ? -aValue : aValue;
}

} // namespace

void fixNegative(char* aText, std::size_t aSize)
{
    if (aSize == 0 || aText[0] == '\0')
        return;
    if (std::strchr(aText, '-') == nullptr)
        return;

    // Reading stops at the point, and "-0" gives 0, so the sign is lost here and the format below
    // writes it itself. "-2.-5" has whole 2 and fraction 5 + 1, and becomes "-2.06".
    const long long whole = magnitude(readClampedInt(aText));
    const char* point = aText[0] == '.' ? aText : std::strchr(aText + 1, '.');
    const long long fraction = (point ? magnitude(readClampedInt(point + 1)) : 0) + 1;
    // Hundredths of 100 or more carry into the whole part: "-2.-99" is -3.00, not "-2.100",
    // which would read as -2.10.
    std::snprintf(aText, aSize, "-%lld.%02lld", whole + fraction / 100, fraction % 100);
}

bool readJsonReading(const char* aReply, double& aTemperature, double& aHumidity, double& aPressure)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(aReply), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return false;
    // Valid JSON that is an array gives an empty object: the answer is true and all readings stay
    // as they were.
    const QJsonObject object = doc.object();
    if (object.contains(QLatin1String("T")))
        aTemperature = object.value(QLatin1String("T")).toDouble(0.0);
    if (object.contains(QLatin1String("H")))
        aHumidity = object.value(QLatin1String("H")).toDouble(0.0);
    if (object.contains(QLatin1String("P")))
        aPressure = object.value(QLatin1String("P")).toDouble(0.0);
    return true;
}

double parseNumber(const char* aText)
{
#ifdef THERMOWISP_HAVE_STRTOD_L
    // With a decimal comma in the process locale, strtod would read "21.5" as 21. Made at the
    // first call and kept until the process ends.
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    if (cLocale)
        return strtod_l(aText, nullptr, cLocale);
#endif
    return std::strtod(aText, nullptr);
}

int compareVersion(const QString& aVersion)
{
    static const QString reference = QStringLiteral("V2,00");
    const int common = qMin(aVersion.size(), reference.size());
    for (int i = 0; i < common; ++i) {
        if (aVersion.at(i) != reference.at(i))
            return int(aVersion.at(i).unicode()) - int(reference.at(i).unicode());
    }
    return aVersion.size() - reference.size();
}

bool versionUsesLegacy(const QString& aVersion)
{
    // An exact difference, not a minimum: "V2,09" and "V2,9" both give '9' - '0' = 9, while
    // "V2,10" gives 1.
    return compareVersion(aVersion) == 9;
}

Identity identify(const QString& aIdText)
{
    Identity id;
    // The prefixes are case-sensitive, and a text matching neither leaves every field false.
    if (aIdText.startsWith(QLatin1String("Pellion"))) {
        id.known = true;
        id.hasTemperature = true;
        id.hasHumidity = true;
        id.useJson = aIdText.contains(QLatin1String("SHT30"));
    } else if (aIdText.startsWith(QLatin1String("Sarvo"))) {
        id.known = true;
        id.hasTemperature = true;
        id.hasHumidity = true;
        id.hasPressure = true;
        id.useJson = true;
    }
    return id;
}

QByteArray commandLine(const char* aCommand)
{
    // Holds 30 bytes plus the NUL, so a word may have at most 29: a longer one is cut and loses
    // its line feed.
    char line[31];
    std::snprintf(line, sizeof line, "%s\n", aCommand);
    return QByteArray(line);
}

} // namespace SensorRules
