#pragma once
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// The folders inside the chosen export folder that take the other sensors' files.
namespace ExportFolders {

// aName made safe as a file name: / \ : * ? " < > | and control characters become "_", spaces
// and dots are trimmed at both ends, at most 64 characters; aKey when nothing is left.
QString safeName(const QString& aName, const QString& aKey);

// One folder name per sensor (pairs of key and name, same order): its safe name, with
// " (<key>)" added to every sensor whose safe name another shares (without regard to case).
QStringList folderNames(const QVector<QPair<QString, QString>>& aSensors);

} // namespace ExportFolders
