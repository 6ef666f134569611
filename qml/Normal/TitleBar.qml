import QtQuick 2.11
import QtQuick.Controls 2.4
import QtQuick.Controls.Material 2.3

ToolBar {
    id: rootTitleBar

    property string titleText: ""
    property alias leftButtonVisible: buttonLeft.visible
    property alias leftButtonEnabled: buttonLeft.enabled
    property alias leftButtonIconSource: buttonLeft.icon.source
    property alias leftLogoVisible: iconLeft.visible
    property alias leftLogoIconSource: iconLeft.source
    property alias rightButtonVisible: buttonRight.visible
    property alias rightButtonEnabled: buttonRight.enabled
    property alias rightButtonIconSource: buttonRight.icon.source

    // The style's bar, its shadow drawn without offscreen layers (see ElevationShadow.qml).
    background: Rectangle {
        implicitHeight: 48
        color: rootTitleBar.Material.toolBarColor

        ElevationShadow {
            elevation: rootTitleBar.Material.elevation
            fullWidth: true
        }
    }

    signal leftButtonClicked()
    signal rightButtonClicked()

    ToolButton {
        id: buttonLeft
        objectName: "buttonLeft"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        visible: false
        onClicked: rootTitleBar.leftButtonClicked()
    }

    // The logo takes the left button's place; its rectangle is reserved even while hidden.
    Image {
        id: iconLeft
        objectName: "iconLeft"
        anchors.fill: buttonLeft
        anchors.margins: 5
        visible: false
        fillMode: Image.PreserveAspectFit

        MouseArea {
            anchors.fill: parent
            onClicked: rootTitleBar.leftButtonClicked()
        }
    }

    Label {
        objectName: "labelTitle"
        anchors.centerIn: parent
        text: rootTitleBar.titleText
    }

    ToolButton {
        id: buttonRight
        objectName: "buttonRight"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: false
        onClicked: rootTitleBar.rightButtonClicked()
    }

    // The window has no system frame: dragging the bar between the buttons moves it, a
    // double-click maximises or restores it.
    MouseArea {
        id: dragArea
        objectName: "dragArea"

        property point clickPos: Qt.point(0, 0)

        anchors.left: buttonLeft.right
        anchors.right: buttonRight.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        onPressed: clickPos = Qt.point(mouse.x, mouse.y)
        onPositionChanged: {
            if (!pressed)
                return
            rootApp.x += mouse.x - clickPos.x
            rootApp.y += mouse.y - clickPos.y
        }
        onDoubleClicked: rootApp.toggleMaximised()
    }
}
