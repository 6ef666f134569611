#include "desktop/statusiconrules.h"

namespace StatusIconRules {

State state(bool aRecording, bool aWaiting, bool aAlertActive)
{
    if (aAlertActive && (aRecording || aWaiting))
        return State::Alert;
    if (aWaiting)
        return State::Waiting;
    return aRecording ? State::Recording : State::Stopped;
}

QString stateText(State aState)
{
    switch (aState) {
    case State::Recording:
        return QStringLiteral("Recording");
    case State::Waiting:
        return QStringLiteral("Waiting for the sensor");
    case State::Alert:
        return QStringLiteral("Recording, alert active");
    case State::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QColor markColor(State aState)
{
    switch (aState) {
    case State::Recording:
        return QColor(0x2e, 0xa0, 0x43);
    case State::Waiting:
        return QColor(0xe0, 0xa0, 0x00);
    case State::Alert:
        return QColor(0xd0, 0x20, 0x20);
    case State::Stopped:
        break;
    }
    return QColor(0x80, 0x80, 0x80);
}

QString toolTip(State aState, const QStringList& aReading, const QString& aTime)
{
    QStringList lines{QStringLiteral("Thermowisp Desktop: %1").arg(stateText(aState))};
    if (aState != State::Stopped && !aReading.isEmpty()) {
        lines << aReading;
        if (!aTime.isEmpty())
            lines << QStringLiteral("at %1").arg(aTime);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace StatusIconRules
