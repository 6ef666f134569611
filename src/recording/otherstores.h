#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class OtherSensor;

// Proceed and Export for the other sensors' stores, each run on its store's own thread while
// the caller waits: the user asked and waits for the answer.
namespace OtherStores {

using Sensors = std::vector<std::unique_ptr<OtherSensor>>;

// Rows older than aHoursAgo hours (all with 0) go from every store.
bool removeOldData(const Sensors& aSensors, int aHoursAgo);
// Each store's files into a folder named after its sensor inside aTargetPath; failures go to
// aError, named. True when every store was written.
bool exportData(const Sensors& aSensors, const QString& aTargetPath,
                const std::function<void(const QString&)>& aError);

} // namespace OtherStores
