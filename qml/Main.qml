import QtQuick 2.11
import QtQuick.Controls 2.4

ApplicationWindow {
    id: rootApp
    width: 600
    height: 600
    visible: true
    title: qsTr("Marrowfen Thermowisp (Desktop)")
}
