import QtQuick 2.11
import QtQuick.Controls 2.4

// One reading of the home page: a square in the line's colour (the chart's legend) and a label.
Row {
    property color color: "black"
    property alias text: label.text

    width: 200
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
}
