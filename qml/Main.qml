import QtQuick 2.11
import QtQuick.Controls 2.4
import com.marrowfen.qml.Config 1.0
import com.marrowfen.qml.UsbSensor 1.0
import com.marrowfen.qml.Statistic 1.0
import com.marrowfen.qml.Options 1.0
import com.marrowfen.qml.PortWatch 1.0
import com.marrowfen.qml.Alerts 1.0

ApplicationWindow {
    id: rootApp

    property var viewMessageLog: undefined
    property var selectedPort: undefined

    function appendMessageToLog(aMsg) {
        listMessageLog.append({ "message": aMsg })
        if (listMessageLog.count > 100)
            listMessageLog.remove(0)
        if (viewMessageLog !== undefined && viewMessageLog !== null
                && typeof viewMessageLog.positionViewAtEnd === "function")
            viewMessageLog.positionViewAtEnd()
    }

    function showBusy(aShow) {
        indicatorBusy.visible = aShow
    }

    function showSystemMessage(aTitle, aMessage) {
        showBusy(false)
        textSystemMessage.text = aMessage
        dialogSystemMessage.title = aTitle
        dialogSystemMessage.open()
    }

    function startNormal() {
        viewMessageLog = undefined
        mainLoader.source = ""
        mainLoader.source = "Normal/Top.qml"
        console.log("Load " + mainLoader.source)
    }

    width: 600
    height: 600
    minimumWidth: 600
    minimumHeight: 600
    visible: true
    flags: Qt.FramelessWindowHint | Qt.Dialog
    title: qsTr("Marrowfen Thermowisp (Desktop)")
    font.family: "Verdana"

    Config {
        id: itemConfig
        objectName: "itemConfig"
        filename: "Thermowisp_Desktop.conf"
        onMessage: appendMessageToLog(aMessage)
        onErrorMessage: showSystemMessage(qsTr("ERROR"), aMessage)
    }

    UsbSensor {
        id: itemUsbSensor
        objectName: "itemUsbSensor"
        property string lastErrorMessage: " "
        onMessage: appendMessageToLog(aMessage)
        onErrorMessage: {
            console.log("UsbSensor ERROR: " + aMessage)
            lastErrorMessage = aMessage
        }
    }

    Statistic {
        id: itemStatistic
        objectName: "itemStatistic"
        property var feedFinishedCallback: undefined
        onMessage: appendMessageToLog(aMessage)
        onErrorMessage: showSystemMessage(qsTr("ERROR"), aMessage)
        onFeedDataFinished: {
            if (typeof feedFinishedCallback === "function")
                feedFinishedCallback()
        }
    }

    Options {
        id: itemOptions
        objectName: "itemOptions"
        onMessage: appendMessageToLog(aMessage)
        onErrorMessage: showSystemMessage(qsTr("ERROR"), aMessage)
        onValueChanged: {
            if (aKey === "alerts")
                itemAlerts.setRules(value("alerts"))
            else if (aKey === "notifySensorLost")
                itemAlerts.notifySensorLost = value("notifySensorLost") === true
        }
    }

    Alerts {
        id: itemAlerts
        objectName: "itemAlerts"
        onMessage: appendMessageToLog(aMessage)
    }

    PortWatch {
        id: itemPortWatch
        objectName: "itemPortWatch"
    }

    ListModel {
        id: listMessageLog
        objectName: "listMessageLog"
        ListElement { message: "Message log" }
    }

    Rectangle {
        objectName: "frameRectangle"
        anchors.fill: parent
        border.width: 1
        border.color: "#888888"
    }

    Item {
        anchors.fill: parent
        anchors.margins: 1

        Loader {
            id: mainLoader
            objectName: "mainLoader"
            anchors.fill: parent
            focus: true
        }
    }

    Rectangle {
        id: indicatorBusy
        objectName: "indicatorBusy"
        anchors.fill: parent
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

    Dialog {
        id: dialogSystemMessage
        objectName: "dialogSystemMessage"
        implicitWidth: rootApp.contentItem.width / 2
        implicitHeight: rootApp.contentItem.height / 3
        x: (rootApp.contentItem.width - width) / 2
        y: (rootApp.contentItem.height - height) / 2
        title: "System Message"
        modal: true
        standardButtons: Dialog.Ok
        // Only OK or Escape close it: a click that was meant for the page (for example during a
        // frozen Start) must not dismiss an error unseen.
        closePolicy: Popup.CloseOnEscape
        focus: true

        header: ToolBar {
            Label {
                anchors.centerIn: parent
                text: dialogSystemMessage.title
            }
        }

        Label {
            id: textSystemMessage
            objectName: "textSystemMessage"
            anchors.fill: parent
            anchors.margins: 5
            wrapMode: Text.WordWrap
            text: "-"
        }
    }

    Component.onCompleted: startNormal()
}
