import QtQuick 2.11
import QtQuick.Controls 2.4
import QtQml 2.14

// One reading of the home page: a square in the line's colour (the chart's legend) and a label.
// While an alert of its quantity is active, the value (the text after ": ") is drawn in red.
Row {
    id: rootCell

    property color color: "black"
    property string text: ""
    property bool alert: false
    // False while nobody can see the cell (the window is hidden): the labels keep their last
    // text instead of laying out every new reading.
    property bool live: true

    readonly property int valueStart: text.indexOf(": ")

    // Wider only for a longer text (another unit, the offset mark): the grid keeps its columns.
    width: Math.max(200, implicitWidth)
    height: 15
    spacing: 5

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        color: parent.color
        border.width: 1
        border.color: parent.color
    }

    Label {
        id: label
        objectName: "label"
        anchors.verticalCenter: parent.verticalCenter
    }

    Label {
        id: labelAlert
        objectName: "labelAlert"
        anchors.verticalCenter: parent.verticalCenter
        visible: rootCell.alert && rootCell.valueStart >= 0
        color: "red"
    }

    Binding {
        target: label
        property: "text"
        when: rootCell.live
        restoreMode: Binding.RestoreNone
        value: rootCell.alert && rootCell.valueStart >= 0
               ? rootCell.text.substring(0, rootCell.valueStart + 1) : rootCell.text
    }

    Binding {
        target: labelAlert
        property: "text"
        when: rootCell.live
        restoreMode: Binding.RestoreNone
        value: labelAlert.visible ? rootCell.text.substring(rootCell.valueStart + 2) : ""
    }
}
