#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// What the status icon says, as pure functions of the recording's state.
namespace StatusIconRules {

enum class State
{
    Stopped,
    Recording,
    Waiting,      // for a lost sensor to come back
    Alert,        // recording, with an alert active
    WaitingAlert, // waiting for the sensor, with an alert still active
};

// An alert outweighs everything else; waiting outweighs recording.
State state(bool aRecording, bool aWaiting, bool aAlertActive);
QString stateText(State aState);
// The mark drawn on the program's icon.
QColor markColor(State aState);
// The state, then "Last reading <the values as the home page showed them> at <time>" (the last
// poll that answered), or "No reading yet"; nothing more while stopped.
QString toolTip(State aState, const QStringList& aReading, const QString& aTime);

} // namespace StatusIconRules
