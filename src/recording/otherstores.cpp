/*
 * Goes through the other sensors one by one and runs the deletion or the export on each store's
 * thread through onStore(), which blocks until it is done. A failure is remembered in the result
 * but does not keep the remaining sensors from their turn.
 */
#include "recording/otherstores.h"
#include "recording/othersensor.h"
#include "statistic/cstatistic.h"
#include "statistic/exportfolders.h"
#include "statistic/storehistory.h"
#include <QCoreApplication>
#include <QDir>

namespace OtherStores {

bool removeOldData(const Sensors& aSensors, int aHoursAgo)
{
    bool ok = true;
    for (const auto& sensor : aSensors) {
        // The call stands before "&& ok", so that it still runs after an earlier store failed.
        ok = sensor->onStore([aHoursAgo](CStatistic& aStore) {
            return aStore.removeOldData(aHoursAgo);
        }) && ok;
        // The history may hold rows that are now deleted.
        sensor->history()->forgetAll();
        sensor->updateFileSize();
    }
    return ok;
}

bool exportData(const Sensors& aSensors, const QString& aTargetPath,
                const std::function<void(const QString&)>& aError)
{
    QVector<QPair<QString, QString>> named;
    for (const auto& sensor : aSensors)
        named.append({sensor->entry.key, sensor->entry.name});
    // Named in one go for all sensors; folder i belongs to sensor i.
    const QStringList folders = ExportFolders::folderNames(named);
    bool ok = true;
    for (size_t i = 0; i < aSensors.size(); ++i) {
        const QString folder = QDir(aTargetPath).filePath(folders[static_cast<int>(i)]);
        if (!QDir().mkpath(folder)) {
            aError(aSensors[i]->entry.name + QStringLiteral(": ") +
                   QCoreApplication::translate("SensorRecording", "The folder %1 cannot be made.")
                       .arg(QDir::toNativeSeparators(folder)));
            ok = false;
            continue;
        }
        ok = aSensors[i]->onStore([folder](CStatistic& aStore) {
            return aStore.exportData(folder);
        }) && ok;
    }
    return ok;
}

} // namespace OtherStores
