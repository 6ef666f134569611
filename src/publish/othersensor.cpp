#include "publish/othersensor.h"

namespace {

const QString kRecording = QStringLiteral("recording");

} // namespace

OtherSensor::Step OtherSensor::step(const QString& aBefore, const QString& aAfter)
{
    if (aBefore == aAfter)
        return Step::None;
    if (aAfter == kRecording)
        return Step::Connected;
    // Waiting for its port or failed after recording: as the main's failed poll.
    if (aBefore == kRecording && aAfter != QLatin1String("stopped"))
        return Step::Lost;
    if (aAfter == QLatin1String("stopped") || aAfter.isEmpty())
        return Step::Stopped;
    return Step::None;
}
