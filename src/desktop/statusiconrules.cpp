#include "desktop/statusiconrules.h"

namespace StatusIconRules {

State state(bool aRecording, bool aWaiting, bool aAlertActive)
{
    if (aAlertActive && aWaiting)
        return State::WaitingAlert;
    if (aAlertActive && aRecording)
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
    case State::WaitingAlert:
        return QStringLiteral("Waiting for the sensor, alert active");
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
    case State::WaitingAlert:
        return QColor(0xd0, 0x20, 0x20);
    case State::Stopped:
        break;
    }
    return QColor(0x80, 0x80, 0x80);
}

QString toolTip(State aState, const QStringList& aReading, const QString& aTime)
{
    QStringList lines{QStringLiteral("Thermowisp Desktop: %1").arg(stateText(aState))};
    if (aState == State::Stopped)
        return lines.first();
    if (aReading.isEmpty())
        lines << QStringLiteral("No reading yet");
    else if (aTime.isEmpty())
        lines << QStringLiteral("Last reading %1").arg(aReading.join(QLatin1String(", ")));
    else
        lines << QStringLiteral("Last reading %1 at %2")
                     .arg(aReading.join(QLatin1String(", ")), aTime);
    return lines.join(QLatin1Char('\n'));
}

} // namespace StatusIconRules
