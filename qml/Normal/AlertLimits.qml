import QtQuick 2.11
import QtQuick.Controls 2.4

// The limits of one quantity on the Options page: an upper and a lower one, each with its own
// switch, and the hysteresis and minimum duration that both share. Every edit is written to
// the options file at once; the alerts follow the file.
Column {
    id: rootLimits

    property string quantity: "temperature"
    property string labelText: "Temperature"
    property string unit: "°C"

    property var above: itemAlerts.limit(itemOptions.value("alerts"), quantity, true)
    property var below: itemAlerts.limit(itemOptions.value("alerts"), quantity, false)

    function reload() {
        above = itemAlerts.limit(itemOptions.value("alerts"), quantity, true)
        below = itemAlerts.limit(itemOptions.value("alerts"), quantity, false)
    }

    function number(aText, aFallback) {
        var value = Number(String(aText).replace(",", "."))
        return isFinite(value) && String(aText).length > 0 ? value : aFallback
    }

    // One direction with what the page shows; the other direction of the file stays.
    function store(aAbove, aEnabled, aLimitText) {
        var current = aAbove ? above : below
        var rules = itemAlerts.withLimit(itemOptions.value("alerts"), quantity, aAbove, aEnabled,
                                         number(aLimitText, current.limit),
                                         number(fieldHysteresis.text, current.hysteresis),
                                         Math.round(number(fieldFor.text, current.forSeconds)))
        itemOptions.setValue("alerts", rules)
        reload()
    }

    // The shared figures go into every direction that the file has or that is on.
    function storeShared() {
        if (above.stored || switchAbove.checked)
            store(true, switchAbove.checked, fieldAbove.text)
        if (below.stored || switchBelow.checked)
            store(false, switchBelow.checked, fieldBelow.text)
    }

    spacing: 0

    Label {
        text: rootLimits.labelText + " (" + rootLimits.unit + ")"
        font.bold: true
    }

    Row {
        spacing: 6

        Switch {
            id: switchAbove
            objectName: "switchAbove_" + rootLimits.quantity
            text: qsTr("above")
            checked: rootLimits.above.enabled
            onToggled: rootLimits.store(true, checked, fieldAbove.text)
        }

        TextField {
            id: fieldAbove
            objectName: "fieldAbove_" + rootLimits.quantity
            width: 80
            anchors.verticalCenter: parent.verticalCenter
            text: rootLimits.above.stored ? String(rootLimits.above.limit) : ""
            placeholderText: qsTr("limit")
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onEditingFinished: rootLimits.store(true, switchAbove.checked, text)
        }

        Switch {
            id: switchBelow
            objectName: "switchBelow_" + rootLimits.quantity
            text: qsTr("below")
            checked: rootLimits.below.enabled
            onToggled: rootLimits.store(false, checked, fieldBelow.text)
        }

        TextField {
            id: fieldBelow
            objectName: "fieldBelow_" + rootLimits.quantity
            width: 80
            anchors.verticalCenter: parent.verticalCenter
            text: rootLimits.below.stored ? String(rootLimits.below.limit) : ""
            placeholderText: qsTr("limit")
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onEditingFinished: rootLimits.store(false, switchBelow.checked, text)
        }
    }

    Row {
        spacing: 6
        leftPadding: 8

        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Hysteresis")
        }

        TextField {
            id: fieldHysteresis
            objectName: "fieldHysteresis_" + rootLimits.quantity
            width: 60
            text: String(rootLimits.above.stored ? rootLimits.above.hysteresis
                                                 : rootLimits.below.hysteresis)
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onEditingFinished: rootLimits.storeShared()
        }

        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: rootLimits.unit + qsTr(", for at least")
        }

        TextField {
            id: fieldFor
            objectName: "fieldFor_" + rootLimits.quantity
            width: 60
            text: String(rootLimits.above.stored ? rootLimits.above.forSeconds
                                                 : rootLimits.below.forSeconds)
            inputMethodHints: Qt.ImhDigitsOnly
            onEditingFinished: rootLimits.storeShared()
        }

        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("s")
        }
    }
}
