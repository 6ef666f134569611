import QtQuick 2.11
import QtQuick.Controls.Material 2.3

Rectangle {
    anchors.left: parent.left
    anchors.right: parent.right
    height: 2
    color: Material.foreground
}
