import QtQuick 2.11
import QtQuick.Controls 2.4

ApplicationWindow {
    visible: true
    width: 100
    height: 100
    Timer {
        interval: 50
        running: true
        onTriggered: Qt.quit()
    }
}
