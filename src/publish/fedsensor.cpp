#include "publish/fedsensor.h"

namespace {

const QString kRecording = QStringLiteral("recording");

} // namespace

FedSensor::Step FedSensor::step(const QString& aBefore, const QString& aAfter)
{
    if (aBefore == aAfter)
        return Step::None;
    if (aAfter == kRecording)
        return Step::Connected;
    // Gone from the list (removed) or stopped.
    if (aAfter.isEmpty() || aAfter == QLatin1String("stopped"))
        return Step::Stopped;
    // Waiting for its port or failed after recording: as the main's failed poll.
    return aBefore == kRecording ? Step::Lost : Step::None;
}
