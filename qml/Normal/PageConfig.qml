import QtQuick 2.11
import QtQuick.Controls 2.4
import com.marrowfen.qml.PortList 1.0
import "../LocalLib" as LocalLib

Page {
    id: rootPage
    objectName: "pageConfig"

    property var targetPort: undefined
    // A Test or Set is under way: the list's items must stay as they are until it ends.
    property bool portInUse: false

    // The highlighted row stays on the same port name across a refresh.
    function reloadPortList() {
        var current = viewPortList.currentIndex >= 0 && viewPortList.currentIndex < listPort.count
                ? listPort.get(viewPortList.currentIndex).name : ""
        itemPortList.refresh()
        for (var i = 0; i < listPort.count; ++i) {
            if (listPort.get(i).name === current)
                viewPortList.currentIndex = i
        }
    }

    // Refreshes when a port came or went, as the reload button does.
    function reloadIfChanged() {
        var names = itemPortList.listedNames()
        var same = names.length === listPort.count
        for (var i = 0; same && i < names.length; ++i)
            same = names[i] === listPort.get(i).name
        if (!same)
            reloadPortList()
    }

    function testPort() {
        if (targetPort !== undefined && targetPort !== null) {
            console.log("Test " + targetPort.name)
            if (itemUsbSensor.testPort(targetPort.name))
                rootApp.showSystemMessage(qsTr("INFO"), "Test success.\n"
                        + itemUsbSensor.deviceId + " " + itemUsbSensor.deviceVersion + " found.")
            else
                rootApp.showSystemMessage(qsTr("ERROR"), "Test fail.\n" + itemUsbSensor.lastErrorMessage)
        }
        rootApp.showBusy(false)
        targetPort = undefined
        portInUse = false
    }

    // Why a port is not to be tested here: another sensor records it; empty otherwise.
    function heldText(aPort) {
        var owner = aPort ? itemSensors.ownerOf(aPort.name) : ""
        return owner === "" ? "" : aPort.name + " is recorded as " + owner + "."
    }

    function startTest() {
        var port = itemPortList.getItemAt(viewPortList.currentIndex)
        var held = heldText(port)
        if (held !== "") {
            rootApp.showSystemMessage(qsTr("ERROR"), held)
            return
        }
        rootApp.showBusy(true)
        portInUse = true
        targetPort = port
        // The delay lets the busy overlay paint before the blocking test starts.
        itemDelayFunc.forceSet(100, testPort)
    }

    // A port that another sensor records is the main sensor's only once that sensor is off.
    function askToSetPort() {
        var port = itemPortList.getItemAt(viewPortList.currentIndex)
        var held = heldText(port)
        if (held === "") {
            setPort()
            return
        }
        dialogRelease.port = port.name
        dialogRelease.text = held + "\nSwitch " + itemSensors.ownerOf(port.name)
                + " off and record the port as the main sensor?"
        dialogRelease.open()
    }

    function setPort() {
        var port = itemPortList.getItemAt(viewPortList.currentIndex)
        if (!port)
            return
        portInUse = true
        console.log("Set " + port.name)
        // The item itself, not a copy: it outlives this page and its port list.
        rootApp.selectedPort = port
        navStack.pop()
        itemConfig.setStringData("portName", port.name)
        itemConfig.setStringData("portDesc", port.desc)
        itemConfig.save()
    }

    title: qsTr("Config")

    header: TitleBar {
        objectName: "titleBarConfig"
        titleText: rootPage.title
        leftButtonVisible: true
        leftButtonIconSource: "qrc:/assets/back-arrow.svg"
        onLeftButtonClicked: navStack.pop()
    }

    PortList {
        id: itemPortList
        objectName: "itemPortList"
        onChanged: {
            console.log("PortList onChanged " + aTotalCount)
            listPort.clear()
            for (var i = 0; i < aTotalCount; ++i) {
                var port = itemPortList.getItemAt(i)
                listPort.append({ "name": port.name, "desc": port.desc })
            }
            appendMessageToLog("<span style='color:red;'>" + aTotalCount + qsTr("</span> port(s) found."))
        }
    }

    Timer {
        id: timerPortWatch
        objectName: "timerPortWatch"
        interval: 2000
        repeat: true
        running: !rootPage.portInUse && rootPage.StackView.status === StackView.Active
        onTriggered: rootPage.reloadIfChanged()
    }

    LocalLib.DelayFunc {
        id: itemDelayFunc
        objectName: "itemDelayFunc"
    }

    ListModel {
        id: listPort
        objectName: "listPort"
    }

    Item {
        anchors.fill: parent
        anchors.margins: 10

        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 5

            Item {
                anchors.left: parent.left
                anchors.right: parent.right
                height: 200

                Label {
                    id: textPortLabel
                    objectName: "textPortLabel"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.margins: 5
                    horizontalAlignment: Text.AlignRight
                    font.bold: true
                    font.pointSize: 12
                    text: "PORT:"
                }

                ToolButton {
                    id: buttonReload
                    objectName: "buttonReload"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 5
                    icon.source: "qrc:/assets/reload.svg"
                    onClicked: rootPage.reloadPortList()
                }

                Rectangle {
                    id: blockPortList
                    objectName: "blockPortList"
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.left: textPortLabel.right
                    anchors.right: buttonReload.left
                    anchors.margins: 5

                    ListView {
                        id: viewPortList
                        objectName: "viewPortList"
                        anchors.fill: parent
                        clip: true
                        model: listPort
                        highlight: Rectangle { color: "grey" }
                        delegate: Item {
                            width: viewPortList.width
                            height: 30

                            Row {
                                Text { anchors.verticalCenter: parent.verticalCenter; padding: 5; font.pointSize: 12; text: name }
                                Text { anchors.verticalCenter: parent.verticalCenter; padding: 5; font.pointSize: 12; text: desc }
                            }

                            MouseArea {
                                anchors.fill: parent
                                onClicked: viewPortList.currentIndex = index
                            }
                        }
                    }
                }
            }

            Button {
                objectName: "buttonTest"
                width: parent.width / 2
                anchors.right: parent.right
                text: qsTr("Test")
                onClicked: rootPage.startTest()
            }

            Button {
                objectName: "buttonSet"
                width: parent.width / 2
                anchors.right: parent.right
                text: qsTr("Set")
                onClicked: rootPage.askToSetPort()
            }
        }
    }

    Dialog {
        id: dialogRelease
        objectName: "dialogReleasePort"

        property string port: ""
        property alias text: labelRelease.text

        parent: Overlay.overlay
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        width: Math.min(420, parent.width - 40)
        modal: true
        title: qsTr("Port in use")
        standardButtons: Dialog.Yes | Dialog.No
        onAccepted: {
            itemSensors.release(port)
            rootPage.setPort()
        }

        Label {
            id: labelRelease
            width: parent.width
            wrapMode: Text.WordWrap
        }
    }

    Component.onCompleted: {
        appendMessageToLog(objectName + " created.")
        reloadPortList()
    }
}
