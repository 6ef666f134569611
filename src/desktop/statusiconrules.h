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
// The main sensor's state aMain together with the other sensors': an alert anywhere outweighs
// everything else, waiting anywhere outweighs recording anywhere.
State overall(State aMain, bool aOthersRecording, bool aOthersWaiting, bool aOthersAlert = false);
QString stateText(State aState);
// The mark drawn on the program's icon.
QColor markColor(State aState);
// The state, then "Last reading <the values as the home page showed them> at <time>" (the last
// poll that answered), or "No reading yet"; nothing more while stopped.
QString toolTip(State aState, const QStringList& aReading, const QString& aTime);
// With other sensors (aOthers: one line each, as the sensors list words them): the overall state,
// the main sensor's line under aMainName, then theirs. Without, exactly toolTip(aMain, ...).
QString toolTip(State aOverall, State aMain, const QString& aMainName, const QStringList& aReading,
                const QString& aTime, const QStringList& aOthers);

} // namespace StatusIconRules
