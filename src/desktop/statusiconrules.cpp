/*
 * Reduces the flags for recording, waiting and alert to one state and gives that state its words,
 * colour and tooltip. overall() takes the main sensor's state apart into flags, joins the others'
 * to them and goes back through state(), so that one order of precedence serves both.
 */
#include "desktop/statusiconrules.h"

namespace StatusIconRules {

// An alert counts only beside recording or waiting: alone it gives Stopped. Waiting is tested
// before recording, so all three flags together give WaitingAlert.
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

State overall(State aMain, bool aOthersRecording, bool aOthersWaiting, bool aOthersAlert)
{
    const bool alert = aOthersAlert || aMain == State::Alert || aMain == State::WaitingAlert;
    const bool waiting = aOthersWaiting || aMain == State::Waiting || aMain == State::WaitingAlert;
    // A waiting main sensor counts as recording too, which changes nothing, as waiting wins in
    // state(). Main Waiting and another recording with an alert give WaitingAlert.
    const bool recording = aOthersRecording || aMain != State::Stopped;
    return state(recording, waiting, alert);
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
    // Both alert states share one colour; the tooltip tells them apart.
    case State::Alert:
    case State::WaitingAlert:
        return QColor(0xd0, 0x20, 0x20);
    case State::Stopped:
        break;
    }
    return QColor(0x80, 0x80, 0x80);
}

namespace {

QString readingText(const QStringList& aReading, const QString& aTime)
{
    if (aReading.isEmpty())
        return QStringLiteral("No reading yet");
    if (aTime.isEmpty())
        return QStringLiteral("Last reading %1").arg(aReading.join(QLatin1String(", ")));
    // Both values go into one call, so that a "%2" inside the reading would not be taken for the
    // place of the time.
    return QStringLiteral("Last reading %1 at %2").arg(aReading.join(QLatin1String(", ")), aTime);
}

// With other sensors, waiting need not be the main sensor's.
QString overallText(State aState)
{
    if (aState == State::Waiting)
        return QStringLiteral("Waiting for a sensor");
    if (aState == State::WaitingAlert)
        return QStringLiteral("Waiting for a sensor, alert active");
    return stateText(aState);
}

} // namespace

QString toolTip(State aState, const QStringList& aReading, const QString& aTime)
{
    const QString first = QStringLiteral("Thermowisp Desktop: %1").arg(stateText(aState));
    // A stopped sensor shows no reading, even when one is still set.
    if (aState == State::Stopped)
        return first;
    return first + QLatin1Char('\n') + readingText(aReading, aTime);
}

QString toolTip(State aOverall, State aMain, const QString& aMainName, const QStringList& aReading,
                const QString& aTime, const QStringList& aOthers)
{
    // Without other sensors the main one's name and the overall state are left out.
    if (aOthers.isEmpty())
        return toolTip(aMain, aReading, aTime);
    QString main = QStringLiteral("%1: %2").arg(aMainName, stateText(aMain));
    if (aMain != State::Stopped) {
        QString reading = readingText(aReading, aTime);
        // The text now follows a comma, as in "Recording, last reading 21.5 at 14:05". It is never
        // empty, so there is a first character to change.
        reading[0] = reading[0].toLower();
        main += QLatin1String(", ") + reading;
    }
    QStringList lines{QStringLiteral("Thermowisp Desktop: %1").arg(overallText(aOverall)), main};
    lines << aOthers;
    return lines.join(QLatin1Char('\n'));
}

} // namespace StatusIconRules
