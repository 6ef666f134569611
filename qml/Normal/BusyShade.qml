import QtQuick 2.11
import QtQuick.Controls 2.4

// Dims the window while a blocking operation is pending.
Rectangle {
    id: indicatorBusy
    objectName: "indicatorBusy"
    visible: false
    color: "#80000000"

    BusyIndicator {
        anchors.centerIn: parent
    }

    // Swallows every click while a blocking operation is pending.
    MouseArea {
        anchors.fill: parent
    }
}
