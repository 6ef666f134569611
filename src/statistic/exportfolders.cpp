#include "statistic/exportfolders.h"

namespace ExportFolders {
namespace {

constexpr int kMaxLength = 64;

bool isTrimmed(QChar aChar)
{
    return aChar.isSpace() || aChar == QLatin1Char('.');
}

// Windows refuses names that end in a space or a dot, and a leading dot hides the folder.
QString trimmed(const QString& aText)
{
    int begin = 0;
    int end = aText.size();
    while (begin < end && isTrimmed(aText.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(aText.at(end - 1)))
        --end;
    return aText.mid(begin, end - begin);
}

} // namespace

QString safeName(const QString& aName, const QString& aKey)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString safe;
    for (const QChar c : aName)
        safe.append(forbidden.contains(c) || c.category() == QChar::Other_Control ? QChar('_') : c);
    // Trimmed again after the cut, which may leave a space or a dot at the end.
    safe = trimmed(trimmed(safe).left(kMaxLength));
    return safe.isEmpty() ? aKey : safe;
}

QStringList folderNames(const QVector<QPair<QString, QString>>& aSensors)
{
    QStringList names;
    for (const auto& sensor : aSensors)
        names.append(safeName(sensor.second, sensor.first));
    // Twice: a name the user wrote as "Cellar (k1)" can meet one that the first round made.
    QVector<bool> decorated(names.size(), false);
    for (int round = 0; round < 2; ++round) {
        const QStringList before = names;
        for (int i = 0; i < names.size(); ++i) {
            if (decorated.at(i))
                continue;
            for (int j = 0; j < before.size(); ++j) {
                if (j != i && before.at(j).compare(before.at(i), Qt::CaseInsensitive) == 0) {
                    names[i] += QStringLiteral(" (") + aSensors.at(i).first + QLatin1Char(')');
                    decorated[i] = true;
                    break;
                }
            }
        }
    }
    return names;
}

} // namespace ExportFolders
