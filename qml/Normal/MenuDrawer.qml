import QtQuick 2.11
import QtQuick.Controls 2.4

// The home page's menu, from the left edge.
Drawer {
    id: itemDrawer
    objectName: "itemDrawer"
    // Wider only as far as "Close window" needs, while it is there.
    width: Math.max(rootPage.width * 0.2, menuCloseWindow.visible ? menuCloseWindow.implicitWidth : 0)
    height: rootPage.height
    edge: Qt.LeftEdge

    background: Rectangle {
        anchors.fill: parent
        border.width: 1
        border.color: "black"
    }

    Column {
        anchors.fill: parent

        Label {
            width: parent.width
            height: 30
            text: qsTr("MENU")
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Rectangle {
            width: parent.width
            height: 2
            border.width: 1
            border.color: "black"
        }

        ItemDelegate {
            objectName: "menuShowLog"
            width: parent.width
            text: qsTr("Show Log")
            onClicked: {
                rootTop.showMessageLog(true)
                itemDrawer.close()
            }
        }

        ItemDelegate {
            objectName: "menuHideLog"
            width: parent.width
            text: qsTr("Hide Log")
            onClicked: {
                rootTop.showMessageLog(false)
                itemDrawer.close()
            }
        }

        ItemDelegate {
            objectName: "menuOptions"
            width: parent.width
            text: qsTr("Options")
            onClicked: {
                itemDrawer.close()
                navStack.push(pageOptions)
                rootTop.showMessageLog(false)
            }
        }

        ItemDelegate {
            id: menuCloseWindow
            objectName: "menuCloseWindow"
            width: parent.width
            visible: itemDesktop.keepRecording
            height: visible ? implicitHeight : 0
            text: qsTr("Close window")
            onClicked: {
                itemDrawer.close()
                rootApp.closeWindow()
            }
        }

        ItemDelegate {
            objectName: "menuExit"
            width: parent.width
            text: qsTr("Exit")
            onClicked: Qt.quit()
        }
    }
}
