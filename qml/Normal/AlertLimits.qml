import QtQuick 2.11
import QtQuick.Controls 2.4

// The limits of one quantity on the Options page: an upper and a lower one, each with its own
// switch, and the hysteresis and minimum duration that both share. Every edit is written to
// the options file at once, and only the value edited; the alerts follow the file. A value the
// program cannot use is refused, or, when the file holds it, shown as wrong; either way with
// the reason under the row. Limits and hysteresis are shown and typed in the chosen unit.
// For one sensor, a direction without its own rule shows the rule of all sensors, greyed; an
// edit there makes it the sensor's own, "Use All sensors" gives the quantity back to theirs.
Column {
    id: rootLimits

    property string quantity: "temperature"
    property string labelText: "Temperature"
    readonly property string unit: itemAlerts.unitTexts[quantity] || ""
    // Whose limits: "" for all sensors, else "main" or another sensor's key.
    property string sensor: ""

    // What the file holds for this quantity (see CAlerts::shownLimits).
    property var shown: itemAlerts.shownLimits(itemOptions.value("alerts"), quantity, sensor)

    function showFile() {
        shown = itemAlerts.shownLimits(itemOptions.value("alerts"), quantity, sensor)
    }

    // Greyed: the sensor's own figures are those of all sensors.
    function inherited(aOwn) {
        return sensor !== "" && !aOwn
    }

    // Writes an edit's answer, if it has an array to write; answers why not, or "".
    function write(aAnswer) {
        if (aAnswer.alerts !== undefined)
            itemOptions.setValue("alerts", aAnswer.alerts)
        // Also after a refusal: a switch that was flipped goes back to what the file says.
        showFile()
        return aAnswer.problem || ""
    }

    function editLimit(aAbove, aText) {
        return write(itemAlerts.editLimit(itemOptions.value("alerts"), quantity, aAbove, aText,
                                          fieldHysteresis.text, fieldFor.text, sensor))
    }

    function editShared(aKey, aText) {
        return write(itemAlerts.editShared(itemOptions.value("alerts"), quantity, aKey, aText,
                                           sensor))
    }

    // A direction without a limit cannot be switched on: its limit field says so.
    function editEnabled(aAbove, aEnabled, aLimitField) {
        var problem = write(itemAlerts.editEnabled(itemOptions.value("alerts"), quantity, aAbove,
                                                   aEnabled, sensor))
        if (problem !== "")
            aLimitField.settle(aLimitField.text, problem)
    }

    // Another sensor's figures: what was refused for the last one is gone.
    onSensorChanged: {
        var fields = [fieldAbove, fieldBelow, fieldHysteresis, fieldFor]
        for (var i = 0; i < fields.length; ++i)
            fields[i].settle("", "")
        showFile()
    }

    // Another unit shows the same figures anew.
    Connections {
        target: itemAlerts
        function onUnitsChanged() {
            rootLimits.showFile()
        }
    }

    spacing: 0

    Row {
        spacing: 10

        Label {
            objectName: "labelLimits_" + rootLimits.quantity
            anchors.verticalCenter: parent.verticalCenter
            text: rootLimits.labelText + " (" + rootLimits.unit + ")"
            font.bold: true
        }

        Label {
            objectName: "textUsesAll_" + rootLimits.quantity
            anchors.verticalCenter: parent.verticalCenter
            visible: rootLimits.inherited(rootLimits.shown.own)
            color: "grey"
            text: qsTr("uses All sensors")
        }

        Button {
            objectName: "buttonUseAll_" + rootLimits.quantity
            anchors.verticalCenter: parent.verticalCenter
            visible: rootLimits.sensor !== "" && rootLimits.shown.own === true
            flat: true
            topInset: 0
            bottomInset: 0
            padding: 4
            text: qsTr("Use All sensors")
            onClicked: rootLimits.write(itemAlerts.useGeneral(itemOptions.value("alerts"),
                                                              rootLimits.quantity,
                                                              rootLimits.sensor))
        }
    }

    Row {
        spacing: 6

        Switch {
            id: switchAbove
            opacity: rootLimits.inherited(rootLimits.shown.above.own) ? 0.5 : 1
            objectName: "switchAbove_" + rootLimits.quantity
            text: qsTr("above")
            checked: rootLimits.shown.above.enabled
            onToggled: rootLimits.editEnabled(true, checked, fieldAbove)
        }

        CheckedField {
            id: fieldAbove
            objectName: "fieldAbove_" + rootLimits.quantity
            opacity: switchAbove.opacity
            width: 80
            anchors.verticalCenter: parent.verticalCenter
            storedText: rootLimits.shown.above.text
            storedProblem: rootLimits.shown.above.problem
            placeholderText: qsTr("limit")
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onTyped: settle(aText, rootLimits.editLimit(true, aText))
        }

        Switch {
            id: switchBelow
            opacity: rootLimits.inherited(rootLimits.shown.below.own) ? 0.5 : 1
            objectName: "switchBelow_" + rootLimits.quantity
            text: qsTr("below")
            checked: rootLimits.shown.below.enabled
            onToggled: rootLimits.editEnabled(false, checked, fieldBelow)
        }

        CheckedField {
            id: fieldBelow
            objectName: "fieldBelow_" + rootLimits.quantity
            opacity: switchBelow.opacity
            width: 80
            anchors.verticalCenter: parent.verticalCenter
            storedText: rootLimits.shown.below.text
            storedProblem: rootLimits.shown.below.problem
            placeholderText: qsTr("limit")
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onTyped: settle(aText, rootLimits.editLimit(false, aText))
        }
    }

    // The field's own problem first; else why the file's rule is not used, if it is not.
    FieldProblem {
        objectName: "problemAbove_" + rootLimits.quantity
        fieldName: qsTr("Upper limit")
        problem: fieldAbove.problem || rootLimits.shown.above.ruleProblem
    }

    FieldProblem {
        objectName: "problemBelow_" + rootLimits.quantity
        fieldName: qsTr("Lower limit")
        problem: fieldBelow.problem || rootLimits.shown.below.ruleProblem
    }

    Row {
        objectName: "rowShared_" + rootLimits.quantity
        spacing: 6
        leftPadding: 8
        opacity: rootLimits.inherited(rootLimits.shown.own) ? 0.5 : 1

        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Hysteresis")
        }

        CheckedField {
            id: fieldHysteresis
            objectName: "fieldHysteresis_" + rootLimits.quantity
            width: 60
            storedText: rootLimits.shown.hysteresis.text
            storedProblem: rootLimits.shown.hysteresis.problem
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onTyped: settle(aText, rootLimits.editShared("hysteresis", aText))
        }

        // As wide as with the widest unit, so that the duration fields of all rows line up.
        Label {
            objectName: "labelForAtLeast_" + rootLimits.quantity
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(implicitWidth, widestUnit.implicitWidth)
            text: rootLimits.unit + qsTr(", for at least")

            // Measured as the label itself is: the same type, font and padding.
            Label {
                id: widestUnit
                visible: false
                text: "mmHg" + qsTr(", for at least")
            }
        }

        CheckedField {
            id: fieldFor
            objectName: "fieldFor_" + rootLimits.quantity
            width: 60
            storedText: rootLimits.shown.forSeconds.text
            storedProblem: rootLimits.shown.forSeconds.problem
            inputMethodHints: Qt.ImhDigitsOnly
            onTyped: settle(aText, rootLimits.editShared("forSeconds", aText))
        }

        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("s")
        }
    }

    FieldProblem {
        objectName: "problemHysteresis_" + rootLimits.quantity
        fieldName: qsTr("Hysteresis")
        problem: fieldHysteresis.problem
    }

    FieldProblem {
        objectName: "problemFor_" + rootLimits.quantity
        fieldName: qsTr("Minimum duration")
        problem: fieldFor.problem
    }
}
